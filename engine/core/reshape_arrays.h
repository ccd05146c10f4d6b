// Class-independent access to arrays for the rearranging built-ins:
// a description of any double, single, integer, char or logical array, a
// push of a new array of the same kind, and the strided copy that permutes,
// tiles and spreads elements along dimensions in storage order.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/values/value.h"

namespace kvx {

struct ArrayData {
    int32_t subtype = 0;       // 0 plain double matrix, else 5, 6 or 7
    int32_t code = 0;          // element code (64 or 65 for a plain matrix)
    int32_t elementBytes = 0;  // of one part
    bool isComplex = false;
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int64_t numel = 0;
    uint8_t* re = nullptr;  // elements (real parts)
    uint8_t* im = nullptr;  // imaginary parts, null when real
};

// Describes the array at depth; 47 for any other value.
int32_t readArrayData(EngineContext* ctx, int32_t depth, ArrayData* out);

// Pushes an uninitialised array of the same class and kind as `like` (char
// and logical kept) with the given dims, complex when asked (double and
// single only), and describes it in *out.
int32_t pushArrayLike(EngineContext* ctx, const ArrayData& like, int32_t ndims, const int32_t* dims,
                      bool isComplex, ArrayData* out);

// Zero-based storage position strides of dims (storage order: the second
// subscript fastest, then the first, then the third and later).
void storageStrides(int32_t ndims, const int32_t* dims, int64_t* strides);

// Fills dst (dims `rdims`, nd of them) in storage order: the element at
// result subscripts r takes the source element at offset
// sum_k (period[k] ? r[k] mod period[k] : r[k]) * srcStride[k].
void gatherStrided(const uint8_t* src, uint8_t* dst, int32_t elementBytes, int32_t nd, const int32_t* rdims,
                   const int64_t* srcStride, const int32_t* period);

}  // namespace kvx
