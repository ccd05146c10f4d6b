// Array construction built-ins.
#include "engine/core/construct.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/magic.h"
#include "engine/core/types.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx::core {
namespace {

// Caps the number of separate size arguments and the number of entries in a size vector.
constexpr int32_t kMaxSizeArguments = 16;
// Largest accepted scalar size n (giving n-by-n) in the special constants and magic.
constexpr int32_t kMaxScalarSize = 16383;
// Largest element count, the int32 maximum. Products of sizes are checked against it in double to
// avoid integer overflow.
constexpr double kMaxElements = 2147483647.0;

// Class codes of the class-name table: element bytes, 0 double, -1 single.
struct ClassName {
    const char* name;
    int32_t bytes;
    bool isUnsigned;
};
// kClassNames[8] is the double entry that constantArray uses when no class name is given.
constexpr ClassName kClassNames[] = {
    {"int8", 1, false},   {"int16", 2, false},  {"int32", 4, false}, {"uint8", 1, true},
    {"uint16", 2, true},  {"uint32", 4, true},  {"int64", 8, false}, {"uint64", 8, true},
    {"double", 0, false}, {"single", -1, false},
};

int32_t popTop(EngineContext* ctx) { return dropValues(ctx, 0, 1); }

// Looks up the class name at depth 0; 109 when it is not in the table.
int32_t takeClassName(EngineContext* ctx, const ClassName** out) {
    // The class name is the last argument, so it is on top.
    for (const ClassName& c : kClassNames) {
        if (charArrayEquals(ctx, 0, c.name)) {
            *out = &c;
            return popTop(ctx);
        }
    }
    return kUnknownOpt;
}

// Pushes an uninitialised array of the class; *elements receives the data.
int32_t pushClassArray(EngineContext* ctx, const ClassName& cls, int32_t ndims, const int32_t* dims,
                       void** elements) {
    // bytes 0 and -1 mark double and single, which have their own push routines. Every other entry
    // is an integer class of that width.
    if (cls.bytes == 0) {
        double* re = nullptr;
        int32_t st = pushDoubleArray(ctx, ndims, dims, &re, nullptr);
        *elements = re;
        return st;
    }
    if (cls.bytes < 0) {
        float* re = nullptr;
        int32_t st = pushSingleArray(ctx, ndims, dims, &re, nullptr);
        *elements = re;
        return st;
    }
    return pushIntegerArray(ctx, ndims, dims, cls.bytes, cls.isUnsigned, elements);
}

// Sets element k of an array of the class to v (0 or 1).
void fillClassArray(const ClassName& cls, void* e, int64_t n, int v) {
    if (cls.bytes == 0) {
        double* d = static_cast<double*>(e);
        for (int64_t k = 0; k < n; ++k) d[k] = v;
    } else if (cls.bytes < 0) {
        float* f = static_cast<float*>(e);
        for (int64_t k = 0; k < n; ++k) f[k] = static_cast<float>(v);
    } else if (v == 0) {
        // Integer classes are zeroed bytewise, and for 1 only the lowest byte of each element is
        // set.
        std::memset(e, 0, static_cast<size_t>(n * cls.bytes));
    } else {
        uint8_t* b = static_cast<uint8_t*>(e);
        std::memset(b, 0, static_cast<size_t>(n * cls.bytes));
        for (int64_t k = 0; k < n; ++k) b[k * cls.bytes] = 1;  // little-endian 1
    }
}

// Writes one into element k, using the same byte layout as fillClassArray for integer classes.
void setClassElementOne(const ClassName& cls, void* e, int64_t k) {
    if (cls.bytes == 0)
        static_cast<double*>(e)[k] = 1;
    else if (cls.bytes < 0)
        static_cast<float*>(e)[k] = 1;
    else
        static_cast<uint8_t*>(e)[k * cls.bytes] = 1;
}

// Parses n size arguments at the top with the shared parser and drops them.
int32_t takeSizeArguments(EngineContext* ctx, int32_t n, int32_t* ndims, int32_t* dims, int32_t* numel) {
    // One size argument: an empty vector means 1-by-1 and a NaN is too
    // large, before the shared parser sees them.
    if (n == 1 && isPlainMatrixFlags(descriptorAt(ctx, 0)->flags)) {
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        if (d->size == 0) {
            *ndims = 2;
            dims[0] = dims[1] = 1;
            *numel = 1;
            return dropValues(ctx, 0, 1);
        }
        double k = 0;
        // A NaN scalar is rejected here as too large rather than left to the shared parser.
        if (d->size == 1 && d->third == 1) {
            std::memcpy(&k, valueData(ctx, 0), 8);
            if (std::isnan(k)) return kObjTooLarge;
        }
    }
    int32_t st = parseSizeArguments(ctx, n, n - 1, ndims, dims, numel);
    // A wrong type from the parser is reported with code 47, as the other argument errors of these
    // built-ins are.
    if (st) return st == kWrongType ? kWrongType47 : st;
    return dropValues(ctx, 0, n);
}

// Non-positive dimensions count as zero, so {2, -1} gives 0 elements.
int64_t elementCount(int32_t ndims, const int32_t* dims) {
    int64_t n = 1;
    for (int32_t i = 0; i < ndims; ++i) n *= dims[i] > 0 ? dims[i] : 0;
    return n;
}

// The size arguments of the special constants, popped from the top.
int32_t popConstantSize(EngineContext* ctx, int32_t n, int32_t* ndims, int32_t* dims) {
    *ndims = 2;
    dims[0] = dims[1] = 1;
    // No size arguments gives a 1-by-1 result.
    if (n == 0) return kOk;
    if (n > kMaxSizeArguments) return kObjTooLarge;
    if (n == 1) {
        int32_t rows = 0, cols = 0;
        double *re = nullptr, *im = nullptr;
        if (int32_t st = popMatrix(ctx, &rows, &cols, &re, &im)) return st;
        const int64_t count = int64_t{rows} * cols;
        // Scalar n gives n-by-n after truncation. For example, 2.7 gives 2-by-2, 0 or a negative
        // gives 0-by-0, and NaN or anything above 16383 (including Inf) is too large.
        if (count == 1) {
            const double k = re[0];
            if (std::isnan(k) || k > kMaxScalarSize) return kObjTooLarge;
            dims[0] = dims[1] = k <= 0 ? 0 : static_cast<int32_t>(std::trunc(k));
            return kOk;
        }
        if (count == 0) return kOk;  // an empty vector: 1-by-1
        if (count > kMaxSizeArguments) return kObjTooLarge;
        *ndims = static_cast<int32_t>(count);
        bool empty = false;
        double total = 1;
        // Every entry of a size vector is truncated. Any entry below 1, including NaN, makes the
        // whole result 0-by-0, e.g. [2 3 0].
        for (int32_t i = 0; i < *ndims; ++i) {
            const double t = std::trunc(re[i]);
            if (!(t >= 1)) empty = true;
            dims[i] = empty || t > kMaxElements ? 0 : static_cast<int32_t>(t);
            total *= t;
        }
        if (empty) {
            *ndims = 2;
            dims[0] = dims[1] = 0;
            return kOk;
        }
        return total > kMaxElements ? kObjTooLarge : kOk;
    }
    *ndims = n;
    double total = 1;
    // Separate size arguments are popped last first, so dims fill from the end. For inf(2,0,5), 5
    // is popped, then 0 stops the loop and the remaining 2 is dropped, giving 0-by-0.
    for (int32_t i = n - 1; i >= 0; --i) {
        double v = 0;
        if (int32_t st = popRealScalar(ctx, &v)) return st;
        const double t = std::trunc(v);
        if (!(t > 0)) {  // 0-by-0; the arguments below are dropped unread
            if (i > 0) dropValues(ctx, 0, i);
            *ndims = 2;
            dims[0] = dims[1] = 0;
            return kOk;
        }
        total *= t;
        dims[i] = t > kMaxElements ? 0 : static_cast<int32_t>(t);
    }
    return total > kMaxElements ? kObjTooLarge : kOk;
}

}  // namespace

