// rlocus through the LTI plot driver: the view and step tolerance taken
// from the subplot, the trace into the free list cells, and the kind-9
// record of the branches or one complex row per branch as outputs.
#pragma once
#include <cstdint>

#include "lib/control/lti_driver.h"
#include "lib/control/root_locus.h"

namespace kvx {

struct AxesState;

// The view rectangle and tolerance of a trace in the axes (null: none).
// Axes with limits (the automatic ones included) give their visible range
// widened by 5% each way and a tolerance that grows by ten pixels per axis;
// an axis without limits spans [-2, 2].
RootLocusView rootLocusView(const AxesState* axes);

// The driver's routine of rlocus. Drawing appends
// [9, id, index, n | 4 line-style cells | branch data], after widening the
// automatic limits to the poles and zeros; outputs push a list of one
// complex row per polyline (a branch through infinity gives two). 10001
// without 12 + 4 max(degrees) free cells. The trace may hold 2000 points
// per branch (the higher degree counts), fewer when the list is short.
int32_t evaluateRootLocus(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                          int64_t* writeIndex, const LtiSystem& system, bool discrete, double ts,
                          int32_t optionsDepth, const double* vector, int32_t vectorCount, const PlotStyle* styles,
                          double id, double index, SubplotRecord* subplot);

}  // namespace kvx
