// The quaternion block record on the stack: reading, creating, splitting
// into component arrays and joining them again.
#include <cstring>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/quaternion.h"

namespace kvx {

namespace {

// Largest element count whose record fits a block of int32 bytes.
constexpr int64_t kMaxQuaternionElements = (int64_t{0x7FFFFFFF} - 8 * 18) / 32;

}  // namespace

// A quaternion is a block value whose descriptor's third field equals classId. Class ids below
// kBlockFirstNativeClass are never accepted.
bool isQuaternionValue(EngineContext* ctx, int32_t depth, int32_t classId) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isBlockFlags(d->flags) && d->third == classId && classId >= kBlockFirstNativeClass;
}

// Checks the record before use: header size, ndims between 2 and kMaxDims, the expected header
// cell count, non-negative dims whose product matches the stored numel, and enough bytes for four
// doubles per element. The product is checked against the cap at each step, so it cannot overflow.
int32_t getQuaternion(EngineContext* ctx, int32_t depth, int32_t classId, QuaternionArray* q) {
    if (!isQuaternionValue(ctx, depth, classId)) return kWrongType;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const int64_t bytes = int64_t{d->size} * 8;
    if (bytes < static_cast<int64_t>(sizeof(QuaternionHeader))) return kWrongType;
    uint64_t* data = valueData(ctx, depth);
    QuaternionHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.ndims < 2 || h.ndims > kMaxDims || h.headerCells != quaternionHeaderCells(h.ndims)) return kWrongType;
    if (int64_t{h.headerCells} * 8 > bytes) return kWrongType;
    int64_t numel = 1;
    const auto* dims = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(data) + sizeof h);
    for (int32_t i = 0; i < h.ndims; ++i) {
        if (dims[i] < 0) return kWrongType;
        numel *= dims[i];
        if (numel > kMaxQuaternionElements) return kWrongType;
    }
    if (numel != h.numel || int64_t{h.headerCells} * 8 + 32 * numel > bytes) return kWrongType;
    q->ndims = h.ndims;
    std::memcpy(q->dims, dims, sizeof(int32_t) * static_cast<size_t>(h.ndims));
    q->numel = numel;
    // The data start headerCells words in: four contiguous blocks of numel doubles, w first. For
    // example, a 2×3 record's x block begins 6 doubles after w. With zero elements the pointers
    // are null; otherwise they point into the value's stack storage.
    auto* w = reinterpret_cast<double*>(data + h.headerCells);
    for (int32_t c = 0; c < 4; ++c) q->part[c] = numel > 0 ? w + c * numel : nullptr;
    return kOk;
}

// Creates an uninitialised quaternion record of the normalised shape and returns through q
// pointers into it for the caller to fill.
int32_t pushQuaternion(EngineContext* ctx, int32_t classId, int32_t ndims, const int32_t* dims,
                       QuaternionArray* q) {
    NormalisedDims nd;
    int32_t status = normaliseDims(ndims, dims, &nd);
    if (status != kOk) return status;
    if (nd.numel > kMaxQuaternionElements) return kObjTooLarge;
    const int32_t headerCells = quaternionHeaderCells(nd.ndims);
    // The element cap keeps this byte count within int32, so the cast below keeps its value.
    const int64_t bytes = int64_t{headerCells} * 8 + 32 * nd.numel;
    void* block = nullptr;
    status = pushBlockValue(ctx, static_cast<int32_t>(bytes), classId, &block);
    if (status != kOk) return status;
    auto* cells = static_cast<uint64_t*>(block);
    std::memset(cells, 0, static_cast<size_t>(headerCells) * 8);  // the padding word is zero
    const QuaternionHeader h{nd.ndims, static_cast<int32_t>(nd.numel), headerCells};
    std::memcpy(cells, &h, sizeof h);
    std::memcpy(reinterpret_cast<uint8_t*>(cells) + sizeof h, nd.dims, sizeof(int32_t) * static_cast<size_t>(nd.ndims));
    q->ndims = nd.ndims;
    std::memcpy(q->dims, nd.dims, sizeof(int32_t) * static_cast<size_t>(nd.ndims));
    q->numel = nd.numel;
    auto* w = reinterpret_cast<double*>(cells + headerCells);
    for (int32_t c = 0; c < 4; ++c) q->part[c] = nd.numel > 0 ? w + c * nd.numel : nullptr;
    return kOk;
}

// Replaces the top value with four double arrays, w deepest. A double array is accepted as the
// real part, and its x, y and z are zero-filled.
int32_t splitQuaternion(EngineContext* ctx, int32_t classId) {
    QuaternionArray q;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    const double* source[4] = {};
    if (getQuaternion(ctx, 0, classId, &q) == kOk) {
        ndims = q.ndims;
        std::memcpy(dims, q.dims, sizeof(int32_t) * static_cast<size_t>(ndims));
        numel = static_cast<int32_t>(q.numel);
        for (int32_t c = 0; c < 4; ++c) source[c] = q.part[c];
    } else {
        double* re = nullptr;
        if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, nullptr) != kOk) return kWrongType;
        source[0] = re;
    }
    // The pushes go above the value, so its data stay where they are.
    for (int32_t c = 0; c < 4; ++c) {
        double* out = nullptr;
        const int32_t status = pushDoubleArray(ctx, ndims, dims, &out, nullptr);
        if (status != kOk) return status;
        if (numel <= 0) continue;
        if (source[c] != nullptr) std::memcpy(out, source[c], sizeof(double) * static_cast<size_t>(numel));
        else std::memset(out, 0, sizeof(double) * static_cast<size_t>(numel));
    }
    // The four new arrays lie above the input, which is now at depth 4 and is removed.
    return dropValues(ctx, 4, 1);
}

// Builds a quaternion from the top four arrays by calling the constructor under classId, then
// restores the caller's class id whatever the status.
int32_t joinQuaternion(EngineContext* ctx, int32_t classId) {
    const int32_t saved = ctx->currentClassId;
    ctx->currentClassId = classId;
    const int32_t status = builtinQuaternion(ctx, 4, 1, 0);
    ctx->currentClassId = saved;
    return status;
}

}  // namespace kvx
