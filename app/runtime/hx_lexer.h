// The lexical layer of HX application source: blanks, comments, "..."
// continuations, strings, "{@ ... @}" text blocks, literal keywords,
// identifiers, integers and the extent of a KVX expression, with line
// counting (CR, LF and CR LF each end one line).
//
// Every reader checks the text's length before it looks at a character; a
// reader that fails leaves the position where the fault was found and
// answers an HX error code.
#pragma once
#include <cstdint>
#include <string_view>

namespace kvx {

struct HxLexer {
    const char* text = nullptr;
    int32_t length = 0;
    int32_t pos = 0;
    int32_t line = 1;

    bool atEnd() const { return pos >= length; }
    char peek(int32_t ahead = 0) const {
        const int64_t at = int64_t{pos} + ahead;
        return at >= 0 && at < length ? text[at] : '\0';
    }
    bool atLineEnd() const { return pos < length && (text[pos] == '\r' || text[pos] == '\n'); }

    // Consumes one line end (CR LF, CR or LF) and counts it; false when none.
    bool takeLineEnd();
    // Blanks, comments and "..." continuations on the current statement's
    // line; stops before a line end, the end or any other character.
    void skipBlanks();
    // Blanks, comments, line ends and ";" between statements; true when a
    // line end or the end of the text was crossed.
    bool skipSeparators();
    // After skipBlanks: the end, a line end or ";".
    bool atStatementEnd();

    // The keyword when it stands at the position and the character after it
    // is no ASCII letter or digit; consumed when matched.
    bool matchKeyword(std::string_view word);
    // A double-quoted string on one line: 10020 without the opening quote,
    // 10022 when a line end or the end comes first.
    int32_t readString(std::string_view* out);
    // A "{@ ... @}" block after blanks and line ends: the text between the
    // marks (the last line end before the closing line included), the line
    // of its first character. 10018 without "{@", 10019 without its end.
    int32_t readBlock(int32_t* start, int32_t* blockLength, int32_t* firstLine);
    // An identifier after blanks (and, with allowComma, one ",").
    bool readIdentifier(std::string_view* out, bool allowComma);
    // An optional "-" directly followed by decimal digits (int32 range).
    bool readInteger(int32_t* out);
    // A KVX expression from the position to the end of its line or a ";"
    // outside brackets and strings; brackets may span lines. Trailing blanks
    // and a trailing comment are left out.
    void scanExpression(int32_t* start, int32_t* exprLength);
    // Balanced parentheses from a "(" at the position: the text inside.
    // False (position at the end) when they do not close.
    bool scanParenthesised(int32_t* start, int32_t* innerLength);

private:
    bool skipComment();
};

// Text blocks are stored without their leading blanks, tabs and line ends.
std::string_view trimBlockStart(std::string_view block);

// The length of a character-set line at the start of one of the first two
// lines ("//" or "%" in the first column, blanks, "charset=" and more text
// on that line), its line end included, and where it starts; 0 when none.
int32_t findCharsetLine(const char* text, int32_t length, int32_t* start);

}  // namespace kvx
