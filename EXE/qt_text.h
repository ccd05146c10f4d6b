// The engine's UTF-8 texts as the window system's strings, by the engine's
// own rules: bytes that do not form a character are left out (not replaced).
#pragma once
#include <QString>

#include <string_view>

#include "engine/textio/text_conversion.h"

namespace kvx {

inline QString qStringFromEngineText(std::string_view utf8) {
    const std::u16string units = utf8ToUtf16(utf8);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

}  // namespace kvx
