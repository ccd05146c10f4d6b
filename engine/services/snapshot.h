// The engine snapshot: the state of an idle engine (value stacks, variable
// heap, function entries, compiled code and identifiers) as a sequence of
// pieces, each read or written with its exact byte count through a block
// reader or writer that the container format supplies (a package stores
// pieces of more than 8 bytes compressed, smaller ones raw).
//
// Pieces, in order: an 84-byte header of 21 little-endian int32 words,
// the descriptor stack (word 0 x 4 bytes), the data stack (word 1 x 8), the
// heap cells up to the end of the last block in use (word 2 x 8), the
// function entries (word 3 x 16), the compiled code (word 4 x 2), the
// identifier area (word 5 bytes) and a 4-byte trailer.
//
// Header words: 0 descriptor top, 1 data top, 2 heap cells, 3 entry count,
// 4 code units, 5 identifier bytes, 6 frame index, 7-9 code location
// (segment, nested flag, offset), 10 task list head, 11 task word, 12-14
// snapshot words, 15 display digits, 16 style letter, 17 imaginary-unit
// letter, 18 loose flag, 19 first host word, 20 nonzero when the second
// host word is 0 (zero: it is -1).
//
// In stored entries a positive code position of an entry that is not a
// global or persistent variable (kind 1) is kept as its offset from the
// start of the code area plus 1.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

constexpr int32_t kSnapshotHeaderBytes = 84;
constexpr int32_t kSnapshotHeaderWords = 21;
static_assert(kSnapshotHeaderWords * 4 == kSnapshotHeaderBytes, "snapshot header is 21 words");

// Reads exactly `bytes` bytes of the next piece into `data`; false when the
// piece is missing, short or bad.
class SnapshotReader {
public:
    virtual bool readPiece(void* data, int64_t bytes) = 0;

protected:
    ~SnapshotReader() = default;
};

// Writes the next piece of `bytes` bytes; false on a write failure.
class SnapshotWriter {
public:
    virtual bool writePiece(const void* data, int64_t bytes) = 0;

protected:
    ~SnapshotWriter() = default;
};

// Restores a snapshot into a freshly created context whose tables are
// registered. 306 when the header cannot be read; 1, 3, 5 or 6 when the
// descriptor stack, data stack, heap or code memory is too small (nothing
// changed: grow and read again); 600 when a later piece cannot be read or
// the restored state is inconsistent (negative sizes, a frame other than the
// base workspace, a running task or code location, a heap whose blocks do
// not tile it, code positions outside the code, an identifier area that does
// not parse), after which the context must be recreated.
int32_t readEngineSnapshot(SnapshotReader& in, EngineContext* ctx);

// Writes the snapshot of an idle engine: no frame but the base workspace,
// code location segment 0, the main task running and no other task. 600 for
// an engine that is not idle, 306 when the writer fails.
int32_t writeEngineSnapshot(SnapshotWriter& out, const EngineContext* ctx);

// True when the engine is idle as the writer requires.
bool isSnapshotIdle(const EngineContext* ctx);

}  // namespace kvx
