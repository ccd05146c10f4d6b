// Reading the words of a display-list record. A record is an array of
// doubles; some of its words are numbers, others carry raw bytes and 32-bit
// halves (the packed style). Everything that replays records (the renderer,
// the 3-D scene, the drawing drivers) reads them through these helpers, so
// that a byte is always taken from the word's bit pattern and never from
// its value.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvx {

// Byte k (0 = lowest) of a word's little-endian bit pattern.
inline uint8_t styleByte(double word, int k) {
    uint64_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    return static_cast<uint8_t>(bits >> (8 * (k & 7)));
}

// The low 32 bits of a word's bit pattern: a colour packed into a style.
inline uint32_t styleColour(double word) {
    uint64_t bits;
    std::memcpy(&bits, &word, sizeof bits);
    return static_cast<uint32_t>(bits);
}

// A colour stored as a number (controls, fonts, menus): the value truncated
// to an integer, whose low 32 bits are the RGBA colour. A value that is not
// a finite number inside the 64-bit range reads as 0.
inline uint32_t numericColour(double value) {
    const double t = std::trunc(value);
    if (!(std::fabs(t) < 9.2e18)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(t));
}

// A 32-bit integer stored as a number (line widths and sizes times 1e6):
// truncated, saturated at the int32 range, NaN as 0.
inline int32_t storedInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Whether a line-style character strokes a line: every character from ' '
// to 0x7F ('_' and 'n' solid, '-' dashed, ':' dotted, '!' dash-dot, any
// other one solid). Below ' ' (0 included) and above 0x7F there is no line.
inline bool hasLine(char c) {
    const auto u = static_cast<uint8_t>(c);
    return u >= 0x20 && u <= 0x7F;
}

}  // namespace kvx
