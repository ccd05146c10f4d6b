/*
 * Converts whole strings between UTF-8 and UTF-16 by looping over the one-character decoder and
 * encoder from numtext and appending the units or bytes each step yields. The UTF-8 length of a
 * UTF-16 text is measured by converting it in full.
 */
#include "engine/textio/text_conversion.h"

#include <cstdint>

#include "engine/textio/numtext.h"

namespace kvx {

std::u16string utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto count = static_cast<int32_t>(text.size());
    int32_t position = 0;
    char16_t units[2];
    while (position < count) {
        // Each call advances position past one input sequence and returns how many of the two
        // units it stored, so only those are appended.
        const int32_t n = decodeUtf8Char(count, bytes, units, &position);
        out.append(units, static_cast<size_t>(n));
    }
    return out;
}

std::string utf16ToUtf8(std::u16string_view text) {
    std::string out;
    const auto units = static_cast<int32_t>(text.size());
    char buffer[4];
    for (int32_t i = 0; i < units;) {
        if (text[i] == 0) {  // kept: the text is counted, not terminated
            out.push_back('\0');
            ++i;
            continue;
        }
        int32_t written = 0;
        // The returned count of consumed units moves i forward; written receives how many of the
        // four buffer bytes were filled.
        i += appendUtf8Char(&written, buffer, text.data() + i, units - i, 4);
        out.append(buffer, static_cast<size_t>(written));
    }
    return out;
}

size_t utf8LengthOfUtf16(std::u16string_view text) { return utf16ToUtf8(text).size(); }

}  // namespace kvx
