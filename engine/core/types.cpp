// Type tests and conversions.
#include "engine/core/types.h"

#include <algorithm>
#include <cstring>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

// Compares each UTF-16 unit with the byte of name read as unsigned char, so only units up to 255
// can match. The lengths must agree exactly: "int8" matches only a four-unit array. A value that
// is not char, or whose text cannot be read, gives false.
bool charArrayEquals(EngineContext* ctx, int32_t depth, const char* name) {
    char16_t* text = nullptr;
    int32_t length = 0;
    if (!isCharValue(ctx, depth) || getCharArrayText(ctx, depth, &text, &length)) return false;
    if (length != static_cast<int32_t>(std::strlen(name))) return false;
    for (int32_t i = 0; i < length; ++i)
        if (text[i] != static_cast<unsigned char>(name[i])) return false;
    return true;
}

namespace core {
namespace {

// What the predicates see of a value: an array and its element code.
struct ArrayKind {
    bool isArray = false;  // plain matrix or typed array (subtypes 5, 6, 7)
    int32_t subtype = 0;   // 0 for a plain matrix
    // The element code is kCodeDouble or kCodeDoubleComplex for a plain matrix, depending on its
    // complex flag, and the header's code for a typed array. It stays 0 for a value that is not an
    // array.
    int32_t code = 0;
};

// For any value that is neither a plain matrix nor a typed array, every field keeps its default,
// so isArray is false.
ArrayKind arrayKind(EngineContext* ctx, int32_t depth) {
    ArrayKind k;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isPlainMatrixFlags(d->flags)) {
        k.isArray = true;
        k.code = (d->flags & kFlagComplex) ? kCodeDoubleComplex : kCodeDouble;
    } else if (isTypedArray(*d)) {
        k.isArray = true;
        k.subtype = d->third;
        k.code = reinterpret_cast<const TypedArrayHeader*>(valueData(ctx, depth))->code;
    }
    return k;
}

// Pushes the logical result, then drops the one value beneath it, which is the tested argument.
int32_t replaceByLogical(EngineContext* ctx, bool v) {
    if (int32_t st = pushLogical(ctx, v ? 1 : 0)) return st;
    return dropValues(ctx, 1, 1);
}

// Accepts plain matrices and the typed numeric subtype only; the char and logical subtypes do not
// count as numeric.
bool isNumericKind(const ArrayKind& k) {
    return k.isArray && (k.subtype == 0 || k.subtype == kBlockTypedArray);
}

// Class names of cast and typecast: element bytes (1, 2, 4, 8 integer),
// 'd' double, 's' single, 'c' char, 'l' logical.
struct TargetClass {
    const char* name;
    char kind;  // 'i' integer, 'd', 's', 'c', 'l'
    int32_t bytes;
    bool isUnsigned;
};
// castValue scans every entry and keeps the last match. The names are distinct, so at most one
// entry matches.
constexpr TargetClass kTargets[] = {
    {"double", 'd', 8, false}, {"single", 's', 4, false}, {"char", 'c', 2, true},    {"logical", 'l', 1, true},
    {"int8", 'i', 1, false},   {"int16", 'i', 2, false},  {"int32", 'i', 4, false},  {"int64", 'i', 8, false},
    {"uint8", 'i', 1, true},   {"uint16", 'i', 2, true},  {"uint32", 'i', 4, true},  {"uint64", 'i', 8, true},
};

// Reverses the bytes of each of n elements in place; T only sets the element width.
template <typename T>
void reverseBytes(void* p, int64_t n) {
    uint8_t* b = static_cast<uint8_t*>(p);
    for (int64_t k = 0; k < n; ++k, b += sizeof(T)) std::reverse(b, b + sizeof(T));
}

// Converts the value at depth to char (non-strict uint16, then subtype 6).
int32_t convertToChar(EngineContext* ctx, int32_t depth = 0) {
    if (int32_t st = int8(ctx, depth, 2, 1, 0)) return st;
    // The storage stays 2-byte unsigned units and only the subtype tag changes. This is why char_
    // can later read the data through getIntegerArray as char16_t.
    descriptorAt(ctx, depth)->third = kBlockCharArray;
    return kOk;
}

}  // namespace

