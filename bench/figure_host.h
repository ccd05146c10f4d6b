// A test host whose figure windows always open (window 1), for benchmarks
// that draw through the application model.
#pragma once
#include <cstdint>

#include "app/runtime/core_bindings.h"
#include "app/test_host.h"

namespace kvx::bench {

// Binds the core functions and creates the host with a block of `bytes`;
// false when the block cannot be made.
inline bool createFigureHost(kvx::testing::TestHost& host, int64_t bytes) {
    bindKvxCoreFunctions();
    host.onCreateWindow = [](AppBlockHeader*, int32_t, int32_t* window) {
        *window = 1;
        return true;
    };
    return host.create(bytes) == kOk;
}

}  // namespace kvx::bench
