#include "engine/context/block_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "engine/context/context.h"

namespace kvx {

EngineBlock::~EngineBlock() { release(); }

void EngineBlock::release() {
    if (data_ != nullptr) munmap(data_, static_cast<size_t>(bytes_));
    data_ = nullptr;
    bytes_ = 0;
}

bool EngineBlock::map(int64_t bytes) {
    release();
    if (bytes < 8 || bytes % 8 != 0) return false;
    // No swap is reserved up front: the pages are backed as they are used.
    void* pages = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pages == MAP_FAILED) return false;
    // Small pages only: with huge pages one touched cell would back a
    // whole huge page, and a large block would cost far more than the
    // cells the engine uses. Refused advice changes nothing.
    madvise(pages, static_cast<size_t>(bytes), MADV_NOHUGEPAGE);
    data_ = pages;
    bytes_ = bytes;
    return true;
}

bool EngineBlock::resize(int64_t bytes) {
    if (data_ == nullptr) return map(bytes);
    if (bytes < 8 || bytes % 8 != 0) return false;
    if (bytes == bytes_) return true;
    void* pages = mremap(data_, static_cast<size_t>(bytes_), static_cast<size_t>(bytes), MREMAP_MAYMOVE);
    if (pages == MAP_FAILED) {
        // Some systems cannot remap: take a new mapping and copy.
        EngineBlock fresh;
        if (!fresh.map(bytes)) return false;
        std::memcpy(fresh.data_, data_, static_cast<size_t>(bytes < bytes_ ? bytes : bytes_));
        release();
        data_ = fresh.data_;
        bytes_ = fresh.bytes_;
        fresh.data_ = nullptr;
        fresh.bytes_ = 0;
        return true;
    }
    data_ = pages;
    bytes_ = bytes;
    return true;
}

int64_t defaultEngineBlockBytes(int64_t floor) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageBytes <= 0) return floor;
    int64_t quarter = static_cast<int64_t>(pages) / 4 * pageBytes;
    if (quarter > kLargestEngineBlock) quarter = kLargestEngineBlock;
    quarter &= ~int64_t{7};
    return quarter > floor ? quarter : floor;
}

bool growEngineBlock(EngineBlock& block, EngineContext** ctx, int32_t overflow, int64_t limit) {
    const int64_t current = contextBlockBytes(*ctx);
    int64_t size = 0;
    if (limit <= 0 || limit > kLargestEngineBlock) limit = kLargestEngineBlock;
    if (!chooseGrownBlockSize(limit, &size, 0, current)) return false;
    size &= ~int64_t{7};
    if (size <= current) return false;
    convertContextToOffsets(*ctx);
    if (size > block.bytes() && !block.resize(size)) {
        rebaseContext(0, overflow, *ctx);  // back to pointer form, layout kept
        return false;
    }
    *ctx = static_cast<EngineContext*>(block.data());
    // The bytes past the old layout are fresh zero pages.
    rebaseContext(size, overflow, *ctx, current);
    return contextBlockBytes(*ctx) > current;
}

}  // namespace kvx
