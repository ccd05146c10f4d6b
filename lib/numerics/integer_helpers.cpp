// The integer helpers: map2int (doubles scaled into an integer type),
// intmax and intmin, and inthist (a histogram of integer values).
#include "lib/numerics/integer_helpers.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {

// Matches from the start of the text: an optional 'u', then "int", then one width that must end
// the text exactly. For example, "uint16" sets unsigned and 2 bytes, while "int8x" matches "8"
// short of the end and is rejected. The outputs are written only on success.
int32_t parseIntegerTypeName(int32_t length, bool* isUnsigned, int32_t* bytes, const char16_t* text) {
    static constexpr struct {
        const char* digits;
        int32_t bytes;
    } kWidths[] = {{"8", 1}, {"16", 2}, {"32", 4}, {"64", 8}};
    int32_t at = 0;
    const bool u = length > 0 && text[0] == u'u';
    if (u) at = 1;
    // Compares word with the text at `at`, and advances `at` past it only when all of it fits and
    // matches.
    auto matches = [&](const char* word) {
        const int32_t n = static_cast<int32_t>(std::strlen(word));
        if (length - at < n) return false;
        for (int32_t k = 0; k < n; ++k)
            if (text[at + k] != static_cast<char16_t>(word[k])) return false;
        at += n;
        return true;
    };
    if (!matches("int")) return kUnknownOpt;
    for (const auto& w : kWidths) {
        const int32_t start = at;
        // A width counts only when it reaches the end of the text; on failure `at` is put back, so
        // the next width is tried from the same place.
        if (matches(w.digits) && at == length) {
            *isUnsigned = u;
            *bytes = w.bytes;
            return kOk;
        }
        at = start;
    }
    return kUnknownOpt;
}

namespace {

// The integer type named by the string at depth: 47 for a value that is no
// string, the default int32 for an empty one.
int32_t readTypeArgument(EngineContext* ctx, int32_t depth, bool* isUnsigned, int32_t* bytes) {
    char16_t* text = nullptr;
    int32_t length = 0;
    if (getCharArrayText(ctx, depth, &text, &length) != kOk) return kWrongType47;
    // An empty text leaves *isUnsigned and *bytes as the caller preset them, so each built-in
    // keeps its own default.
    if (length == 0) return kOk;
    return parseIntegerTypeName(length, isUnsigned, bytes, text);
}

// Element k of an integer array of `bytes`, set to the low bytes of `bits`
// (two's complement serves both signednesses).
void storeBits(void* data, int64_t k, int32_t bytes, uint64_t bits) {
    switch (bytes) {
        case 1: static_cast<uint8_t*>(data)[k] = static_cast<uint8_t>(bits); break;
        case 2: static_cast<uint16_t*>(data)[k] = static_cast<uint16_t>(bits); break;
        case 4: static_cast<uint32_t*>(data)[k] = static_cast<uint32_t>(bits); break;
        default: static_cast<uint64_t*>(data)[k] = bits; break;
    }
}

// A whole value inside the type's range.
void storeInteger(void* data, int64_t k, int32_t bytes, bool isUnsigned, double v) {
    // Signed values go through int64_t first, because converting a negative double straight to
    // uint64_t is undefined; the cast then keeps their two's complement bits.
    storeBits(data, k, bytes, isUnsigned ? static_cast<uint64_t>(v) : static_cast<uint64_t>(static_cast<int64_t>(v)));
}

// The type's largest or smallest value.
void storeExtreme(void* data, int64_t k, int32_t bytes, bool isUnsigned, bool maximum) {
    const int32_t bits = 8 * bytes;
    // A shift by 64 would be undefined, so the 64-bit mask is written directly. For 2 signed
    // bytes: all = 0xFFFF, top = 0x7FFF (32767), and bottom = 0x8000, which the int16 element
    // reads as -32768.
    const uint64_t all = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    const uint64_t top = isUnsigned ? all : all >> 1;  // the largest value
    const uint64_t bottom = isUnsigned ? 0 : top + 1;  // the smallest, as bits
    storeBits(data, k, bytes, maximum ? top : bottom);
}

int32_t readRealScalar(EngineContext* ctx, int32_t depth, double* value) {
    const int32_t st = getRealScalar(ctx, depth, value);
    return st == kWrongType ? kWrongType47 : st;
}

}  // namespace

