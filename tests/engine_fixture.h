// A context laid out in an 8-aligned block owned by the test.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context/context.h"
#include "engine/services/command_line.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"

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

// Runs text as the host's command line to its end; the final status.
inline int32_t runCommandText(EngineContext* ctx, const std::string& text) {
    int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    if (status != kSuspended) return status;
    do status = runInterpreter(ctx, 0);
    while (status == kSuspended);
    return status;
}

// The heap block holding the value of a variable of the current workspace
// (a global's own block), or -1 when it is unset or unknown.
inline int32_t variableBlock(EngineContext* ctx, const char* name) {
    int32_t count = 0;
    const char* names = nullptr;
    getCurrentVariableNames(ctx, &count, &names);
    for (int32_t i = 0; i < count; ++i) {
        if (std::strncmp(names + 32 * i, name, 32) != 0) continue;
        const int32_t* slot = findVariableSlot(ctx, i);
        return slot != nullptr ? resolveVariableBlock(ctx, *slot) : -1;
    }
    return -1;
}

}  // namespace kvx::testing
