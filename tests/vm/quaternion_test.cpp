// Quaternion arrays: the persisted block record, its class id, and values
// held in variables across a move and a growth of the engine's block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/context/context.h"
#include "engine/values/moves.h"
#include "lib/numerics/quaternion.h"
#include "vm_fixture.h"

namespace kvx::testing {
namespace {

class QuaternionTest : public VmTest {
protected:
    // The class id of the quaternion library: that of its constructor row.
    int32_t quaternionClass() {
        const RegisteredTable* tables = ctx->tables();
        for (int32_t t = 0; t < ctx->tableCount; ++t)
            for (int32_t i = 0; i < tables[t].count; ++i)
                if (std::strcmp(tables[t].entries[i].name, "quaternion") == 0)
                    return tableClassId(t, tables[t].entries[i].classField);
        return 0;
    }

    // The 32-bit words and the doubles of the block on top.
    std::vector<int32_t> headerWords(int32_t count) {
        std::vector<int32_t> words(static_cast<size_t>(count));
        std::memcpy(words.data(), valueData(ctx, 0), sizeof(int32_t) * words.size());
        return words;
    }
    double component(int32_t headerCells, int64_t index) {
        double x = 0;
        std::memcpy(&x, reinterpret_cast<const uint8_t*>(valueData(ctx, 0)) + 8 * headerCells + 8 * index, 8);
        return x;
    }
};

TEST_F(QuaternionTest, TheBlockRecordIsLaidOutWordByWord) {
    const int32_t classId = quaternionClass();
    // Two tables are registered: the main table is second in search order.
    ASSERT_EQ(classId, kBlockFirstNativeClass + 128 * 1 + 1);
    ctx->currentClassId = classId;
    for (double x : {1.0, 2.0, 3.0, 4.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);
    ASSERT_EQ(builtinQuaternion(ctx, 4, 1, 0), kOk);
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    EXPECT_TRUE(isBlockFlags(d->flags));
    EXPECT_EQ(d->third, classId);
    EXPECT_EQ(d->size, 3 + 4);
    // ndims, numel, header cells, dims, zero padding.
    EXPECT_EQ(headerWords(6), (std::vector<int32_t>{2, 1, 3, 1, 1, 0}));
    for (int32_t c = 0; c < 4; ++c) EXPECT_EQ(component(3, c), c + 1.0);
    popValue(ctx);

    // A 2-by-1-by-3 array: three dims fill the header without padding.
    QuaternionArray q;
    const int32_t dims[] = {2, 1, 3};
    ASSERT_EQ(pushQuaternion(ctx, classId, 3, dims, &q), kOk);
    for (int32_t c = 0; c < 4; ++c)
        for (int64_t k = 0; k < 6; ++k) q.part[c][k] = 10.0 * c + static_cast<double>(k);
    EXPECT_EQ(descriptorAt(ctx, 0)->size, 3 + 4 * 6);
    EXPECT_EQ(headerWords(6), (std::vector<int32_t>{3, 6, 3, 2, 1, 3}));
    EXPECT_EQ(component(3, 6 * 2 + 5), 25.0);  // y of the last element
    // Trailing dims of 1 are dropped.
    const int32_t trailing[] = {2, 3, 1, 1};
    ASSERT_EQ(pushQuaternion(ctx, classId, 4, trailing, &q), kOk);
    EXPECT_EQ(headerWords(5), (std::vector<int32_t>{2, 6, 3, 2, 3}));
}

TEST_F(QuaternionTest, InconsistentRecordsAreNoQuaternions) {
    const int32_t classId = quaternionClass();
    ctx->currentClassId = classId;
    const struct {
        const char* what;
        std::vector<int32_t> words;
    } cases[] = {
        {"ndims below 2", {1, 1, 2, 1, 0, 0}},
        {"header cells off the formula", {2, 1, 4, 1, 1, 0}},
        {"numel not the product", {2, 3, 3, 1, 1, 0}},
        {"negative dim", {2, 0, 3, -1, 0, 0}},
        {"data beyond the block", {2, 2, 3, 1, 2, 0}},
    };
    for (const auto& c : cases) {
        void* data = nullptr;
        // Header cells plus one element's 32 bytes.
        ASSERT_EQ(pushBlockValue(ctx, 24 + 32, classId, &data), kOk);
        std::memcpy(data, c.words.data(), 4 * c.words.size());
        QuaternionArray q;
        EXPECT_EQ(getQuaternion(ctx, 0, classId, &q), kWrongType) << c.what;
        popValue(ctx);
    }
}

TEST_F(QuaternionTest, SharedEntriesRefuseUnknownDataWords) {
    ctx->currentClassId = quaternionClass();
    const struct {
        TableFunction function;
        int32_t nargin;
    } shared[] = {{builtinQuaternionShape, 1},  {builtinQuaternionProduct, 2}, {builtinQuaternionCompare, 2},
                  {builtinQuaternionNorm, 1},   {builtinQuaternionElement, 1}, {builtinQuaternionArray, 1},
                  {builtinQuaternionConcat, 2}, {builtinQuaternionPower, 2},   {builtinQuaternionBounds, 3}};
    for (const auto& c : shared) {
        for (double x : {1.0, 2.0, 3.0, 4.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);
        ASSERT_EQ(builtinQuaternion(ctx, 4, 1, 0), kOk);
        ASSERT_EQ(duplicateValues(ctx, 0, 1), kOk);
        ASSERT_EQ(duplicateValues(ctx, 0, 1), kOk);
        // Copies of one quaternion serve as every argument; a refused data
        // word changes nothing.
        EXPECT_EQ(c.function(ctx, c.nargin, 1, 'x'), kIllegal);
        for (int32_t i = 0; i < 3; ++i) popValue(ctx);
    }
}

TEST_F(QuaternionTest, TheDumpHookWritesSourceUpToItsCapacity) {
    ctx->currentClassId = quaternionClass();
    for (double x : {1.0, 2.0, 3.0, 4.0}) ASSERT_EQ(pushDouble(ctx, x), kOk);
    ASSERT_EQ(builtinQuaternion(ctx, 4, 1, 0), kOk);
    char buffer[256];
    int32_t length = -1;
    ASSERT_EQ(quaternionDumpHook(ctx, buffer, sizeof buffer, &length, 0), kOk);
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "quaternion(1,2,3,4)");
    // Too small a buffer is a data-stack overflow, not a cut text.
    EXPECT_EQ(quaternionDumpHook(ctx, buffer, 12, &length, 0), kDataOverflow);
    EXPECT_EQ(length, 0);
}

// Runs text on a context to its end with the output captured.
int32_t runText(EngineContext* ctx, const std::string& text) {
    capturedOut().clear();
    capturedErr().clear();
    int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
    while (status == kSuspended) status = runInterpreter(ctx, 0);
    return status;
}

TEST(QuaternionBlockTest, VariablesSurviveAMoveAndAGrowthOfTheBlock) {
    const int64_t size = 2 << 20;
    Block first(size, 2 * size);
    EngineContext* ctx = first.create();
    ASSERT_NE(ctx, nullptr);
    resetEngine(ctx);
    ASSERT_EQ(registerFunctionTable(ctx, mainBuiltinTable()), kOk);
    ASSERT_EQ(registerFunctionTable(ctx, captureTable()), kOk);
    bindKvxCoreFunctions();
    ASSERT_EQ(runText(ctx,
                      "q = quaternion(reshape(1:12, 2, 2, 3) / 8, ones(2, 2, 3), -reshape(1:12, 2, 2, 3), "
                      "zeros(2, 2, 3));\n"
                      "s.a = {quaternion(1, 2, 3, 4), q};\n"),
              kOk)
        << capturedErr();
    const std::string check =
        "e = q(end); f = s.a{2};\n"
        "fprintf('%s|%s|%s|%g|%g\\n', q2str(q), q2str(s.a{1}), dumpvar(q(2, 2, 3)), e.z, f.w(5));\n";
    ASSERT_EQ(runText(ctx, check), kOk) << capturedErr();
    const std::string before = capturedOut();
    EXPECT_EQ(before, "2x2x3 quaternion array|1+2i+3j+4k|quaternion(1.5,1,-12,0)|0|0.625\n");

    // The block moves to a new address (the old copy is wiped) and grows.
    convertContextToOffsets(ctx);
    Block second(2 * size);
    std::memcpy(second.data(), first.data(), size);
    std::memset(first.data(), 0xEE, size);
    auto* moved = static_cast<EngineContext*>(second.data());
    rebaseContext(2 * size, kVarOverflow, moved);
    ASSERT_EQ(runText(moved, check), kOk) << capturedErr();
    EXPECT_EQ(capturedOut(), before);
    // Still a quaternion of the same class: the operators reach its methods.
    ASSERT_EQ(runText(moved, "r = q(2, 2, 3) * quaternion(0, 1, 0, 0); disp(r); disp(isquaternion(s.a{2}));"), kOk)
        << capturedErr();
    EXPECT_EQ(capturedOut(), "-1+1.5i+12k\ntrue\n");
}

}  // namespace
}  // namespace kvx::testing
