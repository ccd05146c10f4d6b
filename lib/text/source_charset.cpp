// Declared character sets of source text.
#include "lib/text/source_charset.h"

#include <cstring>

#include "engine/context/status.h"
#include "lib/text/charset.h"

namespace kvx {
namespace {

bool isNameByte(uint8_t c) {
    // Name bytes are ASCII letters, digits, '-' and '_'. The name ends at the first other byte,
    // which can leave it empty.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// A declaration at the start of the line [p, end).
bool declarationOnLine(const uint8_t* text, int32_t p, int32_t length, const char** name, int32_t* nameLength) {
    // Only a line whose very first byte starts '//' or '%' can declare; blanks before the comment
    // sign are not skipped.
    if (p + 1 < length && text[p] == '/' && text[p + 1] == '/') p += 2;
    else if (p < length && text[p] == '%') p += 1;
    else return false;
    while (p < length && (text[p] == ' ' || text[p] == '\t')) ++p;
    static const char kKey[] = "charset=";
    const int32_t keyLength = 8;
    // At least one byte must follow the key within the text.
    if (p + keyLength >= length || std::memcmp(text + p, kKey, keyLength) != 0) return false;
    p += keyLength;
    int32_t start = p;
    while (p < length && isNameByte(text[p])) ++p;
    *name = reinterpret_cast<const char*>(text + start);
    *nameLength = p - start;
    return true;
}

}  // namespace

bool findCharsetDeclaration(const uint8_t* text, int32_t length, const char** name, int32_t* nameLength) {
    *name = nullptr;
    *nameLength = 0;
    if (!text || length <= 0) return false;
    int32_t p = 0;
    // A UTF-8 byte-order mark is skipped, so the first line is still tested from its comment sign.
    if (length >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF) p = 3;
    for (int line = 0; line < 2 && p < length; ++line) {
        if (declarationOnLine(text, p, length, name, nameLength)) return true;
        while (p < length && text[p] != 10 && text[p] != 13) ++p;
        // LF, CR and CRLF each end a line, and CRLF is taken as a single break so that the second
        // line starts after both bytes.
        if (p < length && text[p] == 13 && p + 1 < length && text[p + 1] == 10) ++p;
        ++p;
    }
    *name = nullptr;
    *nameLength = 0;
    return false;
}

int32_t charsetOfText(const uint8_t* text, int32_t length) {
    const char* name = nullptr;
    int32_t n = 0;
    if (!findCharsetDeclaration(text, length, &name, &n)) return 0;
    char lower[24];
    // An empty name, or one of 24 bytes or more, cannot match the table and is reported as unknown
    // (kCharset).
    if (n <= 0 || n >= static_cast<int32_t>(sizeof lower)) return kCharset;
    for (int32_t i = 0; i < n; ++i) {
        char c = name[i];
        // Only ASCII letters are lowered, so "UTF-8" and "utf-8" match the same entry.
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[n] = 0;
    static const struct {
        const char* name;
        int32_t code;
    } kNames[] = {
        {"ascii", kCharsetUtf8},        {"usascii", kCharsetUtf8},         {"utf-8", kCharsetUtf8},
        {"utf8", kCharsetUtf8},         {"iso-8859-1", kCharsetLatin1},    {"iso-latin-1", kCharsetLatin1},
        {"macintosh", kCharsetMacRoman}, {"macosroman", kCharsetMacRoman},
    };
    for (const auto& entry : kNames)
        if (std::strcmp(lower, entry.name) == 0) return entry.code;
    return kCharset;
}

int32_t convertCharsetHook(EngineContext*, uint8_t* buffer, int32_t capacity, int32_t* length, intptr_t) {
    int32_t n = *length;
    if (!buffer || n <= 0) return kOk;
    int32_t code = charsetOfText(buffer, n);
    // Without a declaration, or with a UTF-8 one, the text stays as it is.
    if (code == 0 || code == kCharsetUtf8) return kOk;
    if (code == kCharset) return kCharset;
    // The conversion writes into the same buffer and requires four bytes of capacity per input
    // byte. With less, the hook fails before touching the text.
    if (capacity < 0 || static_cast<int64_t>(capacity) < 4 * static_cast<int64_t>(n)) return kDataOverflow;
    int32_t converted = 0;
    convertCharsetToUtf8(code, buffer, n, buffer, &converted);
    *length = converted;
    return kOk;
}

}  // namespace kvx
