// Base64 and base32 codecs (RFC 4648 alphabets, '=' padding) on buffers
// given by the caller. No routine allocates or keeps state. Inside a kernel
// cancel scope the loops poll for a cancel request and stop early on one
// (the caller then sees kernelWork(0) answer true).
//
// Encoded text is broken into lines by a single LF: base64 after every 60
// characters (15 quanta), base32 after every 56 (7 groups). The LF is
// written only before a further group, so the text never ends with one.
//
// The decoders are tolerant: bytes that cannot belong to the encoding are
// skipped wherever they stand, and missing padding is accepted.
#pragma once
#include <cstdint>

namespace kvx {

// Encode `count` bytes into `out`. Before each group the encoder needs room
// for the group and a possible LF (5 characters for base64, 9 for base32)
// and otherwise stops with false; a capacity of the encoded length plus one
// always suffices. `written` receives the characters written either way.
bool encodeBase64(const uint8_t* bytes, int64_t count, char* out, int64_t capacity, int64_t* written);
bool encodeBase32(const uint8_t* bytes, int64_t count, char* out, int64_t capacity, int64_t* written);

// Decodes one base64 quantum from text[*position] up to text[end - 1].
// Data characters are '0'..'z', '+' and '/'; every other byte is skipped.
// 'A'..'Z', 'a'..'z', '0'..'9' and '+' have their alphabet values, the other
// data characters ('/', '=', ':' ... '@', '[' ... '`') the value 63.
//
// The contract the embedded-file reader relies on:
// - *count 0: fewer than two data characters remained; *position == end.
// - otherwise 1 to 3 bytes are stored in out[0..2] and *position stands
//   after the fourth data character;
// - a *count below 3 means the data end here (padding or the text's end);
// - when the text ends before the fourth data character, *position is left
//   past `end` by the number of missing characters (end + 1 or end + 2): a
//   quantum cut short. The bytes the present characters complete are still
//   stored and counted.
// Characters at or past `end` are never read.
void decodeBase64Quantum(int64_t* position, const char* text, int64_t end, uint8_t out[3], int32_t* count);

// Decodes base64 text: quanta from the start, each needing room for three
// bytes first (false when there is none), stopping after the first quantum
// of fewer than three bytes or when no data character follows a full one.
bool decodeBase64(const char* text, int64_t length, uint8_t* out, int64_t capacity, int64_t* written);

// Decodes base32 text: data characters 'A'..'Z' and '2'..'7', every other
// byte skipped ('=' and lower case included). Groups of up to eight data
// characters, each needing room for five bytes first (false when there is
// none); decoding goes on only after a full group and when a data character
// follows. Leftover bits of a cut group are dropped.
bool decodeBase32(const char* text, int64_t length, uint8_t* out, int64_t capacity, int64_t* written);

}  // namespace kvx
