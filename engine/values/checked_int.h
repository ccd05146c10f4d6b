// Numbers from users as integers. A double becomes an int32 only through
// this check, never by a cast of NaN, an infinity or a value beyond the
// range (which is undefined behaviour): indices, counts, sizes, options and
// ids read from arguments and records.
#pragma once
#include <cmath>
#include <cstdint>

namespace kvx {

// The number truncated toward zero when it is finite and the result lies in
// [lowest, highest]; false otherwise, with *out untouched.
inline bool checkedInt32(double v, int32_t* out, int32_t lowest = INT32_MIN, int32_t highest = INT32_MAX) {
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < lowest || t > highest) return false;
    *out = static_cast<int32_t>(t);
    return true;
}

}  // namespace kvx
