// The transform built-ins: fft/ifft along one dimension and
// fft2/ifft2/fftn/ifftn along several, with zero padding or truncation.
#include <algorithm>
#include <cmath>

#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/fft.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {
namespace {

using Idx = int64_t;

// Upper bound on the elements of a size-vector argument to fft2/fftn; a longer vector returns
// kObjTooLarge before anything is popped.
constexpr int32_t kMaxSizeElements = 16;

// Maps computeFft's return codes to engine statuses: 0 to kOk, 1 (the user broke off) to kHalted,
// and 2 (scratch too small) to kDataOverflow.
int32_t kernelStatus(int32_t code) { return code == 0 ? kOk : code == 1 ? kHalted : kDataOverflow; }

// Transforms the array at depth 1 (input; inIm null for real input, which
// allows pairing) along zero-based dimension dim into the one on top.
int32_t transformAlong(EngineContext* ctx, int32_t dim, const double* inRe, const double* inIm, double* outRe,
                       double* outIm, int32_t ndims, const int32_t* dims, bool inverse) {
    Idx outer = 0, length = 0, inner = 0;
    // splitDimensions resolves dim and splits the shape into outer blocks of length x inner
    // elements. Each block holds `inner` interleaved sequences with stride `inner`, which matches
    // computeFft's layout.
    splitDimensions(&dim, &outer, &length, &inner, ndims, dims);
    int64_t bytes = 0;
    void* scratch = nullptr;
    // The scratch is all the free data space above the output array on top, so the output must be
    // pushed before this call.
    getFreeDataSpace(ctx, &bytes, &scratch);
    for (Idx o = 0; o < outer; ++o) {
        const Idx at = o * length * inner;
        const int32_t code = computeFft(outIm + at, inner, inRe + at, inIm ? inIm + at : nullptr, length, inner,
                                        outRe + at, inverse, scratch, bytes / 8, ctx);
        if (code != 0) return kernelStatus(code);
    }
    return kOk;
}

// 3 unless the free data stack holds `cells` more cells for new values (with
// room for their headers) and the largest scratch of a transform along any
// of `count` dimensions, so that a shortage is found before anything changes.
int32_t checkRoom(EngineContext* ctx, Idx cells, const int32_t* dims, int32_t count) {
    // Headroom for the headers of values that are about to be created.
    constexpr Idx kHeaderCells = 8 + kMaxDims;
    Idx scratch = 0;
    for (int32_t d = 0; d < count; ++d) scratch = std::max<Idx>(scratch, fftScratchCells(dims[d]));
    int64_t bytes = 0;
    getFreeDataSpace(ctx, &bytes, nullptr);
    // Data space is counted in 8-byte cells, the same unit computeFft and fftScratchCells use.
    return bytes / 8 >= cells + kHeaderCells + scratch ? kOk : kDataOverflow;
}

// True when the value at depth is the plain empty matrix [].
bool isPlainEmpty(EngineContext* ctx, int32_t depth) {
    // The dimensions start at -1, so a failed read cannot pass as 0 x 0.
    int32_t rows = -1, cols = -1;
    return getMatrix(ctx, depth, &rows, &cols, nullptr, nullptr) == kOk && rows == 0 && cols == 0;
}

}  // namespace

int32_t builtinFft(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    const bool inverse = data == kFftInverse;
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, nargin - 1, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType47;
    int32_t dim = -1, length = -1;
    int32_t st = kOk;
    if (nargin == 3) {
        // The dimension argument is on top and 1-based; it is made zero-based here.
        if ((st = getIntegerScalar(ctx, 0, 0, &dim)) != kOk) return st;
        if (dim < 1) return kBadDim;
        dim -= 1;
    }
    // A [] length argument leaves length at -1, which means no resize. A negative length is
    // clamped to 0, and resizeAlongDimension then yields the empty matrix.
    if (nargin >= 2 && !isPlainEmpty(ctx, nargin - 2)) {
        if ((st = getIntegerScalar(ctx, nargin - 2, 0, &length)) != kOk) return st;
        length = std::max(length, 0);
    }
    for (int32_t k = 1; k < nargin; ++k) popValue(ctx);
    // The array is re-read after the arguments are popped; an empty input is returned unchanged.
    getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im);
    if (dims[0] == 0) return kOk;
    // With dim still -1, resizeAlongDimension picks the first non-singleton dimension and writes
    // it back, so the transform runs along that dimension.
    if (length >= 0 && (st = resizeAlongDimension(ctx, &dim, length)) != kOk) return st;
    // The pointers and dimensions are read again because the resize replaced the value.
    getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im);
    if (dims[0] == 0) return kOk;
    {
        int32_t d = dim;
        Idx outer = 0, lineLength = 0, inner = 0;
        splitDimensions(&d, &outer, &lineLength, &inner, ndims, dims);
        const int32_t along = int32_t(lineLength);
        // 2 x numel cells are needed for the real and imaginary output arrays.
        if ((st = checkRoom(ctx, 2 * Idx(numel), &along, 1)) != kOk) return st;
    }
    double *outRe = nullptr, *outIm = nullptr;
    if ((st = pushDoubleArray(ctx, ndims, dims, &outRe, &outIm)) != kOk) return st;
    // After the push the input is at depth 1.
    getDoubleArray(ctx, 1, &ndims, dims, &numel, &re, &im);
    if ((st = transformAlong(ctx, dim, re, im, outRe, outIm, ndims, dims, inverse)) != kOk) return st;
    // The result is on top, so the input beneath it is dropped.
    return dropValues(ctx, 1, 1);
}

