// Constant-time reads of element k of a large container held by a
// variable. A container's records lie one after another, each found only by
// stepping over those before it; for the container read most recently (one
// per thread) the position of every 16th record is kept, so a loop reading
// every element costs linear time, not quadratic. The positions live
// outside the engine's block and never in any encoding: whatever edits a
// heap block's records tells this cache first, and a block that is freed,
// rewritten or loaded anew is forgotten.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// The cell (from the block's payload) of record `index` of the records
// running from cell `first` to cell `end` of heap block `block`; -1 when
// index lies beyond them. Short walks take no index.
int64_t indexedRecordCell(EngineContext* ctx, int32_t block, int32_t first, int32_t end, int64_t index);

// Cells [at, at + removed) of the block's payload were replaced by cells
// that change its size by delta.
void recordsEdited(const EngineContext* ctx, int32_t block, int32_t at, int32_t removed, int32_t delta);
// The block was freed or its whole content rewritten.
void forgetRecordIndex(const EngineContext* ctx, int32_t block);
// Every block of the engine (a new engine, a restored heap).
void forgetRecordIndexes(const EngineContext* ctx);

}  // namespace kvx
