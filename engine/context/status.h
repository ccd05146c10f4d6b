// Status codes returned by every engine operation: 0 for success, otherwise
// an error code from the engine's error table or one of the non-failure
// statuses below.
#pragma once
#include <cstdint>

namespace kvx {

enum ErrorCode : int32_t {
    kOk = 0,
#define KVX_ERROR(code, name, identifier, message) name = code,
#include "engine/context/error_table.inc"
#undef KVX_ERROR
#undef KVX_ERROR_FORMAT
    // Statuses that have no row of their own in the error table.
    kStatusSilentEnd = 402,   // ends a run silently when uncaught
    kStatusNoInput = 502,     // run the instruction again later
    kStatusRetryEnd = 503,    // like 502, but the run ends with 503
    kStatusSkip = 504,        // skip the instruction
};

}  // namespace kvx