// Shared body of zeros, ones and eye, selected by sel 'z', 'o' or 'e'. A trailing class name is
// consumed before the sizes, and the result is pushed in place of all arguments.
int32_t constantArray(EngineContext* ctx, int32_t nargin, char sel) {
    if (checkArgumentSignature(ctx, nargin, nullptr)) return kWrongType47;
    const ClassName* cls = &kClassNames[8];  // double
    int32_t n = nargin;
    if (n >= 1 && isCharValue(ctx, 0)) {
        if (int32_t st = takeClassName(ctx, &cls)) return st;
        --n;
    }
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = takeSizeArguments(ctx, n, &ndims, dims, &numel)) return st;
    // eye accepts only two dimensions.
    if (sel == 'e' && ndims > 2) return kBadSize;
    void* e = nullptr;
    if (int32_t st = pushClassArray(ctx, *cls, ndims, dims, &e)) return st;
    const int64_t count = elementCount(ndims, dims);
    fillClassArray(*cls, e, count, sel == 'o' ? 1 : 0);
    // The guard leaves empty identity arrays untouched.
    if (sel == 'e' && count > 0) {
        const int64_t rows = dims[0], cols = dims[1];
        for (int64_t i = 0; i < rows && i < cols; ++i) setClassElementOne(*cls, e, i * (cols + 1));
    }
    return kOk;
}

