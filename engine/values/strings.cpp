// Strings and text buffers: 8-bit, UTF-8 and host-charset text turned into
// strings and back, built in place on the data stack.
#include "engine/values/strings.h"

#include <cstring>

#include "engine/textio/numtext.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

namespace {

int32_t zeroTerminatedLength(const char* text) {
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

// The top value as a char array: its units and their count. 46 otherwise.
int32_t topCharArray(EngineContext* ctx, ArrayView* v) {
    if (ctx->descTop < 3 || !isCharValue(ctx, 0) || viewArray(ctx, 0, v) != kOk) return kWrongType;
    return kOk;
}

// Rewrites the top typed array in place as a 1-by-n row of `code` (0-by-0
// when n is 0) whose elements already lie right after a two-cell header
// (or, for a larger header, at v.elements; they are moved down). The bytes
// after the last element are zeroed. Never grows the value beyond
// newCells, which the caller has made room for.
void rewriteTopAsRow(EngineContext* ctx, const ArrayView& v, int32_t subtype, int32_t code, int64_t n) {
    const int32_t bytes = elementCodeBytes(code);
    uint64_t* p = v.data;
    if (v.headerCells != 2) std::memmove(p + 2, v.elements, static_cast<size_t>(n) * bytes);
    const int64_t newSize = 2 + elementDataCells(code, n);
    auto* h = reinterpret_cast<TypedArrayHeader*>(p);
    h->code = code;
    h->ndims = 2;
    h->dims()[0] = n > 0 ? 1 : 0;
    h->dims()[1] = static_cast<int32_t>(n);
    auto* tail = reinterpret_cast<unsigned char*>(p + 2) + n * bytes;
    std::memset(tail, 0, static_cast<size_t>(reinterpret_cast<unsigned char*>(p + newSize) - tail));
    ValueDescriptor* d = descriptorAt(ctx, 0);
    ctx->dataTop += static_cast<int32_t>(newSize - d->size);
    d->size = static_cast<int32_t>(newSize);
    d->third = subtype;
}

using CharDecoder = int32_t (*)(EngineContext* ctx, const uint8_t* bytes, char16_t* out, int32_t* position,
                                int32_t count);

int32_t decodeWithUtf8(EngineContext*, const uint8_t* bytes, char16_t* out, int32_t* position, int32_t count) {
    return decodeUtf8Char(count, bytes, out, position);
}

int32_t decodeWithHost(EngineContext* ctx, const uint8_t* bytes, char16_t* out, int32_t* position, int32_t count) {
    return ctx->decoder(bytes, out, position, count);
}

// Decodes the n bytes at the start of the text buffer on top into a string
// that replaces it. On failure the buffer, re-typed as a uint8 row of the
// n bytes, stays on top.
int32_t decodeTopBuffer(EngineContext* ctx, int32_t n, CharDecoder decode) {
    ArrayView v;
    if (topCharArray(ctx, &v) != kOk) return kWrongType;
    if (n < 0) n = 0;
    if (n > 2 * v.numel) return kBadArg;
    // Re-type the buffer as a uint8 row of the n bytes, in place.
    rewriteTopAsRow(ctx, v, kBlockTypedArray, kCodeUint8, n);
    // A second buffer over the rest of the free space receives the units.
    int32_t capacity = -1;
    char16_t* out = nullptr;
    int32_t st = pushTextBuffer(ctx, &capacity, &out);
    if (st != kOk) return st;
    const auto* bytes = reinterpret_cast<const uint8_t*>(valueData(ctx, 1) + 2);
    int32_t position = 0;
    int32_t units = 0;
    while (position < n) {
        if (units + 2 > capacity) {
            popValue(ctx);
            return kDataOverflow;
        }
        const int32_t before = position;
        const int32_t written = decode(ctx, bytes, out + units, &position, n);
        if (written > 0) units += written > 2 ? 2 : written;
        if (position <= before) position = before + 1;  // a decoder that made no progress skips the byte
    }
    st = trimTextBuffer(ctx, units);
    if (st != kOk) return st;
    return dropValues(ctx, 1, 1);
}

// Pushes a text buffer holding a copy of n bytes, then decodes it.
int32_t pushDecoded(EngineContext* ctx, int32_t length, const char* text, bool utf8) {
    const int32_t n = length < 0 ? zeroTerminatedLength(text) : length;
    char16_t* data = nullptr;
    int32_t st = pushStringBuffer(ctx, (n + 1) / 2, &data);
    if (st != kOk) return st;
    if (n > 0) std::memmove(data, text, static_cast<size_t>(n));
    st = utf8 ? decodeUtf8TextBuffer(ctx, n) : decodeCharsetTextBuffer(ctx, n);
    if (st != kOk) popValue(ctx);  // the leftover buffer
    return st;
}

}  // namespace

// --- strings from text ----------------------------------------------------------

int32_t pushString(EngineContext* ctx, int32_t length, const char* text) {
    const int32_t n = length < 0 ? zeroTerminatedLength(text) : length;
    char16_t* data = nullptr;
    const int32_t st = pushStringBuffer(ctx, n, &data);
    if (st != kOk) return st;
    for (int32_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(text[i]);
    return kOk;
}

int32_t pushWideString(EngineContext* ctx, int32_t length, const char16_t* text) {
    int32_t n = length;
    if (n < 0) {
        n = 0;
        if (text)
            while (text[n] != 0) ++n;
    }
    char16_t* data = nullptr;
    const int32_t st = pushStringBuffer(ctx, n, &data);
    if (st != kOk) return st;
    if (n > 0) std::memmove(data, text, static_cast<size_t>(n) * 2);
    return kOk;
}

int32_t pushUtf8String(EngineContext* ctx, int32_t length, const char* text) {
    return pushDecoded(ctx, length, text, true);
}

int32_t pushCharsetString(EngineContext* ctx, int32_t length, const char* text) {
    return pushDecoded(ctx, length, text, false);
}

// --- text buffers -------------------------------------------------------------------

int32_t pushTextBuffer(EngineContext* ctx, int32_t* length, char16_t** data) {
    int64_t n = *length;
    const int64_t freeCells = int64_t{ctx->dataCapacity} - ctx->dataTop;
    if (n == -1) n = freeCells * 4 - 24;
    else if (n == -2) n = freeCells * 2;
    if (n < 0) n = 0;
    // A char array holds at most 0x0FFFFFFF units.
    if (n > kMaxIntegerElements && (*length == -1 || *length == -2)) n = kMaxIntegerElements;
    if (n > kMaxIntegerElements) return kDataOverflow;
    const int32_t st = pushStringBuffer(ctx, static_cast<int32_t>(n), data);
    if (st != kOk) return st;
    *length = static_cast<int32_t>(n);
    return kOk;
}

int32_t pushTextBufferAlias(EngineContext* ctx, int32_t* length, char16_t** data) {
    return pushTextBuffer(ctx, length, data);
}

int32_t pushByteTextBuffer(EngineContext* ctx, int32_t* length, char** data) {
    const bool chosen = *length == -1 || *length == -2;
    char16_t* units = nullptr;
    const int32_t st = pushTextBuffer(ctx, length, &units);
    if (st != kOk) return st;
    if (chosen) *length *= 2;
    if (data) *data = reinterpret_cast<char*>(units);
    return kOk;
}

int32_t trimTextBuffer(EngineContext* ctx, int32_t n) {
    ArrayView v;
    if (topCharArray(ctx, &v) != kOk) return kWrongType;
    if (n < 0) n = 0;
    if (n > v.numel) n = static_cast<int32_t>(v.numel);
    rewriteTopAsRow(ctx, v, kBlockCharArray, kCodeChar, n);
    return kOk;
}

int32_t widenTextBuffer(EngineContext* ctx, int32_t n) {
    ArrayView v;
    if (topCharArray(ctx, &v) != kOk) return kWrongType;
    if (n < 0) n = 0;
    if (n > 2 * v.numel) return kBadArg;  // more bytes than the buffer holds
    if (v.headerCells != 2) {
        // Not a buffer row: bring the bytes right after a two-cell header.
        std::memmove(v.data + 2, v.elements, static_cast<size_t>(n));
        v.elements = v.data + 2;
        v.headerCells = 2;
    }
    // n units may need more room than the buffer's n / 2 units.
    const int64_t needed = 2 + elementDataCells(kCodeChar, n);
    if (needed > descriptorAt(ctx, 0)->size) {
        const int32_t st = resizeValue(ctx, 0, needed);
        if (st != kOk) return st;
    }
    auto* bytes = reinterpret_cast<const uint8_t*>(v.elements);
    auto* units = static_cast<char16_t*>(v.elements);
    for (int32_t i = n; i-- > 0;) units[i] = bytes[i];
    rewriteTopAsRow(ctx, v, kBlockCharArray, kCodeChar, n);
    return kOk;
}

int32_t decodeUtf8TextBuffer(EngineContext* ctx, int32_t n) { return decodeTopBuffer(ctx, n, decodeWithUtf8); }

int32_t decodeCharsetTextBuffer(EngineContext* ctx, int32_t n) {
    if (ctx->decoder == nullptr) return widenTextBuffer(ctx, n);
    return decodeTopBuffer(ctx, n, decodeWithHost);
}

// --- strings to text ------------------------------------------------------------

int32_t copyStringArgument(EngineContext* ctx, int32_t depth, char* buffer, int32_t size, int32_t* length) {
    ArrayView v;
    if (!isCharValue(ctx, depth) || viewArray(ctx, depth, &v) != kOk) return kWrongType;
    const int64_t n = v.numel;
    if (n + (length ? 0 : 1) > size) return kObjTooLarge;
    const auto* units = static_cast<const char16_t*>(v.elements);
    for (int64_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(units[i] & 0xFF);
    if (length) *length = static_cast<int32_t>(n);
    else buffer[n] = 0;
    return kOk;
}

int32_t popStringToBuffer(EngineContext* ctx, char* buffer, int32_t size, int32_t* length) {
    const int32_t st = copyStringArgument(ctx, 0, buffer, size, length);
    if (st == kOk) popValue(ctx);
    return st;
}

int32_t getNarrowString(EngineContext* ctx, int32_t depth, char** text, int32_t* length) {
    ArrayView v;
    if (!isCharValue(ctx, depth) || viewArray(ctx, depth, &v) != kOk) return kWrongType;
    const int64_t n = v.numel;
    char* out;
    if (n == 0) {
        // No data cell to hold the terminator: an empty array has a zero dim
        // in its header, whose first byte is the zero of an empty text.
        int32_t* dims = reinterpret_cast<TypedArrayHeader*>(v.data)->dims();
        int32_t i = 0;
        while (dims[i] != 0) ++i;
        out = reinterpret_cast<char*>(dims + i);
    } else {
        out = static_cast<char*>(v.elements);
        const auto* units = static_cast<const char16_t*>(v.elements);
        for (int64_t i = 0; i < n; ++i) {
            const char16_t u = units[i];  // read before the byte store reaches it
            out[i] = static_cast<char>(u & 0xFF);
        }
        out[n] = 0;  // n + 1 bytes fit in the 2n bytes of the units
    }
    if (text) *text = out;
    if (length) *length = static_cast<int32_t>(n);
    return kOk;
}

bool encodeCharsetText(EngineContext* ctx, int32_t units, const char16_t* text, uint8_t addZero, char* out,
                       int32_t capacity, int32_t* length) {
    int32_t position = 0;
    if (units < 0) units = 0;
    if (ctx->encoder != nullptr) {
        int32_t i = 0;
        while (i < units) {
            const int32_t used =
                ctx->encoder(text + i, units - i, reinterpret_cast<uint8_t*>(out), &position, capacity);
            if (used <= 0 || position > capacity) return false;
            i += used;
        }
    } else {
        if (units > capacity) return false;
        for (int32_t i = 0; i < units; ++i) out[i] = static_cast<char>(text[i] & 0xFF);
        position = units;
    }
    if (addZero) {
        if (position >= capacity) return false;
        out[position] = 0;
    }
    if (length) *length = position;
    return true;
}

int32_t encodeStringArgument(EngineContext* ctx, int32_t depth, uint8_t addZero, uint8_t** bytes,
                             int32_t* length) {
    ArrayView v;
    if (!isCharValue(ctx, depth) || viewArray(ctx, depth, &v) != kOk) return kWrongType;
    // A small scratch array (a bare uint8 header) whose data will be the bytes.
    uint8_t* out = nullptr;
    const int32_t none[2] = {0, 0};
    int32_t st = pushIntegerArray(ctx, 2, none, 1, 1, reinterpret_cast<void**>(&out));
    if (st != kOk) return st;
    out = reinterpret_cast<uint8_t*>(dataTop(ctx));
    const int64_t room = (int64_t{ctx->dataCapacity} - ctx->dataTop - 1) * 8;
    const int32_t capacity = room > INT32_MAX ? INT32_MAX : static_cast<int32_t>(room);
    int32_t encoded = 0;
    if (!encodeCharsetText(ctx, static_cast<int32_t>(v.numel), static_cast<const char16_t*>(v.elements), addZero,
                           reinterpret_cast<char*>(out), capacity, &encoded)) {
        popValue(ctx);
        return kDataOverflow;
    }
    const int64_t total = encoded + (addZero ? 1 : 0);
    if (total > kMaxIntegerElements) {
        popValue(ctx);
        return kDataOverflow;
    }
    // The scratch array becomes the uint8 row lying over the encoded bytes.
    ArrayView scratch;
    viewArray(ctx, 0, &scratch);
    const int64_t cells = 2 + elementDataCells(kCodeUint8, total);
    descriptorAt(ctx, 0)->size = static_cast<int32_t>(cells);
    ctx->dataTop += static_cast<int32_t>(cells - 2);
    scratch.elements = scratch.data + 2;
    rewriteTopAsRow(ctx, scratch, kBlockTypedArray, kCodeUint8, total);
    // Remove the string and bring the row to its depth.
    dropValues(ctx, depth + 1, 1);
    rotateValues(ctx, depth + 1, depth);
    if (bytes) *bytes = reinterpret_cast<uint8_t*>(valueData(ctx, depth) + 2);
    if (length) *length = encoded;
    return kOk;
}

}  // namespace kvx
