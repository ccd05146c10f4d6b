// The lexical layer of HX application source.
#include "app/runtime/hx_lexer.h"

#include <cstring>

#include "app/model/hx_errors.h"

namespace kvx {

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAsciiLetter(c) || isDigit(c); }
bool isNameChar(char c) { return isAlnum(c) || c == '_'; }
// Only space and tab count as blanks. CR and LF are left to takeLineEnd, so every line end passes
// through the one place that counts lines.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool HxLexer::takeLineEnd() {
    if (pos >= length) return false;
    if (text[pos] == '\r') {
        ++pos;
        if (pos < length && text[pos] == '\n') ++pos;
        ++line;
        return true;
    }
    if (text[pos] == '\n') {
        ++pos;
        ++line;
        return true;
    }
    return false;
}

// A comment at the position: "//" or "%" to the line end (left in place),
// "/*" to the next "*/" (searched from the "*" of the opening).
bool HxLexer::skipComment() {
    const char c = peek();
    if (c == '%' || (c == '/' && peek(1) == '/')) {
        while (pos < length && !atLineEnd()) ++pos;
        return true;
    }
    if (c == '/' && peek(1) == '*') {
        ++pos;  // at the "*"
        while (pos < length) {
            if (text[pos] == '*' && peek(1) == '/') {
                pos += 2;
                return true;
            }
            // Line ends inside the comment go through takeLineEnd, so the line count stays right
            // for the text after it.
            if (!takeLineEnd()) ++pos;
        }
        return true;
    }
    return false;
}

void HxLexer::skipBlanks() {
    for (;;) {
        while (pos < length && isBlank(text[pos])) ++pos;
        if (skipComment()) continue;
        // A "..." continuation drops the rest of its line, comments included, and then consumes
        // one line end, so the next line joins the current statement.
        if (peek() == '.' && peek(1) == '.' && peek(2) == '.') {
            pos += 3;
            while (pos < length && !atLineEnd()) {
                if (isBlank(text[pos])) {
                    ++pos;
                } else if (!skipComment()) {
                    ++pos;  // text after "..." on the same line is ignored
                }
            }
            takeLineEnd();
            continue;
        }
        return;
    }
}

bool HxLexer::skipSeparators() {
    // Answers false when only ";" was crossed: "a; b" on one line separates two statements without
    // crossing a line.
    bool crossed = false;
    for (;;) {
        skipBlanks();
        if (takeLineEnd()) {
            crossed = true;
        } else if (peek() == ';') {
            ++pos;
        } else {
            return crossed || atEnd();
        }
    }
}

bool HxLexer::atStatementEnd() {
    skipBlanks();
    return atEnd() || atLineEnd() || peek() == ';';
}

bool HxLexer::matchKeyword(std::string_view word) {
    if (int64_t{pos} + static_cast<int64_t>(word.size()) > length) return false;
    if (std::memcmp(text + pos, word.data(), word.size()) != 0) return false;
    // The match is case-sensitive, and only a letter or digit after the word refuses it: "title_x"
    // matches "title". At the end of the text peek yields '\0', so the match stands.
    if (isAlnum(peek(static_cast<int32_t>(word.size())))) return false;
    pos += static_cast<int32_t>(word.size());
    return true;
}

int32_t HxLexer::readString(std::string_view* out) {
    skipBlanks();
    if (peek() != '"') return kHxStringExpected;
    // No escape exists inside these strings: the first '"' after the opening ends it. The view
    // returned points into the source text, which must outlive it.
    const int32_t start = ++pos;
    while (pos < length && text[pos] != '"') {
        // The position stays at the line end, so the error is reported on the string's own line.
        if (atLineEnd()) return kHxUnterminatedString;
        ++pos;
    }
    if (pos >= length) return kHxUnterminatedString;
    *out = std::string_view(text + start, static_cast<size_t>(pos - start));
    ++pos;
    return kOk;
}

int32_t HxLexer::readBlock(int32_t* start, int32_t* blockLength, int32_t* firstLine) {
    for (;;) {
        skipBlanks();
        if (!takeLineEnd()) break;
    }
    if (peek() != '{' || peek(1) != '@') return kHxBlockExpected;
    pos += 2;
    // Kept so that an unterminated block is reported at the line of its "{@", not at the end of
    // the text.
    const int32_t openLine = line;
    *start = pos;
    *firstLine = line;
    // Only "{@@}", with nothing in between, gives an empty block here. Any other closing must
    // start a later line.
    if (peek() == '@' && peek(1) == '}') {
        *blockLength = 0;
        pos += 2;
        return kOk;
    }
    // "@}" closes only first on a line, after blanks.
    while (pos < length) {
        // A "@}" in the middle of a line is content. Only a line end starts the check for a
        // closing mark.
        if (!takeLineEnd()) {
            ++pos;
            continue;
        }
        const int32_t lineStart = pos;
        int32_t p = pos;
        while (p < length && isBlank(text[p])) ++p;
        if (p + 1 < length && text[p] == '@' && text[p + 1] == '}') {
            *blockLength = lineStart - *start;
            pos = p + 2;
            return kOk;
        }
    }
    line = openLine;
    return kHxUnterminatedBlock;
}

bool HxLexer::readIdentifier(std::string_view* out, bool allowComma) {
    skipBlanks();
    if (allowComma && peek() == ',') {
        ++pos;
        skipBlanks();
    }
    const char c = peek();
    if (!isAsciiLetter(c) && c != '_') return false;
    const int32_t start = pos;
    while (pos < length && isNameChar(text[pos])) ++pos;
    *out = std::string_view(text + start, static_cast<size_t>(pos - start));
    return true;
}

