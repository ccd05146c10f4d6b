// Character sets of KVX source text: a source may declare its character set
// in a comment on one of its first two lines ("% charset=macintosh"); the
// "+convertcharset" file-I/O hook converts such text to UTF-8 in place.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Finds a declaration on the first two lines (after a UTF-8 byte-order
// mark). The name points into the text.
bool findCharsetDeclaration(const uint8_t* text, int32_t length, const char** name, int32_t* nameLength);

// 0 (no declaration), 3 (ASCII or UTF-8), 8 (Windows-1252), 9 (Mac OS
// Roman), or 308 for a declared name that is not known.
int32_t charsetOfText(const uint8_t* text, int32_t length);

// The "+convertcharset" hook: converts the text of length bytes in buffer
// (capacity bytes) to UTF-8 when it declares a single-byte character set.
// 308 for an unknown name, 3 when the buffer holds fewer than 4 x length
// bytes; the text is unchanged in both cases.
int32_t convertCharsetHook(EngineContext* ctx, uint8_t* buffer, int32_t capacity, int32_t* length, intptr_t data);

}  // namespace kvx
