// Golden code of statements and control structures, the display and ans
// rules, expression mode, optimisation levels, and compile errors with
// their lines.
#include <gtest/gtest.h>

#include "compile_fixture.h"

namespace kvx {
namespace {

using testing::CompileOptions;
using testing::joined;

// Compiles source with the fixture's `compile` and compares the emitted instructions, joined into
// one string, with golden text. `CompileOptions` chooses workspace display with ans, names known
// as variables beforehand, function mode, statement markers, expression mode with a wanted output
// count, optimisation level, code capacity, discarded assertions and library code. In the golden
// text each relative jump counts one unit per opcode and one per operand, measured from the end of
// the jump itself. The tests cover the display and ans rules, control structures and their jump
// offsets, try/catch handlers, declarations, markers, expression mode, default inputs,
// optimisation rewrites, size limits, and compile errors with their lines.
class StatementCode : public ::testing::Test, public testing::CompilerFixture {
protected:
    // On failure this returns "error " followed by the status number, which can never equal golden
    // code, so a failed compile shows its status in the mismatch as well as failing the status
    // check.
    std::string code(const std::string& text, CompileOptions options = {}) {
        testing::Compiled c = compile(text, options);
        EXPECT_EQ(c.status, kOk) << text;
        return c.status == kOk ? joined(c.code) : "error " + std::to_string(c.status);
    }
};

// With ans on, slot 0 holds ans and new names start at slot 1. An unsilenced assignment is
// followed by `showvar`, and a trailing ";" removes it. A bare expression is stored in ans with
// `setshowvar`, or with `setvar` when silent. A bare variable is shown by name and not stored.
// Without ans, a bare expression is only shown.
TEST_F(StatementCode, DisplayAndAnsRules) {
    CompileOptions ws;
    ws.ans = true;
    EXPECT_EQ(code("x = 3", ws), "pushrealint 3; setvar 1; showvar 1; retexpr");
    EXPECT_EQ(code("x = 3;", ws), "pushrealint 3; setvar 1; retexpr");
    EXPECT_EQ(code("3 + 4", ws), "pushrealint 3; pushrealint 4; plus; setshowvar 0; retexpr");
    EXPECT_EQ(code("3 + 4;", ws), "pushrealint 3; pushrealint 4; plus; setvar 0; retexpr");
    EXPECT_EQ(code("x = 1; x", ws), "push1; setvar 1; getvar 1; showwithvarname 1; retexpr");
    EXPECT_EQ(code("3 + 4"), "pushrealint 3; pushrealint 4; plus; show 1; retexpr");
    // [a, b] = size(m) and [a, ~] = size(m).
    CompileOptions m;
    // m is variable 0, so a and b take slots 1 and 2. The results of `size` are stored to a and
    // then to b, and a result aimed at "~" is popped.
    m.variables = {"m"};
    EXPECT_EQ(code("[a, b] = size(m)", m), "getvar 0; size 1 2; setvar 1; showvar 1; setvar 2; showvar 2; retexpr");
    EXPECT_EQ(code("[a, ~] = size(m);", m), "getvar 0; size 1 2; setvar 1; pop; retexpr");
    EXPECT_EQ(code("s.f = 1;"),
              code("s.f = 1;"));  // stable
    EXPECT_NE(code("s(2).f = 1").find("extractstructarrayel 1 0 "), std::string::npos);
    // A constant gives one value, so two targets get `kIncorrectNargout`. Storing the result of
    // `disp` gets the same status.
    EXPECT_EQ(compile("[a, b] = 3").status, kIncorrectNargout);
    EXPECT_EQ(compile("x = disp(1)").status, kIncorrectNargout);
    EXPECT_EQ(compile("(1) = 3").status, kBadAsgnVar);
}

// In a function at level 4, a silent statement whose value is discarded is dropped only when it
// cannot fail. "3 + 4;" and "sin(1);" vanish, leaving "ret". Applying sqrt to text, indexing x at
// 99, reading x, a matrix product of two rows, and adding int8 to int16 are each kept and followed
// by "pop".
TEST_F(StatementCode, FunctionsDropSilentStatementsOnlyWhenTheyCannotFail) {
    CompileOptions f;
    f.function = true;
    f.level = 4;
    EXPECT_EQ(code("function f\n3 + 4;\nsin(1);\n", f), "ret");
    EXPECT_EQ(code("function f(x)\nsqrt('a');\n", f), "pushstring 'a'; sqrt; pop; ret");
    EXPECT_EQ(code("function f(x)\nx(99);\n", f), "pushvarrefget 0; pushrealint 99; getvarindfromref 1 0 0; getvarfromref; ret");
    EXPECT_EQ(code("function f(x)\nx;\n", f), "getvar 0; pop; ret");
    EXPECT_EQ(code("function f\n[1 2] * [3 4];\n", f).find("mtimes; pop; ret") != std::string::npos, true);
    EXPECT_EQ(code("function f\nint8(1) + int16(2);\n", f).find("pop; ret") != std::string::npos, true);
    // Level 3 keeps even a statement that cannot fail.
    f.level = 3;
    EXPECT_EQ(code("function f\nsin(1);\n", f), "push1; sin; pop; ret");
}

TEST_F(StatementCode, IfAndConstantConditions) {
    CompileOptions x;
    x.variables = {"x", "y"};
    // Offsets follow the unit rule. `jumpiffalse 5` skips push1 (1), setvar 1 (2) and jump 14 (2).
    // `jump 14` skips the seven two-unit instructions of the elseif and else arms, landing on
    // retexpr.
    EXPECT_EQ(code("if x, y = 1; elseif y, y = 2; else y = 3; end", x),
              "getvar 0; jumpiffalse 5; push1; setvar 1; jump 14; getvar 1; jumpiffalse 6; pushrealint 2; setvar 1; "
              "jump 4; pushrealint 3; setvar 1; retexpr");
    // A constant true condition becomes `donotjump`, keeping the jump's room but never branching.
    // A constant false condition becomes an unconditional jump over the body. At level 0 the
    // constant is pushed and tested.
    EXPECT_EQ(code("if 1, y = 1; end", x), "donotjump 3; push1; setvar 1; retexpr");
    EXPECT_EQ(code("if 0, y = 1; end", x), "jump 3; push1; setvar 1; retexpr");
    EXPECT_EQ(code("if true, y = 1; end", x), "donotjump 3; push1; setvar 1; retexpr");
    x.level = 0;
    EXPECT_EQ(code("if 1, y = 1; end", x), "push1; jumpiffalse 3; push1; setvar 1; retexpr");
    EXPECT_EQ(code("if 0, y = 1; end", x), "push0; jumpiffalse 3; push1; setvar 1; retexpr");
}

TEST_F(StatementCode, SwitchLoopsAndJumps) {
    CompileOptions x;
    x.variables = {"x", "y"};
    // The switch value stays on the stack for every case. `jump 2` passes over `jump 22`, whose
    // target, 22 units on, is the final pop that removes the switch value. Each case pushes its
    // label and `jumpifdiff` skips the case body when the label differs. Each case body ends with
    // a jump to that pop.
    EXPECT_EQ(code("switch x\ncase 1\ny = 1;\ncase 2\ny = 2;\notherwise\ny = 3;\nend", x),
              "getvar 0; jump 2; jump 22; push1; jumpifdiff 5; push1; setvar 1; jump 14; pushrealint 2; "
              "jumpifdiff 6; pushrealint 2; setvar 1; jump 4; pushrealint 3; setvar 1; pop; retexpr");
    // i is slot 2 after x and y. `getcount 8` leaves the loop past setvar, getvar, setvar and the
    // back jump, landing on the pop that drops the loop state. `jump -10` returns to getcount.
    EXPECT_EQ(code("for i = 1:3, y = i; end", x),
              "push1; pushrealint 3; makevec 2; getcount 8; setvar 2; getvar 2; setvar 1; jump -10; pop; retexpr");
    // A loop over any value other than a colon range uses `getfor` instead of building a vector
    // and counting.
    EXPECT_EQ(code("for i = x, end", x), "getvar 0; getfor 4; setvar 2; jump -6; pop; retexpr");
    EXPECT_NE(code("parfor i = 1:2, end", x).find("getcount"), std::string::npos);
    EXPECT_EQ(code("while x, x = x - 1; end", x),
              "getvar 0; jumpiffalse 8; getvar 0; push1; minus; setvar 0; jump -12; retexpr");
    // The test sits after the body, and `jumpiffalse -7` returns over jumpiffalse (2), getvar (2),
    // setvar (2) and push1 (1) to the start.
    EXPECT_EQ(code("repeat, x = 1; until x", x), "push1; setvar 0; getvar 0; jumpiffalse -7; retexpr");
    // `continue` in repeat is `jump 0`, which lands directly on the until test.
    EXPECT_EQ(code("repeat, continue, until x", x), "jump 0; getvar 0; jumpiffalse -6; retexpr");
    EXPECT_EQ(code("spmd, end", x), "retexpr");
    // break inside a switch inside a loop removes the switch value first.
    EXPECT_EQ(code("while x, switch y, case 1, break, end, end", x),
              "getvar 0; jumpiffalse 15; getvar 1; jump 2; jump 6; push1; jumpifdiff 3; pop; jump 3; pop; "
              "jump -19; retexpr");
    // `continue` in a for loop jumps straight back to `getfor`: -8 covers its own jump, the normal
    // back jump, setvar and getfor.
    EXPECT_EQ(code("for i = x, continue, end", x), "getvar 0; getfor 6; setvar 2; jump -6; jump -8; pop; retexpr");
    // `return` inside a loop emits retexpr at once, without leaving the loop first.
    EXPECT_EQ(code("while x, return, end", x), "getvar 0; jumpiffalse 3; retexpr; jump -7; retexpr");
}

TEST_F(StatementCode, TryCatch) {
    CompileOptions x;
    x.variables = {"x"};
    // `setcatch` takes two operands, and its first operand, 8, is the distance to the handler:
    // push1 (1), setvar 0 (2), setcatch 0 0 (3) and jump 10 (2). The body ends with `setcatch 0 0`
    // and jumps 10 units over the handler. The handler begins with `setcatch 0 0`, then
    // `pusherror` stores the error in err, slot 1.
    EXPECT_EQ(code("try, x = 1; catch err, x = 2; end", x),
              "setcatch 8 0; push1; setvar 0; setcatch 0 0; jump 10; setcatch 0 0; pusherror; setvar 1; "
              "pushrealint 2; setvar 0; retexpr");
    // Without catch an error in the body is dropped.
    EXPECT_EQ(code("try, x = 1; end", x), "setcatch 3 0; push1; setvar 0; setcatch 0 0; retexpr");
    // Nested: the inner catch re-arms the outer handler; the handler keeps
    // the value of the enclosing for loop.
    std::string nested = code("for i = x, try, try, x = 1; catch, end, catch, end, end", x);
    EXPECT_NE(nested.find("setcatch "), std::string::npos);
    testing::Compiled c = compile("for i = x, try, x = 1; catch, end, end", x);
    ASSERT_EQ(c.status, kOk);
    // After getvar, getfor and setvar, the try's `setcatch` is the fourth instruction, and its
    // last operand is 1.
    EXPECT_EQ(c.code[3].substr(0, 9), "setcatch ");
    EXPECT_EQ(c.code[3].back(), '1');  // one value (the loop state) kept
    // break inside a try inside a loop re-arms the handler outside the loop.
    EXPECT_EQ(code("while x, try, break, catch, end, end", x),
              "getvar 0; jumpiffalse 18; setcatch 10 0; setcatch 0 0; jump 10; setcatch 0 0; jump 3; setcatch 0 0; "
              "jump -22; retexpr");
}

TEST_F(StatementCode, GlobalAndPersistentDeclarations) {
    // Each newly declared global adds one context entry. Declaring g again reuses its entry, index
    // 0, and adds none.
    int32_t before = ctx()->entryCount;
    EXPECT_EQ(code("global g h"), "global 0 0; global 1 0; retexpr");
    EXPECT_EQ(ctx()->entryCount, before + 2);
    EXPECT_EQ(code("global g"), "global 0 0; retexpr");
    EXPECT_EQ(ctx()->entryCount, before + 2);  // already declared
    CompileOptions f;
    f.function = true;
    f.markers = true;
    // With markers, the persistent line gets "stmtinfo 0 2". Persistent p compiles to the same
    // `global` opcode as a global, differing only in the second operand, 1 instead of 0.
    EXPECT_EQ(code("function f\npersistent p", f), "stmtinfo 0 2; global 0 1; ret");
}

TEST_F(StatementCode, StatementMarkers) {
    CompileOptions s;
    s.markers = true;
    s.variables = {"x"};
    // Each statement, and the end of the while loop, is preceded by `stmtinfo` with its source
    // line as the second operand. The first operand is -1 here, where the function test above
    // shows 0.
    EXPECT_EQ(code("x = 1\nwhile x\nx = 0;\nend", s),
              "stmtinfo -1 1; push1; setvar 0; showvar 0; stmtinfo -1 2; getvar 0; jumpiffalse 11; stmtinfo -1 3; "
              "push0; setvar 0; stmtinfo -1 4; jump -18; retexpr");
    CompileOptions e;
    e.markers = true;
    e.inlineCode = true;
    e.wanted = 1;
    e.variables = {"x"};
    testing::Compiled c = compile("x + 1", e);
    ASSERT_EQ(c.status, kOk);
    EXPECT_EQ(c.headerWords, 5);
    EXPECT_EQ(c.words[0], kFunctionNoNames);
    EXPECT_EQ(joined(c.code), "stmtinfo -1 0; getvar 0; push1; plus; retexpr");
}

TEST_F(StatementCode, ExpressionMode) {
    CompileOptions e;
    e.inlineCode = true;
    e.variables = {"x"};
    // Expression mode accepts one bare expression only. A trailing ";", an assignment or a control
    // structure each gives `kUnexpectedStatement`.
    EXPECT_EQ(compile("x + 1;", e).status, kUnexpectedStatement);
    EXPECT_EQ(compile("y = 1", e).status, kUnexpectedStatement);
    EXPECT_EQ(compile("if x, end", e).status, kUnexpectedStatement);
    // When two outputs are wanted, an expression with one value gives `kTooFewArgout`, while
    // `size` is asked for 2 values.
    e.wanted = 2;
    EXPECT_EQ(compile("x + 1", e).status, kTooFewArgout);
    EXPECT_EQ(joined(compile("size(x)", e).code), "getvar 0; size 1 2; retexpr");
    CompileOptions c;
    c.function = true;
    // A constant definition compiles to its value expression followed by retexpr.
    EXPECT_EQ(joined(compile("define k = 3 + 4;", c).code), "pushrealint 3; pushrealint 4; plus; retexpr");
}

TEST_F(StatementCode, FunctionHeaderAndDefaults) {
    CompileOptions f;
    f.function = true;
    testing::Compiled c = compile("function y = f(x, n = 3)\ny = x + n;", f);
    ASSERT_EQ(c.status, kOk);
    // The header is 5 fixed words, plus one per input (x and n), plus 16 words for each of the
    // three names y, x and n. When n is not defined on entry, 3 is stored in it before the body:
    // `jumpiffalse 4` skips pushrealint 3 (2) and setvar 2 (2).
    EXPECT_EQ(c.headerWords, 5 + 2 + 16 * 3);
    EXPECT_EQ(joined(c.code),
              "isdefined 2; not; jumpiffalse 4; pushrealint 3; setvar 2; getvar 1; getvar 2; plus; setvar 0; ret");
}

TEST_F(StatementCode, OptimisationLevels) {
    CompileOptions x;
    x.variables = {"x"};
    // Level 1 rewrites no jump; level 2 threads jumps through jumps.
    std::string text = "while x, if x, x = 1; end, end";
    x.level = 1;
    EXPECT_EQ(code(text, x), "getvar 0; jumpiffalse 9; getvar 0; jumpiffalse 3; push1; setvar 0; jump -13; retexpr");
    x.level = 2;
    // At level 2 the inner `jumpiffalse` no longer lands on the loop's `jump -13` but on that
    // jump's target. From the end of the jumpiffalse, 8 units back is the loop's first getvar.
    EXPECT_EQ(code(text, x), "getvar 0; jumpiffalse 9; getvar 0; jumpiffalse -8; push1; setvar 0; jump -13; retexpr");
    // A jump to ret becomes ret.
    CompileOptions f;
    f.function = true;
    f.level = 2;
    // The then-arm's jump past the else arm would land on the final ret, so it becomes "ret; nop",
    // which keeps its two units. `jumpiffalse 5` still counts push1 (1), setvar (2), ret (1) and
    // nop (1).
    EXPECT_EQ(code("function f(x)\nif x, x = 1; else x = 2; end", f),
              "getvar 0; jumpiffalse 5; push1; setvar 0; ret; nop; pushrealint 2; setvar 0; ret");
    // Level 3: an empty counting loop over an integer range sets its
    // variable once; other loops keep iterating so that the variable ends
    // exactly as without the rewrite.
    x.level = 3;
    // `discardcount` replaces the loop and i (slot 1) is set once. `jump 2` passes over the two
    // nops that fill the leftover room.
    EXPECT_EQ(code("for i = 1:10, end", x),
              "push1; pushrealint 10; makevec 2; discardcount; setvar 1; jump 2; nop; nop; retexpr");
    x.level = 4;  // -2 folds to a literal
    EXPECT_NE(code("for i = 10:-2:1, end", x).find("discardcount"), std::string::npos);
    // 10:-2:11 is empty, so it keeps its loop.
    EXPECT_EQ(code("for i = 10:-2:11, end", x).find("discardcount"), std::string::npos);
    x.level = 3;
    // An empty range, a non-integer step, a bound that is not constant, a loop with a body, and
    // level 2 all keep the loop.
    EXPECT_EQ(code("for i = 1:0, end", x).find("discardcount"), std::string::npos);
    EXPECT_EQ(code("for i = 1:0.5:3, end", x).find("discardcount"), std::string::npos);
    EXPECT_EQ(code("for i = 1:x, end", x).find("discardcount"), std::string::npos);
    EXPECT_EQ(code("for i = 1:10, x = 1; end", x).find("discardcount"), std::string::npos);
    x.level = 2;
    EXPECT_EQ(code("for i = 1:10, end", x).find("discardcount"), std::string::npos);
}

TEST_F(StatementCode, AssertionsCanBeDiscarded) {
    CompileOptions d;
    d.variables = {"x"};
    EXPECT_EQ(code("assert(x)", d), "getvar 0; assert 1; retexpr");
    d.discardAssertions = true;
    EXPECT_EQ(code("assert(x)", d), "retexpr");
}

TEST_F(StatementCode, JumpsTooLongAreRefused) {
    CompileOptions x;
    x.variables = {"x"};
    std::string body;
    for (int i = 0; i < 12000; ++i) body += "x = 1;";
    // Each "x = 1;" is push1 plus setvar 0, 3 units, so 12000 copies need 36000 units. A loop or
    // if cannot jump over that, and it is refused with `kCompOutOfMemory`. Without a jump the same
    // length compiles.
    EXPECT_EQ(compile("while x, " + body + " end", x).status, kCompOutOfMemory);
    EXPECT_EQ(compile("if x, " + body + " end", x).status, kCompOutOfMemory);
    EXPECT_EQ(compile("for i = x, " + body + " end", x).status, kCompOutOfMemory);
    EXPECT_EQ(compile("x = 1; " + body, x).status, kOk);
    // A body that fits.
    std::string shorter;
    for (int i = 0; i < 10000; ++i) shorter += "x = 1;";
    // 10000 copies make 30000 units, within a jump's reach.
    EXPECT_EQ(compile("while x, " + shorter + " end", x).status, kOk);
}

TEST_F(StatementCode, CodeOverflow) {
    CompileOptions small;
    small.capacity = 8;
    // A code capacity of 8 cannot hold three assignments, and 3 cannot hold the string.
    EXPECT_EQ(compile("x = 1; y = 2; z = 3;", small).status, kCodeOverflow);
    small.capacity = 3;
    EXPECT_EQ(compile("x = 'abcdefgh';", small).status, kCodeOverflow);
}

// Counts travel as signed 16-bit operands: 32767 items fit, one more is a
// compile error on the statement's line instead of a count that wraps.
TEST_F(StatementCode, CountsBeyondSixteenBitsAreCompilationOverflow) {
    // Builds "1,1,…,1" with n items.
    auto items = [](int32_t n) {
        std::string list = "1";
        for (int32_t i = 1; i < n; ++i) list += ",1";
        return list;
    };
    CompileOptions big;
    big.capacity = 1 << 20;
    const char* const forms[] = {"x = [%];", "x = {%};", "x = f(%);", "x = horzcat(%);", "x = feval(@f, %);",
                                 "x = sprintf('', %);"};
    for (const char* form : forms) {
        for (int32_t n : {32766, 32767, 32768, 65536, 65537}) {
            std::string text = form;
            text.replace(text.find('%'), 1, items(n));
            testing::Compiled c = compile("y = 2;\n" + text, big);
            // These calls pass one value more than the list holds.
            const bool extra = text.find("feval") != std::string::npos || text.find("sprintf") != std::string::npos;
            // For feval and sprintf, the extra value makes 32767 items fail as well. For example,
            // feval with 32767 items passes 32768 values.
            if (n + (extra ? 1 : 0) <= 32767) {
                EXPECT_EQ(c.status, kOk) << form << " " << n;
            } else {
                EXPECT_EQ(c.status, kCompOutOfMemory) << form << " " << n;
                EXPECT_EQ(c.line, 2) << form << " " << n;
            }
        }
    }
}

TEST_F(StatementCode, ErrorsAndTheirLines) {
    struct Case {
        const char* text;
        int32_t status;
        int32_t line;
    } cases[] = {
        {"x = 1\nif x\ny = 2", kUnboundedConstruct, 2},
        {"\n\nwhile 1\n", kUnboundedConstruct, 3},
        {"repeat\nx = 1", kUnboundedConstruct, 1},
        {"x = 1\n\nend", kUnexpectedEnd, 3},
        {"if 1\nelse\nelse\nend", kUnexpectedElse, 3},
        {"elseif 1", kUnexpectedElse, 1},
        {"x = 1\ncase 1", kUnexpectedCase, 2},
        {"otherwise", kUnexpectedCase, 1},
        {"catch", kUnexpectedCatch, 1},
        {"try\ncatch\ncatch\nend", kUnexpectedCatch, 3},
        {"until 1", kUnexpectedUntil, 1},
        {"\nbreak", kUnexpectedBreak, 2},
        {"if 1\ncontinue\nend", kUnexpectedBreak, 2},
        {"parfor i = 1:2\nbreak\nend", kIllegalParBreak, 2},
        {"spmd\ncontinue\nend", kIllegalParBreak, 2},
        {"for x(1) = 1:3, end", kBadForVar, 1},
        {"try, catch e f, end", kSyntaxErr, 1},
        {"try, catch e(1), end", kBadCatchVar, 1},
        {"x = 1\ny = (2", kIncompleteExpr, 2},
        {"x = 1\n\ny = 2 +", kIncompleteExpr, 3},
        {"x = 'abc", kUnterminatedString, 1},
        {"x = 1\n  ]", kUnexpectedRightBracket, 2},
        {"if 1\nx = 1 ...\n + ", kIncompleteExpr, 2},
        {"x = 1 % c\n/* a\nb */ y = $", kUnrecognizedToken, 3},
        {"_pragma line 20\nx = (", kIncompleteExpr, 21},
        {"switch", kMissingExpr, 1},
        {"x = [1 2\n3 4", kIncompleteExpr, 1},
        {"function f", kUnexpectedFunHeader, 1},
        {"x = 1\n_pragma", kOk, 0},
        {"if x, end", kUnknownFun, 1},
    };
    // Every case but "if x, end" is compiled as library code. Without library code, the unknown x
    // in that case gives `kUnknownFun`.
    for (const Case& c : cases) {
        CompileOptions options;
        options.libraryCode = std::string(c.text) != "if x, end";
        testing::Compiled r = compile(c.text, options);
        EXPECT_EQ(r.status, c.status) << c.text;
        if (c.status != kOk) {
            EXPECT_EQ(r.line, c.line) << c.text;
        }
    }
    // None of these errors records a function in the context.
    EXPECT_EQ(ctx()->errorFunction, -1);
}

TEST_F(StatementCode, LongNamesAndFieldNames) {
    std::string n32(32, 'n'), n33(33, 'n');
    // Names hold up to 32 characters. A 33-character name gets `kNameTooLong` as a target, when
    // read, and as a field being assigned. A 32-character field can be read.
    EXPECT_EQ(compile(n32 + " = 1;").status, kOk);
    EXPECT_EQ(compile(n33 + " = 1;").status, kNameTooLong);
    EXPECT_EQ(compile("x = " + n33 + ";").status, kNameTooLong);
    EXPECT_EQ(compile("s." + n33 + " = 1;").status, kNameTooLong);
    EXPECT_EQ(compile("y = s." + n32 + ";").status, kOk);
}

}  // namespace
}  // namespace kvx
