// Indexed reading and assignment through variable references, run as KVX
// statements in the base workspace (no core functions needed: values are
// built by indexed assignment). After every program the variable heap must
// still be tiled exactly by its blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/runtime/builtin_manifest.h"
#include "core/operator_test_support.h"
#include "engine/context/heap.h"
#include "engine/services/command_line.h"
#include "engine/services/tables.h"
#include "engine/vm/frames.h"
#include "engine/vm/variables.h"
#include "engine/vm/varref.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx::testing {
namespace {

class IndexingVm : public ::testing::Test {
protected:
    // The constructor argument 4 << 20 is 4194304, the size of the block from which each create()
    // call carves a new engine context.
    IndexingVm() : block_(4 << 20) {}

    // Order matters here: a context is created, reset, given the manifest tables and then the
    // indexing instructions. StoresAndReads calls SetUp again for each case, so every case starts
    // in a new context and does not see the variables of the case before it.
    void SetUp() override {
        ctx = block_.create();
        ASSERT_NE(ctx, nullptr);
        resetEngine(ctx);
        ASSERT_EQ(registerManifestTables(ctx), kOk);
        bindIndexingInstructions();
    }
    void TearDown() override { EXPECT_TRUE(checkHeapConsistency(ctx)); }

    // prepareCommandLine hands back any status other than kSuspended unchanged, whether that is an
    // error or a finished program. Otherwise runInterpreter is called again and again while it
    // reports kSuspended, so the status returned is the one that ended the program.
    int32_t run(const std::string& text) {
        int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
        if (status != kSuspended) return status;
        do status = runInterpreter(ctx, 0);
        while (status == kSuspended);
        return status;
    }

    // The value of a base-workspace variable, pushed; false when unset.
    bool pushVariable(const char* name) {
        // A block number of zero or below means the name has no variable, so pushRecordValue is
        // not attempted.
        const int32_t block = variableBlock(ctx, name);
        return block > 0 && vm::pushRecordValue(ctx, block) == kOk;
    }

    // The value is read from the top of the stack and then popped, so the stack ends as it began.
    // An unset name yields a V built from "unset" rather than failing here.
    V variable(const char* name) {
        if (!pushVariable(name)) return V{"unset", {}, {}, {}, false};
        V v = readV(ctx);
        popValue(ctx);
        return v;
    }

