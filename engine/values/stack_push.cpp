// Pushes of every kind of value. Each checks the room on both stacks before
// it writes anything, so a failed push leaves the stacks as they were.
#include <cstring>
#include <limits>

#include "engine/values/stack.h"

namespace kvx {

namespace {

// Pushes a value that has no data cells: only the descriptor's flags and third field are set and
// the size is 0, so no data pointer is requested. Empty, void, null, key and marker values all
// come through here.
int32_t pushSpecial(EngineContext* ctx, int32_t flags, int32_t third) {
    return pushValueSlot(ctx, flags, 0, third, nullptr);
}

// The typed array for a list of dims, normalised.
int32_t pushTyped(EngineContext* ctx, int32_t subtype, int32_t code, int32_t ndims, const int32_t* dims,
                  void** data) {
    // Dims are normalised first, so a bad dims list returns its status before anything is pushed.
    NormalisedDims nd;
    const int32_t st = normaliseDims(ndims, dims, &nd);
    if (st != kOk) return st;
    return pushTypedArray(ctx, subtype, code, nd, data);
}

}  // namespace

int32_t pushEmpty(EngineContext* ctx) { return pushSpecial(ctx, 0, 0); }
int32_t pushVoid(EngineContext* ctx) { return pushSpecial(ctx, kFlagVoid, 0); }
int32_t pushNull(EngineContext* ctx) { return pushSpecial(ctx, kFlagBlock, kBlockNull); }
int32_t pushKey(EngineContext* ctx, int32_t nameId) { return pushSpecial(ctx, kFlagKey, nameId); }
int32_t pushResumeMarker(EngineContext* ctx, int32_t value) { return pushSpecial(ctx, kFlagMarker, value); }

// A real scalar is a plain matrix of one cell whose third field is 1, the same descriptor
// pushMatrix builds for a 1-by-1 matrix.
int32_t pushDouble(EngineContext* ctx, double x) {
    uint64_t* data = nullptr;
    const int32_t st = pushValueSlot(ctx, 0, 1, 1, &data);
    if (st != kOk) return st;
    // The double's bits are copied into the uint64_t cell rather than stored through a cast
    // pointer.
    std::memcpy(data, &x, 8);
    return kOk;
}

int32_t pushInf(EngineContext* ctx) { return pushDouble(ctx, std::numeric_limits<double>::infinity()); }

int32_t pushNaN(EngineContext* ctx) {
    double x;
    // Copying the bits keeps the exact pattern of kNaNBits, and pushDouble copies them unchanged
    // again.
    std::memcpy(&x, &kNaNBits, 8);
    return pushDouble(ctx, x);
}

int32_t pushComplex(EngineContext* ctx, double re, double im) {
    // The comparison is also true for -0.0, so either zero sign gives a real scalar. A NaN
    // imaginary part is not equal to 0, so that value stays complex.
    if (im == 0) return pushDouble(ctx, re);
    uint64_t* data = nullptr;
    // Two cells, the real part first and then the imaginary part, with the third field set to 1 as
    // for a real scalar.
    const int32_t st = pushValueSlot(ctx, kFlagComplex, 2, 1, &data);
    if (st != kOk) return st;
    std::memcpy(data, &re, 8);
    std::memcpy(data + 1, &im, 8);
    return kOk;
}

int32_t pushLogical(EngineContext* ctx, int32_t b) {
    uint8_t* data = nullptr;
    const int32_t st = pushLogicalArray(ctx, 0, nullptr, &data);
    if (st != kOk) return st;
    data[0] = static_cast<uint8_t>(b);
    return kOk;
}

int32_t pushMatrix(EngineContext* ctx, int32_t rows, int32_t cols, double** re, double** im) {
    int64_t numel = 0;
    // A dimension below 1 leaves numel at 0, so 3-by-0 or -1-by-5 becomes []. The product is taken
    // in 64 bits, so 50000-by-50000 gives 2.5e9 instead of wrapping.
    if (rows >= 1 && cols >= 1) numel = int64_t{rows} * cols;
    const int64_t cells = numel * (im ? 2 : 1);
    // The limit applies to cells, not elements, so a complex matrix may hold only half as many
    // elements as a real one.
    if (cells > kMaxPlainDoubles) return kDataOverflow;
    // An empty matrix never carries the complex flag, even when im was requested.
    const int32_t flags = (im && numel > 0) ? kFlagComplex : 0;
    uint64_t* data = nullptr;
    // The third field holds the column count, or 0 when the matrix is empty.
    const int32_t st = pushValueSlot(ctx, flags, cells, numel > 0 ? cols : 0, &data);
    if (st != kOk) return st;
    auto* d = reinterpret_cast<double*>(data);
    if (re) *re = d;
    // The imaginary parts follow all numel real parts in the same block. They are not interleaved
    // with them.
    if (im) *im = d + numel;
    return kOk;
}

int32_t pushZeroMatrix(EngineContext* ctx, uint8_t isComplex, int32_t rows, int32_t cols) {
    double* re = nullptr;
    double* im = nullptr;
    int32_t st = pushMatrix(ctx, rows, cols, &re, isComplex ? &im : nullptr);
    // A full descriptor stack is reported with the data-stack status, so this push returns that
    // one status when either stack is full.
    if (st == kStackOverflow) st = kDataOverflow;
    if (st != kOk) return st;
    // The byte count is read back from the new top descriptor, so it covers both the real and
    // imaginary cells. An empty matrix has size 0, so nothing is written.
    std::memset(re, 0, static_cast<size_t>(descriptorAt(ctx, 0)->size) * 8);
    return kOk;
}

int32_t pushDoubleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, double** re, double** im) {
    NormalisedDims nd;
    int32_t st = normaliseDims(ndims, dims, &nd);
    if (st != kOk) return st;
    // The element limit is checked before choosing between a plain matrix and a typed array, so it
    // applies to both.
    if (nd.numel > kMaxFloatElements) return kObjTooLarge;
    // Any zero dimension gives a 0-by-0 plain [], whatever the number of dims (3-by-0-by-2
    // included).
    if (nd.numel == 0) return pushMatrix(ctx, 0, 0, re, im);
    if (nd.ndims <= 2) return pushMatrix(ctx, nd.dims[0], nd.dims[1], re, im);
    void* data = nullptr;
    // Only three or more dims reach this point, and numel is nonzero, so the complex code depends
    // only on whether im was requested.
    st = pushTypedArray(ctx, kBlockTypedArray, im ? kCodeDoubleComplex : kCodeDouble, nd, &data);
    if (st != kOk) return st;
    auto* d = static_cast<double*>(data);
    if (re) *re = d;
    if (im) *im = d + nd.numel;
    return kOk;
}