int32_t zeros(EngineContext* ctx, int32_t nargin, int32_t) { return constantArray(ctx, nargin, 'z'); }
int32_t ones(EngineContext* ctx, int32_t nargin, int32_t) { return constantArray(ctx, nargin, 'o'); }
int32_t eye(EngineContext* ctx, int32_t nargin, int32_t) { return constantArray(ctx, nargin, 'e'); }

// Logical elements are one byte each, so one memset fills them with 0 or 1.
int32_t logicalArray(EngineContext* ctx, int32_t nargin, char sel) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = takeSizeArguments(ctx, nargin, &ndims, dims, &numel)) return st;
    uint8_t* e = nullptr;
    if (int32_t st = pushLogicalArray(ctx, ndims, dims, &e)) return st;
    std::memset(e, sel == 't' ? 1 : 0, static_cast<size_t>(elementCount(ndims, dims)));
    return kOk;
}

int32_t true_(EngineContext* ctx, int32_t nargin, int32_t) { return logicalArray(ctx, nargin, 't'); }
int32_t false_(EngineContext* ctx, int32_t nargin, int32_t) { return logicalArray(ctx, nargin, 'f'); }

// Pushes a cell array of the parsed size; no class name is accepted.
int32_t cell(EngineContext* ctx, int32_t nargin, int32_t) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = takeSizeArguments(ctx, nargin, &ndims, dims, &numel)) return st;
    return pushCellArray(ctx, ndims, dims);
}

int32_t specialConstant(EngineContext* ctx, int32_t nargin, char sel) {
    double value = 0;
    float single = 0;
    switch (sel) {
        case 'i':
            value = std::numeric_limits<double>::infinity();
            single = std::numeric_limits<float>::infinity();
            break;
        // NaN comes from a fixed bit pattern; the single value is its conversion.
        case 'n': {
            std::memcpy(&value, &kNaNBits, 8);
            single = static_cast<float>(value);
            break;
        }
        case 'm':
            // The smallest positive normalised value of each type, not the smallest subnormal.
            value = std::numeric_limits<double>::min();
            single = std::numeric_limits<float>::min();
            break;
        case 'M':
            value = std::numeric_limits<double>::max();
            single = std::numeric_limits<float>::max();
            break;
        // flintmax: 2^53 for double and 2^24 for single.
        default:  // flintmax
            value = 9007199254740992.0;
            single = 16777216.0f;
            break;
    }
    // With no arguments each constant is a double scalar.
    if (nargin == 0) return pushDouble(ctx, value);
    // flintmax accepts only a lone class name, never sizes.
    if (sel == 'f' && (nargin > 1 || !isCharValue(ctx, 0))) return kWrongType47;
    bool toSingle = false;
    int32_t n = nargin;
    // The class name, if any, is on top because it comes last. Anything other than "single" or
    // "double" gives kUnknownOpt.
    if (isCharValue(ctx, 0)) {
        if (charArrayEquals(ctx, 0, "single"))
            toSingle = true;
        else if (!charArrayEquals(ctx, 0, "double"))
            return kUnknownOpt;
        if (int32_t st = popTop(ctx)) return st;
        --n;
    }
    int32_t ndims = 2;
    int32_t dims[kMaxDims];
    // Sizes use popConstantSize, not takeSizeArguments. For example, inf(3,'single') yields a
    // 3-by-3 single array.
    if (int32_t st = popConstantSize(ctx, n, &ndims, dims)) return st;
    const int64_t count = elementCount(ndims, dims);
    if (toSingle) {
        float* re = nullptr;
        if (int32_t st = pushSingleArray(ctx, ndims, dims, &re, nullptr)) return st;
        for (int64_t k = 0; k < count; ++k) re[k] = single;
    } else {
        double* re = nullptr;
        if (int32_t st = pushDoubleArray(ctx, ndims, dims, &re, nullptr)) return st;
        for (int64_t k = 0; k < count; ++k) re[k] = value;
    }
    return kOk;
}

int32_t inf(EngineContext* ctx, int32_t nargin, int32_t) { return specialConstant(ctx, nargin, 'i'); }
int32_t nan(EngineContext* ctx, int32_t nargin, int32_t) { return specialConstant(ctx, nargin, 'n'); }
int32_t realmin(EngineContext* ctx, int32_t nargin, int32_t) { return specialConstant(ctx, nargin, 'm'); }
int32_t realmax(EngineContext* ctx, int32_t nargin, int32_t) { return specialConstant(ctx, nargin, 'M'); }
int32_t flintmax(EngineContext* ctx, int32_t nargin, int32_t) { return specialConstant(ctx, nargin, 'f'); }

