// The record position cache of one container per thread.
#include "engine/context/record_index.h"

#include <cstring>
#include <vector>

#include "engine/context/context.h"

namespace kvx {
namespace {

constexpr int64_t kStride = 16;       // records between two kept positions
constexpr int64_t kShortWalk = 64;    // indexes below this are walked

struct Cache {
    const EngineContext* ctx = nullptr;
    int32_t block = 0;
    int32_t first = 0;
    int32_t end = 0;
    int64_t count = 0;              // records from first to end
    std::vector<int32_t> positions;  // cell of record kStride * i
};
thread_local Cache gCache;

// A record's payload size: the second int32 word of its header cells.
int32_t recordSize(const uint64_t* cell) {
    int32_t words[2];
    std::memcpy(words, cell, sizeof words);
    return words[1];
}

void forget() { gCache.ctx = nullptr; }

bool build(EngineContext* ctx, int32_t block, int32_t first, int32_t end) {
    const uint64_t* payload = ctx->heap() + block;
    gCache.positions.clear();
    int64_t count = 0;
    for (int64_t cell = first; cell < end; ++count) {
        if (count % kStride == 0) gCache.positions.push_back(static_cast<int32_t>(cell));
        const int32_t size = recordSize(payload + cell);
        if (size < 0 || cell + 2 + size > end) return false;  // not a run of records
        cell += 2 + size;
    }
    gCache.ctx = ctx;
    gCache.block = block;
    gCache.first = first;
    gCache.end = end;
    gCache.count = count;
    return true;
}

}  // namespace

int64_t indexedRecordCell(EngineContext* ctx, int32_t block, int32_t first, int32_t end, int64_t index) {
    const uint64_t* payload = ctx->heap() + block;
    int64_t cell = first;
    int64_t k = index;
    if (index >= kShortWalk) {
        const bool cached = gCache.ctx == ctx && gCache.block == block && gCache.first == first && gCache.end == end;
        if (!cached && !build(ctx, block, first, end)) {
            forget();
            return -1;
        }
        if (index >= gCache.count) return -1;
        cell = gCache.positions[static_cast<size_t>(index / kStride)];
        k = index % kStride;
    }
    for (; k > 0; --k) {
        if (cell >= end) return -1;
        cell += 2 + recordSize(payload + cell);
    }
    return cell < end ? cell : -1;
}

void recordsEdited(const EngineContext* ctx, int32_t block, int32_t at, int32_t removed, int32_t delta) {
    if (gCache.ctx != ctx || gCache.block != block) return;
    // Records of the cached run keep their places when the edit lies after
    // it, or rewrites one record's data without changing its size.
    if (at >= gCache.end) return;
    if (delta == 0 && !(at <= gCache.first && int64_t{at} + removed >= gCache.end)) return;
    forget();
}

void forgetRecordIndex(const EngineContext* ctx, int32_t block) {
    if (gCache.ctx == ctx && gCache.block == block) forget();
}

void forgetRecordIndexes(const EngineContext* ctx) {
    if (gCache.ctx == ctx) forget();
}

}  // namespace kvx
