// Reshaping, permutation, tiling, grids and index conversion.
#include "engine/core/reshape.h"

#include <cmath>
#include <cstring>

#include "engine/context/sizes.h"
#include "engine/core/concat_containers.h"
#include "engine/core/reshape_arrays.h"
#include "engine/core/shape_queries.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx::core {
namespace {

// Size, permutation and count vectors hold at most this many entries.
constexpr int32_t kMaxArgDims = 16;


// Drops trailing ones beyond the second dim; empty arrays become 0-by-0.
void trimDims(int32_t* nd, int32_t* dims, int64_t numel) {
    while (*nd > 2 && dims[*nd - 1] == 1) --*nd;
    // An empty result is always 0-by-0, so dims [0 3] become [0 0].
    if (numel == 0) {
        *nd = 2;
        dims[0] = dims[1] = 0;
    }
}

// Truncates toward zero, maps NaN to 0 and clamps to +-(2^31-1); 2.7 gives 2 and -1.5 gives -1.
int32_t truncToDim(double x) {
    const double t = std::trunc(x);
    if (std::isnan(t)) return 0;
    if (t > 2147483647.0) return 2147483647;
    if (t < -2147483647.0) return -2147483647;
    return static_cast<int32_t>(t);
}

// A plain empty matrix, [], marks the free dimension in reshape's size list.
bool isEmptyPlain(const ValueDescriptor* d) { return isPlainMatrixFlags(d->flags) && d->size == 0; }

// Copies `a` with the given source strides and periods into a new array of
// dims (nd, rdims) pushed on top.
int32_t pushGathered(EngineContext* ctx, const ArrayData& a, int32_t nd, const int32_t* rdims, const int64_t* stride,
                     const int32_t* period) {
    ArrayData out;
    if (int32_t st = pushArrayLike(ctx, a, nd, rdims, a.isComplex, &out)) return st;
    // Nothing to gather into an empty result.
    if (out.numel == 0) return kOk;
    gatherStrided(a.re, out.re, a.elementBytes, nd, rdims, stride, period);
    if (a.isComplex) gatherStrided(a.im, out.im, a.elementBytes, nd, rdims, stride, period);
    return kOk;
}

}  // namespace

int32_t reshapeOrSqueeze(EngineContext* ctx, int32_t flag) {
    // flag is -1 for squeeze and nargin for reshape; x is the deepest argument.
    const int32_t xDepth = flag < 0 ? 0 : flag - 1;
    int32_t nd = 0, numel = 0;
    int32_t dims[kMaxDims];
    int32_t st = getDimensions(ctx, xDepth, &nd, dims, &numel);
    if (st) return st == kWrongType ? kWrongType47 : st;

    int32_t rnd = 0;
    int32_t rdims[kMaxDims];
    if (flag < 0) {  // squeeze
        // Keeps the non-singleton dims and pads to two: 1x3x1x4 gives 3x4, and 1x1x5 gives 5x1.
        for (int32_t i = 0; i < (nd < 2 ? 2 : nd); ++i)  // lists report one dim as [1, n]
            if (dims[i] != 1) rdims[rnd++] = dims[i];
        while (rnd < 2) rdims[rnd++] = 1;
    } else if (flag == 1) {  // reshape(x): one column
        rnd = 2;
        rdims[0] = numel;
        rdims[1] = 1;
    } else {
        int32_t freeDim = -1;
        if (flag == 2) {
            int32_t rows = 0, cols = 0;
            double *re = nullptr, *im = nullptr;
            // reshape(x, v): the size vector is popped and each entry truncated.
            if ((st = popMatrix(ctx, &rows, &cols, &re, &im))) return st;
            const int64_t count = int64_t{rows} * cols;
            if (count > kMaxArgDims) return kOutOfRangeArg;
            rnd = static_cast<int32_t>(count);
            for (int32_t i = 0; i < rnd; ++i) rdims[i] = truncToDim(re[i]);
        } else {
            rnd = flag - 1;
            if (rnd > kMaxArgDims) return kOutOfRangeArg;
            // Size arguments are popped from the top, last dimension first, so i runs downward.
            for (int32_t i = rnd - 1; i >= 0; --i) {
                if (isEmptyPlain(descriptorAt(ctx, 0))) {
                    // A second [] is rejected.
                    if (freeDim >= 0) return kBadArg;
                    freeDim = i;
                    rdims[i] = 1;
                } else {
                    int32_t v = 0;
                    if ((st = getSizeScalar(ctx, 0, &v))) return st;
                    rdims[i] = v;
                }
                if ((st = dropValues(ctx, 0, 1))) return st;
            }
        }
        for (int32_t i = 0; i < rnd; ++i)
            if (rdims[i] < 0) return kBadSize;
        if (freeDim >= 0) {
            // The free dimension is 1 for now: the others' product.
            int64_t others = 0;
            if (!productOfSizes(rdims, rnd, INT64_MAX, &others)) return kObjTooLarge;
            // The free dim equals numel divided by the others' product. For 12 elements,
            // reshape(x, [], 4) gives others = 4 and a free dim of 3. If the division leaves a
            // remainder, the product test below fails.
            rdims[freeDim] = others == 0 ? 0 : static_cast<int32_t>(numel / others);
        }
        // reshape(x, [5]) gives 5-by-1, and an empty size vector gives 1-by-1.
        if (rnd < 2) {  // a single dim k means k-by-1
            if (rnd == 0) rdims[0] = 1;
            rdims[1] = 1;
            rnd = 2;
        }
    }
    int64_t product = 0;
    if (!productOfSizes(rdims, rnd, INT64_MAX, &product)) return kObjTooLarge;
    // The new shape must hold exactly the same number of elements.
    if (product != numel) return kBadSize;
    trimDims(&rnd, rdims, numel);
    return reshapeValue(ctx, rnd, rdims);
}

