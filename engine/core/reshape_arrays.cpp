// Array descriptions and the strided copy of the rearranging built-ins.
#include "engine/core/reshape_arrays.h"

#include <cstring>

#include "engine/values/stack.h"

namespace kvx {

// Accepts a plain matrix (subtype 0) or a typed array (subtype taken from the descriptor's third
// field) and returns 47 for anything else, including an element code of zero width. It then reads
// dims, numel and the data through the getter that matches the element code.
int32_t readArrayData(EngineContext* ctx, int32_t depth, ArrayData* a) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    int32_t numel = 0;
    if (isPlainMatrixFlags(d->flags)) {
        a->subtype = 0;
    } else if (isTypedArray(*d)) {
        a->subtype = d->third;
    } else {
        return kWrongType47;
    }
    if (getElementCode(ctx, depth, &a->code)) return kWrongType47;
    a->elementBytes = elementCodeBytes(a->code);
    if (a->elementBytes == 0) return kWrongType47;
    a->isComplex = isComplexCode(a->code);
    double *dre = nullptr, *dim = nullptr;
    float *sre = nullptr, *sim = nullptr;
    void* idata = nullptr;
    int32_t bytes = 0;
    uint8_t uns = 0;
    if (isDoubleCode(a->code)) {
        if (getDoubleArray(ctx, depth, &a->ndims, a->dims, &numel, &dre, &dim)) return kWrongType47;
        a->re = reinterpret_cast<uint8_t*>(dre);
        a->im = reinterpret_cast<uint8_t*>(dim);
    } else if (isSingleCode(a->code)) {
        if (getSingleArray(ctx, depth, &a->ndims, a->dims, &numel, &sre, &sim)) return kWrongType47;
        a->re = reinterpret_cast<uint8_t*>(sre);
        a->im = reinterpret_cast<uint8_t*>(sim);
    } else {
        // This path covers every code that is neither double nor single, and it always leaves im
        // null.
        if (getIntegerArray(ctx, depth, &a->ndims, a->dims, &numel, &bytes, &uns, &idata)) return kWrongType47;
        a->re = static_cast<uint8_t*>(idata);
        a->im = nullptr;
    }
    a->numel = numel;
    return kOk;
}

// The push is chosen by like's element code. Double and single get an imaginary part only when
// isComplex is set; every other class ignores isComplex and is pushed as a typed array, with
// subtype 0 mapped to kBlockTypedArray. The new top value is then described by readArrayData at
// depth 0.
int32_t pushArrayLike(EngineContext* ctx, const ArrayData& like, int32_t ndims, const int32_t* dims,
                      bool isComplex, ArrayData* out) {
    int32_t st;
    if (isDoubleCode(like.code)) {
        double *re = nullptr, *im = nullptr;
        st = pushDoubleArray(ctx, ndims, dims, &re, isComplex ? &im : nullptr);
        if (st) return st;
    } else if (isSingleCode(like.code)) {
        float *re = nullptr, *im = nullptr;
        st = pushSingleArray(ctx, ndims, dims, &re, isComplex ? &im : nullptr);
        if (st) return st;
    } else {
        NormalisedDims nd;
        if ((st = normaliseDims(ndims, dims, &nd))) return st;
        void* e = nullptr;
        if ((st = pushTypedArray(ctx, like.subtype == 0 ? kBlockTypedArray : like.subtype, like.code, nd, &e)))
            return st;
    }
    return readArrayData(ctx, 0, out);
}

// Strides follow storage order. For example, dims {2,3,4} give s[1]=1, s[0]=3 and s[2]=6, so
// subscripts (1,2,3) sit at position 1*3+2*1+3*6=23.
void storageStrides(int32_t ndims, const int32_t* dims, int64_t* s) {
    if (ndims == 1) {
        s[0] = 1;
        return;
    }
    s[1] = 1;
    s[0] = dims[1];
    // The page product is kept in 64 bits so that large dims do not overflow int32 while strides
    // accumulate.
    int64_t page = int64_t{dims[0]} * dims[1];
    for (int32_t k = 2; k < ndims; ++k) {
        s[k] = page;
        page *= dims[k];
    }
}

namespace {

template <typename T>
void gatherTyped(const T* src, T* dst, int32_t nd, const int32_t* rdims, const int64_t* stride, const int32_t* period) {
    int64_t total = 1;
    for (int32_t k = 0; k < nd; ++k) total *= rdims[k];
    // An empty result returns early. Without this, n0 could be 0 and idx += n0 would never
    // advance.
    if (total <= 0) return;
    // Axes in storage order: the second dim fastest, then the first, then
    // the third and later.
    int32_t order[kMaxDims];
    int32_t m = 0;
    if (nd >= 2) {
        order[m++] = 1;
        order[m++] = 0;
        for (int32_t k = 2; k < nd; ++k) order[m++] = k;
    } else {
        order[m++] = 0;
    }
    int32_t r[kMaxDims] = {};
    int32_t phase[kMaxDims] = {};
    int64_t off = 0;
    // The innermost axis as a plain strided loop.
    const int32_t a0 = order[0];
    const int64_t s0 = stride[a0];
    const int32_t n0 = rdims[a0], p0 = period[a0];
    for (int64_t idx = 0; idx < total; idx += n0) {
        // With a period, the source index restarts at off every p0 elements. For example, p0=2,
        // n0=5 and s0=1 read off, off+1, off, off+1, off.
        if (p0) {
            int32_t ph = 0;
            int64_t o = off;
            for (int32_t i = 0; i < n0; ++i) {
                dst[idx + i] = src[o];
                if (++ph == p0) {
                    ph = 0;
                    o = off;
                } else {
                    o += s0;
                }
            }
        } else {
            for (int32_t i = 0; i < n0; ++i) dst[idx + i] = src[off + i * s0];
        }
        // This carries into the next slower axis. A periodic axis steps back by period*stride each
        // time its phase completes, and a plain axis steps back by rdims*stride when it wraps to
        // 0.
        for (int32_t j = 1; j < m; ++j) {
            const int32_t a = order[j];
            ++r[a];
            off += stride[a];
            // The phase counter makes a periodic axis repeat the same source slice, which is how
            // tiling reuses elements.
            if (period[a] && ++phase[a] == period[a]) {
                phase[a] = 0;
                off -= int64_t{period[a]} * stride[a];
            }
            if (r[a] < rdims[a]) break;
            if (!period[a]) off -= int64_t{rdims[a]} * stride[a];
            r[a] = 0;
            phase[a] = 0;
        }
    }
}

}  // namespace

// Elements are copied as unsigned integers of their width, so the class does not matter. Any size
// other than 1, 2 or 4 is copied as 8 bytes.
void gatherStrided(const uint8_t* src, uint8_t* dst, int32_t elementBytes, int32_t nd, const int32_t* rdims,
                   const int64_t* srcStride, const int32_t* period) {
    switch (elementBytes) {
        case 1: gatherTyped(src, dst, nd, rdims, srcStride, period); break;
        case 2:
            gatherTyped(reinterpret_cast<const uint16_t*>(src), reinterpret_cast<uint16_t*>(dst), nd, rdims, srcStride,
                        period);
            break;
        case 4:
            gatherTyped(reinterpret_cast<const uint32_t*>(src), reinterpret_cast<uint32_t*>(dst), nd, rdims, srcStride,
                        period);
            break;
        default:
            gatherTyped(reinterpret_cast<const uint64_t*>(src), reinterpret_cast<uint64_t*>(dst), nd, rdims, srcStride,
                        period);
            break;
    }
}

}  // namespace kvx
