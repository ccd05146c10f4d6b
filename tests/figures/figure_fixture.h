// A block with a test host in which KVX text runs outside applications:
// plot commands draw into a plain figure whose display list is compared as
// a dump.
#pragma once
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/model/instances.h"
#include "app/runtime/core_bindings.h"
#include "app/test_host.h"
#include "engine/services/command_line.h"
#include "engine/vm/vm.h"
#include "graphics/figures/display_list.h"

namespace kvx::testing {

struct Case {
    const char* call;
    int32_t status;
    const char* dump;  // the records after the selector; null: not checked
};

class FigureTest : public ::testing::Test {
protected:
    void SetUp() override {
        bindKvxCoreFunctions();
        fresh();
    }

    int32_t run(const std::string& text) {
        EngineContext* ctx = host.engine();
        int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
        while (status == kSuspended) status = runInterpreter(ctx, 0);
        return status;
    }

    // The open list of the current figure, styles shortened to S8 and S4
    // unless asked for.
    std::string dump(bool styles = false) {
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        if (r.owner < 0) return "<no list>";
        const std::string text = dumpDisplayList(displayListHeapOf(block)->cells() + 1 + r.start, r.used);
        if (styles) return text;
        return std::regex_replace(text, std::regex("(S[48])\\{[^}]*\\}"), "$1");
    }

    AxesState& axes() {
        AppBlockHeader* block = host.block();
        return findInstanceRecord(block->currentInstanceId, block)->subplots[0].axes;
    }

    // A fresh block (the figure and its list start again).
    void fresh() {
        host.onCreateWindow = [](AppBlockHeader*, int32_t, int32_t* window) {
            *window = 1;
            return true;
        };
        ASSERT_EQ(host.create(int64_t{4} << 20), kOk);
    }

    void runCases(const Case* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const Case& c = cases[i];
            fresh();
            EXPECT_EQ(run(c.call), c.status) << c.call;
            if (c.dump == nullptr) continue;
            EXPECT_EQ(dump(), std::string("82 -1 -1 1 | 0\n") + c.dump) << c.call;
        }
    }

    TestHost host;
};

}  // namespace kvx::testing