int32_t reshape(EngineContext* ctx, int32_t nargin, int32_t) { return reshapeOrSqueeze(ctx, nargin); }
int32_t squeeze(EngineContext* ctx, int32_t, int32_t) { return reshapeOrSqueeze(ctx, -1); }

namespace {

// Permutes the array on top by the zero-based order (n entries) and
// replaces it by the result.
int32_t permuteTop(EngineContext* ctx, const int32_t* order, int32_t n) {
    ArrayData a;
    if (int32_t st = readArrayData(ctx, 0, &a)) return st;
    // Dims of x beyond the order stay in place; missing ones count as 1.
    const int32_t nd = n > a.ndims ? n : a.ndims;
    int32_t xdims[kMaxDims];
    for (int32_t k = 0; k < nd; ++k) xdims[k] = k < a.ndims ? a.dims[k] : 1;
    int64_t xs[kMaxDims];
    // x's strides in storage order.
    storageStrides(nd, xdims, xs);
    int32_t rdims[kMaxDims];
    int64_t stride[kMaxDims];
    int32_t period[kMaxDims] = {};
    for (int32_t k = 0; k < nd; ++k) {
        // Result dim k takes x's dim order[k] and reads it with that dim's stride. For a 2x3 x and
        // order [1 0] the result is 3x2 with strides swapped, a transpose.
        const int32_t src = k < n ? order[k] : k;
        rdims[k] = xdims[src];
        stride[k] = xs[src];
    }
    if (int32_t st = pushGathered(ctx, a, nd, rdims, stride, period)) return st;
    return dropValues(ctx, 1, 1);
}

// Tiles the array on top by the counts (all at least 1) and replaces it.
int32_t tileTop(EngineContext* ctx, const int32_t* counts, int32_t nc) {
    ArrayData a;
    if (int32_t st = readArrayData(ctx, 0, &a)) return st;
    // Arrays with more dims than a count vector can address are rejected.
    if (a.ndims > kMaxArgDims) return kOutOfRangeArg;
    const int32_t nd = nc > a.ndims ? nc : a.ndims;
    int32_t xdims[kMaxDims], rdims[kMaxDims];
    double total = 1;
    for (int32_t k = 0; k < nd; ++k) {
        xdims[k] = k < a.ndims ? a.dims[k] : 1;
        const int32_t c = k < nc ? counts[k] : 1;
        // The running product is kept in double so that passing 2^31-1 is caught before any int32
        // multiply; past that point rdims is set to 0 instead of being multiplied.
        total *= double(xdims[k]) * c;
        rdims[k] = total > 2147483647.0 ? 0 : xdims[k] * c;
    }
    if (total > 2147483647.0) return kObjTooLarge;
    int64_t stride[kMaxDims];
    storageStrides(nd, xdims, stride);
    int32_t period[kMaxDims];
    for (int32_t k = 0; k < nd; ++k) period[k] = xdims[k];
    if (int32_t st = pushGathered(ctx, a, nd, rdims, stride, period)) return st;
    return dropValues(ctx, 1, 1);
}

// Runs op on the top value: arrays directly, containers through their
// position arrays (a list or cell comes back as a cell, structs as a
// struct array).
template <typename Op>
int32_t onArrayOrContainer(EngineContext* ctx, Op op) {
    if (!isContainerFlags(descriptorAt(ctx, 0)->flags)) return op();
    int32_t fields = -1;
    // A container is replaced by its position array; op reshapes that array, and the container is
    // rebuilt from the rearranged positions. Then the original container below is dropped.
    if (int32_t st = pushContainerPositions(ctx, 0, &fields)) return st;
    if (int32_t st = op()) return st;
    if (int32_t st = rebuildContainerFromPositions(ctx, fields)) return st;
    return dropValues(ctx, 1, 1);
}

bool isShapedContainer(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // Shaped containers are the kinds from kContainerList through kContainerStructArray.
    return isContainerFlags(d->flags) && d->third >= kContainerList && d->third <= kContainerStructArray;
}

}  // namespace

