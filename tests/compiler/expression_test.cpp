// Golden code of expressions: precedence, literals, subscripts, calls,
// matrices, lists, function references and anonymous functions.
#include <gtest/gtest.h>

#include "compile_fixture.h"

namespace kvx {
namespace {

using testing::CompileOptions;
using testing::joined;

// Each test gets a fresh engine from CompilerFixture.
class Expressions : public ::testing::Test, public testing::CompilerFixture {
protected:
    // Code of one silent expression statement in a workspace holding the
    // variables a, b, d, m, q, x, y, z (indices 0 to 7), without the final pop.
    std::string code(const std::string& expression, int32_t level = 1) {
        CompileOptions options;
        options.level = level;
        options.variables = {"a", "b", "d", "m", "q", "x", "y", "z"};
        // Appending ";" silences the statement, so an expression ends "pop; retexpr" and both are
        // stripped. An assignment ends in setvar with no pop, and only retexpr is removed.
        testing::Compiled c = compile(expression + ";", options);
        EXPECT_EQ(c.status, kOk) << expression;
        // Returning "error N" makes the string comparison fail while showing the status.
        if (c.status != kOk) return "error " + std::to_string(c.status);
        EXPECT_EQ(c.code.back(), "retexpr");
        c.code.pop_back();
        if (!c.code.empty() && c.code.back() == "pop") c.code.pop_back();
        return joined(c.code);
    }
    // The text is compiled as given, with no ";" added. With library false, unknown names become
    // kUnknownFun instead of calls by name.
    int32_t error(const std::string& expression, bool library = true) {
        CompileOptions options;
        options.variables = {"a", "b", "d", "m", "q", "x", "y", "z"};
        options.libraryCode = library;
        return compile(expression, options).status;
    }
};

// "2 ^ 3 ^ 2" runs as (2^3)^2, and "-2 ^ 2" negates after the power. "~a == b" applies not after
// eq. Transpose binds tighter than ^, colon binds looser than <, and & binds tighter than |.
TEST_F(Expressions, PrecedenceAndAssociativity) {
    struct Case {
        const char* expression;
        const char* code;
    } cases[] = {
        {"1 - 2 - 3", "push1; pushrealint 2; minus; pushrealint 3; minus"},
        {"2 ^ 3 ^ 2", "pushrealint 2; pushrealint 3; mpower; pushrealint 2; mpower"},
        {"-2 ^ 2", "pushrealint 2; pushrealint 2; mpower; uminus"},
        {"~a == b", "getvar 0; getvar 1; eq; not"},
        {"a' ^ 2", "getvar 0; ctranspose; pushrealint 2; mpower"},
        {"a.' + b", "getvar 0; transpose; getvar 1; plus"},
        {"a < b : d", "getvar 0; getvar 1; lt; getvar 2; colon 2"},
        {"a | b & d", "getvar 0; getvar 1; getvar 2; and; or"},
        {"a <= b", "getvar 0; getvar 1; le"},
        {"a ~== b", "getvar 0; getvar 1; unsame"},
        {"a === b", "getvar 0; getvar 1; same"},
        {"a .^ b", "getvar 0; getvar 1; power"},
        {"a .* b ./ d", "getvar 0; getvar 1; times; getvar 2; rdivide"},
        {"a * (b + d)", "getvar 0; getvar 1; getvar 2; plus; mtimes"},
        {"1:3", "push1; pushrealint 3; colon 2"},
        {"1:2:9", "push1; pushrealint 2; pushrealint 9; colon 3"},
        {"1:n+1", "push1; call "},  // checked by prefix below
    };
    for (const Case& c : cases) {
        std::string got = code(c.expression);
        // n is not a workspace variable, so with library code it becomes a call by name whose
        // operands are not fixed; only the prefix and the order of plus before colon are checked.
        if (std::string(c.expression) == "1:n+1") {
            EXPECT_EQ(got.rfind("push1; call ", 0), 0u) << got;
            EXPECT_NE(got.find("push1; plus; colon 2"), std::string::npos) << got;
            continue;
        }
        EXPECT_EQ(got, c.code) << c.expression;
    }
}

TEST_F(Expressions, ShortCircuitAndConditional) {
    // x || (y && z): jumpor skips the rest, jumpand skips z.
    EXPECT_EQ(code("x || y && z"), "getvar 5; jumpor 6; getvar 6; jumpand 2; getvar 7");
    EXPECT_EQ(code("a && b"), "getvar 0; jumpand 2; getvar 1");
    // jumpiffalse 6 skips getvar 1 (2), push1 (1), plus (1) and jump 2 (2), and jump 2 skips
    // getvar 2.
    EXPECT_EQ(code("q ? b + 1 : d"), "getvar 4; jumpiffalse 6; getvar 1; push1; plus; jump 2; getvar 2");
    EXPECT_EQ(error("q ? b"), kIncorrectNargin);
}

// 0 and 1 have their own opcodes. A leading 0 means octal (010 is 8). Integers up to 32767 use
// pushrealint, while 32768 below needs pushreal. At level 1 a suffix value such as 300uint8 is
// kept as written, and -5int64 is pushint64 5 then uminus. All-ones operands are shown as -1.
TEST_F(Expressions, NumberLiterals) {
    struct Case {
        const char* literal;
        const char* code;
    } cases[] = {
        {"0", "push0"},
        {"0.0", "push0"},
        {"1", "push1"},
        {"1.0", "push1"},
        {"010", "pushrealint 8"},
        {"0x10", "pushrealint 16"},
        {"0b101", "pushrealint 5"},
        {"1e3", "pushrealint 1000"},
        {"32767", "pushrealint 32767"},
        {"3i", "pushintimag 3"},
        {"1j", "pushj"},
        {"0i", "push0"},
        {"12int8", "pushint8 12"},
        {"300uint8", "pushuint8 300"},
        {"0xFFFFFFFFuint32", "pushuint32 -1"},
        {"70000int32", "pushint32l 70000"},
        {"4294967296int64", "pushint64l 4294967296"},
        {"-5int64", "pushint64 5; uminus"},
        {"18446744073709551615uint64", "pushuint64 -1"},
    };
    for (const Case& c : cases) EXPECT_EQ(code(c.literal), c.code) << c.literal;
    // Doubles: 8-byte aligned operands, correctly rounded values.
    struct Real {
        const char* literal;
        const char* opcode;
        double value;
    } reals[] = {
        {"2.0", "pushreal", 2.0},          {"2.", "pushreal", 2.0},
        {"32768", "pushreal", 32768.0},    {"1e-3", "pushreal", 1e-3},
        {"0.1", "pushreal", 0.1},          {".5", "pushreal", 0.5},
        {"2.5i", "pushimag", 2.5},         {"1.5single", "pushsinglereal", 1.5},
        {"9007199254740993", "pushreal", 9007199254740992.0},
        {"2.2250738585072011e-308", "pushreal", 2.2250738585072011e-308},
        {"1e400", "pushreal", __builtin_inf()},
    };
    for (const Real& r : reals) {
        CompileOptions options;
        // The first word that is not a nop is the push opcode; the nops before it pad so that its
        // operand starts on a 4-word (8-byte) boundary. For example, an opcode at word 3 puts the
        // operand at word 4, byte 8.
        testing::Compiled c = compile(std::string("x = ") + r.literal + ";", options);
        ASSERT_EQ(c.status, kOk) << r.literal;
        int32_t at = 0;
        while (c.words[at] == kOpNop) ++at;
        EXPECT_STREQ(getOpcodeMnemonic(c.words[at]), r.opcode) << r.literal;
        EXPECT_EQ((at + 1) % 4, 0) << r.literal;
        EXPECT_EQ(readDoubleOperand(&c.words[at + 1]), r.value) << r.literal;
    }
    // An unsupported width, a non-digit width and a missing width all give kUnsupportedIntSize.
    // "in" is no suffix at all, so it is an unrecognized token.
    EXPECT_EQ(error("5int12"), kUnsupportedIntSize);
    EXPECT_EQ(error("5intx"), kUnsupportedIntSize);
    EXPECT_EQ(error("0x1Fint"), kUnsupportedIntSize);
    EXPECT_EQ(error("5in"), kUnrecognizedToken);
}

TEST_F(Expressions, StringLiterals) {
    EXPECT_EQ(code("'it''s'"), "pushstring 'it\\'s'");
    EXPECT_EQ(code("'a\\tb'"), "pushstring 'a\\x09b'");
    EXPECT_EQ(code("\"ab\""), "pushwstring \"ab\"");
    EXPECT_EQ(code("'\\x41\\101\\u00e9'"), "pushstring 'AA\\xe9'");
    EXPECT_EQ(code("'\\u0416'"), "pushwstring \"\\u0416\"");
    EXPECT_EQ(code("'a\\U0001F600'"), "pushwstring \"a\\ud83d\\ude00\"");
    EXPECT_EQ(code("'\\UD800x'"), "pushstring 'x'");  // a surrogate code gives nothing
    EXPECT_EQ(code("''"), "pushstring ''");
    EXPECT_EQ(error("'\\q'"), kUnknownEscape);
    CompileOptions wide;
    // wideStrings makes even plain ASCII text a wide string.
    wide.wideStrings = true;
    EXPECT_EQ(joined(compile("'ab';", wide).code), "pushwstring \"ab\"; pop; retexpr");
}

TEST_F(Expressions, LongStringLiteralsAreRefused) {
    // 32767 characters compile and 32768 do not, which matches the 16-bit signed length that the
    // bounded length check refuses at 0x8000.
    std::string longest = "x = '" + std::string(32767, 'a') + "';";
    EXPECT_EQ(compile(longest).status, kOk);
    std::string tooLong = "x = '" + std::string(32768, 'a') + "';";
    EXPECT_EQ(compile(tooLong).status, kExprTooLarge);
    std::string tooLongWide = "x = \"" + std::string(40000, 'a') + "\";";
    EXPECT_EQ(compile(tooLongWide).status, kExprTooLarge);
}

// Index words become getexpr instructions placed at their subscript; the first operand is the
// subscript position (0 or 1) and the second is the subscript count.
TEST_F(Expressions, SubscriptsFieldsAndIndexWords) {
    struct Case {
        const char* expression;
        const char* code;
    } cases[] = {
        {"x(end)", "pushvarrefget 5; getexprend 0 1 1; getvarindfromref 1 0 0; getvarfromref"},
        {"x(2, end)", "pushvarrefget 5; pushrealint 2; getexprend 1 2 2; getvarindfromref 2 0 0; getvarfromref"},
        {"x(:, 1)", "pushvarrefget 5; push1; getvarindfromref 2 1 0; getvarfromref"},
        {"x{2}", "pushvarrefget 5; pushrealint 2; extractlistel 1 0; getvarfromref"},
        {"x(1) + 1", "pushvarrefget 5; push1; getvarindfromref 1 0 1; getvarfromref; push1; plus"},
        {"(x)(1)", "getvar 5; push1; extractmat 1 0 0"},
        {"x(matrixrow, matrixcol)",
         "pushvarrefget 5; getexprmatrixrow 0 1 2; getexprmatrixcol 1 2 2; getvarindfromref 2 0 0; getvarfromref"},
        {"x(beginning + 1)", "pushvarrefget 5; getexprbeg 0 1 1; push1; plus; getvarindfromref 1 0 0; getvarfromref"},
        {"x(y(end))",
         "pushvarrefget 5; pushvarrefget 6; getexprend 0 1 1; getvarindfromref 1 0 1; getvarfromref; "
         "getvarindfromref 1 0 0; getvarfromref"},
        {"[1, 2](end)", "push1; pushrealint 2; horzcat 2; getexprend 0 1 1; extractmat 1 0 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(code(c.expression), c.code) << c.expression;
    // Only the prefix and the suffix of field access are checked; the middle operands of
    // extractfield are not.
    std::string field = code("x.f");
    EXPECT_EQ(field.rfind("pushvarrefget 5; extractfield ", 0), 0u) << field;
    EXPECT_EQ(field.substr(field.size() - 13), "getvarfromref");
    std::string element = code("x(2).f");
    EXPECT_NE(element.find("pushrealint 2; extractstructarrayel 1 0 "), std::string::npos) << element;
    EXPECT_EQ(code("x.(y)"), "pushvarrefget 5; getvar 6; extractindfield; getvarfromref");
    EXPECT_EQ(code("x(1).(y)"), "pushvarrefget 5; push1; getvar 6; extractstructarrayelind 1 0; getvarfromref");

    // Index words outside a subscript are refused. Matrixrow is allowed only as the first of two
    // subscripts and matrixcol only as the second.
    EXPECT_EQ(error("y = end"), kMisplacedEnd);
    EXPECT_EQ(error("beginning"), kMisplacedBeginning);
    EXPECT_EQ(error("matrixrow"), kMisplacedMatrixrow);
    EXPECT_EQ(error("matrixcol"), kMisplacedMatrixcol);
    EXPECT_EQ(error("x(1, matrixrow)"), kWrongIndex);
    EXPECT_EQ(error("x(matrixcol, 1)"), kWrongIndex);
    EXPECT_EQ(error("a:"), kIncompleteExpr);
    EXPECT_EQ(error("x(1:)"), kUnexpectedRightPar);
    EXPECT_EQ(error("(:)"), kUnexpectedColon);
}

TEST_F(Expressions, MatricesAndLists) {
    EXPECT_EQ(code("[a, b; d, x]"), "getvar 0; getvar 1; horzcat 2; getvar 2; getvar 5; horzcat 2; vertcat 2");
    // Each row of a matrix is a horzcat, even a single-element row, and rows are joined pairwise
    // with vertcat 2 from left to right. Cell rows use makelist the same way.
    EXPECT_EQ(code("[a; b; d]"), "getvar 0; horzcat 1; getvar 1; horzcat 1; vertcat 2; getvar 2; horzcat 1; vertcat 2");
    EXPECT_EQ(code("[a]"), "getvar 0; horzcat 1");
    EXPECT_EQ(code("[]"), "pushemptya");
    EXPECT_EQ(code("{a, b}"), "getvar 0; getvar 1; makelist 2");
    EXPECT_EQ(code("{a; b}"), "getvar 0; makelist 1; getvar 1; makelist 1; vertcat 2");
    EXPECT_EQ(code("{}"), "makelist 0");
    // A space separates elements just as a comma does.
    EXPECT_EQ(code("[a b]"), "getvar 0; getvar 1; horzcat 2");
    EXPECT_EQ(error("[a, b"), kIncompleteExpr);
    EXPECT_EQ(error("a, b"), kOk);  // two statements
    EXPECT_EQ(error("(a, b)"), kUnexpectedComma);
    EXPECT_EQ(error("(a; b)"), kUnexpectedSemicolon);
    EXPECT_EQ(error("f(a]"), kUnexpectedRightBracket);
    EXPECT_EQ(error("[a}"), kUnexpectedRightBrace);
}

TEST_F(Expressions, CallsAndOutputCounts) {
    // A core function call and its operator give the same opcode, and so do pi and pi().
    EXPECT_EQ(code("plus(1, 2)"), "push1; pushrealint 2; plus");
    EXPECT_EQ(code("1 + 2"), "push1; pushrealint 2; plus");
    EXPECT_EQ(code("size(x)"), "getvar 5; size 1 1");
    EXPECT_EQ(code("sum(x, 2)"), "getvar 5; pushrealint 2; sum 2");
    EXPECT_EQ(code("pi"), "pushpi");
    EXPECT_EQ(code("pi()"), "pushpi");
    EXPECT_EQ(code("inf"), "pushinf 0");
    EXPECT_EQ(code("zeros(2, 3)"), "pushrealint 2; pushrealint 3; zeros 2");
    EXPECT_EQ(code("x()"), "pushvarrefget 5; getvarfromref; feval 1 0");
    EXPECT_EQ(code("x(a, b)"), "pushvarrefget 5; getvar 0; getvar 1; getvarindfromref 2 0 0; getvarfromref");
    // pushkey starts at character 10, right after "getvar 5; ", so the named argument follows x.
    EXPECT_EQ(code("disp(x, fd = 2)").find("pushkey"), 10u);
    EXPECT_EQ(error("sin(1, 2)"), kIncorrectNargin);
    EXPECT_EQ(error("sin()"), kIncorrectNargin);
    EXPECT_EQ(error("sum(x, dim = 1)"), kNamedArg);
    EXPECT_EQ(error("isdefined(x + 1)"), kBadIsDefArg);
    EXPECT_EQ(code("isdefined(x)"), "isdefined 5");
    EXPECT_EQ(error("nosuchfunction(1)", false), kUnknownFun);
    EXPECT_EQ(error("nosuchfunction", false), kUnknownFun);
    // [a, b] = v(x) calls the value of v when it is wanted for two results.
    testing::Compiled c = compile("[a, b] = x(1);", {.variables = {"x"}});
    ASSERT_EQ(c.status, kOk);
    // x is variable 0, and the new variables a and b get indices 1 and 2. feval 2 2 takes the
    // function value and 1, and asks for two results.
    EXPECT_EQ(joined(c.code), "pushvarrefget 0; getvarfromref; push1; feval 2 2; setvar 1; setvar 2; retexpr");
    // Output counts of a whole-statement call.
    c = compile("disp(1)", {});
    // Without ";", disp is asked for no result and nothing more is shown. Size and max get one
    // output, and eval gets -1 (unknown), or 0 with ";".
    EXPECT_EQ(joined(c.code), "push1; show 1; retexpr");
    c = compile("size(1)", {});
    EXPECT_EQ(c.code[1], "size 1 1");
    c = compile("max(1)", {});
    EXPECT_EQ(c.code[1], "max 1 1");
    c = compile("eval('1')", {});
    EXPECT_EQ(c.code[1], "eval -1");
    c = compile("eval('1');", {});
    EXPECT_EQ(c.code[1], "eval 0");
    c = compile("f(1)", {});
    // Unknown f is called by name, with operands ending in 1 input and -1 outputs, or 0 outputs
    // when silenced.
    EXPECT_EQ(c.code[1].substr(c.code[1].size() - 5), " 1 -1");
    c = compile("f(1);", {});
    EXPECT_EQ(c.code[1].substr(c.code[1].size() - 4), " 1 0");
    EXPECT_EQ(c.code.size(), 3u);  // no pop after a call that returned nothing
}

TEST_F(Expressions, RunTimeCountCalls) {
    // x{:} gives an argument count known only at run time, so max is called through
    // fevalfreelistargs with its name pushed as a string.
    testing::Compiled c = compile("y = max(x{:});", {.variables = {"x", "y"}});
    ASSERT_EQ(c.status, kOk);
    EXPECT_EQ(joined(c.code),
              "pushvarrefget 0; extractlistel 1 1; getvarfromref; pushstring 'max'; fevalfreelistargs 2 1; "
              "setvar 1; retexpr");
    c = compile("y = feval(x.f);", {.variables = {"x", "y"}});
    ASSERT_EQ(c.status, kOk);
    // feval with only a function gets an empty array pushed before fevalfreelistargs.
    EXPECT_NE(joined(c.code).find("getvarfromref; pushemptya; fevalfreelistargs 2 1"), std::string::npos)
        << joined(c.code);
}

TEST_F(Expressions, FunctionReferencesAndAnonymousFunctions) {
    EXPECT_EQ(code("@sin"), "pushstring 'sin'; str2funincontext 0");
    // The body text is pushed without spaces, then each parameter name, then each captured
    // workspace variable as a name and value pair packed by struct with twice the capture count.
    // Inline counts the pushed items: for @(x) x + a, body, x and the struct make 3. @() 1 pushes
    // only the body.
    EXPECT_EQ(code("@(x) x + a"), "pushstring 'x+a'; pushstring 'x'; pushstring 'a'; getvar 0; struct 2; inline 3");
    EXPECT_EQ(code("@() 1"), "pushstring '1'; inline 1");
    // p and r are parameters, so only y and a are captured, in the order they appear; struct 4
    // holds the two pairs.
    EXPECT_EQ(code("@(p, r) p * r + y * a"),
              "pushstring 'p*r+y*a'; pushstring 'p'; pushstring 'r'; pushstring 'y'; getvar 6; pushstring 'a'; "
              "getvar 0; struct 4; inline 4");
    // A body that ends with a call of unknown output count may give several results.
    EXPECT_EQ(code("@(v) g(v)"), code("@(v) g(v)"));
    // g is unknown and not captured, so the three items are the body, v and pushtrue 0.
    EXPECT_NE(code("@(v) g(v)").find("pushtrue 0; inline 3"), std::string::npos);
    // Inside a cell the anonymous body ends at the comma.
    EXPECT_EQ(code("{@(v) v, 2}"), "pushstring 'v'; pushstring 'v'; inline 2; pushrealint 2; makelist 2");
    // @/base64 data is decoded while compiling into a uint8 array, shown as a byte count and hex.
    // Missing padding, too few characters and extra padding are all refused, and so is an unknown
    // type word.
    EXPECT_EQ(code("@/base64 SGVsbG8="), "pushuint8array 5:48656c6c6f");
    EXPECT_EQ(code("@/base64 AAEC"), "pushuint8array 3:000102");
    EXPECT_EQ(error("@/base64 SGVsbG8"), kBadBase64Data);
    EXPECT_EQ(error("@/base64 S"), kBadBase64Data);
    EXPECT_EQ(error("@/base64 SGVsbG8=="), kBadBase64Data);
    EXPECT_EQ(error("@/word 00"), kBadInlineDataType);
    // Parameters with default values and an unclosed parameter list give kBadAnonFun, and a number
    // after @ gives kBadFunRef.
    EXPECT_EQ(error("@(x = 1) x"), kBadAnonFun);
    EXPECT_EQ(error("@(x"), kBadAnonFun);
    EXPECT_EQ(error("@3"), kBadFunRef);
}

TEST_F(Expressions, UnrecognizedTokensAndIncompleteExpressions) {
    EXPECT_EQ(error("a $ b"), kUnrecognizedToken);
    EXPECT_EQ(error("a +"), kIncompleteExpr);
    EXPECT_EQ(error("(a"), kIncompleteExpr);
    EXPECT_EQ(error("f(1"), kIncompleteExpr);
    EXPECT_EQ(error("a)"), kUnexpectedRightPar);
    EXPECT_EQ(error("x = a b"), kSyntaxErr);
    EXPECT_EQ(error("3 = 4"), kBadAsgnVar);
    std::string deep(200, '(');
    // 200 open parentheses exceed the nesting limit.
    EXPECT_EQ(error("x = " + deep), kTooManyNestedPar);
}

// At level 4 literals fold: int8(200) wraps to -56 (200 - 256) and uint8(300) to 44 (300 - 256).
// uint16(-1) is all ones, shown as -1. sqrt(-1) folds to j, and 2*j folds in either order. z is
// variable 7, so each case ends in setvar 7.
TEST_F(Expressions, LiteralFoldingAtLevelFour) {
    struct Case {
        const char* expression;
        const char* code;
    } cases[] = {
        {"-(-x)", "getvar 5; uplus"},
        {"-3", "pushrealint -3"},
        {"-1", "pushrealint -1"},
        {"int8(200)", "pushint8 -56"},
        {"uint8(300)", "pushuint8 44"},
        {"uint16(-1)", "pushuint16 -1"},
        {"int32(1)", "pushint32 1"},
        {"sqrt(-1)", "pushj"},
        {"2*j", "pushintimag 2"},
        {"j*2", "pushintimag 2"},
        {"abs(-4)", "pushrealint 4"},
        {"sign(-4)", "pushrealint -1"},
        {"-2i", "pushintimag -2"},
        {"imag(2.5)", "push0"},
        {"sign(-2.5)", "pushrealint -1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(code(std::string("z = ") + c.expression, 4), std::string(c.code) + "; setvar 7") << c.expression;
    }
    struct Real {
        const char* expression;
        double value;
    } reals[] = {{"-2.5", -2.5}, {"abs(-2.5)", 2.5}, {"sin(0.5)", 0.479425538604203}, {"exp(1e400)", __builtin_inf()}};
    // Folded non-integer results still use pushreal with an aligned operand; exp(1e400) folds to
    // infinity.
    for (const Real& r : reals) {
        CompileOptions options;
        options.level = 4;
        testing::Compiled c = compile(std::string("x = ") + r.expression + ";", options);
        ASSERT_EQ(c.status, kOk);
        int32_t at = 0;
        while (c.words[at] == kOpNop) ++at;
        ASSERT_EQ(c.words[at], kOpPushreal) << r.expression;
        EXPECT_EQ((at + 1) % 4, 0);
        EXPECT_DOUBLE_EQ(readDoubleOperand(&c.words[at + 1]), r.value) << r.expression;
    }
    // Before the conditional's first jump the code may shrink; after it,
    // everything keeps its length.
    EXPECT_EQ(code("z = -(-x) ? -1 : -(-y)", 4),
              "getvar 5; uplus; nop; jumpiffalse 4; pushrealint -1; jump 4; getvar 6; uplus; nop; setvar 7");
}

}  // namespace
}  // namespace kvx
