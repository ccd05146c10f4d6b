// Interned identifiers: names stored once at the far end of code memory and
// handled as negative integers (the negated byte offset of the entry's
// length byte from the end of code memory).
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

constexpr int32_t kMaxSymbolAreaBytes = 32766;

// Identifier of an interned name, or 0. A negative length means the name
// ends with a zero byte.
int32_t findSymbol(const EngineContext* ctx, const char* name, int32_t length);

// Interns a name (1 to min(maxLength, 255) bytes); 0 and its identifier, or
// 212 (empty), 213 (too long), 7 (area full), 6 (no room in code memory).
int32_t internSymbol(EngineContext* ctx, const char* name, int32_t length, int32_t maxLength, int32_t* id);

// Text and length of an identifier; 41 for identifier 0.
int32_t getSymbolName(const EngineContext* ctx, int32_t id, const char** text, int32_t* length);

}  // namespace kvx
