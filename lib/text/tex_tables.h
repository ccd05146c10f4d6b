// Vocabulary of the TeX-to-MathML converter: control words with their
// internal codes (private-use code points U+E000-U+E051), the symbols that
// control sequences and typed characters stand for, the operators with
// movable limits, the negations of \not, the delimiters and the colour names
// of \color. All tables are constant and searched in order; the first match
// wins.
#pragma once
#include <cstdint>

namespace kvx {

// Internal codes of the control words that the parser treats specially.
enum TexCode : uint32_t {
    kTexAtop = 0xE000, kTexBf = 0xE001, kTexBmatrix = 0xE002, kTexBigBmatrix = 0xE003, kTexColor = 0xE004,
    kTexCr = 0xE005, kTexFrac = 0xE006, kTexHbox = 0xE007, kTexLeft = 0xE008, kTexMatrix = 0xE009,
    kTexMit = 0xE00A, kTexNot = 0xE00B, kTexOf = 0xE00C, kTexOperatorname = 0xE00D, kTexOver = 0xE00E,
    kTexPmatrix = 0xE00F, kTexRight = 0xE010, kTexRm = 0xE011, kTexRoot = 0xE012, kTexVmatrix = 0xE015,
    kTexBigVmatrix = 0xE016, kTexLimits = 0xE017, kTexNolimits = 0xE018, kTexLbrace = 0xE019,
    kTexRbrace = 0xE01A, kTexBackslash = 0xE01B, kTexNewline = 0xE01C, kTexFirstFunction = 0xE01D,
    kTexLastFunction = 0xE03E, kTexFirstAccent = 0xE03F, kTexPhantom = 0xE049, kTexSqrt = 0xE04A,
    kTexUnderline = 0xE04C, kTexLastAccent = 0xE04F, kTexBegin = 0xE050, kTexEnd = 0xE051,
    // Structural codes of the tree.
    kTexNone = 0xE052, kTexGroup = 0xE053, kTexArgGroup = 0xE054, kTexTimes = 0xE055, kTexApply = 0xE056,
    kTexRow = 0xE057, kTexCell = 0xE058, kTexSup = 0xE059, kTexSub = 0xE05A, kTexSubSup = 0xE05B,
    kTexOver2 = 0xE05D, kTexUnder = 0xE05E, kTexUnderOver = 0xE05F, kTexFirstSpace = 0xE060,
    kTexLastSpace = 0xE066,
};

// Looks a control-sequence name (letters, or one other character) up in the
// control-word table, then among the names of the symbol table. Returns 0
// with the code, or 5 when neither holds the name.
int lookupControlSequence(const uint32_t* name, int32_t length, uint32_t* code);

// Kind of the first symbol-table entry with this code, or -1.
int texSymbolKind(uint32_t code);

// Output text of a function name (U+E01D-U+E03E), as ASCII.
const char* texFunctionText(uint32_t code);

bool isLimitOperator(uint32_t code);

// Replaces the code by its negation; 14 when it has none.
int negateRelation(uint32_t* code);

bool isOpeningDelimiter(uint32_t c);
bool isClosingDelimiter(uint32_t c);
// Any delimiter accepted after \left and \right, "." included.
bool isTexDelimiter(uint32_t c);

// RGBA of a \color name (exact case); 29 when unknown.
int lookupTexColor(const uint32_t* name, int32_t length, uint32_t* rgba);

}  // namespace kvx
