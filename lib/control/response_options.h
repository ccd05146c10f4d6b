// The reader of the response options that the time responses and the
// Nyquist and Nichols curves share (the option table is kResponseOptions).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Reads the options structure at `depth` (negative: none) into the given
// outputs; a null output's option is not read. Every given output is
// cleared first (0, 0, false, false, [0 0]). A nonzero Delay on a discrete
// model writes a warning line to stream 2 and keeps its value. Range must
// hold 0 or 2 elements (else 21); an absent option is no error. Errors of
// the option services are returned at once.
int32_t readResponseOptions(EngineContext* ctx, int32_t depth, bool discrete, double* delay, double* offset,
                            uint8_t* negFreq, uint8_t* tOnly, double* range);

}  // namespace kvx