    Block block_;
    EngineContext* ctx = nullptr;
};

// Worked case: in "s.m(2, 2) = 1; s.m(1, 1) = 3; s.m(:, 1) = []" the field becomes [3 0; 0 1], and
// deleting column 1 leaves the column (0; 1).
TEST_F(IndexingVm, StoresAndReads) {
    struct Case {
        const char* program;
        const char* name;
        V want;
    } cases[] = {
        {"x(3) = 5;", "x", Row({0, 0, 5})},
        {"x(2, 3) = 1; x(1, 1) = 2;", "x", M(2, 3, {2, 0, 0, 0, 0, 1})},
        {"x(4) = 4; x(2) = 2; x(2) = [];", "x", Row({0, 0, 4})},
        {"x(2, 2) = 5; x(1, 2) = 3; y = x(end, end) + x(1, end);", "y", D(8)},
        {"x(5) = 1; x(end + 1) = 2; y = x(end);", "y", D(2)},
        {"x(2, 2) = 1; x(2, 2, 2) = 3; y = x(2, 2, end);", "y", D(3)},
        {"x = 'abc'; x(2) = 'Z';", "x", Str("aZc")},
        {"x = 'abc'; y = x(end);", "y", Str("c")},
        {"x(3) = 1; x(2) = 1i; y = x(2);", "y", Z(0, 1)},
        {"s.a.b = 7; y = s.a.b;", "y", D(7)},
        {"c{3} = 2; y = c{3};", "y", D(2)},
        {"c{2}(3) = 4; y = c{2};", "y", Row({0, 0, 4})},
        {"s(2).f = 1; s(1).f = 9; y = s(1).f;", "y", D(9)},
        {"s.f = 1; s(3).g = 2; y = s(3).g;", "y", D(2)},
        {"s.v(2) = 6; n = 'v'; y = s.(n)(2);", "y", D(6)},
        {"s.m(2, 2) = 1; s.m(1, 1) = 3; s.m(:, 1) = []; y = s.m;", "y", Col({0, 1})},
        {"c{4} = 1; c(2) = []; y = c{3};", "y", D(1)},
        {"x(2) = 1; y = x; y(1) = 5;", "x", Row({0, 1})},
        {"s.a(3) = 2; s.a = 'long text here'; s.a = 'ok'; y = s.a;", "y", Str("ok")},
    };
    // Trace of one case: after "x(5) = 1", end is 5, so x(end + 1) stores into element 6, and y =
    // x(end) reads that 2.
    for (const Case& c : cases) {
        SetUp();
        // A failure prints the program text, so the failing row of the table is named.
        ASSERT_EQ(run(c.program), kOk) << c.program;
        EXPECT_PRED2(sameValue, variable(c.name), c.want) << c.program;
        // The heap is checked after each case, because TearDown only sees the context left by the
        // last one.
        EXPECT_TRUE(checkHeapConsistency(ctx)) << c.program;
    }
}

// x(1000) = 1 makes a 1000-element record. The later stores to elements 500 and 3 fall inside it,
// so the slot must resolve to the same heap block afterwards.
TEST_F(IndexingVm, StoreIntoAnElementDoesNotMoveTheRecord) {
    ASSERT_EQ(run("x(1000) = 1;"), kOk);
    int32_t count = 0;
    const char* names = nullptr;
    // Names come back in fixed 32-byte slots, so name i starts at names + 32 * i. The strncmp
    // matches only a slot holding "x" followed by its terminator.
    getCurrentVariableNames(ctx, &count, &names);
    ASSERT_GE(count, 1);
    int32_t index = -1;
    for (int32_t i = 0; i < count; ++i)
        if (std::strncmp(names + 32 * i, "x", 32) == 0) index = i;
    ASSERT_GE(index, 0);
    const int32_t before = resolveVariableBlock(ctx, *findVariableSlot(ctx, index));
    ASSERT_EQ(run("x(500) = 2; x(3) = 4;"), kOk);
    EXPECT_EQ(resolveVariableBlock(ctx, *findVariableSlot(ctx, index)), before);
}

TEST_F(IndexingVm, DeletionReturnsTheRecordsTailToTheHeap) {
    // x becomes a 2x500 matrix. Deleting row 2 leaves a row of 500 zeros, so at least 500 fewer
    // heap cells are expected to be in use.
    ASSERT_EQ(run("x(2, 500) = 1;"), kOk);
    const int64_t before = countUsedHeapCells(ctx);
    ASSERT_EQ(run("x(2, :) = [];"), kOk);
    EXPECT_LE(countUsedHeapCells(ctx), before - 500);
    EXPECT_PRED2(sameValue, variable("x"), Row(std::vector<double>(500, 0.0)));
    // The freed room is found again by the next allocation.
    int32_t index = 0;
    // The block is freed at once, so TearDown checks the heap as the deletion left it.
    ASSERT_EQ(allocateHeapBlock(ctx, 400, false, &index), kOk);
    freeHeapBlock(ctx, index);
}

// Every run shares this one context, so variables left by one program are still there in the next.
TEST_F(IndexingVm, FailedStoresAndReads) {
    EXPECT_EQ(run("x(0) = 5;"), kIndexOutOfRange);
    EXPECT_PRED2(sameValue, variable("x"), Empty());
    EXPECT_EQ(run("y(2) = 1; z = y(3);"), kIndexOutOfRange);
    EXPECT_EQ(run("y(2) = 1; y(1, 2) = [];"), kDelMultipleDim);
    // y is still [0 1] from the earlier runs, because the failed deletion left it unchanged. y(2,
    // 2) = 1 grows it to [0 1; 0 1], and removing column 2 leaves (0; 0).
    EXPECT_EQ(run("y(2, 2) = 1; y(:, 2) = [];"), kOk);
    EXPECT_PRED2(sameValue, variable("y"), Col({0, 0}));
    EXPECT_EQ(run("q = 5; w = q{2};"), kWrongVarType38);
    EXPECT_EQ(run("q = 5; w = q.f;"), kWrongVarType37);
    EXPECT_EQ(run("t.f = 1; w = t.g;"), kUndefField);
    EXPECT_EQ(run("c{2} = 1; c(2) = 5;"), kWrongType47);
    EXPECT_EQ(run("t.f = 1; t(2) = 5;"), kWrongType47);
    EXPECT_EQ(run("w = undefinedthing(2);"), kUndefFunOrVar);
}

}  // namespace
}  // namespace kvx::testing
