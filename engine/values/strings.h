// Strings and text buffers. KVX strings are char arrays of 16-bit units;
// hosts and built-ins produce and consume 8-bit text (bytes, UTF-8 or the
// host's character set). A text buffer is a 1-by-n char array pushed over
// free data-stack space as scratch: the caller writes units (or bytes) at
// its start and then trims, widens or decodes it in place. Since every char
// row has the same 16-byte header, replacing the buffer by a shorter row or
// a byte row leaves the written text where it is.
#pragma once
#include <cstdint>

#include "engine/values/value.h"

namespace kvx {

// Length -1 (pushString, pushUtf8String, pushCharsetString) or negative
// (pushWideString): up to the first zero.
int32_t pushString(EngineContext* ctx, int32_t length, const char* text);
int32_t pushWideString(EngineContext* ctx, int32_t length, const char16_t* text);
int32_t pushUtf8String(EngineContext* ctx, int32_t length, const char* text);
int32_t pushCharsetString(EngineContext* ctx, int32_t length, const char* text);

// Text buffers. *length -1: (free cells x 4) - 24 units; -2: free cells x 2;
// the chosen length is written back.
int32_t pushTextBuffer(EngineContext* ctx, int32_t* length, char16_t** data);
int32_t pushTextBufferAlias(EngineContext* ctx, int32_t* length, char16_t** data);
// For -1 and -2 the length written back is the capacity in bytes.
int32_t pushByteTextBuffer(EngineContext* ctx, int32_t* length, char** data);
int32_t trimTextBuffer(EngineContext* ctx, int32_t n);
int32_t widenTextBuffer(EngineContext* ctx, int32_t n);
int32_t decodeUtf8TextBuffer(EngineContext* ctx, int32_t n);
int32_t decodeCharsetTextBuffer(EngineContext* ctx, int32_t n);

// Low bytes of a string's units into buffer; without `length` the copy is
// zero-terminated. 46 not a char array; 110 when it does not fit.
int32_t copyStringArgument(EngineContext* ctx, int32_t depth, char* buffer, int32_t size, int32_t* length);
int32_t popStringToBuffer(EngineContext* ctx, char* buffer, int32_t size, int32_t* length);
// Narrows the string at depth in place to zero-terminated bytes; the value
// no longer holds its text afterwards.
int32_t getNarrowString(EngineContext* ctx, int32_t depth, char** text, int32_t* length);
// Encodes units through the host encoder (low bytes without one); false when
// the output is too small or the encoder stops.
bool encodeCharsetText(EngineContext* ctx, int32_t units, const char16_t* text, uint8_t addZero, char* out,
                       int32_t capacity, int32_t* length);
// Replaces the string at depth by a uint8 row of its encoded bytes (a zero
// byte added when asked, not counted).
int32_t encodeStringArgument(EngineContext* ctx, int32_t depth, uint8_t addZero, uint8_t** bytes,
                             int32_t* length);

}  // namespace kvx
