// Negation, conjugation and transposition of the top value.
#include "engine/core/negate_transpose.h"

#include <cstring>
#include <type_traits>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {
namespace {

// Counts elements as the product of the dimensions, a negative dimension counting as 0; no
// dimensions give 1.
int64_t productOf(const int32_t* dims, int32_t ndims) {
    int64_t n = 1;
    for (int32_t i = 0; i < ndims; ++i) n *= dims[i] > 0 ? dims[i] : 0;
    return n;
}

// Negates in the unsigned type, where wraparound is defined; the bits equal two's-complement
// negation, so int8 -128 stays -128 and uint8 1 becomes 255.
template <typename T>
void negateRun(void* p, int64_t n) {
    using U = std::make_unsigned_t<T>;
    U* u = static_cast<U*>(p);
    for (int64_t k = 0; k < n; ++k) u[k] = static_cast<U>(U(0) - u[k]);
}

// Flips each sign, so 0 becomes -0; callers pass twice the element count for complex data.
void negateFloats(double* d, int64_t n) {
    for (int64_t k = 0; k < n; ++k) d[k] = -d[k];
}
void negateFloats(float* f, int64_t n) {
    for (int64_t k = 0; k < n; ++k) f[k] = -f[k];
}

// Writes src[i*cols + j] to dst[j*rows + i] over 32-by-32 tiles whose ends are clipped to rows and
// cols; with rows 2 and cols 3, src[5] goes to dst[5] and src[1] to dst[2].
template <typename T>
void transposeTyped(const T* src, T* dst, int64_t rows, int64_t cols) {
    // Blocked so that both sides stay in cache for large matrices.
    constexpr int64_t B = 32;
    for (int64_t i0 = 0; i0 < rows; i0 += B) {
        const int64_t i1 = i0 + B < rows ? i0 + B : rows;
        for (int64_t j0 = 0; j0 < cols; j0 += B) {
            const int64_t j1 = j0 + B < cols ? j0 + B : cols;
            for (int64_t i = i0; i < i1; ++i)
                for (int64_t j = j0; j < j1; ++j) dst[j * rows + i] = src[i * cols + j];
        }
    }
}

}  // namespace

void transposeElements(const void* src, void* dst, int64_t rows, int64_t cols, int32_t elementBytes) {
    switch (elementBytes) {
        case 1: transposeTyped(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), rows, cols); break;
        case 2: transposeTyped(static_cast<const uint16_t*>(src), static_cast<uint16_t*>(dst), rows, cols); break;
        case 4: transposeTyped(static_cast<const uint32_t*>(src), static_cast<uint32_t*>(dst), rows, cols); break;
        default: transposeTyped(static_cast<const uint64_t*>(src), static_cast<uint64_t*>(dst), rows, cols); break;
    }
}

int32_t transposeMatrix(EngineContext* ctx) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    if (isPlainMatrixFlags(d->flags)) {
        const bool isComplex = (d->flags & kFlagComplex) != 0;
        const int32_t cols = d->third;
        // A complex plain matrix holds size doubles, real half first, so it has size / 2 elements:
        // size 12, complex, 3 columns gives 2 rows. Zero columns give zero rows without dividing.
        const int32_t rows = cols ? (isComplex ? d->size / 2 : d->size) / cols : 0;
        // A vector keeps its element order, so only the column count changes: 1 by 5 gets third 1
        // and reads back as 5 by 1.
        if (rows == 1 || cols == 1) {
            d->third = rows;
            return kOk;
        }
        double* src = reinterpret_cast<double*>(valueData(ctx, 0));
        double *re = nullptr, *im = nullptr;
        // The copy is pushed above the source, which then sits at depth 1 and is removed by the
        // final drop.
        if (int32_t st = pushMatrix(ctx, cols, rows, &re, isComplex ? &im : nullptr)) return st;
        const int64_t n = int64_t{rows} * cols;
        if (n > 0) {
            transposeTyped(src, re, rows, cols);
            if (isComplex) transposeTyped(src + n, im, rows, cols);
        }
        return dropValues(ctx, 1, 1);
    }
    if (!isTypedArray(*d)) return kWrongType;
    auto* h = reinterpret_cast<TypedArrayHeader*>(valueData(ctx, 0));
    const int32_t code = h->code;
    if (isDoubleCode(code) || h->ndims > 2) return kNonMatrix;
    const int32_t bytes = elementCodeBytes(code);
    if (bytes == 0) return kNonMatrix;
    int32_t* hd = h->dims();
    const int32_t rows = hd[0], cols = hd[1];
    // With a dimension below 2 (0 included) the element order is unchanged, so swapping the header
    // dimensions is enough; 0 by 3 becomes 3 by 0.
    if (rows < 2 || cols < 2) {
        hd[0] = cols;
        hd[1] = rows;
        return kOk;
    }
    const uint8_t* src = reinterpret_cast<const uint8_t*>(valueData(ctx, 0) + typedHeaderCells(2));
    NormalisedDims nd{};
    nd.ndims = 2;
    nd.dims[0] = cols;
    nd.dims[1] = rows;
    nd.numel = int64_t{rows} * cols;
    void* out = nullptr;
    // d->third and code are passed on, so the copy keeps the source's block kind and element
    // class.
    if (int32_t st = pushTypedArray(ctx, d->third, code, nd, &out)) return st;
    transposeElements(src, out, rows, cols, bytes);
    // Complex codes keep the imaginary elements after all numel real ones, so the second copy
    // starts numel * bytes further in on both sides.
    if (isComplexCode(code))
        transposeElements(src + nd.numel * bytes, static_cast<uint8_t*>(out) + nd.numel * bytes, rows, cols, bytes);
    return dropValues(ctx, 1, 1);
}

