// TeX math to MathML. A formula is read code point by code point through a
// reader, built into a node tree by an operator-precedence parse, and the
// tree is handed node by node, in phases, to a writer that appends code
// points behind it; finishMathmlAsUtf8 then encodes them as UTF-8. All of it
// happens inside one workspace of 32-bit words that the caller supplies
// (at least 256): 18 words of state, a node stack of (n - 18) / 8 words and
// the node buffer in the rest. Nothing is allocated and nothing is kept
// between calls.
//
// Errors are small numbers (texErrorMessage); 0 is success. The workspace
// running out is kTexNoRoom wherever it happens (the node buffer, the
// written code points, the UTF-8 text); 7 ("Stack overflow") is kept for a
// full node stack and for nesting beyond the writer's depth.
#pragma once
#include <cstdint>

namespace kvx {

// Options.
constexpr uint32_t kTexDollars = 1;        // "$" delimiters accepted around the formula
constexpr uint32_t kTexRootOrder = 2;      // \root written radicand first, index second
constexpr uint32_t kTexSubSupOrder = 4;    // scripts written base, subscript, superscript
constexpr uint32_t kTexTextStyle = 8;      // function names never take movable limits

constexpr int32_t kTexMinWorkspace = 256;  // words
constexpr int32_t kTexStateWords = 18;
constexpr int kTexNoRoom = 32;  // "Write out-of-memory error"

// Delivers the next code point at *position and advances it; false at the
// end. `length` -1 means the text ends at a zero unit.
using TexReader = bool (*)(const void* text, int32_t length, int32_t* position, uint32_t* codePoint);

// Phases handed to a writer: 0 open, 1 before child, 2 after child, 3 close,
// 5 an argument slot (kind 19, no characters).
using TexWriter = int (*)(int kind, int phase, int childCount, int childIndex, const uint32_t* chars,
                          int32_t count, int font, bool sameColour, uint32_t colour, uint32_t* output,
                          int32_t room, int32_t* written, void* data);

bool nextUtf8CodePoint(const void* text, int32_t length, int32_t* position, uint32_t* codePoint);
bool nextUtf16CodePoint(const void* text, int32_t length, int32_t* position, uint32_t* codePoint);

int convertTexToMathml(uint32_t* workspace, const void* text, int32_t length, TexReader reader, TexWriter writer,
                       void* writerData, uint32_t options, int32_t words);

// The default writer: MathML templates keyed on the node kind and code.
int writeMathmlNode(int kind, int phase, int childCount, int childIndex, const uint32_t* chars, int32_t count,
                    int font, bool sameColour, uint32_t colour, uint32_t* output, int32_t room, int32_t* written,
                    void* data);

// Encodes the written code points as NUL-terminated UTF-8 behind them in
// the workspace of a successful conversion; 0 or kTexNoRoom.
int finishMathmlAsUtf8(uint32_t* workspace, const char** text, int32_t* length);

const char* texErrorMessage(int error);

// Pieces of the default writer that other writers reuse. Each counts the
// code points it writes against `room` and fails with 32 when it runs out.
int writeEscapedChars(const uint32_t* chars, int32_t count, uint32_t* output, int32_t room, int32_t* written);

}  // namespace kvx
