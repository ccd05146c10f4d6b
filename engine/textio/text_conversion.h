// Conversions between UTF-8 byte text and UTF-16 strings, as the shell
// hands texts between the engine's interfaces and the window system.
// Decoding drops every byte that does not start a well-formed sequence
// (it never fails); characters beyond U+FFFF become surrogate pairs and
// surrogate pairs become one four-byte sequence.
#pragma once
#include <string>
#include <string_view>

namespace kvx {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);
// Bytes that utf16ToUtf8 produces for the text.
size_t utf8LengthOfUtf16(std::u16string_view text);

}  // namespace kvx