namespace {

// Spacing of x: x with the mantissa bits below the top four cleared, that
// value with its lowest bit set, the difference of the two.
double doubleSpacing(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    // For x = 1.0 the cleared bits are already zero, and setting the lowest bit gives 1 + 2^-52,
    // so the spacing is 2^-52.
    bits &= ~((uint64_t{1} << 48) - 1);
    const uint64_t bumped = bits | 1;
    double b, c;
    std::memcpy(&b, &bits, 8);
    std::memcpy(&c, &bumped, 8);
    return c - b;
}

float singleSpacing(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    // Single keeps 7 of its 23 mantissa bits, clearing the low 16 in the same way as the double
    // version.
    bits &= ~((uint32_t{1} << 16) - 1);
    const uint32_t bumped = bits | 1;
    float b, c;
    std::memcpy(&b, &bits, 4);
    std::memcpy(&c, &bumped, 4);
    return c - b;
}

}  // namespace

int32_t eps(EngineContext* ctx, int32_t nargin, int32_t) {
    constexpr double kDoubleEps = 2.220446049250313e-16;
    // With no argument, or with "double", the result is the double epsilon.
    if (nargin == 0) return pushDouble(ctx, kDoubleEps);
    if (isCharValue(ctx, 0)) {
        bool toSingle = false;
        if (charArrayEquals(ctx, 0, "single"))
            toSingle = true;
        else if (!charArrayEquals(ctx, 0, "double"))
            return kUnknownOpt;
        if (int32_t st = popTop(ctx)) return st;
        if (!toSingle) return pushDouble(ctx, kDoubleEps);
        const int32_t one[2] = {1, 1};
        float* re = nullptr;
        if (int32_t st = pushSingleArray(ctx, 2, one, &re, nullptr)) return st;
        re[0] = 1.1920929e-07f;
        return kOk;
    }
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    // A numeric argument is overwritten in place, so the argument becomes the result. Complex
    // input has its real parts replaced and is then passed to real.
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im) == kOk) {
        for (int32_t k = 0; k < numel; ++k) re[k] = doubleSpacing(re[k]);
        return im ? real(ctx) : kOk;
    }
    float *sre = nullptr, *sim = nullptr;
    if (getSingleArray(ctx, 0, &ndims, dims, &numel, &sre, &sim) == kOk) {
        for (int32_t k = 0; k < numel; ++k) sre[k] = singleSpacing(sre[k]);
        return sim ? real(ctx) : kOk;
    }
    // Values that are neither double nor single give kWrongType rather than 47.
    return kWrongType;
}

int32_t magic(EngineContext* ctx, int32_t, int32_t) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    double re = 0, im = 0;
    // Needs a scalar plain matrix; an imaginary part is read and ignored.
    if (!isPlainMatrixFlags(d->flags) || getComplexScalar(ctx, 0, &re, &im)) return kWrongType47;
    if (int32_t st = popTop(ctx)) return st;
    // The negated comparison also catches NaN.
    if (!(re > 0) || re < 1) return pushEmpty(ctx);  // n <= 0, NaN, or a fraction below 1
    if (re > kMaxScalarSize) return kObjTooLarge;
    // Fractions truncate, so 3.9 gives a 3-by-3 square.
    const int32_t m = static_cast<int32_t>(std::trunc(re));
    double* out = nullptr;
    if (int32_t st = pushMatrix(ctx, m, m, &out, nullptr)) return st;
    fillMagicSquare(m, out);
    return kOk;
}

int32_t complex(EngineContext* ctx, int32_t, int32_t) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double* re[2] = {};
    uint8_t nonScalar[2] = {};
    // prepareElementwise yields a stride per argument, 0 for a scalar and 1 otherwise. A scalar
    // therefore repeats across the other argument's size: complex(2,[1 2 3]) gives real parts 2,
    // 2, 2.
    int32_t st = prepareElementwise(ctx, 2, &ndims, dims, &numel, re, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nonScalar);
    if (st) return st == kWrongType ? kWrongType47 : st;
    double *rr = nullptr, *ri = nullptr;
    if ((st = pushDoubleArray(ctx, ndims, dims, &rr, &ri))) return st;
    for (int32_t k = 0; k < numel; ++k) {
        // re[1] is the deeper, first argument and becomes the real part; the top argument becomes
        // the imaginary part.
        rr[k] = re[1][k * nonScalar[1]];
        ri[k] = re[0][k * nonScalar[0]];
    }
    // Drops both inputs, which lie below the new result.
    return dropValues(ctx, 1, 2);
}

int32_t imag(EngineContext* ctx, int32_t, int32_t) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im)) return kWrongType47;
    // A real input becomes all zeros in place.
    if (!im) {
        for (int32_t k = 0; k < numel; ++k) re[k] = 0;
        return kOk;
    }
    // The imaginary parts are copied over the real ones, then the value goes through real.
    std::memmove(re, im, static_cast<size_t>(numel) * sizeof(double));
    return real(ctx);
}

}  // namespace kvx::core
