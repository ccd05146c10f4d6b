// Function references and inline functions: making, showing, testing and
// calling them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "engine/context/status.h"
#include "engine/core/eval_deal.h"
#include "engine/core/function_values.h"
#include "engine/services/library.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "vm/vm_fixture.h"

namespace kvx::testing {
namespace {

// A function-local static map, keyed "name.extension", that the served hook reads; SetUp clears it
// so each test starts with no library texts.
std::map<std::string, std::string>& librarySources() {
    static std::map<std::string, std::string> sources;
    return sources;
}

int32_t serveLibrary(EngineContext*, const char* name, const char* extension, const char*, char* buffer, int32_t size,
                     int32_t* length, int32_t, int32_t* firstLine, uint8_t* sandboxed, intptr_t) {
    auto it = librarySources().find(std::string(name) + "." + (extension ? extension : ""));
    if (it == librarySources().end()) return kFileNotFound;
    if (static_cast<int32_t>(it->second.size()) > size) return kDataOverflow;
    std::memcpy(buffer, it->second.data(), it->second.size());
    *length = static_cast<int32_t>(it->second.size());
    *firstLine = 1;
    *sandboxed = 0;
    return kOk;
}

// A "+readfn" hook that has no function files: its presence makes unknown
// names calls by name.
int32_t noFunctionFiles(EngineContext*, const char*, const char*, const char*, char*, int32_t, int32_t*, int32_t,
                        int32_t*, uint8_t*, intptr_t) {
    return kFileNotFound;
}

class FunctionValueTest : public VmTest {
protected:
    // Registers "+readlib" and "+readfn" before any command runs, so library and function lookups
    // go through the hooks below.
    void SetUp() override {
        VmTest::SetUp();
        bindCallByNameInstructions();
        core::bindEvalDeal();
        core::bindFunctionValues();
        std::strcpy(hooks_[0].name, "+readlib");
        hooks_[0].function = asTableFunction(serveLibrary);
        std::strcpy(hooks_[1].name, "+readfn");
        hooks_[1].function = asTableFunction(noFunctionFiles);
        ASSERT_EQ(registerFunctionTable(ctx, hooks_), kOk);
        librarySources().clear();
    }

    int32_t run(const std::string& text) { return runCommandLine(text); }

