// Name resolution: registered table functions, user functions of the
// function table, generic-function hooks, and lists of expressions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compile_fixture.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/tables.h"

namespace kvx {
namespace {

using testing::CompileOptions;
using testing::joined;

// Table rows need a function, but these tests only compile, so it just returns 0.
int32_t noFunction(EngineContext*, int32_t, int32_t, intptr_t) { return 0; }

// Returns 0, claiming the name, only for "foo" when run is 0; any other name gets 1.
int32_t claimFoo(EngineContext*, const char* name, int32_t length, int32_t, int32_t run, int32_t, int32_t, intptr_t) {
    return run == 0 && length == 3 && std::memcmp(name, "foo", 3) == 0 ? 0 : 1;
}

// The row index is the table operand: mtimes is 1, figure 2, opts 3, twoout 4, method 5 and
// +genericFun0 6. The four numbers act as input and output count ranges: twoout accepts exactly 1
// input and 2 outputs. Opts with 65 accepts a named argument, and figure with 64 gives kNamedArg.
const FunctionTableEntry kTable[] = {
    {nullptr, 0, 0, "!lapack", 0, 0, 0, 0},
    {noFunction, 0, 0, "mtimes", 2, 2, 1, 1},
    {noFunction, 0, 0, "figure", 0, 64, 0, 1},
    {noFunction, 0, 0, "opts", 0, 65, 0, 1},
    {noFunction, 0, 0, "twoout", 1, 1, 2, 2},
    {noFunction, 0, 2, "method", 1, 1, 1, 1},
    {reinterpret_cast<TableFunction>(reinterpret_cast<void*>(claimFoo)), 0, 0, "+genericFun0", 1, 1, 0, 1},
    {nullptr, 0, 0, "", 0, 0, 0, 0},
};

class Names : public ::testing::Test, public testing::CompilerFixture {
protected:
    // Each test registers the table on its own fresh context.
    void SetUp() override { ASSERT_EQ(registerFunctionTable(ctx(), kTable), kOk); }

    std::string code(const std::string& text, CompileOptions options = {}) {
        testing::Compiled c = compile(text, options);
        EXPECT_EQ(c.status, kOk) << text;
        return c.status == kOk ? joined(c.code) : "error " + std::to_string(c.status);
    }

