#include "graphics/figures/root_locus_plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "lib/control/control_records.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

constexpr double kToleranceBase = 0.1;
constexpr double kTolerancePixels = 10;
constexpr double kToleranceShare = 0.2;
constexpr double kViewWidening = 0.05;
constexpr double kDefaultHalfView = 2;
constexpr int64_t kRecordCells = 8;  // header and the line style
constexpr int64_t kPointsPerBranch = 2000;

int32_t limitMode(int32_t mode) { return mode & ~kLimitSliderDrag; }
int32_t yLimitMode(const AxesState& a) { return limitMode(a.altYTarget ? a.altYLimitMode : a.yLimitMode); }

// Widens [lo, hi] by 5% at the top, then by 5% of the widened range at the bottom.
void widen(double* lo, double* hi) {
    *hi = *hi + kViewWidening * (*hi - *lo);
    *lo = *lo - kViewWidening * (*hi - *lo);
}

// Widens the automatic limits to the roots of a polynomial of degree >= 1,
// found in the free cells at `free`.
void includeRoots(AxesState* axes, const PlotStyle& style, const double* coef, int32_t degree, double* free) {
    double* copy = free;
    double* re = copy + degree + 1;
    double* im = re + degree;
    std::memcpy(copy, coef, sizeof(double) * static_cast<size_t>(degree + 1));
    computePolyRootsByQuadratics(degree, copy, re, im);
    extendAutoLimits(axes, re, im, nullptr, degree);
    if (style.flags & kStyleStems) includeZeroInLimits(axes, false, true, false);
}

// The branch data as a list of complex rows; it may lie in space the
// values take, so it is copied first.
int32_t pushBranches(EngineContext* ctx, const double* branches, int64_t cells) {
    const std::vector<double> copy(branches, branches + cells);
    int32_t status = pushEmptyList(ctx);
    for (size_t at = 0; status == kOk && at < copy.size() && copy[at] >= 0;) {
        const auto k = static_cast<int32_t>(copy[at]);
        double* re = nullptr;
        double* im = nullptr;
        if ((status = pushMatrix(ctx, 1, k, &re, &im)) != kOk) return status;
        std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(at + 1), k, re);
        std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(at + 1 + k), k, im);
        status = appendToList(ctx);
        at += 1 + 2 * static_cast<size_t>(k);
    }
    return status;
}

}  // namespace

RootLocusView rootLocusView(const AxesState* axes) {
    RootLocusView v{-kDefaultHalfView, kDefaultHalfView, -kDefaultHalfView, kDefaultHalfView, kToleranceBase};
    if (axes != nullptr && limitMode(axes->xLimitMode) != kLimitNone) {
        getVisibleXRange(axes, &v.xMin, &v.xMax);
        widen(&v.xMin, &v.xMax);
        v.tolerance += kTolerancePixels / std::fabs(axes->xScale);
    }
    if (axes != nullptr && yLimitMode(*axes) >= kLimitAutomatic) {
        getVisibleYRange(axes, &v.yMin, &v.yMax);
        widen(&v.yMin, &v.yMax);
        v.tolerance += kTolerancePixels / std::fabs(axes->altYTarget ? axes->altYScale : axes->yScale);
    }
    v.tolerance *= kToleranceShare;
    return v;
}

int32_t evaluateRootLocus(EngineContext* ctx, int32_t nargout, double* data, int64_t capacity,
                          int64_t* writeIndex, const LtiSystem& system, bool, double, int32_t, const double*,
                          int32_t, const PlotStyle* styles, double id, double index, SubplotRecord* subplot) {
    const int32_t numDegree = system.numDegree, denDegree = system.denDegree;
    const int64_t start = *writeIndex;
    // The roots of either polynomial are found in these cells, so the room
    // follows the higher degree (an improper loop has more zeros than poles).
    if (start < 0 || capacity - start <= 11 + 4 * int64_t{std::max(numDegree, denDegree)})
        return kControlPlotOverflow;
    AxesState* axes = subplot != nullptr ? &subplot->axes : nullptr;
    const bool drawing = nargout < 1;
    if (drawing && axes != nullptr &&
        (limitMode(axes->xLimitMode) < kLimitGiven || yLimitMode(*axes) < kLimitGiven)) {
        if (denDegree > 0) includeRoots(axes, styles[0], system.den, denDegree, data + start);
        if (numDegree > 0) includeRoots(axes, styles[0], system.num, numDegree, data + start);
    }
    const RootLocusView view = rootLocusView(axes);
    const int64_t words = capacity - start - kRecordCells;
    // The budget follows the branch count: the higher degree.
    const int64_t branches = std::max(numDegree, denDegree);
    const int64_t budget = std::min(kPointsPerBranch * branches, words / 2);
    double* block = data + start + kRecordCells;
    // The trace of a high degree runs long: a cancel request stops it.
    KernelCancelScope scope(ctx);
    const int64_t written = traceRootLocus(system.den, denDegree, system.num, numDegree, budget, view, block, words);
    if (scope.halted()) return scope.status();
    if (!drawing) return pushBranches(ctx, block, written);
    writeRecordHeader(data, start, kRecordRootLocus, id, index, 4 + written);
    packStyleIntoRecord(styles[0], data, start, true);
    *writeIndex = start + kRecordCells + written;
    return kOk;
}

}  // namespace kvx