int32_t permuteValue(EngineContext* ctx, int32_t inverse) {
    ValueShape shape;
    // The order vector is on top and x is at depth 1.
    if (int32_t st = readValueShape(ctx, 1, &shape)) return st;
    // An empty x comes back unchanged: the order vector is dropped without being checked.
    if (shape.numel == 0) return dropValues(ctx, 0, 1);
    if (!isShapedContainer(ctx, 1)) {
        ArrayData a;
        // Fails early when x is neither a shaped container nor an array.
        if (int32_t st = readArrayData(ctx, 1, &a)) return st;
    }
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int32_t st = getMatrix(ctx, 0, &rows, &cols, &re, &im)) return st;
    const int64_t n64 = int64_t{rows} * cols;
    if (n64 > kMaxArgDims) return kOutOfRangeArg;
    const int32_t n = static_cast<int32_t>(n64);
    int32_t order[kMaxDims];
    bool seen[kMaxDims] = {};
    for (int32_t k = 0; k < n; ++k) {
        const int32_t p = truncToDim(re[k]);
        // Every entry must be in 1..n and appear once; [2 1 2] is rejected.
        if (p < 1 || p > n || seen[p - 1]) return kNonPermutation;
        seen[p - 1] = true;
        order[k] = p - 1;
    }
    if (int32_t st = dropValues(ctx, 0, 1)) return st;
    if (inverse) {
        int32_t inv[kMaxDims];
        // inv[order[k]] = k, so order [2 0 1] inverts to [1 2 0].
        for (int32_t k = 0; k < n; ++k) inv[order[k]] = k;
        std::memcpy(order, inv, sizeof(int32_t) * n);
    }
    return onArrayOrContainer(ctx, [&] { return permuteTop(ctx, order, n); });
}

int32_t permute(EngineContext* ctx, int32_t, int32_t) { return permuteValue(ctx, 0); }
int32_t ipermute(EngineContext* ctx, int32_t, int32_t) { return permuteValue(ctx, 1); }