int32_t ischar(EngineContext* ctx, int32_t, int32_t) {
    return replaceByLogical(ctx, arrayKind(ctx, 0).subtype == kBlockCharArray);
}
int32_t islogical(EngineContext* ctx, int32_t, int32_t) {
    return replaceByLogical(ctx, arrayKind(ctx, 0).subtype == kBlockLogicalArray);
}
int32_t isnumeric(EngineContext* ctx, int32_t, int32_t) { return replaceByLogical(ctx, isNumericKind(arrayKind(ctx, 0))); }
int32_t isfloat(EngineContext* ctx, int32_t, int32_t) {
    const ArrayKind k = arrayKind(ctx, 0);
    return replaceByLogical(ctx, isNumericKind(k) && (isDoubleCode(k.code) || isSingleCode(k.code)));
}
// Only the array test and an integer element code are checked, not the numeric subtype.
int32_t isinteger(EngineContext* ctx, int32_t, int32_t) {
    const ArrayKind k = arrayKind(ctx, 0);
    return replaceByLogical(ctx, k.isArray && isIntegerCode(k.code));
}

// True for exactly one element, so a 0-by-0 or a 1-by-2 value gives false. A dimension read
// failure gives kWrongType47.
int32_t isscalar(EngineContext* ctx, int32_t, int32_t) {
    if (!arrayKind(ctx, 0).isArray) return kWrongType47;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (getDimensions(ctx, 0, &ndims, dims, &numel)) return kWrongType47;
    return replaceByLogical(ctx, numel == 1);
}

// Only two-dimensional values can test true; a 2-by-2-by-2 array is false for every selector, 'm'
// included. For 1-by-5, isrow and isvector hold but iscolumn does not. For 0-by-3, isrow holds
// because nr < 2. Any letter other than 'm', 'r' or 'c' performs the vector test.
int32_t shapeTest(EngineContext* ctx, char sel) {
    if (!arrayKind(ctx, 0).isArray) return kWrongType47;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (getDimensions(ctx, 0, &ndims, dims, &numel)) return kWrongType47;
    bool v = false;
    if (ndims == 2) {
        const int32_t nr = dims[0], nc = dims[1];
        switch (sel) {
            case 'm': v = true; break;
            case 'r': v = nr < 2; break;
            case 'c': v = nc < 2; break;
            default: v = !(nr > 1 && nc > 1); break;
        }
    }
    return replaceByLogical(ctx, v);
}

int32_t isvector(EngineContext* ctx, int32_t, int32_t) { return shapeTest(ctx, 'v'); }
int32_t iscolumn(EngineContext* ctx, int32_t, int32_t) { return shapeTest(ctx, 'c'); }
int32_t isrow(EngineContext* ctx, int32_t, int32_t) { return shapeTest(ctx, 'r'); }
int32_t ismatrix(EngineContext* ctx, int32_t, int32_t) { return shapeTest(ctx, 'm'); }

// Char and logical arrays are retagged as typed numeric arrays in place and keep their element
// codes; numeric values are left untouched.
int32_t uplus(EngineContext* ctx, int32_t, int32_t) {
    const ArrayKind k = arrayKind(ctx, 0);
    if (!k.isArray) return kWrongType47;
    if (k.subtype == kBlockCharArray || k.subtype == kBlockLogicalArray) descriptorAt(ctx, 0)->third = kBlockTypedArray;
    return kOk;
}

