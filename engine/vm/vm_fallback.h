// The object-method fallback of the interpreter: an instruction that failed
// with a type error on an object runs again as a call of the object's method
// of the same name (subsref, subsasgn, beginning, end, matrixrow and
// matrixcol for the indexing instructions, disp for the displays).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

enum class FallbackOutcome {
    Stands,   // the error stands (with the returned status)
    Resumed,  // execution goes on from the code location
    Retry,    // run the failing instruction again from its opcode
};

// The failing instruction starts at `start` (its opcode word) and failed
// with `status`; *outcome tells what the loop does next. Returns the status
// that stands when nothing took over (the failing method's status, 121 for a
// method that does not exist, or `status` itself).
int32_t runObjectMethodFallback(EngineContext* ctx, int32_t status, const uint16_t* start, FallbackOutcome* outcome);

}  // namespace kvx
