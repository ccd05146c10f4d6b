// The distribution name that pdf, cdf, icdf and random take as their first
// argument: 8-bit text of a char array, copied out of the stack so that it
// survives the conversion of the other arguments.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "lib/numerics/distributions.h"

namespace kvx {

struct DistributionName {
    // Longer than every distribution name (a longer text matches none).
    char text[24] = {};
    int32_t length = 0;
    bool tooLong = false;

    // Reads the char array at depth; 47 for any other value.
    int32_t read(EngineContext* ctx, int32_t depth);
    const DistributionRow* find() const { return tooLong ? nullptr : findDistribution(text, length); }
};

}  // namespace kvx
