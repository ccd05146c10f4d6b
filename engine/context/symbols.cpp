/*
 * Interned names live in a byte area growing downward from the end of code memory, each entry a
 * length byte followed by that many name bytes. An identifier is the entry's negative offset from
 * codeEnd(). internSymbol runs findSymbol's linear scan before appending, so each stored name
 * keeps one identifier, and getSymbolName reads an entry straight back from that offset.
 */
#include "engine/context/symbols.h"

#include <cstring>

#include "engine/context/context.h"

namespace kvx {

namespace {
int32_t nameLength(const char* name, int32_t length) {
    return length < 0 ? static_cast<int32_t>(std::strlen(name)) : length;
}
}  // namespace

int32_t findSymbol(const EngineContext* ctx, const char* name, int32_t length) {
    length = nameLength(name, length);
    // No entry can be longer than 255 bytes, since one byte holds its length; 0 means not found,
    // as no entry starts at offset 0.
    if (length <= 0 || length > 255) return 0;
    const uint8_t* end = ctx->codeEnd();
    const int32_t areaBytes = ctx->symbolAreaBytes();
    // The newest entry is lowest; walk upward to the oldest.
    for (int32_t pos = -areaBytes; pos < 0;) {
        const int32_t len = end[pos];
        if (len == length && std::memcmp(end + pos + 1, name, static_cast<size_t>(len)) == 0) return pos;
        pos += len + 1;
    }
    return 0;
}

int32_t internSymbol(EngineContext* ctx, const char* name, int32_t length, int32_t maxLength, int32_t* id) {
    length = nameLength(name, length);
    if (length <= 0) return kNullName;
    if (length > maxLength || length > 255) return kNameTooLong;
    if (int32_t existing = findSymbol(ctx, name, length)) {
        *id = existing;
        return kOk;
    }
    const int32_t areaBytes = ctx->symbolAreaBytes();
    const int32_t newBytes = areaBytes + length + 1;
    if (newBytes > kMaxSymbolAreaBytes) return kSymbTableTooLarge;
    // Code memory counts in two-byte units; the free gap lies between the next code unit and the
    // lowest symbol entry.
    const int64_t freeBytes = (int64_t{ctx->codeUnits} - ctx->nextCode) * 2 - areaBytes;
    if (freeBytes < length + 1) return kCodeOverflow;
    uint8_t* entry = ctx->codeEnd() - newBytes;
    entry[0] = static_cast<uint8_t>(length);
    std::memcpy(entry + 1, name, static_cast<size_t>(length));
    // The new entry is the lowest, so its identifier equals the negated new area size.
    ctx->symbolBytesNegated = -newBytes;
    *id = -newBytes;
    return kOk;
}

int32_t getSymbolName(const EngineContext* ctx, int32_t id, const char** text, int32_t* length) {
    if (id == 0) return kInvalidKey;
    const uint8_t* entry = ctx->codeEnd() + id;
    *length = entry[0];
    *text = reinterpret_cast<const char*>(entry + 1);
    return kOk;
}

}  // namespace kvx