int32_t repmat(EngineContext* ctx, int32_t nargin, int32_t) {
    // x is the deepest argument; the counts lie above it.
    const int32_t xDepth = nargin - 1;
    const bool container = isShapedContainer(ctx, xDepth);
    if (!container) {
        ArrayData a;
        if (int32_t st = readArrayData(ctx, xDepth, &a)) return st;
    }
    for (int32_t d = 0; d < nargin - 1; ++d)
        if (!isPlainMatrixFlags(descriptorAt(ctx, d)->flags)) return kWrongType47;
    int32_t counts[kMaxDims];
    int32_t nc = 0;
    if (nargin == 3) {
        int32_t m = 0, n = 0;
        // repmat(x, m, n): n is on top, so it is popped first.
        if (int32_t st = popSizeScalar(ctx, &n)) return st;
        if (int32_t st = popSizeScalar(ctx, &m)) return st;
        counts[0] = m;
        counts[1] = n;
        nc = 2;
    } else {
        int32_t rows = 0, cols = 0;
        double *re = nullptr, *im = nullptr;
        if (int32_t st = popMatrix(ctx, &rows, &cols, &re, &im)) return st;
        const int64_t count = int64_t{rows} * cols;
        if (count == 0 || count > kMaxArgDims) return kOutOfRangeArg;
        // A single count s tiles s-by-s, so repmat(x, 3) gives a 3x3 tiling.
        if (count == 1) {
            counts[0] = counts[1] = truncToDim(re[0]);
            nc = 2;
        } else {
            nc = static_cast<int32_t>(count);
            for (int32_t i = 0; i < nc; ++i) counts[i] = truncToDim(re[i]);
        }
    }
    // Any count below 1: an empty value of x's kind.
    for (int32_t i = 0; i < nc; ++i) {
        // Any count below 1 returns an empty value: an empty struct for struct kinds, an empty
        // list for other containers, and for arrays a real 0-by-0 of x's class.
        if (counts[i] >= 1) continue;
        int32_t st;
        if (container) {
            const int32_t kind = descriptorAt(ctx, 0)->third;
            st = (kind == kContainerStruct || kind == kContainerStructArray) ? pushEmptyStruct(ctx) : pushEmptyList(ctx);
        } else {
            ArrayData a, out;
            readArrayData(ctx, 0, &a);
            const int32_t zero[2] = {0, 0};
            st = pushArrayLike(ctx, a, 2, zero, false, &out);
        }
        // Replaces x with the empty result.
        return st ? st : dropValues(ctx, 1, 1);
    }
    return onArrayOrContainer(ctx, [&] { return tileTop(ctx, counts, nc); });
}

int32_t makeGrids(EngineContext* ctx, int32_t nargin, int32_t nargout, int32_t meshFlag) {
    // A call with no outputs still builds one.
    if (nargout < 1) nargout = 1;
    if (nargin < 1) return kTooFewArgin;
    if (nargin > kMaxArgDims || nargout > kMaxArgDims) return kOutOfRangeArg;
    if (meshFlag && nargin == 2) {
        if (int32_t st = rotateValues(ctx, 2, 1)) return st;  // meshgrid(x, y) works as ndgrid(y, x)
    }
    int32_t lens[kMaxDims];
    for (int32_t i = 0; i < nargin; ++i) {
        int32_t nd = 0, numel = 0;
        int32_t dims[kMaxDims];
        int32_t st = getDimensions(ctx, nargin - 1 - i, &nd, dims, &numel);
        if (st) return st == kWrongType ? kWrongType47 : st;
        // Each input counts only by its element count, so inputs are used flattened. The i-th
        // argument lies at depth nargin-1-i.
        lens[i] = numel;
    }
    // The grid dimension count and the input of each dimension.
    int32_t n = nargin;
    int32_t source[kMaxDims];
    for (int32_t i = 0; i < nargin; ++i) source[i] = i;
    if (nargin == 1) {
        // One input is reused for every dim: two dims for meshgrid, and nargout dims for ndgrid.
        n = meshFlag ? 2 : nargout;
        for (int32_t i = 0; i < n; ++i) {
            source[i] = 0;
            lens[i] = lens[0];
        }
    } else if (nargout > nargin) {
        return kTooManyArgout;
    }
    // meshgrid builds at most two outputs.
    const int32_t outputs = meshFlag ? (nargout > 2 ? 2 : nargout) : nargout;
    // Output j (0-based) varies along dim axisOf(j); meshgrid exchanges them.
    auto axisOf = [&](int32_t j) { return meshFlag ? 1 - j : j; };
    for (int32_t j = outputs - 1; j >= 0; --j) {  // output 1 ends on top
        const int32_t axis = axisOf(j);
        // Outputs already pushed lie above the inputs and shift their depths by that count.
        const int32_t pushed = outputs - 1 - j;
        ArrayData a;
        if (int32_t st = readArrayData(ctx, pushed + nargin - 1 - source[axis], &a)) return st;
        int64_t stride[kMaxDims] = {};
        int32_t period[kMaxDims] = {};
        // Stride 1 along the output's axis and 0 elsewhere repeats each input element across the
        // other dims. ndgrid(1:2, 1:3) gives a first output of [1 1 1; 2 2 2].
        stride[axis] = 1;
        int32_t dims[kMaxDims];
        std::memcpy(dims, lens, sizeof(int32_t) * n);
        int32_t nd = n;
        // With a single dim, the grid is n-by-1.
        if (nd == 1) {
            dims[1] = 1;
            stride[1] = 0;
            nd = 2;
        }
        if (int32_t st = pushGathered(ctx, a, nd, dims, stride, period)) return st;
    }
    // Keeps the outputs and removes the inputs beneath them.
    return dropValues(ctx, outputs, nargin);
}

