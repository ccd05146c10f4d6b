// A context laid out in an 8-aligned block owned by the test.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/context.h"

namespace kvx::testing {

class Block {
public:
    explicit Block(int64_t bytes, int64_t room = 0) : cells_((std::max(bytes, room) + 7) / 8 + 1), bytes_(bytes) {}
    void* data() { return cells_.data(); }
    int64_t bytes() const { return bytes_; }
    EngineContext* create() {
        EngineContext* ctx = nullptr;
        status_ = createEngineContext(bytes_, data(), &ctx);
        return ctx;
    }
    int32_t status() const { return status_; }

private:
    std::vector<uint64_t> cells_;
    int64_t bytes_;
    int32_t status_ = -1;
};

}  // namespace kvx::testing
