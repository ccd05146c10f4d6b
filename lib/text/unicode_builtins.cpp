// The Unicode built-ins: each sizes its result with a counting pass of the
// conversion, pushes it and drops its argument beneath it.
#include "lib/text/unicode_builtins.h"

#include <cstring>

#include "engine/textio/unicode_table.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/text/unicode_text.h"

namespace kvx {
namespace {

int32_t checkOneArgument(int32_t nargin) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    return kOk;
}

// The units of the char array on top (47 for any other value).
int32_t readText(EngineContext* ctx, char16_t** text, int32_t* length) {
    if (!isCharValue(ctx, 0)) return kWrongType47;
    if (getCharArrayText(ctx, 0, text, length)) return kWrongType47;
    return kOk;
}

// The elements of the integer array on top when they are `bytes` wide
// (logical counts as uint8); 47 otherwise.
int32_t readIntegers(EngineContext* ctx, int32_t bytes, const void** data, int32_t* numel) {
    ArrayView v;
    if (viewArray(ctx, 0, &v) != kOk || v.plain() || v.subtype == kBlockCharArray || !isIntegerCode(v.code) ||
        (v.code & 0x7F) != bytes)
        return kWrongType47;
    *data = v.elements;
    *numel = static_cast<int32_t>(v.numel);
    return kOk;
}

// Encodes the char array on top into a 1-by-n row of unsigned integers of
// Unit's size.
template <typename Unit>
int32_t encodeTop(EngineContext* ctx, int32_t nargin, int64_t (*convert)(const char16_t*, int64_t, Unit*)) {
    if (int32_t st = checkOneArgument(nargin)) return st;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (int32_t st = readText(ctx, &text, &length)) return st;
    const int64_t n = convert(text, length, nullptr);
    if (n > kMaxIntegerElements) return kDataOverflow;
    const int32_t dims[2] = {1, static_cast<int32_t>(n)};
    void* out = nullptr;
    if (int32_t st = pushIntegerArray(ctx, 2, dims, sizeof(Unit), 1, &out)) return st;
    convert(text, length, static_cast<Unit*>(out));
    return dropValues(ctx, 1, 1);
}

// Decodes the integer array of Unit-sized elements on top into a char row.
template <typename Unit>
int32_t decodeTop(EngineContext* ctx, int32_t nargin, int64_t (*convert)(const Unit*, int64_t, char16_t*)) {
    if (int32_t st = checkOneArgument(nargin)) return st;
    const void* data = nullptr;
    int32_t numel = 0;
    if (int32_t st = readIntegers(ctx, sizeof(Unit), &data, &numel)) return st;
    const Unit* in = static_cast<const Unit*>(data);
    const int64_t n = convert(in, numel, nullptr);
    if (n > kMaxIntegerElements) return kDataOverflow;
    char16_t* out = nullptr;
    if (int32_t st = pushStringBuffer(ctx, static_cast<int32_t>(n), &out)) return st;
    convert(in, numel, out);
    return dropValues(ctx, 1, 1);
}

}  // namespace

int32_t builtinUtf8encode(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return encodeTop<uint8_t>(ctx, nargin, utf8FromUnits);
}
int32_t builtinUtf8decode(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return decodeTop<uint8_t>(ctx, nargin, unitsFromUtf8);
}
int32_t builtinUtf32encode(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return encodeTop<uint32_t>(ctx, nargin, utf32FromUnits);
}
int32_t builtinUtf32decode(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return decodeTop<uint32_t>(ctx, nargin, unitsFromUtf32);
}

int32_t builtinUnicodeclass(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (int32_t st = checkOneArgument(nargin)) return st;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (int32_t st = readText(ctx, &text, &length)) return st;
    if (length != 1) return kWrongType47;
    const char* name = unicodeCategoryName(unicodeProperties(text[0]).category);
    char16_t* out = nullptr;
    if (int32_t st = pushStringBuffer(ctx, 2, &out)) return st;
    out[0] = static_cast<char16_t>(name[0]);
    out[1] = static_cast<char16_t>(name[1]);
    return dropValues(ctx, 1, 1);
}

int32_t builtinUnicodeCase(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    if (int32_t st = checkOneArgument(nargin)) return st;
    if (int32_t st = checkArgumentSignature(ctx, 1, "S")) return st;
    char16_t* text = nullptr;
    int32_t length = 0;
    if (int32_t st = readText(ctx, &text, &length)) return st;
    const bool toUpper = data == 'u';
    for (int32_t i = 0; i < length; ++i) text[i] = toUpper ? unicodeToUpper(text[i]) : unicodeToLower(text[i]);
    return kOk;
}

}  // namespace kvx