namespace core {

int32_t uminus(EngineContext* ctx, int32_t, int32_t) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    // d->size counts every stored double, so one pass negates both halves of a complex plain
    // matrix.
    if (isPlainMatrixFlags(d->flags)) {
        negateFloats(reinterpret_cast<double*>(valueData(ctx, 0)), d->size);
        return kOk;
    }
    if (!isTypedArray(*d)) return kWrongType47;
    auto* h = reinterpret_cast<TypedArrayHeader*>(valueData(ctx, 0));
    const int64_t n = productOf(h->dims(), h->ndims);
    void* e = valueData(ctx, 0) + typedHeaderCells(h->ndims);
    const int32_t code = h->code;
    if (isDoubleCode(code)) {
        negateFloats(static_cast<double*>(e), code == kCodeDoubleComplex ? 2 * n : n);
    } else if (isSingleCode(code)) {
        negateFloats(static_cast<float*>(e), code == kCodeSingleComplex ? 2 * n : n);
    } else if (isIntegerCode(code)) {
        // The code's low seven bits select the element width: 1, 2 or 4 bytes, anything else 8.
        switch (code & 0x7F) {
            case 1: negateRun<uint8_t>(e, n); break;
            case 2: negateRun<uint16_t>(e, n); break;
            case 4: negateRun<uint32_t>(e, n); break;
            default: negateRun<uint64_t>(e, n); break;
        }
        d->third = kBlockTypedArray;  // char and logical become integer arrays
    } else {
        return kWrongType47;
    }
    return kOk;
}

int32_t conj(EngineContext* ctx, int32_t, int32_t) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    // Plain matrices store the imaginary half after the real half, so only the last size / 2
    // doubles are negated; a real matrix is left as is.
    if (isPlainMatrixFlags(d->flags)) {
        if (d->flags & kFlagComplex) {
            double* p = reinterpret_cast<double*>(valueData(ctx, 0));
            negateFloats(p + d->size / 2, d->size / 2);
        }
        return kOk;
    }
    if (!isTypedArray(*d)) return kWrongType47;
    auto* h = reinterpret_cast<TypedArrayHeader*>(valueData(ctx, 0));
    const int64_t n = productOf(h->dims(), h->ndims);
    void* e = valueData(ctx, 0) + typedHeaderCells(h->ndims);
    // Complex typed arrays hold n real elements then n imaginary ones; real numeric and integer
    // codes pass unchanged and other codes get kWrongType47.
    if (h->code == kCodeDoubleComplex)
        negateFloats(static_cast<double*>(e) + n, n);
    else if (h->code == kCodeSingleComplex)
        negateFloats(static_cast<float*>(e) + n, n);
    else if (!isIntegerCode(h->code) && !isDoubleCode(h->code) && !isSingleCode(h->code))
        return kWrongType47;
    return kOk;
}

}  // namespace core
}  // namespace kvx
