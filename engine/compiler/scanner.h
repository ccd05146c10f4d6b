// Lexical rules of KVX source text shared by every compiler stage (blanks,
// line breaks, comments, continuation lines, identifiers, keywords, quotes)
// and the scanners built on them. The compiler has no token stream: the
// first pass copies each statement into a normalised statement text, which
// the expression compiler then reads.
//
// Source text is a byte string with an explicit length; positions are byte
// offsets. Scanners advance a position and, when given a line counter,
// increment it for every line break they pass (CR LF counts once).
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

constexpr int32_t kMaxNameLength = 32;
constexpr int32_t kMaxOpenBrackets = 30;

inline bool isLetter(char c) {
    char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'z';
}
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isIdentifierStart(char c) { return isLetter(c) || c == '_'; }
inline bool isIdentifierChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isLineBreak(char c) { return c == '\n' || c == '\r'; }
bool isOperatorChar(char c);

// Length of the identifier at position (0 when none starts there).
int32_t identifierLength(const char* text, int32_t length, int32_t position);

// What skipBlanks passed.
enum SkipResult : int32_t {
    kSkippedNothing = 0,
    kSkippedBlanks = 1,     // blanks or a continuation, no line break
    kSkippedStatementEnd = 2,  // a line break, a separator, or the end of the text
};

// Skips blanks; with `comments` also comments and continuation lines; with
// `separators` also one "," or ";". Stops after one line break or separator
// (and the blanks that follow it) or at the end of the text.
int32_t skipBlanks(EngineContext* ctx, int32_t* position, const char* text, int32_t length, bool comments,
                   bool separators, int32_t* line);

// True, with the position moved past it, when the whole word `word` stands
// at the position (not followed by a letter, digit or "_").
bool matchKeyword(int32_t length, const char* text, int32_t* position, const char* word);

// Result of scanning one statement. Text 1 is buffer[0, leftLength); with
// an assignment split, text 2 is buffer[rightStart, rightStart + rightLength)
// at the next 4-byte boundary after text 1.
struct ScannedStatement {
    int32_t targets = 0;     // assignment targets; 0: no assignment
    int32_t leftLength = 0;  // length of text 1
    int32_t rightStart = 0;
    int32_t rightLength = 0;
};

// Copies the statement at the position into the buffer as normalised
// statement text. With `split`, an assignment is cut at its "=". The
// position stops on a "," or ";" that ends the statement, after a line
// break that ends it, or at the end of the text.
// Codes: 6, 150, 162, 170, 174, 175, 176, 189, 190.
int32_t scanStatement(EngineContext* ctx, const char* text, int32_t length, int32_t* position, char* buffer,
                      int32_t capacity, bool split, ScannedStatement* out, int32_t* line);

// True when the statement at the position is in command syntax (a name
// followed by blanks and a word, as in "hold on" or "cmd -opt").
bool isCommandSyntax(EngineContext* ctx, const char* text, int32_t length, int32_t position);

// Writes name('w1','w2',...) for the command statement at the position.
// Codes: 170, 186.
int32_t convertCommandSyntax(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                             char* buffer, int32_t capacity, int32_t* written, int32_t* line);

// Raises a compile error whose message names something: `number` fills
// %i, %c (a character) and the length of %S; `name` fills %n, %s and %S.
// Returns the code. Without a context only the code is returned.
int32_t raiseCompileError(EngineContext* ctx, int32_t code, int32_t number, const char* name);

// Skips one statement without copying it; true when the position moved.
bool skipStatement(EngineContext* ctx, int32_t* position, const char* text, int32_t length, int32_t* line);

}  // namespace kvx