bool HxLexer::readInteger(int32_t* out) {
    skipBlanks();
    int32_t p = pos;
    // The "-" must stand directly before the digits, so "- 5" is no integer. On failure the
    // position stays just after the blanks, because only p moved.
    const bool negative = peek() == '-';
    if (negative) ++p;
    if (p >= length || !isDigit(text[p])) return false;
    int64_t value = 0;
    while (p < length && isDigit(text[p])) {
        value = value * 10 + (text[p] - '0');
        // Stopping above 2^31 keeps long digit runs from overflowing while still letting
        // "-2147483648" through. "2147483648" passes here but fails the range test below.
        if (value > int64_t{1} << 31) return false;
        ++p;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return false;
    // A digit run that runs into a name character, as in "12ab", is refused rather than read as
    // 12.
    if (p < length && isNameChar(text[p])) return false;
    pos = p;
    *out = static_cast<int32_t>(value);
    return true;
}

void HxLexer::scanExpression(int32_t* start, int32_t* exprLength) {
    skipBlanks();
    *start = pos;
    int32_t depth = 0;
    int32_t end = pos;        // after the last character that is not blank
    char previous = '\0';     // the last character that is not blank
    bool blankBefore = false;  // a blank right before the current character
    while (pos < length) {
        const char c = text[pos];
        if (c == '\r' || c == '\n') {
            // Inside brackets a line end continues the expression and counts as a blank, so
            // "f(a,\n b)" is one expression.
            if (depth == 0) break;
            takeLineEnd();
            blankBefore = true;
            continue;
        }
        if (depth == 0 && c == ';') break;
        if (c == '%' || (c == '/' && peek(1) == '/')) {
            while (pos < length && !atLineEnd()) ++pos;
            continue;
        }
        if (c == '.' && peek(1) == '.' && peek(2) == '.') {
            while (pos < length && !atLineEnd()) ++pos;
            takeLineEnd();
            blankBefore = true;
            continue;
        }
        if (isBlank(c)) {
            ++pos;
            blankBefore = true;
            continue;
        }
        // An apostrophe after a name, a closing bracket, a '.' or another apostrophe is a
        // transpose. Inside brackets, a blank before it makes it a string quote instead: in "[a
        // 'b']" the 'b' is a string, while in "x'" the apostrophe is a transpose.
        const bool transpose = c == '\'' && (isNameChar(previous) || previous == ')' || previous == ']' ||
                                             previous == '}' || previous == '.' || previous == '\'') &&
                               !(blankBefore && depth > 0);
        if (c == '"' || (c == '\'' && !transpose)) {
            ++pos;
            while (pos < length && !atLineEnd()) {
                if (text[pos] == c) {
                    // A doubled quote inside a string stands for the quote itself. A string still
                    // open at a line end simply stops there.
                    if (peek(1) == c) {
                        pos += 2;
                        continue;
                    }
                    break;
                }
                ++pos;
            }
            if (pos < length && text[pos] == c) ++pos;
            previous = c;
            end = pos;
            blankBefore = false;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') ++depth;
        // The depth never drops below zero, so a stray closing bracket at top level cannot let
        // later line ends continue the expression.
        if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
        previous = c;
        ++pos;
        end = pos;
        blankBefore = false;
    }
    *exprLength = end - *start;
}

bool HxLexer::scanParenthesised(int32_t* start, int32_t* innerLength) {
    skipBlanks();
    if (peek() != '(') return false;
    ++pos;
    *start = pos;
    int32_t depth = 1;
    while (pos < length) {
        const char c = text[pos];
        // Line ends inside the parentheses are counted, so the line stays right after the scan.
        if (takeLineEnd()) continue;
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) {
            *innerLength = pos - *start;
            ++pos;
            return true;
        }
        ++pos;
    }
    return false;
}

std::string_view trimBlockStart(std::string_view block) {
    size_t i = 0;
    while (i < block.size() && (block[i] == ' ' || block[i] == '\t' || block[i] == '\r' || block[i] == '\n')) ++i;
    return block.substr(i);
}

int32_t findCharsetLine(const char* text, int32_t length, int32_t* start) {
    int32_t lineStart = 0;
    for (int32_t lineNo = 0; lineNo < 2 && lineStart < length; ++lineNo) {
        int32_t p = lineStart;
        if (text[p] == '%') {
            p += 1;
        } else if (p + 1 < length && text[p] == '/' && text[p + 1] == '/') {
            p += 2;
        } else {
            p = -1;
        }
        int32_t lineEnd = lineStart;
        while (lineEnd < length && text[lineEnd] != '\r' && text[lineEnd] != '\n') ++lineEnd;
        int32_t next = lineEnd;
        if (next < length && text[next] == '\r') ++next;
        // The LF is taken either as the line end itself or right after the CR that ended the line,
        // so CR LF, CR and LF each end exactly one line.
        if (next < length && text[next] == '\n' && (next == lineEnd || text[next - 1] == '\r')) ++next;
        if (p >= 0) {
            while (p < lineEnd && isBlank(text[p])) ++p;
            // More than eight characters are required, so "charset=" must be followed by at least
            // one more character on the same line.
            if (lineEnd - p > 8 && std::memcmp(text + p, "charset=", 8) == 0) {
                *start = lineStart;
                return next - lineStart;
            }
        }
        lineStart = next;
    }
    return 0;
}

}  // namespace kvx
