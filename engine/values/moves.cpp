// Moving values on the stacks, scratch space and named arguments. Every
// move works in place: dropping slides the kept values down, rotations
// follow the cycles of the permutation so each cell moves exactly once.
#include "engine/values/moves.h"

#include <cstring>
#include <numeric>

#include "engine/values/containers.h"
#include "engine/values/stack.h"

namespace kvx {

namespace {

// Total data cells of the values at depths first .. first + count - 1.
int64_t cellsOf(EngineContext* ctx, int32_t first, int32_t count) {
    // Depths count from the top, and sizes are in 8-byte data cells.
    int64_t cells = 0;
    for (int32_t i = 0; i < count; ++i) cells += descriptorAt(ctx, first + i)->size;
    return cells;
}

// Rotates a[0..length) left by shift, following the permutation's cycles.
template <typename T>
void rotateLeft(T* a, int64_t length, int64_t shift) {
    if (length <= 1) return;
    shift %= length;
    if (shift == 0) return;
    // The moves fall into gcd(length, shift) separate cycles, and each cell is read and written
    // once. For example, length 6 and shift 2 give the cycles 0,2,4 and 1,3,5, so the result is a2
    // a3 a4 a5 a0 a1.
    const int64_t cycles = std::gcd(length, shift);
    for (int64_t start = 0; start < cycles; ++start) {
        T carried = a[start];
        int64_t i = start;
        for (;;) {
            int64_t j = i + shift;
            if (j >= length) j -= length;
            if (j == start) break;
            a[i] = a[j];
            i = j;
        }
        a[i] = carried;
    }
}

bool isKeyAt(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

}  // namespace

// The deepest values sit lowest in both stacks. Data is stored in 8-byte cells, and each
// descriptor is three int32 words (12 bytes). The kept values slide down over the dropped ones,
// and because the ranges overlap this needs memmove. For example, keep 1 and drop 2 on A B C
// leaves C.
int32_t dropValues(EngineContext* ctx, int32_t keep, int32_t drop) {
    if (drop < 1) return kOk;
    // A negative keep counts as 0, which pops the top `drop` values.
    if (keep < 0) keep = 0;
    // Both counts are read before anything moves, while the descriptors still match the data.
    const int64_t keepCells = cellsOf(ctx, 0, keep);
    const int64_t dropCells = cellsOf(ctx, keep, drop);
    uint64_t* src = dataTop(ctx) - keepCells;
    std::memmove(src - dropCells, src, static_cast<size_t>(keepCells) * 8);
    int32_t* words = ctx->descriptorWords() + ctx->descTop - 3 * keep;
    std::memmove(words - 3 * drop, words, static_cast<size_t>(keep) * 12);
    ctx->dataTop -= static_cast<int32_t>(dropCells);
    ctx->descTop -= 3 * drop;
    return kOk;
}

// The data block and the descriptor block of the top n values are both rotated left by the share
// of the k deepest. For example, n 3 and k 1 turn A B C (C on top) into B C A. A k of 0 or n would
// change nothing, so the function returns at once.
int32_t rotateValues(EngineContext* ctx, int32_t n, int32_t k) {
    if (k < 1 || k >= n) return kOk;
    const int64_t total = cellsOf(ctx, 0, n);
    const int64_t deep = cellsOf(ctx, n - k, k);
    rotateLeft(dataTop(ctx) - total, total, deep);
    rotateLeft(ctx->descriptorWords() + ctx->descTop - 3 * n, int64_t{3} * n, int64_t{3} * k);
    return kOk;
}

int32_t reverseValues(EngineContext* ctx, int32_t n) {
    // Each step sends the current top value down to depth m - 1: A B C becomes C A B, then C B A.
    // The statuses go unchecked because rotateValues only returns kOk.
    for (int32_t m = n; m >= 2; --m) rotateValues(ctx, m, m - 1);
    return kOk;
}

int32_t duplicateValues(EngineContext* ctx, int32_t depth, int32_t n) {
    if (n < 1) return kOk;
    // Both capacities are checked before anything is written. The data of the n values is one
    // contiguous block starting at the deepest, and their descriptors are consecutive triples.
    // Both are copied past the tops without overlap, so depth 1 and n 2 on X Y Z give X Y Z X Y.
    if (int64_t{ctx->descTop} + int64_t{3} * n >= ctx->descCapacity) return kStackOverflow;
    const int64_t cells = cellsOf(ctx, depth, n);
    if (int64_t{ctx->dataTop} + cells >= ctx->dataCapacity) return kDataOverflow;
    const uint64_t* src = valueData(ctx, depth + n - 1);
    std::memcpy(dataTop(ctx), src, static_cast<size_t>(cells) * 8);
    int32_t* words = ctx->descriptorWords();
    std::memcpy(words + ctx->descTop, words + ctx->descTop - 3 * (depth + n), static_cast<size_t>(n) * 12);
    ctx->dataTop += static_cast<int32_t>(cells);
    ctx->descTop += 3 * n;
    return kOk;
}

int32_t sinkScratchValue(EngineContext* ctx, int32_t n) {
    if (n <= 1) return kOk;
    const ValueDescriptor top = *descriptorAt(ctx, 0);
    const int64_t above = cellsOf(ctx, 1, n - 1);
    uint64_t* start = dataTop(ctx) - top.size - above;
    // The values at depths 1 .. n - 1 move up over the top value's cells. The low top.size cells
    // left behind keep their old contents, so the sunk value's data is stale. The cell and
    // descriptor counts are unchanged.
    std::memmove(start + top.size, start, static_cast<size_t>(above) * 8);
    int32_t* words = ctx->descriptorWords() + ctx->descTop - 3 * n;
    std::memmove(words + 3, words, static_cast<size_t>(n - 1) * 12);
    std::memcpy(words, &top, sizeof top);
    return kOk;
}

int32_t reserveScratch(EngineContext* ctx, int32_t cells, void** pointer) {
    if (cells < 0 || int64_t{ctx->dataTop} + cells > ctx->dataCapacity) return kDataOverflow;
    // dataTop does not move, so a push that grows the data stack that far reuses these cells. A
    // null pointer only checks for room.
    if (pointer) *pointer = ctx->dataCells() + ctx->dataCapacity - cells;
    return kOk;
}

int32_t getFreeDataSpace(EngineContext* ctx, int64_t* bytes, void** pointer) {
    if (bytes) *bytes = (int64_t{ctx->dataCapacity} - ctx->dataTop) * 8;
    if (pointer) *pointer = dataTop(ctx);
    return kOk;
}

// --- named arguments ----------------------------------------------------------

int32_t countNamedArguments(EngineContext* ctx, int32_t n) {
    int32_t count = 0;
    // Depth 0 is skipped because a key needs its value above it. Every key counts, whatever its
    // name.
    for (int32_t depth = 1; depth < n; ++depth)
        if (isKeyAt(ctx, depth)) ++count;
    return count;
}

int32_t findNamedArgument(EngineContext* ctx, int32_t n, int32_t nameId) {
    if (nameId == 0) return -1;
    // The scan runs from the deepest value upward, so a repeated name finds its deepest pair.
    for (int32_t depth = n - 1; depth >= 1; --depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        if ((d->flags & kFlagKey) != 0 && d->third == nameId) return depth - 1;
    }
    return -1;
}

namespace {

// Finds the named argument, reads it with `read`, then removes the pair.
template <typename Read>
int32_t takeNamed(EngineContext* ctx, int32_t* n, int32_t nameId, Read read) {
    const int32_t depth = findNamedArgument(ctx, *n, nameId);
    if (depth < 0) return kUnknownNamedArg;
    // A missing name or a failed read leaves the stack and *n untouched.
    const int32_t st = read(depth);
    if (st != kOk) return st;
    // This keeps the depth values above the pair and drops the value and the key below them.
    dropValues(ctx, depth, 2);
    *n -= 2;
    return kOk;
}

}  // namespace

int32_t takeNamedRealScalar(EngineContext* ctx, int32_t* n, int32_t nameId, double* value) {
    return takeNamed(ctx, n, nameId, [&](int32_t depth) { return getRealScalar(ctx, depth, value); });
}

int32_t takeNamedInteger(EngineContext* ctx, int32_t* n, int32_t nameId, uint8_t nonNegative, int32_t* value) {
    return takeNamed(ctx, n, nameId,
                     [&](int32_t depth) { return getIntegerScalar(ctx, depth, nonNegative, value); });
}

// This function takes nameId before n, unlike the two functions above.
int32_t takeNamedBoolean(EngineContext* ctx, int32_t nameId, int32_t* n, uint8_t* value) {
    return takeNamed(ctx, n, nameId, [&](int32_t depth) { return getBooleanScalar(ctx, depth, value); });
}

int32_t moveNamedArgumentsToTop(EngineContext* ctx, int32_t n) {
    // Positions count from the deepest of the n values (0) upward; the pairs
    // already moved occupy positions limit .. n - 1.
    auto depthOf = [n](int32_t position) { return n - 1 - position; };
    int32_t limit = n;
    int32_t i = 0;
    while (i < limit) {
        int32_t j = i;
        while (j + 1 < limit && isKeyAt(ctx, depthOf(j))) j += 2;
        const int32_t run = j - i;
        if (run == 0) {
            ++i;
            continue;
        }
        // Positions i .. n - 1 are the top n - i values, and the run is their deepest part, so
        // each run lands above earlier ones and the order is kept. For example, P0 K V P1 K2 V2 P2
        // becomes P0 P1 P2 K V K2 V2 and the function returns 2. i stays put because the next
        // value slides into position i.
        rotateValues(ctx, n - i, run);
        limit -= run;
    }
    return (n - limit) / 2;
}

// Moves the named arguments among the top n values into a new struct, from
// the top down; the keys are dropped and the struct is left on top.
int32_t packNamedArguments(EngineContext* ctx, int32_t n, int32_t pairs) {
    // The returned count is ignored, so `pairs` must equal the number of pairs among the n values.
    if (pairs > 0) moveNamedArgumentsToTop(ctx, n);
    int32_t status = pushEmptyStruct(ctx);
    if (status != kOk) return status;
    for (int32_t k = 0; k < pairs; ++k) {
        // Stack: ... key value struct -> ... struct key value, then append.
        status = rotateValues(ctx, 3, 2);
        if (status != kOk) return status;
        // After the rotation the key is at depth 1, and its third word is the name id.
        const int32_t nameId = descriptorAt(ctx, 1)->third;
        status = dropValues(ctx, 1, 1);  // the key
        if (status != kOk) return status;
        status = appendNamedField(ctx, nameId);
        if (status != kOk) return status;
    }
    return kOk;
}

}  // namespace kvx