int32_t builtinMap2int(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    // The arguments are x, then lo and hi, then the type name, with x deepest; lo without hi is
    // refused. The defaults are uint8 over [0, 1].
    if (nargin == 2) return kTooFewArgin;
    bool isUnsigned = true;
    int32_t bytes = 1;
    int32_t st = kOk;
    if (nargin == 4 && (st = readTypeArgument(ctx, 0, &isUnsigned, &bytes)) != kOk) return st;
    double lo = 0, hi = 1;
    if (nargin >= 3) {
        if ((st = readRealScalar(ctx, nargin - 2, &lo)) != kOk) return st;
        if ((st = readRealScalar(ctx, nargin - 3, &hi)) != kOk) return st;
    }
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, nargin - 1, &ndims, dims, &numel, &re, &im) != kOk || im) return kWrongType47;
    void* out = nullptr;
    if ((st = pushIntegerArray(ctx, ndims, dims, bytes, isUnsigned ? 1 : 0, &out)) != kOk) return st;
    // The pushed result puts x one level deeper, so re-reading it at depth nargin refreshes re and
    // im for the loop below.
    getDoubleArray(ctx, nargin, &ndims, dims, &numel, &re, &im);
    // levels = 2^(8 * bytes) codes cover [lo, hi], and signed types shift them down by half. For
    // uint8 over [0, 1], x = 0.5 gives w = 128; int8 stores 128 - 128 = 0, and x = 0.25 gives 64 -
    // 128 = -64.
    const double levels = std::ldexp(1.0, 8 * bytes);
    const double scale = levels / (hi - lo);
    const double offset = isUnsigned ? 0.0 : levels / 2;
    st = forEachElement(ctx, numel, [&](int64_t k) {
        const double w = std::floor((re[k] - lo) * scale);
        // NaN stores 0; this includes the 0 * inf that arises when hi == lo and x == lo. w <= 0
        // clamps to the minimum and w >= levels - 1 to the maximum; for example, uint8 with x = 1
        // gives w = 256, stored as 255.
        if (std::isnan(w))
            storeInteger(out, k, bytes, isUnsigned, 0.0);
        else if (w <= 0)
            storeExtreme(out, k, bytes, isUnsigned, false);
        else if (w >= levels - 1)
            storeExtreme(out, k, bytes, isUnsigned, true);
        else
            storeInteger(out, k, bytes, isUnsigned, w - offset);
        return kOk;
    });
    if (st != kOk) return st;
    // Leaves the result in place of the nargin inputs.
    return dropValues(ctx, 1, nargin);
}

int32_t builtinIntLimit(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    bool isUnsigned = false;
    int32_t bytes = 4;
    if (nargin == 1) {
        // Without an argument the type is int32; a type name is popped, so only the result
        // remains.
        if (int32_t st = readTypeArgument(ctx, 0, &isUnsigned, &bytes)) return st;
        popValue(ctx);
    }
    const int32_t dims[2] = {1, 1};
    void* out = nullptr;
    if (int32_t st = pushIntegerArray(ctx, 2, dims, bytes, isUnsigned ? 1 : 0, &out)) return st;
    // A data word equal to kIntLimitMax picks the maximum, and any other word gives the minimum.
    storeExtreme(out, 0, bytes, isUnsigned, data == kIntLimitMax);
    return kOk;
}

int32_t builtinInthist(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    ArrayTarget x;
    if (describeStackArray(ctx, 1, &x) != kOk || !isIntegerCode(x.code)) return kWrongType;
    int32_t n = 0;
    if (int32_t st = getIntegerScalar(ctx, 0, 0, &n)) return st == kWrongType ? kWrongType47 : st;
    // A negative n behaves like zero and gives an empty result.
    if (n < 0) n = 0;
    double* counts = nullptr;
    int32_t st = n == 0 ? pushEmpty(ctx) : pushMatrix(ctx, 1, n, &counts, nullptr);
    if (st != kOk) return st;
    if (n > 0) {
        std::memset(counts, 0, static_cast<size_t>(n) * sizeof(double));
        // Re-describes x at its new depth after the push.
        describeStackArray(ctx, 2, &x);
        // The low seven bits of the type code give the element byte count.
        const int32_t bytes = x.code & 0x7F;
        st = forEachElement(ctx, x.numel, [&](int64_t k) {
            uint64_t v = 0;
            // Elements are read as unsigned bit patterns, so a signed int8 -1 counts as 255.
            switch (bytes) {
                case 1: v = static_cast<const uint8_t*>(x.re)[k]; break;
                case 2: v = static_cast<const uint16_t*>(x.re)[k]; break;
                case 4: v = static_cast<const uint32_t*>(x.re)[k]; break;
                default: v = static_cast<const uint64_t*>(x.re)[k]; break;
            }
            // Value v counts in bin v, and values from n up are ignored; for example, n = 3 and x
            // = [0 2 2 5] give [1 0 2].
            if (v < static_cast<uint64_t>(n)) counts[v] += 1;
            return kOk;
        });
        if (st != kOk) return st;
    }
    return dropValues(ctx, 1, 2);
}

}  // namespace kvx
