// The parser of integer type names shared by map2int, intmax and intmin.
#pragma once
#include <cstdint>

namespace kvx {

// An optional "u" (unsigned) and exactly "int8", "int16", "int32" or
// "int64": 0 with the signedness and the byte count (1, 2, 4, 8), or 109
// (unknown option) for any other text.
int32_t parseIntegerTypeName(int32_t length, bool* isUnsigned, int32_t* bytes, const char16_t* text);

}  // namespace kvx
