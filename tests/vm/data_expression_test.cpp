// Data expressions: the check over compiled fragments, discarding them, and
// str2obj, which runs text only when the check accepts it and never lets it
// reach a method through the object fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/compiler/data_expression.h"
#include "engine/values/moves.h"
#include "engine/vm/calls_by_name.h"
#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::capturedErr;
using testing::capturedOut;

bool gFopenRan = false;
bool gMethodRan = false;

int32_t popInputs(EngineContext* ctx, int32_t nargin) { return dropValues(ctx, 0, nargin); }

// An overload of the core zeros: always 7.
int32_t tableZeros(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    const int32_t status = popInputs(ctx, nargin);
    return status != kOk ? status : pushDouble(ctx, 7);
}
int32_t tableFopen(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    gFopenRan = true;
    const int32_t status = popInputs(ctx, nargin);
    return status != kOk ? status : pushDouble(ctx, 3);
}
// A tied function of the table's native class: makes an object.
int32_t tableMakeThing(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t status = popInputs(ctx, nargin);
    void* data = nullptr;
    if (status == kOk) status = pushClassBlock(ctx, 8, &data);
    return status;
}
// The class's plus method, reached only through the object fallback.
int32_t thingPlus(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    gMethodRan = true;
    const int32_t status = popInputs(ctx, nargin);
    return status != kOk ? status : pushDouble(ctx, 99);
}

FunctionTableEntry entry(const char* name, TableFunction f, int32_t classField, int8_t minIn, int8_t maxIn) {
    FunctionTableEntry e{};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.function = f;
    e.classField = classField;
    e.minIn = minIn;
    e.maxIn = maxIn;
    e.minOut = f != nullptr ? 1 : 0;
    e.maxOut = f != nullptr ? 1 : 0;
    return e;
}

const FunctionTableEntry* testTable() {
    static const FunctionTableEntry table[] = {
        entry("thingfirst", tableMakeThing, -1, 0, 0),  // before every marker
        entry("!testlib", nullptr, 0, 0, 0),
        entry("zeros", tableZeros, 0, 0, 2),
        entry("fopen", tableFopen, 0, 0, 2),
        entry("thing", tableMakeThing, -1, 0, 0),
        entry("^thing", nullptr, 1, 0, 0),
        entry("plus", thingPlus, 1, 2, 2),
        entry("@testgroup", nullptr, 0, 0, 0),
        entry("thinggroup", tableMakeThing, -1, 0, 0),
        FunctionTableEntry{},
    };
    return table;
}

class DataExpressionTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(registerFunctionTable(ctx, testTable()), kOk);
        gFopenRan = false;
        gMethodRan = false;
    }

    // Compiles text as data in the base workspace, asks the check, and drops
    // the code again; the stacks and the code location end as they began.
    bool check(const std::string& text, bool* nestedAfter = nullptr) {
        const int32_t top = ctx->descTop;
        const int32_t frame = ctx->frameIndex;
        int32_t values = 0;
        const int32_t status =
            compileExpressionListInFrame(ctx, text.data(), static_cast<int32_t>(text.size()), &values, nullptr);
        EXPECT_EQ(status, kOk) << text;
        if (status != kOk) return false;
        EXPECT_EQ(ctx->location.nested, 0) << text;
        const bool yes = isDataExpression(ctx) == 1;
        if (nestedAfter != nullptr) *nestedAfter = ctx->location.nested != 0;
        EXPECT_EQ(discardCompiledExpression(ctx), kOk) << text;
        EXPECT_EQ(ctx->descTop, top) << text;
        EXPECT_EQ(ctx->frameIndex, frame) << text;
        return yes;
    }
};

TEST_F(DataExpressionTest, OnlyCodeThatBuildsValuesIsAccepted) {
    const struct {
        const char* text;
        bool data;
    } cases[] = {
        {"[1 2; 3 4]", true},
        {"[1 2; 3 4] * 3", true},
        {"-2.5e3", true},
        {"{1, 'a', int8([1 2])}", true},
        {"struct('a', 1:3)", true},
        {"@sin", true},
        {"class(struct('a', 1), 'c')", true},  // builds an object; runs none of its methods
        {"inline('x + 1')", true},             // builds a function value; runs nothing
        {"zeros(2)", true},      // a table row named like an allowed core function
        {"thing()", true},       // a tied function inside a "!" library
        {"fopen(1)", false},     // a table row that is no data function
        {"thingfirst()", false}, // a tied function before every marker of its table
        {"thinggroup()", false}, // a tied function inside an "@" group
        {"sin(1)", false},
        // The forms the value dump writes beyond plain literals.
        {"null", true},
        {"100000int32", true},
        {"-9223372036854775807int64", true},
        {"complex(3, inf)", true},
    };
    for (const auto& c : cases) EXPECT_EQ(check(c.text), c.data) << c.text;
}