// A complex value is first reduced to its real part. Doubles swap 8 bytes per element and singles
// 4; integers swap by their width of 2, 4 or 8 bytes, and 1-byte elements are left unchanged.
int32_t swapbytes(EngineContext* ctx, int32_t, int32_t) {
    const ArrayKind k = arrayKind(ctx, 0);
    if (!k.isArray) return kWrongType47;
    if (isComplexCode(k.code)) {
        if (int32_t st = real(ctx)) return st;
    }
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (isDoubleCode(k.code)) {
        double* re = nullptr;
        if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, nullptr)) return kWrongType47;
        reverseBytes<uint64_t>(re, numel);
    } else if (isSingleCode(k.code)) {
        float* re = nullptr;
        if (getSingleArray(ctx, 0, &ndims, dims, &numel, &re, nullptr)) return kWrongType47;
        reverseBytes<uint32_t>(re, numel);
    } else {
        int32_t bytes = 0;
        uint8_t isUnsigned = 0;
        void* data = nullptr;
        if (getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &data)) return kWrongType47;
        if (bytes == 2) reverseBytes<uint16_t>(data, numel);
        if (bytes == 4) reverseBytes<uint32_t>(data, numel);
        if (bytes == 8) reverseBytes<uint64_t>(data, numel);
    }
    return kOk;
}

// Expects x at depth 1 and the class name on top. An unknown name gives kUnknownOpt. The name is
// dropped before converting, so x is on top for both paths.
int32_t castValue(EngineContext* ctx, int32_t reinterpret) {
    if (!arrayKind(ctx, 1).isArray || !isCharValue(ctx, 0)) return kWrongType47;
    const TargetClass* target = nullptr;
    for (const TargetClass& t : kTargets)
        if (charArrayEquals(ctx, 0, t.name)) target = &t;
    if (!target) return kUnknownOpt;
    if (int32_t st = dropValues(ctx, 0, 1)) return st;

    if (!reinterpret) {
        switch (target->kind) {
            case 'd': return double_(ctx, 0, 0, nullptr);
            case 's': return double_(ctx, 0, 1, nullptr);
            case 'l': return logical(ctx, 0);
            case 'c': return convertToChar(ctx);
            default: return int8(ctx, 0, target->bytes, target->isUnsigned, 0);
        }
    }

    // typecast: the bytes of the elements (real parts only) read as the
    // new class.
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    const uint8_t* src = nullptr;
    int64_t byteCount = 0;
    double* re = nullptr;
    float* sre = nullptr;
    void* idata = nullptr;
    int32_t bytes = 0;
    uint8_t isUnsigned = 0;
    // Tries the double, single and integer readers in turn; only the real parts are taken.
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, nullptr) == kOk) {
        src = reinterpret_cast<const uint8_t*>(re);
        byteCount = int64_t{numel} * 8;
    } else if (getSingleArray(ctx, 0, &ndims, dims, &numel, &sre, nullptr) == kOk) {
        src = reinterpret_cast<const uint8_t*>(sre);
        byteCount = int64_t{numel} * 4;
    } else if (getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &idata) == kOk) {
        src = static_cast<const uint8_t*>(idata);
        byteCount = int64_t{numel} * bytes;
    } else {
        return kWrongType47;
    }
    // The total byte count must split evenly into target elements. Three int16 values (6 bytes)
    // cannot become int32 and give kBadSize; four (8 bytes) become two int32 values.
    if (byteCount % target->bytes) return kBadSize;
    const int32_t n = static_cast<int32_t>(byteCount / target->bytes);
    int32_t out[2];
    // A 2-D value with no rows gives 0-by-0, and a single-row 2-D value gives a 1-by-n row.
    // Anything else gives an n-by-1 column: 2-by-2 uint8 to uint16 becomes 2-by-1.
    if (ndims == 2 && dims[0] == 0) {
        out[0] = out[1] = 0;
    } else if (ndims == 2 && dims[0] == 1) {
        out[0] = 1;
        out[1] = n;
    } else {
        out[0] = n;
        out[1] = 1;
    }
    void* dst = nullptr;
    int32_t st;
    switch (target->kind) {
        case 'd': st = pushDoubleArray(ctx, 2, out, reinterpret_cast<double**>(&dst), nullptr); break;
        case 's': st = pushSingleArray(ctx, 2, out, reinterpret_cast<float**>(&dst), nullptr); break;
        case 'c': st = pushCharArray(ctx, 2, out, reinterpret_cast<char16_t**>(&dst)); break;
        case 'l': st = pushLogicalArray(ctx, 2, out, reinterpret_cast<uint8_t**>(&dst)); break;
        default: st = pushIntegerArray(ctx, 2, out, target->bytes, target->isUnsigned, &dst); break;
    }
    if (st) return st;
    // The bytes are copied as stored in host memory; an empty source skips the copy.
    if (byteCount > 0) std::memcpy(dst, src, static_cast<size_t>(byteCount));
    // Drops the source x beneath the new array.
    return dropValues(ctx, 1, 1);
}