int32_t ndgrid(EngineContext* ctx, int32_t nargin, int32_t nargout) { return makeGrids(ctx, nargin, nargout, 0); }
int32_t meshgrid(EngineContext* ctx, int32_t nargin, int32_t nargout) { return makeGrids(ctx, nargin, nargout, 1); }

namespace {

// The size argument of sub2ind and ind2sub: truncated elements, one
// element s meaning (s, s). A count above 16 is reported without dims.
int32_t readSizeVector(EngineContext* ctx, int32_t depth, int32_t* count, int32_t* dims) {
    int32_t rows = 0, cols = 0;
    double *re = nullptr, *im = nullptr;
    if (int32_t st = getMatrix(ctx, depth, &rows, &cols, &re, &im)) return st;
    const int64_t n = int64_t{rows} * cols;
    *count = static_cast<int32_t>(n);
    if (n > kMaxArgDims) return kOk;  // more dims than any call can use: the callers refuse it
    for (int32_t i = 0; i < *count; ++i) dims[i] = truncToDim(re[i]);
    // A one-element size s means s-by-s.
    if (*count == 1) dims[1] = dims[0];
    return kOk;
}

}  // namespace

int32_t sub2ind(EngineContext* ctx, int32_t nargin, int32_t) {
    if (checkArgumentSignature(ctx, nargin, nullptr)) return kWrongType47;
    if (nargin < 2) return kTooFewArgin;
    if (nargin > 17) return kTooManyArgin;
    // sub2ind(sz, i): the one subscript is returned unchanged and the size vector is dropped.
    if (nargin == 2) return dropValues(ctx, 1, 1);
    const int32_t nsub = nargin - 1;
    int32_t ns = 0;
    int32_t size[kMaxDims];
    if (int32_t st = readSizeVector(ctx, nargin - 1, &ns, size)) return st;
    // A scalar size counts as two dims.
    const int32_t sizeDims = ns == 1 ? 2 : ns;
    // There must be at least as many subscripts as size entries.
    if (nsub < ns) return kTooFewArgin;
    int32_t nd = 0, numel = 0;
    int32_t dims[kMaxDims];
    double* re[kMaxDims] = {};
    uint8_t nonScalar[kMaxDims] = {};
    if (int32_t st = prepareElementwise(ctx, nsub, &nd, dims, &numel, re, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nonScalar))
        return st;
    double* out = nullptr;
    if (int32_t st = pushDoubleArray(ctx, nd, dims, &out, nullptr)) return st;
    // Subscript k (0-based) lies at depth nsub - 1 - k before the push.
    for (int32_t e = 0; e < numel; ++e) {
        int64_t t[kMaxDims];
        for (int32_t k = 0; k < nsub; ++k) {
            const double s = std::trunc(re[nsub - 1 - k][e * nonScalar[nsub - 1 - k]]);
            const int32_t limit = k < sizeDims ? size[k] : 1;
            // Each truncated subscript must lie in 1..extent; past the size's dims the extent is
            // 1, so those subscripts must be 1. NaN fails this test.
            if (!(s >= 1 && s <= limit)) return kIndexOutOfRange;
            t[k] = static_cast<int64_t>(s) - 1;
        }
        // t2 + d2*(t1 + d1*(t3 + d3*(t4 + ...))), dims beyond the size being 1.
        int64_t pos = 0;
        auto step = [&](int64_t sub, int64_t extent) {
            // Each multiply-add is checked for overflow, and an overflow returns kObjTooLarge. For
            // size [2 3] and subscripts (2, 3), t = (1, 2): 0*2 + 1 = 1, then 1*3 + 2 = 5, so the
            // index is 6.
            return multiplySizes(extent, pos, &pos) && !__builtin_add_overflow(pos, sub, &pos);
        };
        bool fits = true;
        for (int32_t k = nsub - 1; k >= 2 && fits; --k) fits = step(t[k], k < sizeDims ? size[k] : 1);
        fits = fits && step(t[0], size[0]) && step(t[1], size[1]) && pos < INT64_MAX;
        if (!fits) return kObjTooLarge;
        out[e] = static_cast<double>(pos + 1);
    }
    return dropValues(ctx, 1, nargin);
}

