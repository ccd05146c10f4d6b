/*
 * Implements five pseudo-random generators over the state in ctx->random, a type id and four
 * 32-bit words. findRandomGenerator turns a name into a type id, seedRandomGenerator resets the
 * words for a type from caller seeds with fallback constants, and nextRandomWord advances the
 * current type's words and returns one 32-bit word. drawRandomNumber turns those words into
 * uniform, normal or raw values by dividing by the type's range from kGeneratorTable; a type
 * outside 1 to 5 gives raw word 0 and leaves the words untouched.
 */
#include "engine/core/random.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/context/context.h"

namespace kvx {

// Indexed by type id; range divides a raw word, so a 32-bit word over 4294967296 lands in [0, 1).
const GeneratorEntry kGeneratorTable[6] = {
    {0, nullptr, 1.0},
    {1, "kiss", 4294967296.0},
    {2, "original", 4294967296.0},
    {3, "mcg16807", 2147483647.0},
    {4, "overton32", 4294967296.0},
    {5, "mwc", 4294967296.0},
};

// Replace zero seed words of kiss (all four) and mwc (the first two).
const uint32_t kDefaultSeeds[4] = {362436069u, 521288629u, 380116160u, 123456789u};

namespace {

constexpr uint32_t kMcgDefault = 1144108930u;
constexpr uint32_t kOvertonDefaults[3] = {735593496u, 1640766258u, 481793190u};

// k must be 1 to 31: a shift by 32 is undefined for uint32_t.
uint32_t rotl(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
uint32_t rotr(uint32_t x, int k) { return (x >> k) | (x << (32 - k)); }

// Lengths must match exactly, so a prefix such as "kis" matches nothing.
bool sameName(const char* a, int32_t length, const char* b) {
    const size_t n = std::strlen(b);
    return static_cast<size_t>(length) == n && std::memcmp(a, b, n) == 0;
}

double rangeOf(int32_t type) { return type >= 0 && type <= 5 ? kGeneratorTable[type].range : 1.0; }

}  // namespace

int32_t findRandomGenerator(const char* name, int32_t length, int32_t* id) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    if (sameName(name, length, "default")) {
        *id = 1;
        return kOk;
    }
    for (int i = 1; i <= 5; ++i) {
        if (sameName(name, length, kGeneratorTable[i].name)) {
            *id = kGeneratorTable[i].id;
            return kOk;
        }
    }
    return kUnknownOpt;
}

void seedRandomGenerator(EngineContext* ctx, int32_t count, int32_t type, const uint32_t* seeds) {
    RandomState& s = ctx->random;
    if (type != 0) s.type = type;
    // Unused words are cleared so they read as zero, which rng drops from the end of the state it
    // reports.
    std::memset(s.word, 0, sizeof s.word);
    if (count < 0) count = 0;
    switch (s.type) {
        case 1:
        // A zero seed word counts as missing and gets the default.
        case 5: {
            const int n = s.type == 1 ? 4 : 2;
            for (int i = 0; i < n && i < count; ++i) s.word[i] = seeds[i];
            for (int i = 0; i < n; ++i)
                if (s.word[i] == 0) s.word[i] = kDefaultSeeds[i];
            break;
        }
        case 2:
            for (int i = 0; i < 2 && i < count; ++i) s.word[i] = seeds[i];
            // Only word[1] is forced nonzero: it is the xorshift word, and xorshift of 0 stays 0.
            if (s.word[1] == 0) s.word[1] = 1;
            break;
        case 3:
            s.word[0] = (count > 0 && seeds[0] != 0) ? seeds[0] : kMcgDefault;
            break;
        case 4:
            if (count == 0) {
                for (int i = 0; i < 3; ++i) s.word[i] = kOvertonDefaults[i];
            } else if (count == 1) {
                // One seed is spread over all three words; seed 0 gives exactly the default words.
                const uint32_t v = seeds[0];
                s.word[0] = (v & 0xFFFFFFu) + kOvertonDefaults[0];
                s.word[1] = (v & 0xFFFFFu) + kOvertonDefaults[1];
                s.word[2] = (v >> 13) + kOvertonDefaults[2];
            } else {
                // With two seeds word[2] stays 0, and a zero word never changes under its multiply
                // and rotate.
                for (int i = 0; i < 3 && i < count; ++i) s.word[i] = seeds[i];
            }
            break;
        default:
            break;
    }
}

uint32_t nextRandomWord(EngineContext* ctx) {
    uint32_t* w = ctx->random.word;
    switch (ctx->random.type) {
        // kiss: an xorshift step on w[3], 16-bit multiply-with-carry steps on w[0] and w[1], and a
        // linear congruential step on w[2], combined in wrapping unsigned arithmetic.
        case 1: {
            uint32_t x = w[3];
            x ^= x << 17;
            x ^= x >> 13;
            x ^= x << 5;
            w[3] = x;
            w[0] = 36969u * (w[0] & 0xFFFFu) + (w[0] >> 16);
            w[2] = 69069u * w[2] + 1234567u;
            w[1] = 18000u * (w[1] & 0xFFFFu) + (w[1] >> 16);
            return (((w[0] << 16) + w[1]) ^ w[2]) + w[3];
        }
        case 2: {
            uint32_t x = w[1];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            w[1] = x;
            w[0] = 1664525u * w[0] + 1013904223u;
            return w[1] ^ w[0];
        }
        case 3: {
            const int32_t s = static_cast<int32_t>(w[0]);
            const int32_t q = s / 127773;
            const int32_t r = s % 127773;
            // 16807 * r and 2836 * q stay inside int32 for every int32 state.
            int64_t t = int64_t{16807} * r - int64_t{2836} * q;
            // Since 16807 * 127773 + 2836 = 2147483647, t is congruent to 16807 * s modulo
            // 2147483647; adding the modulus lifts a nonpositive t.
            if (t <= 0) t += 2147483647;
            w[0] = static_cast<uint32_t>(t);
            return w[0];
        }
        case 4:
            // Each word is multiplied then rotated; a zero word stays zero for good.
            w[0] = rotr(w[0] * 2648253259u, 14);
            w[1] = rotl(w[1] * 773663125u, 16);
            w[2] = rotl(w[2] * 1834882833u, 15);
            return w[1] + w[2] + w[0];
        case 5:
            w[0] = 36969u * (w[0] & 0xFFFFu) + (w[0] >> 16);
            w[1] = 18000u * (w[1] & 0xFFFFu) + (w[1] >> 16);
            return (w[0] << 16) + w[1];
        default:
            return 0;
    }
}

double drawRandomNumber(EngineContext* ctx, int32_t kind) {
    const double range = rangeOf(ctx->random.type);
    switch (kind) {
        case kDrawUniform:
            return nextRandomWord(ctx) / range;
        case kDrawNormal: {
            if (ctx->random.type < 1 || ctx->random.type > 5) return std::numeric_limits<double>::quiet_NaN();
            // A first uniform of exactly 0 would make the logarithm infinite:
            // draw it again. A generator stuck at 0 (overton32 seeded with
            // zero streams) never leaves it, so the redraws are bounded.
            double u1 = nextRandomWord(ctx) / range;
            for (int retry = 0; u1 == 0.0 && retry < 64; ++retry) u1 = nextRandomWord(ctx) / range;
            const double u2 = nextRandomWord(ctx) / range;
            // If u1 is still 0 after 64 redraws the log is -infinity and the result is infinite or
            // NaN.
            return std::sqrt(-2.0 * std::log(u1)) * std::sin(2.0 * 3.14159265358979323846 * u2);
        }
        case kDrawRaw:
            return static_cast<double>(nextRandomWord(ctx));
        case kDrawRange:
            return range;
        default:
            return 0.0;
    }
}

}  // namespace kvx