int32_t pushSingleArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, float** re, float** im) {
    NormalisedDims nd;
    int32_t st = normaliseDims(ndims, dims, &nd);
    if (st != kOk) return st;
    // Singles are always typed arrays, even when empty or 2-D. They are complex only when im is
    // requested and the array has elements.
    const bool cplx = im != nullptr && nd.numel > 0;
    void* data = nullptr;
    st = pushTypedArray(ctx, kBlockTypedArray, cplx ? kCodeSingleComplex : kCodeSingle, nd, &data);
    if (st != kOk) return st;
    auto* f = static_cast<float*>(data);
    if (re) *re = f;
    if (im) *im = f + nd.numel;
    return kOk;
}

int32_t pushIntegerArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t bytes,
                         uint8_t isUnsigned, void** data) {
    // The type code is the byte count ORed with the unsigned bit; for example, 4 bytes unsigned
    // gives 4 | kCodeUnsigned.
    if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8) return kWrongType;
    return pushTyped(ctx, kBlockTypedArray, bytes | (isUnsigned ? kCodeUnsigned : 0), ndims, dims, data);
}

int32_t pushCharArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, char16_t** data) {
    void* p = nullptr;
    const int32_t st = pushTyped(ctx, kBlockCharArray, kCodeChar, ndims, dims, &p);
    // The data pointer is set only on success and only when the caller asks for it.
    if (st == kOk && data) *data = static_cast<char16_t*>(p);
    return st;
}

int32_t pushStringBuffer(EngineContext* ctx, int32_t n, char16_t** data) {
    // A negative n is treated as 0, giving an empty row.
    const int32_t dims[2] = {1, n < 0 ? 0 : n};
    return pushCharArray(ctx, 2, dims, data);
}

int32_t pushLogicalArray(EngineContext* ctx, int32_t ndims, const int32_t* dims, uint8_t** data) {
    void* p = nullptr;
    const int32_t st = pushTyped(ctx, kBlockLogicalArray, kCodeLogical, ndims, dims, &p);
    if (st == kOk && data) *data = static_cast<uint8_t*>(p);
    return st;
}

int32_t pushBlockValue(EngineContext* ctx, int32_t bytes, int32_t subtype, void** data) {
    // A negative count is refused here, because rounding it up would otherwise give 0 or a
    // negative number of cells.
    if (bytes < 0) return kDataOverflow;
    // The count is rounded up to whole 8-byte cells; for example, 13 bytes take 2 cells.
    const int64_t cells = (int64_t{bytes} + 7) / 8;
    uint64_t* p = nullptr;
    const int32_t st = pushValueSlot(ctx, kFlagBlock, cells, subtype, &p);
    if (st != kOk) return st;
    // Only the last cell is zeroed. For 13 bytes that is bytes 8 to 15, of which 13 to 15 are
    // padding; the earlier cells stay uninitialised for the caller to fill.
    if (cells > 0) p[cells - 1] = 0;  // the padding after the last byte
    if (data) *data = p;
    return kOk;
}

int32_t pushClassBlock(EngineContext* ctx, int32_t bytes, void** data) {
    // The subtype is the class id that is current at push time, and getClassBlock accepts the
    // block only while that same id is current.
    return pushBlockValue(ctx, bytes, ctx->currentClassId, data);
}

int32_t pushValueFromRecord(EngineContext* ctx, const void* record) {
    const auto* r = static_cast<const ElementRecord*>(record);
    // A negative size is refused before it could become a huge size_t in the copy below.
    if (r->size < 0) return kDataOverflow;
    uint64_t* data = nullptr;
    const int32_t st = pushValueSlot(ctx, r->flags, r->size, r->third, &data);
    if (st != kOk) return st;
    // The record's data is copied cell for cell. This reverses copyValueToRecord, except that the
    // record's nameId is not used.
    std::memcpy(data, r->data(), static_cast<size_t>(r->size) * 8);
    return kOk;
}

}  // namespace kvx