int32_t ind2sub(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (checkArgumentSignature(ctx, nargin, nullptr)) return kWrongType47;
    if (nargout < 1) nargout = 1;
    int32_t ns = 0;
    int32_t size[kMaxDims];
    if (int32_t st = readSizeVector(ctx, 1, &ns, size)) return st;
    // There must be at least as many outputs as size entries.
    if (nargout < ns) return kTooFewArgout;
    if (nargout > kMaxArgDims) return kTooManyArgout;
    const int32_t sizeDims = ns == 1 ? 2 : ns;
    int64_t total = 0;
    // The size's element count bounds the valid linear indices.
    if (!productOfSizes(size, sizeDims, INT64_MAX, &total)) return kObjTooLarge;
    int32_t nd = 0, numel = 0;
    int32_t dims[kMaxDims];
    double *ind = nullptr, *im = nullptr;
    if (int32_t st = getDoubleArray(ctx, 0, &nd, dims, &numel, &ind, &im)) return st;
    for (int32_t e = 0; e < numel; ++e) {
        const double x = std::trunc(ind[e]);
        // Every index is range-checked before any output is pushed.
        if (!(x >= 1 && x <= static_cast<double>(total))) return kIndexOutOfRange;
    }
    double* out[kMaxDims];
    // Output 1 ends on top.
    for (int32_t j = nargout - 1; j >= 0; --j) {  // output 1 ends on top
        if (int32_t st = pushDoubleArray(ctx, nd, dims, &out[j], nullptr)) return st;
    }
    for (int32_t e = 0; e < numel; ++e) {
        int64_t p = static_cast<int64_t>(std::trunc(ind[e])) - 1;
        int64_t sub[kMaxDims];
        for (int32_t k = 0; k < nargout; ++k) sub[k] = 0;
        if (sizeDims >= 2) {
            // Decomposes the index in the same order sub2ind composes it, second dim first. Index
            // 6 with size [2 3] gives p = 5, sub[1] = 5 % 3 = 2 and sub[0] = 1 % 2 = 1, so the
            // subscripts are (2, 3).
            sub[1] = p % size[1];
            int64_t q = p / size[1];
            sub[0] = q % size[0];
            q /= size[0];
            for (int32_t k = 2; k < sizeDims && k < nargout; ++k) {
                sub[k] = q % size[k];
                q /= size[k];
            }
        }
        // Outputs past the size's dims stay at subscript 1.
        for (int32_t k = 0; k < nargout; ++k) out[k][e] = static_cast<double>(sub[k] + 1);
    }
    // Keeps the nargout outputs and removes the index and the size vector.
    return dropValues(ctx, nargout, 2);
}

}  // namespace kvx::core