    // fun2str of the value that `expression` gives.
    std::string shown(const std::string& expression) {
        EXPECT_EQ(run("fprintf('%s', fun2str(" + expression + "))"), kOk) << expression;
        return capturedOut();
    }

private:
    // Only the first two entries are filled; the third stays zero-filled.
    FunctionTableEntry hooks_[3] = {};
};

// isfun is true for a reference and an inline value but false for the char 'cos', giving "101".
TEST_F(FunctionValueTest, ReferencesShowTheirNameAndAreFunctions) {
    EXPECT_EQ(shown("str2fun('sin')"), "sin");
    EXPECT_EQ(shown("@cos"), "cos");
    EXPECT_EQ(run("fprintf('%d%d%d', isfun(@cos), isfun('cos'), isfun(inline('x')))"), kOk);
    EXPECT_EQ(capturedOut(), "101");
    EXPECT_EQ(run("str2fun(3)"), kWrongType47);
    EXPECT_EQ(run("fun2str(3)"), kWrongType47);
}

// The parameter comes from the expression: in 'a*x + b' x is picked over a and b. With no
// candidate, as in '1 + 2' or 'i + j', the parameter defaults to x.
TEST_F(FunctionValueTest, InlineGuessesItsParameter) {
    EXPECT_EQ(shown("inline('2*t + 1')"), "function y=f(t);y=2*t + 1;");
    EXPECT_EQ(shown("inline('a*x + b')"), "function y=f(x);y=a*x + b;");
    EXPECT_EQ(shown("inline('1 + 2')"), "function y=f(x);y=1 + 2;");
    EXPECT_EQ(shown("inline('sin(w) + z')"), "function y=f(w);y=sin(w) + z;");  // w and z tie: w first
    EXPECT_EQ(shown("inline('i + j')"), "function y=f(x);y=i + j;");
}

// Bound structure fields become leading parameters. One field keeps its own name, as b. Several
// fields share one parameter "_" that deal spreads to a and b; when "_1" is already taken, "_2" is
// used.
TEST_F(FunctionValueTest, InlineWithNamesAndBoundValues) {
    EXPECT_EQ(shown("inline('x + a', 'x', 'a')"), "function y=f(x,a);y=x + a;");
    EXPECT_EQ(run("g = inline('x + a', 'x', 'a'); fprintf('%g', feval(g, 1, 10))"), kOk);
    EXPECT_EQ(capturedOut(), "11");
    EXPECT_EQ(run("g = inline('x + b', 'x', struct('b', 5)); fprintf('%g', feval(g, 1))"), kOk);
    EXPECT_EQ(capturedOut(), "6");
    EXPECT_EQ(shown("inline('x + b', 'x', struct('b', 5))"), "function y=f(b,x);y=x + b;");
    EXPECT_EQ(shown("inline('a*x + b', 'x', struct('a', 2, 'b', 3))"),
              "function y=f(_,x);(a,b)=deal(_{:});y=a*x + b;");
    EXPECT_EQ(shown("inline('a + _1', '_1', struct('a', 2, 'b', 3))"),
              "function y=f(_2,_1);(a,b)=deal(_2{:});y=a + _1;");
    // An empty structure binds nothing.
    EXPECT_EQ(shown("inline('2*t', struct())"), "function y=f(t);y=2*t;");
}

TEST_F(FunctionValueTest, SeveralBoundValuesAreDealtToTheirVariables) {
    // Several bound values reach their variables through deal(_{:}), a call
    // that spreads a value sequence into its arguments.
    EXPECT_EQ(run("c = {1, 2}; [p, q] = deal(c{:}); fprintf('%g %g', p, q)"), kOk);
    EXPECT_EQ(capturedOut(), "1 2");
    EXPECT_EQ(run("g = inline('a*x + b', 'x', struct('a', 2, 'b', 3)); fprintf('%g', feval(g, 4))"), kOk);
    EXPECT_EQ(capturedOut(), "11");
    // The anonymous function's captured k and m are dealt like bound values: 2*10 + 3 = 23.
    EXPECT_EQ(run("k = 2; m = 3; h = @(x) k*x + m; fprintf('%g', feval(h, 10))"), kOk);
    EXPECT_EQ(capturedOut(), "23");
}

TEST_F(FunctionValueTest, AnonymousFunctionsCaptureVariables) {
    // a is captured when g is made, so the later a = 100 is ignored and 1 + 5 gives 6.
    EXPECT_EQ(run("a = 5; g = @(x) x + a; a = 100; fprintf('%g', feval(g, 1))"), kOk);
    EXPECT_EQ(capturedOut(), "6");
    EXPECT_EQ(run("c = @() 42; fprintf('%g', feval(c))"), kOk);
    EXPECT_EQ(capturedOut(), "42");
}

// A whole function text is kept as written. One extra value becomes its first parameter, so 40 + 2
// = 42 and s.k + 2 = 42, while two extra values give kTooManyArgin.
TEST_F(FunctionValueTest, CompleteFunctionTexts) {
    EXPECT_EQ(run("g = inline(['function r = twice(x)' char(10) 'r = 2 * x;']); fprintf('%g', feval(g, 21))"), kOk);
    EXPECT_EQ(capturedOut(), "42");
    EXPECT_EQ(shown("inline(['function r = one' char(10) 'r = 1;'])"), "function r = one\nr = 1;");
    // Any value after a whole function text is the bound record (the value
    // dump writes bound lists and single values back this way).
    EXPECT_EQ(run("g = inline(['function r = g(s, x)' char(10) 'r = s + x;'], 40); fprintf('%g', feval(g, 2))"),
              kOk);
    EXPECT_EQ(capturedOut(), "42");
    EXPECT_EQ(run("inline(['function r = g(x)' char(10) 'r = x;'], 'y', 'z')"), kTooManyArgin);
    EXPECT_EQ(run("g = inline(['function r = g(s, x)' char(10) 'r = s.k + x;'], struct('k', 40));"
                  "fprintf('%g', feval(g, 2))"),
              kOk);
    EXPECT_EQ(capturedOut(), "42");
}

// A blank text is a bad argument and non-char text or names are wrong types. With true, an
// expression with no variable gives kInlineVarOutArgs and a call such as f(x) gives kInline.
TEST_F(FunctionValueTest, InlineErrors) {
    EXPECT_EQ(run("inline('   ')"), kBadArg);
    EXPECT_EQ(run("inline(3)"), kWrongType47);
    EXPECT_EQ(run("inline('x', 3)"), kWrongType47);
    EXPECT_EQ(run("inline('3 + 4', true)"), kInlineVarOutArgs);
    EXPECT_EQ(run("inline('f(x) + 1', true)"), kInline);
    EXPECT_NE(run("inline('x + (', 'x')"), kOk);
}

TEST_F(FunctionValueTest, AllOutputsFormCallsThroughApply) {
    // With true, the body calls through apply with nargout, so every output of the named function
    // is returned; rand has no variable, so the default x is used.
    EXPECT_EQ(shown("inline('size(m)', true)"), "function varargout=f(m);varargout=apply(@size,{m},nargout);");
    EXPECT_EQ(shown("inline('rand', true)"), "function varargout=f(x);varargout=apply(@rand,{},nargout);");
}

TEST_F(FunctionValueTest, CompiledExpressionsHaveNoSource) {
    // The pushed expression is an inline-function block with no source text, so fun2str refuses it
    // with kWrongType.
    ASSERT_EQ(pushCompiledExpression(ctx, "6 * 7", 5, 1, 0), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kBlockInlineFunction);
    ASSERT_EQ(pushCompiledExpression(ctx, "6 * 7", 5, 1, 0), kOk);
    EXPECT_EQ(core::fun2str(ctx, 1, 1), kWrongType);
}

TEST_F(FunctionValueTest, FevalOfNamesAndReferences) {
    EXPECT_EQ(run("function r = sq(x)\n r = x * x;\nendfunction\nfprintf('%g %g', feval('sq', 3), feval(@sq, 4))"),
              kOk);
    EXPECT_EQ(capturedOut(), "9 16");
    // An empty name gives kNullName, a number gives kWrongType47 and an unknown name gives
    // kUndefFun.
    EXPECT_EQ(run("feval('')"), kNullName);
    EXPECT_EQ(run("feval(3)"), kWrongType47);
    EXPECT_EQ(run("feval('no_such_function_here')"), kUndefFun);
}

TEST_F(FunctionValueTest, ReferencesResolveInTheLibraryTheyWereMadeIn) {
    // Maker reaches helper only through its "use Helpers". The references made there still resolve
    // inside the command-line function, giving 1 + 1000 = 1001 and 2 + 1000 = 1002.
    librarySources()["Maker.kvl"] = "use Helpers\nfunction r = make\n r = str2fun('helper');\nfunction r = make2\n r = @helper;\n";
    librarySources()["Helpers.kvl"] = "function r = helper(x)\n r = x + 1000;\n";
    // Functions of the command line live in "_cli", which uses Maker.
    EXPECT_EQ(run("use Maker\nfunction main\n f = feval('make'); g = feval('make2');\n"
                  " fprintf('%g %g', feval(f, 1), feval(g, 2));\nendfunction\nfeval('main')"),
              kOk);
    EXPECT_EQ(capturedOut(), "1001 1002");
    // Neither the base library nor "_cli" sees helper.
    EXPECT_EQ(run("feval('helper', 1)"), kUndefFun);
}

}  // namespace
}  // namespace kvx::testing