    // Declares a user function of the base library; returns its entry index.
    int32_t declare(const char* name) {
        // The entry is written straight into the context's code area as a FunctionEntry, and
        // entryCount grows by one. Its first field, read back below as kind, holds the symbol id
        // used by call.
        int32_t id = 0;
        EXPECT_EQ(internSymbol(ctx(), name, static_cast<int32_t>(std::strlen(name)), 32, &id), kOk);
        FunctionEntry* entries = reinterpret_cast<FunctionEntry*>(ctx()->code());
        int32_t index = ctx()->entryCount++;
        entries[index] = FunctionEntry{id, 0, 0, 0};
        return index;
    }
};

TEST_F(Names, RegisteredTableFunctions) {
    CompileOptions x;
    x.variables = {"a", "b"};
    // The table's mtimes takes over the operator and the core function.
    EXPECT_EQ(code("a * b;", x), "getvar 0; getvar 1; table 1 2 1; pop; retexpr");
    EXPECT_EQ(code("mtimes(a, b);", x), "getvar 0; getvar 1; table 1 2 1; pop; retexpr");
    EXPECT_EQ(code("a / b;", x), "getvar 0; getvar 1; mrdivide; pop; retexpr");
    // Without ";", figure gets -1 outputs and its result is shown.
    EXPECT_EQ(code("figure", x), "table 2 0 -1; show 1; retexpr");
    EXPECT_EQ(code("figure;", x), "table 2 0 0; retexpr");
    EXPECT_EQ(code("opts(a, k = 1);", x).find("pushkey"), 10u);
    EXPECT_EQ(compile("figure(a, k = 1);", x).status, kNamedArg);
    EXPECT_EQ(code("[a, b] = twoout(1);", x), "push1; table 4 1 2; setvar 0; setvar 1; retexpr");
    // With libraryCode false, table counts are checked while compiling: one output or two inputs
    // are refused.
    EXPECT_EQ(compile("a = twoout(1);", {.libraryCode = false, .variables = {"a"}}).status, kIncorrectNargout);
    EXPECT_EQ(compile("a = twoout(1, 2);", {.libraryCode = false, .variables = {"a"}}).status, kIncorrectNargin);
    // A method entry is reached only when nothing else has the name.
    EXPECT_EQ(code("method(a);", x), "getvar 0; table 5 1 1; pop; retexpr");
}

TEST_F(Names, UserFunctionsAndOperatorTakeOver) {
    int32_t f = declare("myfun");
    int32_t id = reinterpret_cast<FunctionEntry*>(ctx()->code())[f].kind;
    CompileOptions x;
    x.libraryCode = false;
    x.variables = {"a"};
    // call takes the symbol id, the input count and the output count.
    EXPECT_EQ(code("a = myfun(1);", x), "push1; call " + std::to_string(id) + " 1 1; setvar 0; retexpr");
    EXPECT_EQ(reinterpret_cast<FunctionEntry*>(ctx()->code())[f].word2, -1);  // waiting to be compiled
    EXPECT_EQ(code("myfun", x), "call " + std::to_string(id) + " 0 -1; show 1; retexpr");
    int32_t plus = declare("plus");
    int32_t plusId = reinterpret_cast<FunctionEntry*>(ctx()->code())[plus].kind;
    // Once declared, a user plus takes over the + operator too.
    EXPECT_EQ(code("a = 1 + 2;", x), "push1; pushrealint 2; call " + std::to_string(plusId) + " 2 1; setvar 0; retexpr");
    // A user function named end takes precedence over the index word.
    int32_t end = declare("end");
    int32_t endId = reinterpret_cast<FunctionEntry*>(ctx()->code())[end].kind;
    EXPECT_NE(code("a = a(end);", x).find("call " + std::to_string(endId) + " 0 1"), std::string::npos);
}

TEST_F(Names, GenericFunctionHooks) {
    CompileOptions x;
    x.libraryCode = false;
    x.variables = {"a"};
    // foo is unknown, so the hook row 6 gets its name as a string, with 1 input and 1 output; foo
    // and foo() compile alike. claimFoo refuses bar, which gives kUnknownFun.
    EXPECT_EQ(code("a = foo;", x), "pushstring 'foo'; table 6 1 1; setvar 0; retexpr");
    EXPECT_EQ(code("a = foo();", x), "pushstring 'foo'; table 6 1 1; setvar 0; retexpr");
    EXPECT_EQ(compile("a = bar;", x).status, kUnknownFun);
}

TEST_F(Names, ListOfExpressions) {
    std::vector<uint16_t> code(1024);
    std::vector<char> names(4 * 32, '\0');
    std::strcpy(names.data(), "x");
    // x is workspace variable 0 of 4 slots.
    VariableTable workspace{names.data(), 1, 4};
    int32_t count = -1;
    std::string text = "x + 1, 2, sin(x)";
    CompileRequest request;
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    request.code = code.data();
    request.capacity = 1024;
    request.variables = &workspace;
    request.expressionCount = &count;
    CompileResult result;
    // With expressionCount set, the text is a comma-separated list and count receives its length:
    // 3 here.
    ASSERT_EQ(compileFunction(ctx(), request, &result), kOk);
    EXPECT_EQ(count, 3);
    text = "x, size(x)";
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    EXPECT_EQ(compileFunction(ctx(), request, &result), kOk);
    text = "x, disp(x)";
    request.text = text.data();
    request.length = static_cast<int32_t>(text.size());
    // The request is reused with only the text changed. Each listed expression must give a value,
    // and disp(x) fails with kTooManyArgout.
    EXPECT_EQ(compileFunction(ctx(), request, &result), kTooManyArgout);
}

}  // namespace
}  // namespace kvx
