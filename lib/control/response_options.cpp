/*
 * Reads the response options Delay, Offset, NegFreq, Range and tOnly from an options structure
 * into the caller's outputs, skipping any output passed as null. readResponseOptions clears every
 * given output, reads the options in a fixed order and returns the first nonzero status. readRange
 * pushes the Range value, converts it to a double array and drops it again.
 */
#include "lib/control/response_options.h"

#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

// Range: an empty value leaves [0 0]; two elements give the range.
int32_t readRange(EngineContext* ctx, int32_t depth, double* range) {
    int32_t status = pushOption(ctx, depth, "Range", kResponseOptions);
    // An undefined Range field counts as absent, so the cleared [0 0] stays.
    if (status == kUndefField) return kOk;
    if (status != kOk) return status;
    status = double_(ctx, 0, 0, nullptr);
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double* re = nullptr;
    double* im = nullptr;
    if (status == kOk) status = getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im);
    if (status == kOk) {
        if (numel == 2) {
            range[0] = re[0];
            range[1] = re[1];
        } else if (numel != 0) {
            status = kBadSize;
        }
    }
    // The pushed value is dropped after every outcome of the conversion, so the stack holds no
    // more than before the push.
    dropValues(ctx, 0, 1);
    return status;
}

}  // namespace

int32_t readResponseOptions(EngineContext* ctx, int32_t depth, bool discrete, double* delay, double* offset,
                            uint8_t* negFreq, uint8_t* tOnly, double* range) {
    if (delay) *delay = 0;
    if (offset) *offset = 0;
    if (negFreq) *negFreq = 0;
    if (tOnly) *tOnly = 0;
    if (range) range[0] = range[1] = 0;
    // The outputs are cleared before this check, so without an options structure callers still get
    // zeros.
    if (depth < 0) return kOk;
    int32_t status = kOk;
    if (delay) {
        status = getRealOption(ctx, depth, "Delay", kResponseOptions, 0, delay);
        if (status != kOk) return status;
        // Only a warning is written; the nonzero delay read above stays in the output.
        if (discrete && *delay != 0) {
            status = writeText(ctx, 2, "Delay option is ignored for discrete-time responses.", -1);
            if (status == kOk) status = writeNewline(ctx, 2);
            if (status != kOk) return status;
        }
    }
    if (offset && (status = getRealOption(ctx, depth, "Offset", kResponseOptions, 0, offset)) != kOk) return status;
    if (negFreq && (status = getBooleanOption(ctx, depth, "NegFreq", kResponseOptions, 0, negFreq)) != kOk)
        return status;
    if (range && (status = readRange(ctx, depth, range)) != kOk) return status;
    if (tOnly) status = getBooleanOption(ctx, depth, "tOnly", kResponseOptions, 0, tOnly);
    return status;
}

}  // namespace kvx
