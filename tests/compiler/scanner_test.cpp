// Blanks and comments, normal-form statement text, command syntax and
// statement skipping.
#include <gtest/gtest.h>

#include <string>

#include "engine/compiler/scanner.h"
#include "engine/context/status.h"

namespace kvx {
namespace {

// Runs the statement scanner on short strings and checks what it produces. `scan()` calls
// `scanStatement` from position 0 with the line counter at 1, then unpacks the left text, the
// right text and the target count from one shared output buffer. `convert()` does the same for
// `convertCommandSyntax`. Table-driven tests cover normal-form text (blanks dropped, element
// separators turned into commas, row breaks into semicolons), where a statement stops and which
// line it reaches, and the status of each malformed input. They also cover inline data blocks,
// blank and comment skipping, keyword matching, command-syntax detection and conversion, and where
// `skipStatement` stops. The scanner functions that take a context are given nullptr.
struct Scan {
    int32_t status;
    std::string left, right;
    int32_t targets;
    int32_t position;
    int32_t line;
};

// `split` chooses whether an assignment is split into a left and a right part, and `capacity`
// sizes the output buffer, so the overflow statuses (`kExprTooLarge`, `kCodeOverflow`) depend on
// it. `Scan s{}` zeroes the position, so scanning starts at the first character. Left, right and
// targets are filled only on `kOk`, so on an error they stay empty or zero.
Scan scan(const std::string& text, bool split = true, int32_t capacity = 256) {
    // Bytes the scanner leaves unwritten hold 0x7f rather than zero, so a length reaching past the
    // written text would show up as stray characters in left or right.
    std::string buffer(static_cast<size_t>(capacity), '\x7f');
    ScannedStatement out;
    Scan s{};
    s.line = 1;
    s.status = scanStatement(nullptr, text.data(), static_cast<int32_t>(text.size()), &s.position, buffer.data(),
                             capacity, split, &out, &s.line);
    if (s.status == kOk) {
        s.left.assign(buffer.data(), static_cast<size_t>(out.leftLength));
        // The right part lies in the same buffer as the left part, starting at `rightStart` rather
        // than directly after the left text.
        s.right.assign(buffer.data() + out.rightStart, static_cast<size_t>(out.rightLength));
        s.targets = out.targets;
        // Whenever there are assignment targets, the right text must start on a 4-byte boundary of
        // the buffer.
        if (out.targets > 0) {
            EXPECT_EQ(out.rightStart % 4, 0);
        }
    }
    return s;
}

// Each row gives the source, the expected normal-form left and right texts, and the target count.
// Statements without an assignment keep their whole text in left, with right empty and 0 targets.
// Spacing decides element splits: "[1 -2]" keeps two elements, while "[1 - 2]" joins them into one
// subtraction. An "=" inside parentheses, as in "f(x=2)", is not an assignment, and a quote right
// after a name or a closing brace is a transpose.
TEST(Scanner, NormalFormOfStatements) {
    struct Case {
        const char* source;
        const char* left;
        const char* right;
        int32_t targets;
    } cases[] = {
        {"[1 2 3]", "[1,2,3]", "", 0},
        {"[1 -2]", "[1,-2]", "", 0},
        {"[1 - 2]", "[1-2]", "", 0},
        {"[a' b']", "[a',b']", "", 0},
        {"[1 2;3 4]", "[1,2;3,4]", "", 0},
        {"[1 2\n 3 4]", "[1,2;3,4]", "", 0},
        {"[1 2\r\n3 4 ]", "[1,2;3,4]", "", 0},
        {"[1,2,]", "[1,2]", "", 0},
        {"[1,2;]", "[1,2]", "", 0},
        {"[ 1 , 2 ]", "[1,2]", "", 0},
        {"[1 ...\n   2]", "[1,2]", "", 0},
        {"[x .* y]", "[x.*y]", "", 0},
        {"[f(1, 2) 3]", "[f(1,2),3]", "", 0},
        {"f (1)", "f(1)", "", 0},
        {"x = 'it''s'", "x", "'it''s'", 1},
        {"x = \"a'b\"", "x", "\"a'b\"", 1},
        {"y = x'", "y", "x'", 1},
        {"y = {x}'a'", "y", "{x}'a'", 1},
        {"x = 1 % comment", "x", "1", 1},
        {"x = 1 /* note */ + 2", "x", "1+2", 1},
        {"a <= b", "a<=b", "", 0},
        {"a == b", "a==b", "", 0},
        {"[a, b] = size(m)", "[a,b]", "size(m)", 2},
        {"[a b c] = deal(1,2,3)", "[a,b,c]", "deal(1,2,3)", 3},
        {"(a, b) = f()", "(a,b)", "f()", 2},
        {"s.f(2) = 3", "s.f(2)", "3", 1},
        {"f(x=2)", "f(x=2)", "", 0},
        {"x = 'a\\'b'", "x", "'a\\'b'", 1},
    };
    for (const Case& c : cases) {
        Scan s = scan(c.source);
        // Status is asserted first because the texts compared below are only filled when scanning
        // succeeds.
        ASSERT_EQ(s.status, kOk) << c.source;
        EXPECT_EQ(s.left, c.left) << c.source;
        EXPECT_EQ(s.right, c.right) << c.source;
        EXPECT_EQ(s.targets, c.targets) << c.source;
    }
}

// A statement ending on ";" or "," leaves the position on that separator, index 5 in "x = 1; y =
// 2". A line break moves the position past the break instead: index 13 in "a = 1 % note\nb = 2",
// whose newline is at 12, and it increments the line counter.
TEST(Scanner, StatementEndsAndSeparators) {
    Scan s = scan("x = 1; y = 2");
    EXPECT_EQ(s.left, "x");
    EXPECT_EQ(s.right, "1");
    EXPECT_EQ(s.position, 5);  // on the ";"
    s = scan("a, b");
    EXPECT_EQ(s.left, "a");
    EXPECT_EQ(s.position, 1);
    s = scan("a = 1 % note\nb = 2");
    EXPECT_EQ(s.right, "1");
    EXPECT_EQ(s.position, 13);  // after the line break
    EXPECT_EQ(s.line, 2);
    s = scan("f(1,\n 2)");  // a line break inside () is dropped
    EXPECT_EQ(s.left, "f(1,2)");
    EXPECT_EQ(s.line, 2);
    // With splitting off, the "=" stays inside left and no targets are counted.
    s = scan("x = 1", false);
    EXPECT_EQ(s.left, "x=1");
    EXPECT_EQ(s.targets, 0);
}

// A closer that does not match reports its own kind, not the kind of the opener: "(a]" gives
// `kUnexpectedRightBracket`. A line break before the closing quote makes a string unterminated. A
// binary minus at the end of a row, "[1 -\n 2]", is a syntax error.
TEST(Scanner, Errors) {
    struct Case {
        const char* source;
        int32_t status;
    } cases[] = {
        {"x = a b", kSyntaxErr},
        {"a)", kUnexpectedRightPar},
        {"a]", kUnexpectedRightBracket},
        {"a}", kUnexpectedRightBrace},
        {"(a]", kUnexpectedRightBracket},
        {"[a)", kUnexpectedRightPar},
        {"[a}", kUnexpectedRightBrace},
        {"x = 'abc", kUnterminatedString},
        {"x = 'abc\n'", kUnterminatedString},
        {"[1 -\n 2]", kSyntaxErr},
        {"x = @/hex 00", kBadInlineDataType},
        {"x = @/text\nabc\n", kSyntaxErr},
        {"x = @/text END more\nEND", kSyntaxErr},
        {"x = @/text END\nabc\n", kSyntaxErr},
    };
    for (const Case& c : cases) EXPECT_EQ(scan(c.source).status, c.status) << c.source;
    // The nesting limit applies to open parentheses even when none is closed. Thirty pass with
    // `kOk`, and thirty-one give `kTooManyNestedPar`.
    std::string deep(31, '(');
    EXPECT_EQ(scan(deep).status, kTooManyNestedPar);
    EXPECT_EQ(scan(std::string(30, '(')).status, kOk);
    // The normal form of "x = 123456789" does not fit an 8-byte buffer, which is reported as
    // `kExprTooLarge`.
    EXPECT_EQ(scan("x = 123456789", true, 8).status, kExprTooLarge);
}

// A base64 block continues across the line break, its blanks are dropped, and the line counter
// ends at 2. A text block takes whole lines up to the terminator line "END" and becomes a quoted
// string. Quotes and backslashes in it are escaped with a backslash, and its line breaks are kept.
// The text after the terminator, "+ 1", continues the expression.
TEST(Scanner, InlineData) {
    Scan s = scan("x = @/base64 SGVs\n  bG8=;");
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.right, "@/base64SGVsbG8=");
    EXPECT_EQ(s.line, 2);
    s = scan("x = @/text END\nit's\n  a\\b\nEND + 1");
    ASSERT_EQ(s.status, kOk);
    EXPECT_EQ(s.right, "'it\\'s\n  a\\\\b\n'+1");
    EXPECT_EQ(s.line, 4);
    // For inline data, too small a buffer gives `kCodeOverflow` rather than `kExprTooLarge`.
    EXPECT_EQ(scan("x = @/base64 SGVsbG8=", true, 14).status, kCodeOverflow);
}

// The counter starts at 0, so each row gives the number of line breaks that `skipBlanks` consumed.
// "\r\n" counts once and a lone "\r" counts. Plain "\n\n" stops after its first break and counts
// 1, whereas a block comment or a "..." continuation carries the skip across several breaks.
TEST(Scanner, LineCounting) {
    struct Case {
        const char* text;
        int32_t lines;
    } cases[] = {
        {"\r\n", 1}, {"\r", 1}, {"\n\n", 1}, {"/* a\r\nb\rc\n */", 3}, {"...\n\n  \r\n x", 3},
    };
    for (const Case& c : cases) {
        int32_t line = 0, position = 0;
        std::string text = c.text;
        skipBlanks(nullptr, &position, text.data(), static_cast<int32_t>(text.size()), true, false, &line);
        EXPECT_EQ(line, c.lines) << c.text;
    }
}

TEST(Scanner, SkipBlanksResults) {
    struct Case {
        const char* text;
        bool separators;
        int32_t result;
        int32_t position;
    } cases[] = {
        {"x", false, kSkippedNothing, 0},
        {"  x", false, kSkippedBlanks, 2},
        {"/**/x", false, kSkippedNothing, 4},
        {"/*/x", false, kSkippedNothing, 3},
        {" \n  x", false, kSkippedStatementEnd, 4},
        {"\n\nx", false, kSkippedStatementEnd, 1},
        {" , x", true, kSkippedStatementEnd, 3},
        {" , x", false, kSkippedBlanks, 1},
        {"  ", false, kSkippedStatementEnd, 2},
        {" % c\nx", false, kSkippedStatementEnd, 5},
        {" // c\nx", false, kSkippedStatementEnd, 6},
        {" ... c\n  x", false, kSkippedBlanks, 9},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int32_t position = 0;
        EXPECT_EQ(skipBlanks(nullptr, &position, text.data(), static_cast<int32_t>(text.size()), true,
                             c.separators, nullptr),
                  c.result)
            << c.text;
        EXPECT_EQ(position, c.position) << c.text;
    }
}

// A keyword must not run on into an identifier character. "if" at the start of "ifx" fails and
// leaves p at 0. At p = 4, "if(" matches and p moves past the word to 6. "end" matches at the very
// end of the text.
TEST(Scanner, Keywords) {
    std::string text = "ifx if(x) end";
    int32_t p = 0;
    EXPECT_FALSE(matchKeyword(static_cast<int32_t>(text.size()), text.data(), &p, "if"));
    EXPECT_EQ(p, 0);
    p = 4;
    EXPECT_TRUE(matchKeyword(static_cast<int32_t>(text.size()), text.data(), &p, "if"));
    EXPECT_EQ(p, 6);
    p = 10;
    EXPECT_TRUE(matchKeyword(static_cast<int32_t>(text.size()), text.data(), &p, "end"));
}

// A name followed by a blank and a word or literal is a command, as in "x -1" or "a .5". A spaced
// binary operator ("a - b"), an operator with nothing after it ("a -"), "==", a call, an
// assignment, a lone name and a line break after the name are not commands. A block comment
// between the words still leaves a command.
TEST(Scanner, CommandSyntax) {
    struct Case {
        const char* text;
        bool command;
    } cases[] = {
        {"hold on", true},   {"cmd -opt", true}, {"x -1", true},   {"disp 'a b'", true},
        {"a - b", false},    {"a(1)", false},    {"a = b", false}, {"a", false},
        {"cd ../x", true},   {"a -", false},     {"a b", true},    {"a /* c */ b", true},
        {"a\nb", false},     {"a ==b", false},   {"a .5", true},   {"a *", false},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(isCommandSyntax(nullptr, text.data(), static_cast<int32_t>(text.size()), 0), c.command) << c.text;
    }
}

// Converts from position 0 with the line at 1 into a zeroed buffer of `capacity` bytes. The
// written text is returned only on `kOk`, otherwise an empty string. The status is reported only
// when a pointer is given.
std::string convert(const std::string& text, int32_t* status = nullptr, int32_t capacity = 128) {
    std::string buffer(static_cast<size_t>(capacity), '\0');
    int32_t position = 0, written = 0, line = 1;
    int32_t st = convertCommandSyntax(nullptr, text.data(), static_cast<int32_t>(text.size()), &position,
                                      buffer.data(), capacity, &written, &line);
    if (status) *status = st;
    return st == kOk ? buffer.substr(0, static_cast<size_t>(written)) : std::string();
}

TEST(Scanner, CommandConversion) {
    // Each blank-separated word becomes its own quoted argument.
    EXPECT_EQ(convert("disp hello world"), "disp('hello','world')");
    EXPECT_EQ(convert("disp 'hello world'"), "disp('hello world')");
    EXPECT_EQ(convert("format long"), "format('long')");
    // Conversion stops at a ";" or a comment.
    EXPECT_EQ(convert("format long; x"), "format('long')");
    EXPECT_EQ(convert("format long % comment"), "format('long')");
    EXPECT_EQ(convert("clear"), "clear");
    // A quote inside a bare word is escaped with a backslash.
    EXPECT_EQ(convert("cmd it's"), "cmd('it\\'s')");
    EXPECT_EQ(convert("cmd 'a\\'b'"), "cmd('a\\'b')");
    int32_t status = 0;
    convert("cmd 'abc", &status);
    EXPECT_EQ(status, kUnterminatedString);
    // "disp('hello','world')" needs 21 bytes, more than the 16 given, which is reported as
    // `kCompOutOfMemory`.
    convert("disp hello world", &status, 16);
    EXPECT_EQ(status, kCompOutOfMemory);
}

// `skipStatement` returns whether it moved. It stops on a top-level ";" or ",", for example index
// 11 in "x = f(1, 2); y", where the comma inside the parentheses does not count. After a line
// break outside brackets it stops just past the break (10 in "x = [1\n2]\ny"). A leading ")"
// leaves it at 0 and returns false. Semicolons inside a text block do not stop it: it reaches
// index 17, the ";" after the terminator "E".
TEST(Scanner, SkipStatement) {
    struct Case {
        const char* text;
        int32_t stop;
        bool moved;
    } cases[] = {
        {"x = f(1, 2); y", 11, true},
        {"x = 'a;b' , y", 10, true},
        {"x = a'; y", 6, true},
        {"x = 'it''s'; y", 11, true},
        {"x = [1\n2]\ny", 10, true},
        {") x", 0, false},
        {"x = \"a;b\"; y", 9, true},  // both kinds of string hold text
        {"x = \"50%\"; y", 9, true},
        {"x = \"a\\\"%'\"; y", 11, true},
        {"x = \"ab\"'; y", 9, true},  // a quote after a string transposes it
        {"x = \"open\ny", 10, true},   // an open string ends at the line break
        {"x = @/text E\n;;\nE; y", 17, true},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        int32_t position = 0;
        EXPECT_EQ(skipStatement(nullptr, &position, text.data(), static_cast<int32_t>(text.size()), nullptr), c.moved)
            << c.text;
        EXPECT_EQ(position, c.stop) << c.text;
    }
}

}  // namespace
}  // namespace kvx
