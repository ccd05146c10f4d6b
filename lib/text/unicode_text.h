// Conversions between 16-bit code units (UTF-16 text) and UTF-8 bytes or
// UTF-32 code points, as the KVX built-ins make them. Each routine writes to
// `out` when it is given and returns the number of output items, so that a
// first call with a null `out` sizes the result.
//
// - Encoding to UTF-8: a high surrogate followed by a low one becomes the
//   four-byte form of their code point; every other unit, a lone surrogate
//   included, its one- to three-byte form.
// - Decoding UTF-8: well-formed sequences of one to four bytes; a stray
//   continuation byte, a lead byte without its continuations, an overlong
//   form (its lead byte; the continuations then count as strays), a
//   four-byte sequence above U+10FFFF and the bytes F8-FF are dropped.
//   Encoded surrogates are accepted, so that lone surrogates round-trip.
// - Encoding to UTF-32: surrogate pairs combine; a high surrogate without
//   its low one gives U+FFFD; a lone low surrogate is its own value.
// - Decoding UTF-32: values above U+10FFFF, surrogates and the
//   noncharacters xxFFFE and xxFFFF of the supplementary planes are dropped.
#pragma once
#include <cstdint>

namespace kvx {

int64_t utf8FromUnits(const char16_t* units, int64_t n, uint8_t* out);
int64_t unitsFromUtf8(const uint8_t* bytes, int64_t n, char16_t* out);
int64_t utf32FromUnits(const char16_t* units, int64_t n, uint32_t* out);
int64_t unitsFromUtf32(const uint32_t* values, int64_t n, char16_t* out);

}  // namespace kvx