TEST_F(DataExpressionTest, TheNestedRunFlagIsSetOnlyOnAcceptance) {
    bool nested = false;
    EXPECT_TRUE(check("[1 2 3]", &nested));
    EXPECT_TRUE(nested);
    EXPECT_FALSE(check("fopen(1)", &nested));
    EXPECT_FALSE(nested);
}

TEST_F(DataExpressionTest, TheWalkStopsAtRetexprAndNeedsCode) {
    // Whatever follows retexpr is not part of the expression.
    const int32_t position = place({}, {kOpPush1, kOpRetexpr, kOpGlobal});
    setProgramCounter(ctx, kSegmentCode, ctx->code() + position);
    EXPECT_EQ(isDataExpression(ctx), 1);
    EXPECT_EQ(ctx->location.nested, 1);
    // A call of a table entry that does not exist.
    const uint16_t missing = static_cast<uint16_t>(kFirstTableOpcode + countTableEntries(ctx));
    const int32_t other = place({}, {missing, 0, 1, kOpRetexpr});
    setProgramCounter(ctx, kSegmentCode, ctx->code() + other);
    EXPECT_EQ(isDataExpression(ctx), 0);
    // No code location at all.
    ctx->location = CodeLocation{};
    EXPECT_EQ(isDataExpression(ctx), 0);
    EXPECT_EQ(ctx->location.nested, 0);
}

TEST_F(DataExpressionTest, TheDataOpcodeListHasItsStoredOrder) {
    EXPECT_EQ(kDataOpcodes[0], kOpPush0);
    EXPECT_EQ(kDataOpcodes[65], kOpStmtinfo);
    EXPECT_EQ(kDataOpcodes[72], kDataOpcodeListEnd);
    EXPECT_TRUE(isDataOpcode(kOpNop));
    EXPECT_FALSE(isDataOpcode(kDataOpcodeListEnd));
    EXPECT_TRUE(isDataOpcode(kOpNull));
    EXPECT_FALSE(isDataOpcode(kOpGlobal));
}

TEST_F(DataExpressionTest, Str2objRunsAcceptedTextAndRefusesTheRest) {
    EXPECT_EQ(runCommandLine("x = str2obj('zeros(2)'); disp(x)"), kOk);
    EXPECT_EQ(capturedOut(), "         7\n");
    EXPECT_EQ(runCommandLine("x = str2obj('fopen(1)')"), kBadArg);
    EXPECT_FALSE(gFopenRan);
    EXPECT_EQ(runCommandLine("x = str2obj('thingfirst()')"), kBadArg);
}

// The object fallback would hand "thing() + 1" to the class's plus method;
// text taken as data never gets there.
TEST_F(DataExpressionTest, Str2objTextNeverReachesAMethodThroughTheFallback) {
    EXPECT_EQ(runCommandLine("x = thing() + 1; disp(x)"), kOk);
    EXPECT_TRUE(gMethodRan);
    gMethodRan = false;
    EXPECT_NE(runCommandLine("x = str2obj('thing() + 1')"), kOk);
    EXPECT_FALSE(gMethodRan);
    // The refusal leaves the workspace usable, and one error report.
    EXPECT_EQ(runCommandLine("disp(str2obj('1'))"), kOk);
    EXPECT_EQ(capturedOut(), "         1\n");
}

TEST_F(DataExpressionTest, AFailingDataExpressionUnwindsToTheCallerAndIsCaught) {
    EXPECT_EQ(runCommandLine("try, x = str2obj('[1 2] + [1 2 3]'); catch, disp('caught'), end, disp(7)"), kOk);
    EXPECT_EQ(capturedOut(), "caught\n         7\n");
    EXPECT_EQ(capturedErr(), "");
}

}  // namespace
}  // namespace kvx
