// Number and text primitives: the engine formats every number itself.
//
// Bounded buffer: every writer takes a byte buffer, its size in bytes (the
// limit) and the address of a write position. Appending writers (text, bytes,
// digits, signs, prefixes) store a byte while position + 1 is below the
// limit, keeping one byte free; the fill writers store while the position is
// below the limit. The position advances by the bytes actually stored, so it
// never passes the limit. Text is not NUL-terminated unless stated.
//
// The number formatters return the length the whole field would have had
// with unlimited room, so a caller can tell that its text was cut.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// --- small text helpers ---

// Copies min(length, size) bytes (length -1: the source is NUL-terminated);
// overlapping source and buffer are handled. NUL-terminates when fewer than
// size bytes were copied. Returns the number of bytes copied.
int32_t copyText(int32_t length, const char* source, char* buffer, int32_t size);

// True when both texts are equal (a length of -1: NUL-terminated). Two
// explicit lengths that differ give false at once; ignoreCase folds A to Z.
bool isSameText(int32_t length1, const char* text1, const char* text2, int32_t length2, bool ignoreCase);

int32_t textLength(const char* text);

// Appends a NUL-terminated source; returns the first source byte not copied.
const char* appendText(const char* source, int32_t* position, int32_t limit, char* buffer);
// Appends n bytes; returns the number copied.
int32_t appendBytes(int32_t* position, int32_t n, char* buffer, const char* source, int32_t limit);
// Appends n copies of a byte (padding); stores while the position is below the limit.
int32_t appendFill(int32_t* position, int32_t n, char* buffer, char byte, int32_t limit);
int32_t appendFill16(int32_t* position, int32_t n, char16_t* buffer, char16_t unit, int32_t limit);

// --- single characters ---

// Appends the character at text (units available) as UTF-8; needs 4 free
// bytes (position + 4 at most the limit), else returns 0. Returns the units
// consumed: a zero unit and a broken surrogate consume one unit and write
// nothing; a surrogate pair consumes two.
int32_t appendUtf8Char(int32_t* position, char* buffer, const char16_t* text, int32_t available, int32_t limit);

// The well-formed UTF-8 sequence at bytes[position] (count bytes in all):
// its length (1 to 4) and code point, or 0 for an invalid one: a stray or
// cut-short sequence, an overlong form, an encoded surrogate or a value
// above U+10FFFF.
int32_t decodeUtf8Sequence(const uint8_t* bytes, int32_t count, int32_t position, uint32_t* codePoint);

// Decodes the UTF-8 sequence at bytes[*position] (count bytes in all) into
// output (null: count only); returns the units written (0 for an invalid
// sequence, which advances the position by one byte).
int32_t decodeUtf8Char(int32_t count, const uint8_t* bytes, char16_t* output, int32_t* position);

// The code point at the start of text (units available: a high surrogate at
// the end of the text gives U+FFFD).
int32_t readUtf16CodePoint(const char16_t* text, int32_t available = 2);

// The UTF-8 text codecs a host installs in the context (see context.h).
int32_t utf8ByteOrderMarkLength(const uint8_t* bytes, int32_t length);
int32_t utf8DecodeCallback(const uint8_t* bytes, char16_t* out, int32_t* position, int32_t count);
int32_t utf8EncodeCallback(const char16_t* text, int32_t units, uint8_t* out, int32_t* position, int32_t capacity);

// --- numbers ---

// Style letters: 'f' fixed, 'e' exponent, 'g' general, 'n' engineering,
// 'k'/'K' the shorter of fixed and exponent, 'P' SI prefix; any other letter
// chooses the form as 'g' does and prints no fraction digits. The precision
// counts digits after the point.
int32_t formatDouble(char* buffer, int32_t precision, char style, int32_t width, bool leftAlign, bool upperCase,
                     bool plus, bool space, bool zeroPad, bool alternate, int32_t limit, double x,
                     int32_t* position);

// The same left-aligned, without width or sign options, in one pass that
// only stores: returns the bytes stored (the full length is not computed).
int32_t formatDoubleStored(char* buffer, int32_t precision, char style, int32_t limit, double x, int32_t* position);

// re followed by the imaginary part and the unit letter ('i' or 'j').
int32_t formatComplex(int32_t precision, char style, int32_t width, char unit, int32_t limit, double re, double im,
                      int32_t* position, bool leftAlign, char* buffer);

int32_t formatInt32(char* buffer, int32_t* position, int32_t value, bool isUnsigned, int32_t width, bool leftAlign,
                    bool plus, bool space, int32_t minDigits, int32_t limit);
int32_t formatInt64(char* buffer, int32_t* position, int64_t value, bool isUnsigned, int32_t width, bool leftAlign,
                    bool plus, bool space, int32_t minDigits, int32_t limit);
int32_t formatHex(int32_t minDigits, int32_t* position, char* buffer, uint64_t value, int32_t width, bool leftAlign,
                  bool upperCase, bool prefix, int32_t limit);
int32_t formatOctal(int32_t minDigits, char* buffer, int32_t* position, uint64_t value, int32_t width,
                    bool leftAlign, bool prefix, int32_t limit);
int32_t formatBinary(int32_t width, int32_t* position, char* buffer, uint64_t value, int32_t limit);

// One number for one conversion letter (d i o x X e f g k n P E F G K N).
int32_t formatNumberAs(char* buffer, int32_t* position, int32_t precision, char letter, double x, int32_t limit);

// One number through a printf-like template into a 20-byte buffer.
constexpr int32_t kNumberTemplateBytes = 20;
int32_t formatNumber(char* buffer, int32_t* position, const char* tmpl, int32_t templateLength, double x);

// Reads a decimal number (blanks, sign, digits, fraction, exponent).
bool parseDecimal(const char* text, int32_t length, double* out);

// Converts 16-bit text to the host's 8-bit text (through the context's
// encoder when one is installed, else the low bytes). Newline mode: 0 CR,
// 1 LF, 2 CR LF. The output is NUL-terminated; false when the text was cut.
// The buffer may be the text itself.
bool convertTextForHost(int32_t* outLength, char* buffer, const EngineContext* ctx, int32_t newlineMode,
                        const char16_t* text, int32_t units, int32_t size);

// The low 32 bits of a number rounded half up (wraps modulo 2^32; 0 for a
// value that is not finite). Shared by the conversions that take them.
uint32_t roundedLow32(double x);

}  // namespace kvx
