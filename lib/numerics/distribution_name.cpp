/*
 * Copies the char array's 8-bit text into the fixed buffer; a text that does not fit keeps
 * nothing, so find matches no row.
 */
#include "lib/numerics/distribution_name.h"

#include <cstring>

#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

int32_t DistributionName::read(EngineContext* ctx, int32_t depth) {
    if (!isCharValue(ctx, depth)) return kWrongType47;
    char* narrow = nullptr;
    int32_t n = 0;
    // A wrong-type status from the conversion is reported as 47.
    if (int32_t st = getNarrowString(ctx, depth, &narrow, &n)) return st == kWrongType ? kWrongType47 : st;
    tooLong = n >= static_cast<int32_t>(sizeof text);
    length = tooLong ? 0 : n;
    if (!tooLong) std::memcpy(text, narrow, static_cast<size_t>(n));
    return kOk;
}

}  // namespace kvx
