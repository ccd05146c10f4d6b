// The digest algorithms. Blocks are read byte by byte into words, so the
// code does not depend on the host's byte order or on alignment.
#include "lib/text/digest.h"

#include <cstring>

namespace kvx {
namespace {

// Rotations for the round functions; every call site passes a shift between 1 and 31, so neither
// shift in the pair ever reaches the full word width.
inline uint32_t rotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
// Little-endian word from four bytes, p[0] lowest; MD5 reads its message words this way, while
// SHA-1 and SHA-2 use the big-endian loaders below.
inline uint32_t load32le(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
inline uint32_t load32be(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
// The first four bytes form the high half, so the eight bytes are read as one big-endian 64-bit
// word.
inline uint64_t load64be(const uint8_t* p) { return uint64_t{load32be(p)} << 32 | load32be(p + 4); }
// Byte i takes bits 8i to 8i+7, lowest first; for v = 0x11223344 the bytes are 44 33 22 11.
inline void store32le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void store32be(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void store64be(uint8_t* p, uint64_t v) {
    store32be(p, static_cast<uint32_t>(v >> 32));
    store32be(p + 4, static_cast<uint32_t>(v));
}

// --- MD5 ------------------------------------------------------------------
constexpr uint32_t kMd5Sines[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu, 0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu, 0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau, 0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu, 0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu, 0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u, 0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u, 0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u, 0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};
// Left-rotation amounts, one row per round group; step k of a group uses entry k & 3, so the four
// amounts repeat four times.
constexpr int kMd5Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// One round group of MD5: f the round's function, g its message index.
template <int Round>
inline void md5Rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, const uint32_t m[16]) {
#pragma GCC unroll 16
    // Each step mixes one message word into a and rotates the four registers, so after 16 steps
    // every register has taken its turn as the new b.
    for (int k = 0; k < 16; ++k) {
        const int i = Round * 16 + k;
        uint32_t f;
        int g;
        // Round 0 takes bits of c where b is set and bits of d elsewhere; g walks the message
        // words in order.
        if constexpr (Round == 0) {
            f = d ^ (b & (c ^ d));
            g = k;
        } else if constexpr (Round == 1) {
            f = c ^ (d & (b ^ c));
            // The message index for steps 0 to 3 is 1, 6, 11 and 0; multiplying by 5 modulo 16
            // reaches each of the 16 words exactly once.
            g = (5 * k + 1) & 15;
        } else if constexpr (Round == 2) {
            f = b ^ c ^ d;
            g = (3 * k + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * k) & 15;
        }
        // Renaming (a, b, c, d) to (d, new b, b, c) stands in for moving values between fixed
        // register roles; the old d is saved first because it is about to be overwritten.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + rotl32(a + f + kMd5Sines[i] + m[g], kMd5Shifts[Round][k & 3]);
        a = t;
    }
}

// Compresses one 64-byte block into the four-word chaining state; the caller must supply a full
// block.
void md5Block(uint32_t state[4], const uint8_t* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) m[i] = load32le(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    md5Rounds<0>(a, b, c, d, m);
    md5Rounds<1>(a, b, c, d, m);
    md5Rounds<2>(a, b, c, d, m);
    md5Rounds<3>(a, b, c, d, m);
    // Adding the working registers back into the incoming state is what chains one block onto the
    // next.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

// --- SHA-1 ----------------------------------------------------------------
// One round group of SHA-1 on a 16-word ring of the message schedule.
template <int Round>
inline void sha1Rounds(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d, uint32_t& e, uint32_t w[16]) {
#pragma GCC unroll 20
    for (int k = 0; k < 20; ++k) {
        const int i = Round * 20 + k;
        // Only 16 schedule words are kept in a ring. Slot i & 15 still holds word i - 16 when the
        // new word is computed; for i = 16 the sources are slots 13, 8, 2 and 0.
        if (i >= 16) w[i & 15] = rotl32(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
        uint32_t f, K;
        if constexpr (Round == 0) {
            f = d ^ (b & (c ^ d));
            K = 0x5a827999u;
        } else if constexpr (Round == 1) {
            f = b ^ c ^ d;
            K = 0x6ed9eba1u;
        } else if constexpr (Round == 2) {
            // This is the majority function: each result bit is the value held by at least two of
            // b, c and d.
            f = (b & c) | (d & (b | c));
            K = 0x8f1bbcdcu;
        } else {
            f = b ^ c ^ d;
            K = 0xca62c1d6u;
        }
        // e receives the round sum before the renaming below makes it the new a.
        e += rotl32(a, 5) + f + K + w[i & 15];
        b = rotl32(b, 30);
        // Rename instead of moving: (a, b, c, d, e) <- (e, a, b, c, d).
        const uint32_t t = e;
        e = d;
        d = c;
        c = b;
        b = a;
        a = t;
    }
}

// Compresses one 64-byte block into the five-word state; the schedule ring is loaded big-endian
// and then expanded in place by the round groups.
void sha1Block(uint32_t state[5], const uint8_t* block) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = load32be(block + 4 * i);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    sha1Rounds<0>(a, b, c, d, e, w);
    sha1Rounds<1>(a, b, c, d, e, w);
    sha1Rounds<2>(a, b, c, d, e, w);
    sha1Rounds<3>(a, b, c, d, e, w);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// --- SHA-256 --------------------------------------------------------------
constexpr uint32_t kSha256Rounds[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};

// --- SHA-512 --------------------------------------------------------------
constexpr uint64_t kSha512Rounds[80] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

// The SHA-2 functions of the two word sizes.
struct Sha256Words {
    using Word = uint32_t;
    // SHA-256 runs 64 rounds on 32-bit words; the table and loader below bind the shared template
    // to that word size.
    static constexpr int kRounds = 64;
    static constexpr const uint32_t* kConstants = kSha256Rounds;
    static Word load(const uint8_t* p) { return load32be(p); }
    static Word sum0(Word a) { return rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22); }
    static Word sum1(Word e) { return rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25); }
    static Word sigma0(Word x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
    static Word sigma1(Word x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }
};
// Same shape as Sha256Words, but with 64-bit words, 80 rounds and different rotation amounts, so
// sha2Block serves both sizes.
struct Sha512Words {
    using Word = uint64_t;
    static constexpr int kRounds = 80;
    static constexpr const uint64_t* kConstants = kSha512Rounds;
    static Word load(const uint8_t* p) { return load64be(p); }
    static Word sum0(Word a) { return rotr64(a, 28) ^ rotr64(a, 34) ^ rotr64(a, 39); }
    static Word sum1(Word e) { return rotr64(e, 14) ^ rotr64(e, 18) ^ rotr64(e, 41); }
    static Word sigma0(Word x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
    static Word sigma1(Word x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
};

// Shared compression for every SHA-2 size. It takes 8 words of state and one block of 16 words,
// which is 64 bytes for SHA-256 and 128 bytes for SHA-512.
template <typename Sha>
void sha2Block(typename Sha::Word state[8], const uint8_t* block) {
    using Word = typename Sha::Word;
    Word w[Sha::kRounds];
    for (int i = 0; i < 16; ++i) w[i] = Sha::load(block + sizeof(Word) * i);
    // Unlike SHA-1, the whole schedule is expanded up front, giving 64 or 80 words on the stack.
    for (int i = 16; i < Sha::kRounds; ++i) w[i] = w[i - 16] + Sha::sigma0(w[i - 15]) + w[i - 7] + Sha::sigma1(w[i - 2]);
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    Word e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < Sha::kRounds; ++i) {
        // (e & f) ^ (~e & g) picks f where e is set and g elsewhere; t2 uses the majority of a, b
        // and c.
        const Word t1 = h + Sha::sum1(e) + ((e & f) ^ (~e & g)) + Sha::kConstants[i] + w[i];
        const Word t2 = Sha::sum0(a) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}
// Named instantiations, so feed and pad can take the block function as a plain function value.
constexpr auto sha256Block = sha2Block<Sha256Words>;
constexpr auto sha512Block = sha2Block<Sha512Words>;

// Buffers bytes into whole blocks for `block`.
template <size_t Block, typename State, typename Run>
void feed(State* state, uint8_t* buffer, uint32_t* fill, const uint8_t* data, size_t n, Run block) {
    // An empty update returns at once and leaves the buffer and fill untouched.
    if (n == 0) return;
    // Bytes left over from the previous call are topped up to a whole block before any input is
    // hashed directly, which keeps the byte order intact across calls.
    if (*fill > 0) {
        // take is the smaller of the input size and the room left; with fill 60 in a 64-byte block
        // and n = 10, four bytes are copied and six remain.
        const size_t take = n < Block - *fill ? n : Block - *fill;
        std::memcpy(buffer + *fill, data, take);
        *fill += static_cast<uint32_t>(take);
        data += take;
        n -= take;
        // If the input did not fill the buffer, everything has already been stored and fill has
        // been advanced, so nothing more is done.
        if (*fill < Block) return;
        block(state, buffer);
        *fill = 0;
    }
    // Whole blocks are hashed straight from the caller's data without copying; only the tail under
    // one block goes into the buffer.
    for (; n >= Block; n -= Block, data += Block) block(state, data);
    if (n > 0) std::memcpy(buffer, data, n);
    *fill = static_cast<uint32_t>(n);
}

// The 0x80 byte, zeros, and the length field of `lengthBytes` (written by
// `writeLength` at its place) to finish a whole block.
template <size_t Block, typename State, typename Run, typename Write>
void pad(State* state, uint8_t* buffer, uint32_t fill, size_t lengthBytes, Run block, Write writeLength) {
    // The marker byte always fits, because fill is below Block on entry; feed never leaves a full
    // buffer behind.
    buffer[fill++] = 0x80;
    // If the length field no longer fits, an extra block is needed. In a 64-byte block with an
    // 8-byte field, 55 buffered bytes give fill 56 and one block, while 56 buffered bytes give
    // fill 57 and two blocks.
    if (fill > Block - lengthBytes) {
        std::memset(buffer + fill, 0, Block - fill);
        block(state, buffer);
        fill = 0;
    }
    std::memset(buffer + fill, 0, Block - fill);
    // The length occupies the last lengthBytes bytes of the final block; everything between the
    // marker and the length is zero.
    writeLength(buffer + Block - lengthBytes);
    block(state, buffer);
}

void md5Finish(Md5Context* c) {
    // The length is counted in bits and wraps modulo 2 to the 64th, as the 64-bit field requires.
    const uint64_t bits = c->length * 8;
    // MD5 stores the bit count little-endian, low word first, whereas SHA-1 and SHA-256 store it
    // big-endian.
    pad<64>(c->state, c->buffer, c->fill, 8, md5Block, [bits](uint8_t* p) {
        store32le(p, static_cast<uint32_t>(bits));
        store32le(p + 4, static_cast<uint32_t>(bits >> 32));
    });
}
void md5Output(const Md5Context* c, uint8_t* out) {
    for (int i = 0; i < 4; ++i) store32le(out + 4 * i, c->state[i]);
}
void sha1Finish(Sha1Context* c) {
    const uint64_t bits = c->length * 8;
    pad<64>(c->state, c->buffer, c->fill, 8, sha1Block, [bits](uint8_t* p) { store64be(p, bits); });
}
void sha1Output(const Sha1Context* c, uint8_t* out) {
    for (int i = 0; i < 5; ++i) store32be(out + 4 * i, c->state[i]);
}
void sha256Finish(Sha256Context* c) {
    const uint64_t bits = c->length * 8;
    pad<64>(c->state, c->buffer, c->fill, 8, sha256Block, [bits](uint8_t* p) { store64be(p, bits); });
}
// The full 32-byte state is serialized, and only digestBytes of it are copied out, so SHA-224
// keeps the first 28 bytes.
void sha256Output(const Sha256Context* c, uint8_t* out) {
    uint8_t all[32];
    for (int i = 0; i < 8; ++i) store32be(all + 4 * i, c->state[i]);
    std::memcpy(out, all, c->digestBytes);
}
void sha512Finish(Sha512Context* c) {
    // The byte count (lengthHigh:lengthLow) is shifted into a 128-bit bit count; the top three
    // bits of lengthLow carry into high. For lengthLow = 2^61, low becomes 0 and high becomes 1.
    const uint64_t high = c->lengthHigh << 3 | c->lengthLow >> 61;
    const uint64_t low = c->lengthLow << 3;
    pad<128>(c->state, c->buffer, c->fill, 16, sha512Block, [high, low](uint8_t* p) {
        store64be(p, high);
        store64be(p + 8, low);
    });
}
void sha512Output(const Sha512Context* c, uint8_t* out) {
    uint8_t all[64];
    for (int i = 0; i < 8; ++i) store64be(all + 8 * i, c->state[i]);
    std::memcpy(out, all, c->digestBytes);
}

// Zeroes the bytes of the context type in use rather than the whole union; the volatile writes
// keep the compiler from dropping them as dead stores.
template <typename Context>
void wipe(DigestContext* c) {
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(c);
    for (size_t i = 0; i < sizeof(Context); ++i) p[i] = 0;
}

// The descriptor of the context type C held in member M of the union.
template <typename C, C DigestContext::*M, void (*Init)(C*), void (*Update)(C*, const uint8_t*, size_t),
          void (*Finish)(C*), void (*Output)(const C*, uint8_t*)>
constexpr HashDescriptor describe(const char* name, int32_t blockBytes, int32_t digestBytes) {
    // The lambdas capture nothing, because the functions and the member pointer are template
    // arguments, so each lambda converts to a plain function pointer that selects the right union
    // member.
    return {name,
            blockBytes,
            digestBytes,
            [](DigestContext* c) { Init(&(c->*M)); },
            [](DigestContext* c, const uint8_t* d, size_t n) { Update(&(c->*M), d, n); },
            [](DigestContext* c) { Finish(&(c->*M)); },
            [](const DigestContext* c, uint8_t* o) { Output(&(c->*M), o); },
            wipe<C>};
}

// The entries are in DigestAlgorithm order, because hashDescriptor indexes this table directly by
// enum value. SHA-224 and SHA-384 differ from their wider siblings only in the init function and
// digest size.
const HashDescriptor kHashes[kDigestAlgorithms] = {
    describe<Md5Context, &DigestContext::md5, md5Init, md5Update, md5Finish, md5Output>("md5", 64, 16),
    describe<Sha1Context, &DigestContext::sha1, sha1Init, sha1Update, sha1Finish, sha1Output>("sha1", 64, 20),
    describe<Sha256Context, &DigestContext::sha256, sha224Init, sha256Update, sha256Finish, sha256Output>(
        "sha224", 64, 28),
    describe<Sha256Context, &DigestContext::sha256, sha256Init, sha256Update, sha256Finish, sha256Output>(
        "sha256", 64, 32),
    describe<Sha512Context, &DigestContext::sha512, sha384Init, sha512Update, sha512Finish, sha512Output>(
        "sha384", 128, 48),
    describe<Sha512Context, &DigestContext::sha512, sha512Init, sha512Update, sha512Finish, sha512Output>(
        "sha512", 128, 64),
};

}  // namespace

// Resets the state to the fixed starting words and sets length and fill to zero; it must run
// before the first update.
void md5Init(Md5Context* c) {
    *c = Md5Context{{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, 0, {}, 0};
}
void md5Update(Md5Context* c, const uint8_t* data, size_t n) {
    // The byte count grows before the bytes are buffered; finish uses it to write the length
    // field.
    c->length += n;
    feed<64>(c->state, c->buffer, &c->fill, data, n, md5Block);
}
// Pads and then serializes; the context is consumed, and further updates would not extend the same
// message.
void md5Final(Md5Context* c, uint8_t out[16]) {
    md5Finish(c);
    md5Output(c, out);
}

void sha1Init(Sha1Context* c) {
    *c = Sha1Context{{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u}, 0, {}, 0};
}
void sha1Update(Sha1Context* c, const uint8_t* data, size_t n) {
    c->length += n;
    feed<64>(c->state, c->buffer, &c->fill, data, n, sha1Block);
}
void sha1Final(Sha1Context* c, uint8_t out[20]) {
    sha1Finish(c);
    sha1Output(c, out);
}

// SHA-224 uses the SHA-256 context with its own starting words and digestBytes set to 28, which
// sha256Output uses to truncate.
void sha224Init(Sha256Context* c) {
    *c = Sha256Context{{
    0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u, 0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u,
                       }, 0, {}, 0, 28};
}
void sha256Init(Sha256Context* c) {
    *c = Sha256Context{{
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
                       }, 0, {}, 0, 32};
}
void sha256Update(Sha256Context* c, const uint8_t* data, size_t n) {
    c->length += n;
    feed<64>(c->state, c->buffer, &c->fill, data, n, sha256Block);
}
void sha256Final(Sha256Context* c, uint8_t* out) {
    sha256Finish(c);
    sha256Output(c, out);
}

// SHA-384 shares the SHA-512 context and functions; only the starting words differ, and
// digestBytes is set to 48.
void sha384Init(Sha512Context* c) {
    *c = Sha512Context{{
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
                       }, 0, 0, {}, 0, 48};
}
void sha512Init(Sha512Context* c) {
    *c = Sha512Context{{
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
                       }, 0, 0, {}, 0, 64};
}
void sha512Update(Sha512Context* c, const uint8_t* data, size_t n) {
    const uint64_t low = c->lengthLow + n;
    // An unsigned sum that wraps ends up smaller than the old value, which signals a carry into
    // the high half of the byte count.
    if (low < c->lengthLow) ++c->lengthHigh;
    c->lengthLow = low;
    feed<128>(c->state, c->buffer, &c->fill, data, n, sha512Block);
}
void sha512Final(Sha512Context* c, uint8_t* out) {
    sha512Finish(c);
    sha512Output(c, out);
}

// The algorithm must lie below kDigestAlgorithms; the value is used directly as a table index.
const HashDescriptor& hashDescriptor(DigestAlgorithm algorithm) { return kHashes[algorithm]; }

// Matches by exact length first and then by character, so name need not be null-terminated; only
// length bytes are read.
const HashDescriptor* findHashDescriptor(const char* name, int32_t length) {
    for (const HashDescriptor& h : kHashes) {
        const int32_t n = static_cast<int32_t>(std::strlen(h.name));
        if (n != length) continue;
        bool same = true;
        for (int32_t i = 0; i < n && same; ++i) {
            char c = name[i];
            // Only the argument is folded to lower case, because the table names are already
            // lower-case; "SHA256" with length 6 matches "sha256".
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            same = c == h.name[i];
        }
        if (same) return &h;
    }
    return nullptr;
}

// A one-shot digest on a stack context, which is wiped after the digest bytes have been written;
// out must hold hash.digestBytes bytes.
void computeDigest(const HashDescriptor& hash, const uint8_t* data, size_t n, uint8_t* out) {
    DigestContext c;
    hash.init(&c);
    hash.update(&c, data, n);
    hash.finish(&c);
    hash.output(&c, out);
    hash.clear(&c);
}

// Derives a block-sized key, hashes the key XORed with 0x36 followed by the data, then hashes the
// key XORed with 0x5c followed by that inner digest.
void computeHmac(const HashDescriptor& hash, const uint8_t* key, size_t keyBytes, const uint8_t* data, size_t n,
                 uint8_t* out) {
    const size_t block = static_cast<size_t>(hash.blockBytes);
    uint8_t padded[kMaxBlockBytes] = {};
    // A key longer than a block is replaced by its digest, a shorter key is copied, and an empty
    // key leaves the block all zeros; the unused tail stays zero because padded was
    // zero-initialized.
    if (keyBytes > block) {
        computeDigest(hash, key, keyBytes, padded);
    } else if (keyBytes > 0) {
        std::memcpy(padded, key, keyBytes);
    }
    uint8_t pad[kMaxBlockBytes];
    uint8_t inner[kMaxDigestBytes];
    DigestContext c;
    // Only the first blockBytes bytes are used, 64 or 128, even though the arrays are sized for
    // the largest block.
    for (size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x36;
    hash.init(&c);
    hash.update(&c, pad, block);
    hash.update(&c, data, n);
    hash.finish(&c);
    hash.output(&c, inner);
    for (size_t i = 0; i < block; ++i) pad[i] = padded[i] ^ 0x5c;
    hash.init(&c);
    hash.update(&c, pad, block);
    // The outer pass hashes exactly digestBytes bytes of the inner result, never a full
    // kMaxDigestBytes.
    hash.update(&c, inner, static_cast<size_t>(hash.digestBytes));
    hash.finish(&c);
    // One wipe covers both passes, because the same context served them in turn.
    hash.output(&c, out);
    hash.clear(&c);
}

}  // namespace kvx
