// The memory block a host gives one engine, taken from the system as fresh
// zero pages (an anonymous mapping). The system backs a page only when the
// engine first touches it, so a large block costs nothing until it is used,
// and growth remaps the pages instead of copying them where it can.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// The largest block the engine accepts (2^31 - 1 bytes), rounded down to
// whole cells.
constexpr int64_t kLargestEngineBlock = (int64_t{2147483647} / 8) * 8;

class EngineBlock {
public:
    EngineBlock() = default;
    EngineBlock(const EngineBlock&) = delete;
    EngineBlock& operator=(const EngineBlock&) = delete;
    ~EngineBlock();

    // Maps a block of `bytes` (a whole number of cells, at least one);
    // false when the system refuses. Any earlier block is released.
    bool map(int64_t bytes);
    // Makes the block `bytes` long, keeping its contents; the added pages
    // read as zero. The block may move: data() changes. False when the
    // system refuses; the block is then unchanged.
    bool resize(int64_t bytes);

    void* data() const { return data_; }
    int64_t bytes() const { return bytes_; }

private:
    void release();

    void* data_ = nullptr;
    int64_t bytes_ = 0;
};

// A quarter of the machine's physical memory, at most the largest block
// and at least `floor` bytes; `floor` when the size cannot be found.
int64_t defaultEngineBlockBytes(int64_t floor);

// Grows the block of the engine `*ctx` for an area that overflowed (codes
// 1 to 6) by the growth policy, up to `limit` bytes (0: the largest block),
// and re-lays out the areas. On success `*ctx` is the context at its new
// address and the area has more room. False when the policy or the system
// refuses, or when the re-layout would shrink an area; the engine then
// keeps its layout and stays usable.
bool growEngineBlock(EngineBlock& block, EngineContext** ctx, int32_t overflow, int64_t limit);

}  // namespace kvx
