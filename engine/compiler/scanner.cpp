// Blanks, comments and continuation lines; statement scanning into
// normalised statement text; command syntax; skipping statements.
#include "engine/compiler/scanner.h"

#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/status.h"

namespace kvx {

namespace {

// Every byte of inline data is copied only while at least this many bytes of the buffer stay free,
// so the one or two puts after each check cannot fail; when the room runs short the scan stops
// with kCodeOverflow.
constexpr int32_t kInlineDataReserve = 10;  // room kept free while copying inline data
// The command writer refuses any byte once fewer than this many remain, and the conversion then
// fails with kCompOutOfMemory.
constexpr int32_t kCommandReserve = 6;      // room kept free while converting a command

// Checks the bounds before memcmp, so a word that would run past the end of the text never
// matches.
bool startsWith(const char* text, int32_t length, int32_t position, const char* word) {
    int32_t n = static_cast<int32_t>(std::strlen(word));
    return position + n <= length && std::memcmp(text + position, word, static_cast<size_t>(n)) == 0;
}

// Passes the line break at position (CR LF counts as one).
int32_t passLineBreak(const char* text, int32_t length, int32_t position, int32_t* line) {
    // Expects a line break at the position. A lone CR, a lone LF or a CR LF pair each advance the
    // line counter once. The counter may be null.
    if (text[position] == '\r' && position + 1 < length && text[position + 1] == '\n') ++position;
    if (line) ++*line;
    return position + 1;
}

// Returns the position of the next CR or LF, or the length when the line runs to the end.
int32_t endOfLine(const char* text, int32_t length, int32_t position) {
    while (position < length && !isLineBreak(text[position])) ++position;
    return position;
}

bool isBase64Char(char c) { return isLetter(c) || isDigit(c) || c == '+' || c == '/' || c == '='; }

bool isHighByte(char c) { return static_cast<unsigned char>(c) >= 128; }

// A quote directly after one of these characters is the transpose operator.
bool endsOperand(char c) { return isIdentifierChar(c) || c == '.' || c == ')' || c == ']' || c == '"'; }

bool startsBlankOrComment(const char* text, int32_t length, int32_t p) {
    char c = text[p];
    if (isBlank(c) || isLineBreak(c) || c == '%') return true;
    if (c == '/' && p + 1 < length && (text[p + 1] == '/' || text[p + 1] == '*')) return true;
    return startsWith(text, length, p, "...");
}

// Inline data after "@/": which word follows, and where it ends.
enum class InlineKind { Base64, Text, Bad };
// The position is that of the "@", so the word starts two bytes later. wordEnd is set even for
// Bad. For example, "@/base64 QUJD" gives n = 6 and wordEnd right after "base64".
InlineKind inlineDataKind(const char* text, int32_t length, int32_t at, int32_t* wordEnd) {
    int32_t start = at + 2;
    int32_t n = identifierLength(text, length, start);
    *wordEnd = start + n;
    if (n == 6 && std::memcmp(text + start, "base64", 6) == 0) return InlineKind::Base64;
    if (n == 4 && std::memcmp(text + start, "text", 4) == 0) return InlineKind::Text;
    return InlineKind::Bad;
}

// Reads the delimiter line of a text block: the position after "@/text" ->
// the delimiter word and the start of the first content line.
int32_t readTextBlockDelimiter(const char* text, int32_t length, int32_t* p, int32_t* delimiterStart,
                               int32_t* delimiterLength, int32_t* line) {
    while (*p < length && isBlank(text[*p])) ++*p;
    // The delimiter is the first run of bytes that are not blanks and not line breaks. It must be
    // non-empty, and it must be followed only by blanks and then a line break, not by the end of
    // the text. For "@/text END\n" the delimiter is "END" and the position ends after the LF.
    int32_t start = *p;
    while (*p < length && !isBlank(text[*p]) && !isLineBreak(text[*p])) ++*p;
    if (*p == start) return kSyntaxErr;
    *delimiterStart = start;
    *delimiterLength = *p - start;
    while (*p < length && isBlank(text[*p])) ++*p;
    if (*p >= length || !isLineBreak(text[*p])) return kSyntaxErr;
    *p = passLineBreak(text, length, *p, line);
    return kOk;
}

// Output buffer of a scan. `partStart` is where the current text (left or
// right side) began, so that "the last character written" never reaches
// back into the other side.
struct Output {
    // Writes the normalised statement text without a terminator. put refuses once written reaches
    // capacity and returns kExprTooLarge.
    char* buffer;
    int32_t capacity;
    int32_t written = 0;
    int32_t partStart = 0;