int32_t builtinFftMulti(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    const bool twoD = data == kFft2Forward || data == kFft2Inverse;
    const bool inverse = data == kFft2Inverse || data == kFftInverse;
    int32_t ndims = 0, numel = 0, dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, nargin - 1, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType47;
    int32_t sizes[kMaxSizeElements];
    int32_t count = 0;
    int32_t st = kOk;
    if (nargin == 3) {
        if ((st = getIntegerScalar(ctx, 1, 0, &sizes[0])) != kOk) return st;
        if ((st = getIntegerScalar(ctx, 0, 0, &sizes[1])) != kOk) return st;
        count = 2;
    } else if (nargin == 2) {
        int32_t rows = 0, cols = 0;
        double *sRe = nullptr, *sIm = nullptr;
        if (getMatrix(ctx, 0, &rows, &cols, &sRe, &sIm) != kOk || sIm) return kWrongType47;
        const Idx given = Idx(rows) * cols;
        // fft2 takes at most [m n]; a single element is used for both (see below), so fft2(x, 4)
        // pads to 4 x 4.
        if (twoD && given > 2) return kBadSize;
        if (given > kMaxSizeElements) return kObjTooLarge;
        count = int32_t(given);
        for (int32_t k = 0; k < count; ++k) {
            const double v = sRe[k];
            // The `!(v == floor(v))` form also rejects NaN. Values must fit in int32_t.
            if (!(v == std::floor(v)) || std::fabs(v) > 2147483647.0) return kNonIntArg;
            sizes[k] = int32_t(v);
        }
        if (count == 1) sizes[count++] = sizes[0];
        // fftn needs a size for every dimension of the input.
        if (!twoD && count < ndims) return kBadSize;
    }
    for (int32_t k = 1; k < nargin; ++k) popValue(ctx);
    for (int32_t k = 0; k < count; ++k) {
        int32_t d = k;
        if ((st = resizeAlongDimension(ctx, &d, sizes[k])) != kOk) return st;
    }
    getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im);
    if (dims[0] == 0) return kOk;
    const bool realInput = im == nullptr;
    const int32_t transformed = std::min(twoD ? 2 : ndims, ndims);
    // Real input needs numel extra cells for the imaginary part that makeTopComplex adds, plus 2 x
    // numel cells for the output.
    if ((st = checkRoom(ctx, (realInput ? Idx(numel) : 0) + 2 * Idx(numel), dims, transformed)) != kOk) return st;
    void* imaginary = nullptr;
    if ((st = makeTopComplex(ctx, &imaginary)) != kOk) return st;
    double *outRe = nullptr, *outIm = nullptr;
    if ((st = pushDoubleArray(ctx, ndims, dims, &outRe, &outIm)) != kOk) return st;
    bool resultOnTop = false, first = true;
    // The passes ping-pong between the input (depth 1) and the output (top). For example, with
    // three non-singleton dimensions the passes run input→top, top→input, input→top, and the
    // result ends on top.
    for (int32_t d = 0; d < transformed; ++d) {
        // A length-1 transform is the identity, so that pass is skipped and the result stays where
        // it is.
        if (dims[d] <= 1) continue;
        double *aRe = nullptr, *aIm = nullptr, *bRe = nullptr, *bIm = nullptr;
        getDoubleArray(ctx, 1, &ndims, dims, &numel, &aRe, &aIm);
        getDoubleArray(ctx, 0, &ndims, dims, &numel, &bRe, &bIm);
        if (resultOnTop) {
            std::swap(aRe, bRe);
            std::swap(aIm, bIm);
        }
        // Only the first pass sees real data; passing a null imaginary part there lets computeFft
        // pair real sequences.
        st = transformAlong(ctx, d, aRe, first && realInput ? nullptr : aIm, bRe, bIm, ndims, dims, inverse);
        if (st != kOk) return st;
        resultOnTop = !resultOnTop;
        first = false;
    }
    if (resultOnTop) return dropValues(ctx, 1, 1);
    // After an even number of passes the result sits in the input's place, so the top array is
    // discarded.
    popValue(ctx);
    return kOk;
}

}  // namespace kvx