int32_t cast(EngineContext* ctx, int32_t, int32_t) { return castValue(ctx, 0); }
int32_t typecast(EngineContext* ctx, int32_t, int32_t) { return castValue(ctx, 1); }

// Any failure, whether of the signature or of the conversion, is reported as kWrongType47.
int32_t setstr(EngineContext* ctx, int32_t, int32_t) {
    if (checkArgumentSignature(ctx, 1, nullptr)) return kWrongType47;
    return convertToChar(ctx) ? kWrongType47 : kOk;
}

// With no argument the result is an empty string buffer. With several arguments each is converted
// and its rows are stacked, and shorter rows are padded with spaces.
int32_t char_(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin == 0) {
        char16_t* data = nullptr;
        return pushStringBuffer(ctx, 0, &data);
    }
    if (checkArgumentSignature(ctx, nargin, nullptr)) return kWrongType47;
    if (nargin == 1) return convertToChar(ctx) ? kWrongType47 : kOk;
    // Convert every argument in place (the first deepest) and measure it.
    int32_t rows = 0, cols = 0;
    for (int32_t i = 0; i < nargin; ++i) {
        const int32_t depth = nargin - 1 - i;
        // A failure on the first (deepest) argument is reported as a wrong type; later failures
        // keep their own status.
        if (int32_t st = convertToChar(ctx, depth)) return i == 0 ? kWrongType47 : st;
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        getDimensions(ctx, depth, &ndims, dims, &numel);
        // Every argument must be two-dimensional. Rows add up and the width is the widest one:
        // 'ab' and 'xyz' give a 2-by-3 result whose first row is "ab ".
        if (ndims != 2) return kBadSize;
        rows += dims[0];
        cols = std::max(cols, dims[1]);
    }
    const int32_t outDims[2] = {rows, cols};
    char16_t* out = nullptr;
    if (int32_t st = pushCharArray(ctx, 2, outDims, &out)) return st;
    int32_t row = 0;
    for (int32_t i = 0; i < nargin; ++i) {
        const int32_t depth = nargin - i;  // one deeper: the result is on top
        int32_t ndims = 0, numel = 0, bytes = 0;
        int32_t dims[kMaxDims];
        uint8_t isUnsigned = 0;
        void* data = nullptr;
        // The arguments were converted to 2-byte unsigned storage above, so the integer reader
        // reaches their units.
        getIntegerArray(ctx, depth, &ndims, dims, &numel, &bytes, &isUnsigned, &data);
        const char16_t* src = static_cast<const char16_t*>(data);
        for (int32_t r = 0; r < dims[0]; ++r, ++row) {
            char16_t* dst = out + int64_t{row} * cols;
            // The second subscript runs fastest, so unit (r, c) lies at r * dims[1] + c; columns
            // past dims[1] are filled with spaces.
            for (int32_t c = 0; c < cols; ++c) dst[c] = c < dims[1] ? src[int64_t{r} * dims[1] + c] : u' ';
        }
    }
    // Removes the nargin converted arguments that lie beneath the result.
    return dropValues(ctx, 1, nargin);
}

}  // namespace core
}  // namespace kvx