    int32_t put(char c) {
        if (written >= capacity) return kExprTooLarge;
        buffer[written++] = c;
        return kOk;
    }
    // Returns '\0' when nothing has been written since partStart. After the "=" split, the right
    // side therefore never sees the left side's last byte or its '\0' padding.
    char last() const { return written > partStart ? buffer[written - 1] : '\0'; }
    void dropLast() { --written; }
    void replaceLast(char c) { buffer[written - 1] = c; }
    int32_t room() const { return capacity - written; }
};

}  // namespace

// The '\0' test is needed because strchr also finds the string's terminator, which would make '\0'
// count as an operator.
bool isOperatorChar(char c) { return c != '\0' && std::strchr("&*+-./:<=>?\\^|~", c) != nullptr; }

int32_t identifierLength(const char* text, int32_t length, int32_t position) {
    if (position >= length || !isIdentifierStart(text[position])) return 0;
    int32_t end = position + 1;
    while (end < length && isIdentifierChar(text[end])) ++end;
    return end - position;
}

// The result only rises while blanks and comments are passed. A line break or a separator sets it
// to statement end, and the loop stops before a second one. Example: "  % c\n  x" gives blanks
// (1), the comment (1), the LF (2) and the blanks after it, then stops on "x" and returns 2.
int32_t skipBlanks(EngineContext*, int32_t* position, const char* text, int32_t length, bool comments,
                   bool separators, int32_t* line) {
    int32_t p = *position;
    int32_t result = kSkippedNothing;
    auto atLeast = [&result](int32_t r) {
        if (result < r) result = r;
    };
    while (p < length) {
        char c = text[p];
        if (isBlank(c)) {
            ++p;
            atLeast(kSkippedBlanks);
        } else if (isLineBreak(c)) {
            if (result == kSkippedStatementEnd) break;  // one line break at a time
            p = passLineBreak(text, length, p, line);
            result = kSkippedStatementEnd;
        } else if (separators && (c == ',' || c == ';')) {
            if (result == kSkippedStatementEnd) break;
            ++p;
            result = kSkippedStatementEnd;
        } else if (comments && (c == '%' || startsWith(text, length, p, "//"))) {
            p = endOfLine(text, length, p);
            atLeast(kSkippedBlanks);
        } else if (comments && startsWith(text, length, p, "/*")) {
            // Not nested; "/*/" is a whole comment; an open one runs to the end.
            int32_t q = p + 1;
            while (q < length && !startsWith(text, length, q, "*/")) {
                if (isLineBreak(text[q])) {
                    q = passLineBreak(text, length, q, line);
                } else {
                    ++q;
                }
            }
            p = q < length ? q + 2 : length;
        } else if (comments && startsWith(text, length, p, "...")) {
            p = endOfLine(text, length, p);
            // A continuation drops the rest of its line and then every following blank and line
            // break, so empty lines after "..." are passed as well.
            while (p < length && (isBlank(text[p]) || isLineBreak(text[p]))) {
                p = isLineBreak(text[p]) ? passLineBreak(text, length, p, line) : p + 1;
            }
            atLeast(kSkippedBlanks);
        } else {
            break;
        }
    }
    *position = p;
    // Reaching the end of the text always counts as a statement end, whatever was skipped before.
    return p >= length ? kSkippedStatementEnd : result;
}

// Needs a word boundary after the word: "end" does not match "endx" but does match "end(" or
// "end;". The position moves only on a match.
bool matchKeyword(int32_t length, const char* text, int32_t* position, const char* word) {
    if (!startsWith(text, length, *position, word)) return false;
    int32_t end = *position + static_cast<int32_t>(std::strlen(word));
    if (end < length && isIdentifierChar(text[end])) return false;
    *position = end;
    return true;
}

int32_t scanStatement(EngineContext* ctx, const char* text, int32_t length, int32_t* position, char* buffer,
                      int32_t capacity, bool split, ScannedStatement* out, int32_t* line) {
    Output o{buffer, capacity};
    char brackets[kMaxOpenBrackets];
    int32_t depth = 0;
    int32_t squareOpen = 0;  // number of "[" on the bracket stack
    bool assignment = false;
    int32_t commas = 0;
    // Decided from the byte at the start position alone. No blanks are skipped first.
    bool leftInBrackets = false;  // the statement begins with "(" or "["
    bool leftInSquare = false;    // ... with "["
    char previous = '\0';         // last source character, blank after blanks
    int32_t p = *position;
    int32_t status = kOk;
    if (p < length) {
        leftInBrackets = text[p] == '(' || text[p] == '[';
        leftInSquare = text[p] == '[';
    }
    // Target commas are counted only with split, before any "=", and at depth 1 of a leading
    // bracket. For "[a, b] = f()" commas reaches 1 and targets becomes 2.
    auto countsTargets = [&]() { return split && !assignment && leftInBrackets && depth == 1; };

    while (p < length && status == kOk) {
        char c = text[p];
        // A quote right after an identifier byte, ".", ")", "]" or a double quote is transpose.
        // previous is a blank after skipped blanks, so in "a 'x'" the quote starts a string. After
        // a single-quoted string the next quote starts another string. After a double-quoted one
        // it is transpose.
        if (c == '"' || (c == '\'' && !endsOperand(previous))) {
            // A string: copied as it comes, a backslash taking the next character.
            status = o.put(c);
            ++p;
            bool closed = false;
            while (status == kOk && p < length && !isLineBreak(text[p])) {
                char ch = text[p];
                // A backslash keeps the next byte with it, so an escaped quote does not close the
                // string. A backslash before a line break is copied alone. Strings never span a
                // line, so a line break before the closing quote gives kUnterminatedString.
                if (ch == '\\' && p + 1 < length && !isLineBreak(text[p + 1])) {
                    status = o.put(ch);
                    if (status == kOk) status = o.put(text[p + 1]);
                    p += 2;
                    continue;
                }
                status = o.put(ch);
                ++p;
                if (ch == c) {
                    closed = true;
                    break;
                }
            }
            if (status == kOk && !closed) status = kUnterminatedString;
            previous = c;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // More than kMaxOpenBrackets (30) open brackets fail at once, before anything is
            // written.
            if (depth >= kMaxOpenBrackets) return kTooManyNestedPar;
            brackets[depth++] = c;
            if (c == '[') ++squareOpen;
            status = o.put(c);
            previous = c;
            ++p;
            continue;
        }
        if (c == ')' || c == ']' || c == '}') {
            int32_t code = c == ')' ? kUnexpectedRightPar : c == ']' ? kUnexpectedRightBracket : kUnexpectedRightBrace;
            if (depth == 0) return code;
            char open = brackets[depth - 1];
            // Only the square kind is checked here: "]" must close "[", and ")" or "}" must not
            // close "[".
            if ((c == ']') != (open == '[')) return code;
            // A trailing separator inside square brackets is dropped: "[1,2,]" becomes "[1,2]".
            if (c == ']' && (o.last() == ',' || o.last() == ';')) o.dropLast();
            if (open == '[') --squareOpen;
            --depth;
            status = o.put(c);
            previous = c;
            ++p;
            continue;
        }
        if (c == ',' || c == ';') {
            // At depth 0 a separator ends the statement. It is not copied and the position stays
            // on it, so the caller decides what it means.
            if (depth == 0) break;  // the statement ends here; the separator is not copied
            // While any "[" is open, separators collapse. A ";" after ";" is dropped, and any
            // separator after "," replaces it, so "[1,;2]" becomes "[1;2]".
            if (squareOpen > 0 && o.last() == ';') {
                // dropped
            } else if (squareOpen > 0 && o.last() == ',') {
                o.replaceLast(c);
            } else {
                if (c == ',' && countsTargets()) ++commas;
                status = o.put(c);
            }
            previous = c;
            ++p;
            continue;
        }
        if (startsBlankOrComment(text, length, p)) {
            int32_t result = skipBlanks(ctx, &p, text, length, true, false, line);
            if (result == kSkippedNothing) continue;  // a block comment alone
            previous = ' ';
            char innermost = depth > 0 ? brackets[depth - 1] : '\0';
            if (result == kSkippedStatementEnd) {
                // At depth 0 a line break ends the statement, with the position already past it.
                // Inside "[" it becomes a row ";" unless a separator or the "[" was just written.
                // Inside "(" or "{" it vanishes.
                if (p >= length || depth == 0) break;
                if (innermost == '[' && o.last() != ',' && o.last() != ';' && o.last() != '[') status = o.put(';');
                continue;
            }
            char next = text[p];
            if (next == ']') continue;  // blanks before "]" are dropped
            if (innermost == '[') {
                // A blank separates elements, unless an operator stands
                // between blanks (as in "a - b").
                int32_t q = p;
                while (q < length && isOperatorChar(text[q])) ++q;
                // Inside "[", operators with blanks on both sides keep "a - b" as one element,
                // "a-b". In "[a -b]" the operator run ends at "b", so a comma is inserted and it
                // becomes "[a,-b]". A line break after such an operator is a syntax error.
                if (q > p && q < length && (isBlank(text[q]) || isLineBreak(text[q]))) {
                    for (; p < q && status == kOk; ++p) status = o.put(text[p]);
                    if (skipBlanks(ctx, &p, text, length, true, false, line) == kSkippedStatementEnd)
                        return kSyntaxErr;
                    continue;
                }
                char last = o.last();
                if (last != ',' && last != ';' && last != '[') {
                    // When the statement starts with "[", a blank-separated target also counts:
                    // "[a b] = f" gives targets 2.
                    if (leftInSquare && countsTargets()) ++commas;
                    status = o.put(',');
                }
                continue;
            }
            // Outside square brackets blanks are dropped, so "a + b" becomes "a+b". Blanks between
            // two identifier bytes, as in "a b", are a syntax error instead.
            if (isIdentifierChar(o.last()) && isIdentifierChar(next)) return kSyntaxErr;
            continue;
        }
        // Only the first "=" at depth 0 splits the statement. An "=" after "<", ">", "=" or "~",
        // or one followed by "=", is a comparison, so "a==b" does not split.
        if (c == '=' && split && !assignment && depth == 0) {
            char last = o.last();
            bool comparison = last == '<' || last == '>' || last == '=' || last == '~';
            if (!comparison && !(p + 1 < length && text[p + 1] == '=')) {
                assignment = true;
                out->targets = commas + 1;
                out->leftLength = o.written;
                while (o.written % 4 != 0 && status == kOk) status = o.put('\0');
                o.partStart = o.written;
                out->rightStart = o.written;
                previous = c;
                ++p;
                continue;
            }
        }
        if (c == '@' && p + 1 < length && text[p + 1] == '/') {
            int32_t wordEnd = 0;
            InlineKind kind = inlineDataKind(text, length, p, &wordEnd);
            if (kind == InlineKind::Bad) return kBadInlineDataType;
            if (kind == InlineKind::Base64) {
                for (; p < wordEnd && status == kOk; ++p) status = o.put(text[p]);
                while (status == kOk && p < length) {
                    char ch = text[p];
                    // Base64 bytes are copied while blanks and line breaks are dropped, so data
                    // may span lines. The first other byte ends it. previous becomes a letter, so
                    // a following quote is transpose.
                    if (isBase64Char(ch)) {
                        if (o.room() < kInlineDataReserve) return kCodeOverflow;
                        status = o.put(ch);
                        ++p;
                    } else if (isBlank(ch)) {
                        ++p;
                    } else if (isLineBreak(ch)) {
                        p = passLineBreak(text, length, p, line);
                    } else {
                        break;
                    }
                }
                previous = 'a';
                continue;
            }
            // A text block: the lines up to the delimiter line become one
            // single-quoted literal, each line ending with a LF character.
            p = wordEnd;
            int32_t delimiterStart = 0, delimiterLength = 0;
            status = readTextBlockDelimiter(text, length, &p, &delimiterStart, &delimiterLength, line);
            if (status != kOk) return status;
            status = o.put('\'');
            bool found = false;
            while (status == kOk && p < length) {
                // The delimiter is compared as a prefix at the start of each content line only.
                // Whatever follows it on that line stays to be scanned.
                if (p + delimiterLength <= length &&
                    std::memcmp(text + p, text + delimiterStart, static_cast<size_t>(delimiterLength)) == 0) {
                    p += delimiterLength;
                    found = true;
                    break;
                }
                while (p < length && !isLineBreak(text[p])) {
                    if (o.room() < kInlineDataReserve) return kCodeOverflow;
                    // Quotes and backslashes get a backslash so that the literal reads back
                    // unchanged. The put results can be ignored because the reserve check leaves
                    // at least kInlineDataReserve bytes.
                    if (text[p] == '\'' || text[p] == '\\') o.put('\\');
                    o.put(text[p++]);
                }
                if (p >= length) break;
                if (o.room() < kInlineDataReserve) return kCodeOverflow;
                o.put('\n');
                p = passLineBreak(text, length, p, line);
            }
            // A text block whose delimiter never appears is a syntax error.
            if (status == kOk && !found) return kSyntaxErr;
            if (status == kOk) status = o.put('\'');
            previous = ' ';
            continue;
        }
        status = o.put(c);
        previous = c;
        ++p;
    }
    if (status != kOk) return status;
    *position = p;
    if (assignment) {
        out->rightLength = o.written - out->rightStart;
    } else {
        // Without an assignment the whole statement is text 1 and text 2 is empty at its end.
        out->targets = 0;
        out->leftLength = o.written;
        out->rightStart = o.written;
        out->rightLength = 0;
    }
    return kOk;
}

bool isCommandSyntax(EngineContext* ctx, const char* text, int32_t length, int32_t position) {
    int32_t n = identifierLength(text, length, position);
    if (n == 0) return false;
    int32_t q = position + n;
    // Requires exactly blanks after the name. A line break, the end of the text or no blank at all
    // (as in "f(1)") rules command syntax out, and q is then inside the text.
    if (skipBlanks(ctx, &q, text, length, true, false, nullptr) != kSkippedBlanks) return false;
    char c = text[q];
    if (c == '\'' || isIdentifierChar(c) || isHighByte(c)) return true;
    // The '\0' test stops strchr from matching the terminator. After ".", "/", "-", ":" or "*",
    // the run up to the next blank must contain a letter, digit, "_" or high byte: "cmd -opt" and
    // "x -1" are commands, "a - b" and "a = b" are not.
    if (c == '\0' || !std::strchr("./-:*", c)) return false;
    for (int32_t k = q + 1; k < length; ++k) {
        char ch = text[k];
        if (isBlank(ch)) return false;
        if (isIdentifierChar(ch) || isHighByte(ch)) return true;
    }
    return false;
}

// For example, "cmd -opt 'a b'" becomes "cmd('-opt','a b')", and a name with no words stays just
// the name. The position stops on a separator or after the line break that ends the statement.
int32_t convertCommandSyntax(EngineContext* ctx, const char* text, int32_t length, int32_t* position,
                             char* buffer, int32_t capacity, int32_t* written, int32_t* line) {
    int32_t p = *position;
    int32_t w = 0;
    auto put = [&](char c) -> bool {
        if (capacity - w < kCommandReserve) return false;
        buffer[w++] = c;
        return true;
    };
    auto putText = [&](const char* s) -> bool {
        for (; *s; ++s) {
            if (!put(*s)) return false;
        }
        return true;
    };
    int32_t n = identifierLength(text, length, p);
    for (int32_t i = 0; i < n; ++i) {
        if (!put(text[p + i])) return kCompOutOfMemory;
    }
    p += n;
    int32_t words = 0;
    while (p < length) {
        if (skipBlanks(ctx, &p, text, length, true, false, line) == kSkippedStatementEnd) break;
        char c = text[p];
        if (c == ',' || c == ';') break;
        // Each word opens with "('" or "','". A quoted word directly followed by more text
        // therefore starts a new word: "'a'b" gives two words.
        if (!putText(words == 0 ? "('" : "','")) return kCompOutOfMemory;
        ++words;
        if (c == '\'') {
            // A quoted word may hold blanks; a backslash keeps the next
            // backslash or quote with it.
            ++p;
            bool closed = false;
            while (p < length && !isLineBreak(text[p])) {
                char ch = text[p];
                // Only "\\" and "\'" are kept as pairs. Any other backslash is copied alone, and
                // the first bare quote closes the word.
                if (ch == '\\' && p + 1 < length && (text[p + 1] == '\\' || text[p + 1] == '\'')) {
                    if (!put(ch) || !put(text[p + 1])) return kCompOutOfMemory;
                    p += 2;
                    continue;
                }
                ++p;
                if (ch == '\'') {
                    closed = true;
                    break;
                }
                if (!put(ch)) return kCompOutOfMemory;
            }
            if (!closed) return kUnterminatedString;
            continue;
        }
        while (p < length) {
            char ch = text[p];
            // An unquoted word ends at a blank, a line break, a separator or "%". Its quotes and
            // backslashes get a backslash so that they survive inside the single-quoted argument.
            if (isBlank(ch) || isLineBreak(ch) || ch == ',' || ch == ';' || ch == '%') break;
            if ((ch == '\'' || ch == '\\') && !put('\\')) return kCompOutOfMemory;
            if (!put(ch)) return kCompOutOfMemory;
            ++p;
        }
    }
    if (words > 0 && !putText("')")) return kCompOutOfMemory;
    *position = p;
    *written = w;
    return kOk;
}

int32_t raiseCompileError(EngineContext* ctx, int32_t code, int32_t number, const char* name) {
    // Without a context nothing is raised, and the code is only handed back.
    if (ctx == nullptr) return code;
    return raiseErrorByCode(ctx, code, -1, 0, number, name);
}

bool skipStatement(EngineContext* ctx, int32_t* position, const char* text, int32_t length, int32_t* line) {
    int32_t start = *position;
    int32_t p = start;
    int32_t depth = 0;
    // Tracks whether a quote would be transpose, following the same rule as scanStatement but
    // without copying anything.
    bool transposable = false;
    while (p < length) {
        char c = text[p];
        if (c == '\'') {
            ++p;
            if (transposable) continue;
            while (p < length && !isLineBreak(text[p])) {
                if (text[p] == '\\' && p + 1 < length) {
                    p += 2;
                } else if (text[p] == '\'') {
                    // Inside a single-quoted string a doubled quote stays in the string, and a
                    // backslash passes the next byte.
                    if (p + 1 < length && text[p + 1] == '\'') {
                        p += 2;
                    } else {
                        ++p;
                        break;
                    }
                } else {
                    ++p;
                }
            }
            transposable = false;
            continue;
        }
        if (c == '"') {
            // A double-quoted string: what it holds ("%" included) is text.
            ++p;
            while (p < length && !isLineBreak(text[p])) {
                if (text[p] == '\\' && p + 1 < length && !isLineBreak(text[p + 1])) {
                    p += 2;
                } else if (text[p++] == '"') {
                    break;
                }
            }
            transposable = true;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            // An unmatched closing bracket stops the skip in front of it. So do a separator and a
            // statement-ending line break at depth 0; inside brackets, line breaks are passed.
            if (depth == 0) break;
            --depth;
        } else if ((c == ',' || c == ';') && depth == 0) {
            break;
        } else if (startsBlankOrComment(text, length, p)) {
            int32_t result = skipBlanks(ctx, &p, text, length, true, false, line);
            transposable = false;
            if (result == kSkippedStatementEnd && depth == 0) break;
            continue;
        } else if (c == '@' && p + 1 < length && text[p + 1] == '/') {
            int32_t wordEnd = 0;
            InlineKind kind = inlineDataKind(text, length, p, &wordEnd);
            if (kind == InlineKind::Base64) {
                p = wordEnd;
                while (p < length && (isBase64Char(text[p]) || isBlank(text[p]) || isLineBreak(text[p]))) {
                    p = isLineBreak(text[p]) ? passLineBreak(text, length, p, line) : p + 1;
                }
                transposable = false;
                continue;
            }
            if (kind == InlineKind::Text) {
                p = wordEnd;
                int32_t delimiterStart = 0, delimiterLength = 0;
                // When the delimiter line is malformed only the "@/text" word is passed. Otherwise
                // lines are passed until one starts with the delimiter, and the skip stops right
                // after it, or at the end of the text.
                if (readTextBlockDelimiter(text, length, &p, &delimiterStart, &delimiterLength, line) == kOk) {
                    while (p < length && !(p + delimiterLength <= length &&
                                           std::memcmp(text + p, text + delimiterStart,
                                                       static_cast<size_t>(delimiterLength)) == 0)) {
                        p = endOfLine(text, length, p);
                        if (p < length) p = passLineBreak(text, length, p, line);
                    }
                    p = p < length ? p + delimiterLength : length;
                }
                transposable = false;
                continue;
            }
        }
        transposable = isIdentifierChar(c) || c == '.' || c == ')' || c == ']';
        ++p;
    }
    *position = p;
    // Reports false only when the position is already on a separator, a closing bracket or the end
    // of the text.
    return p != start;
}

}  // namespace kvx
