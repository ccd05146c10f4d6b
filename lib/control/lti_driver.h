// The linear model that the LTI plot driver hands to an evaluation routine,
// and the calling convention of those routines. The driver itself parses
// the call in the figures layer (graphics/figures/lti_driver.h), which
// owns the styles and subplots named here.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

struct PlotStyle;
struct SubplotRecord;

enum LtiForm : int32_t { kLtiTransferFunction = 0, kLtiStateSpace = 1 };

// Lives only for one call; the pointers are into the value stack.
struct LtiSystem {
    int32_t form = kLtiTransferFunction;
    // Transfer function: leading zeros removed, at least one coefficient.
    const double* num = nullptr;
    const double* den = nullptr;
    int32_t numDegree = 0, denDegree = 0;
    // State space, matrices row after row; d may be null (zero).
    const double* a = nullptr;
    const double* b = nullptr;
    const double* c = nullptr;
    const double* d = nullptr;
    int32_t n = 0, m = 0, p = 0;
};

// An evaluation routine: with nargout < 1 it appends its records at
// *writeIndex and widens the subplot's automatic limits; otherwise it leaves
// nargout outputs on the stack (first on top). It never pushes the void of
// an optional output: the driver does. styles holds one style for a
// transfer function, one per curve for a state-space model; optionsDepth is
// -1 without response options; vector is null (count 0) when absent; ts is
// 1 for the built-ins without a sampling period; subplot is null when none
// is being drawn.
using LtiEvaluator = int32_t (*)(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                                 int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                                 int32_t optionsDepth, const double* vector, int32_t vectorCount,
                                 const PlotStyle* styles, double id, double index, SubplotRecord* subplot);

// What a built-in fixes for the driver: the system record kind of each
// form (-1: the form is refused), the evaluation routine and the flags.
struct LtiDriverParameters {
    int32_t tfKind;
    int32_t ssKind;
    LtiEvaluator evaluator;
    uint8_t properness;   // 0 none, 1 proper, 2 strictly proper (and D zero)
    uint8_t singleInput;  // D has one column; one curve per output
    uint8_t discrete;
    uint8_t sampleTime;   // a real Ts > 0 follows the model
    uint8_t vector;       // an optional numeric array may follow
    uint8_t options;      // response options are collected
};

}  // namespace kvx
