/*
 * Implements the steps that the response built-ins share. beginResponseCall picks the block,
 * figure and subplot, or an empty target when only data are asked. endResponseCall writes the
 * list's use count back to the block's recording. readResponseTail takes an id by position, the
 * collected options and one plot style from the arguments after the model, and checks the count.
 * emitResponseCurves either writes one styled record per curve and widens the automatic limits, or
 * pushes t and y as outputs. It refuses to push when the curves lie in free data-stack space the
 * outputs would reach.
 */
#include "graphics/figures/response_arguments.h"

#include <algorithm>
#include <new>

#include "app/model/block.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "lib/control/control_records.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "lib/control/response_options.h"

namespace kvx {

int32_t beginResponseCall(EngineContext* ctx, int32_t nargout, bool withoutTarget, PlotTarget* t, PlotStyle* style) {
    // Data asked without a subplot being drawn needs no figure: the styles
    // come from the bound or current figure when there is one, else from
    // the built-in defaults (a host without application blocks).
    const bool dataOnly = nargout >= 1 && withoutTarget;
    // An empty target with no block, figure or axes, and the draw style of the given figure, or of
    // the built-in default when the record is null.
    auto withoutList = [&](const InstanceRecord* figure) {
        *t = PlotTarget{nullptr, nullptr, nullptr, {nullptr, 0, 0}};
        *style = (figure != nullptr ? figure->figureStyle : builtinDefaultFigureStyle()).styles[kStyleDraw];
        return kOk;
    };
    RunContext* rc = blockRunContext(ctx);
    // With no block at all, only a data-only call can go on. A drawing call fails with
    // kBadContext.
    if (rc == nullptr || rc->block == nullptr) return dataOnly ? withoutList(nullptr) : kBadContext;
    const int32_t status = beginPlotCall(ctx, t);
    if (status == kOk) {
        *style = t->figure->figureStyle.styles[kStyleDraw];
        return kOk;
    }
    // Only kBadContext on a data-only call falls back. Every other failure, and kBadContext while
    // drawing, is returned as is.
    if (status != kBadContext || !dataOnly) return status;
    AppBlockHeader* block = rc->block;
    // The instance bound to the run (instanceId >= 0) is preferred over the block's current one.
    return withoutList(findInstanceRecord(rc->instanceId >= 0 ? rc->instanceId : block->currentInstanceId, block));
}

int32_t endResponseCall(PlotTarget* t, int32_t nargout, int32_t status) {
    // A call without a target has no recording to update.
    if (t->block == nullptr) return status;
    t->block->recording.used = static_cast<int32_t>(t->list.used);
    // Only a drawing call that succeeded marks a repaint. Calls with outputs leave the figure
    // unchanged.
    if (status == kOk && nargout < 1) t->figure->flags |= kInstanceRepaint;
    return status;
}

int32_t openResponseList(double* data, int64_t capacity, int64_t* writeIndex, AxesState* axes) {
    // Only an empty list gets the subplot marker and the limit reset, so later calls add to the
    // same subplot.
    if (*writeIndex != 0) return kOk;
    // For example, a capacity of 4 gives kControlPlotOverflow before anything is written.
    if (capacity < 5) return kControlPlotOverflow;
    appendSubplotMarker(data, writeIndex, 0);
    resetAutoLimits(axes, false);
    return kOk;
}

bool chooseResponseRange(const double range[2], const AxesState* axes, double* t0, double* t1) {
    if (range[1] > range[0]) {
        *t0 = range[0];
        *t1 = range[1];
        return true;
    }
    // A mode of 2 or more takes the visible range. Automatic modes fall through to false.
    if (axes != nullptr && axes->xLimitMode >= 2) {
        getVisibleXRange(axes, t0, t1);
        return true;
    }
    return false;
}

PlotStyle* takeStyleCells(ResponseWork* work, int32_t count, const PlotStyle& defaultStyle) {
    static_assert(sizeof(PlotStyle) <= 32 && alignof(PlotStyle) <= alignof(double), "a style fits 4 cells");
    // A count of 0 or less still gets one style.
    const int64_t styles = count > 1 ? count : 1;
    double* cells = work->take(4 * styles);
    if (cells == nullptr) return nullptr;
    auto* out = reinterpret_cast<PlotStyle*>(cells);
    // Each style is built at a 4-cell stride. For example, a count of 3 takes 12 cells, and style
    // k starts at cell 4k of them.
    for (int64_t k = 0; k < styles; ++k) new (reinterpret_cast<double*>(out) + 4 * k) PlotStyle(defaultStyle);
    return out;
}

int32_t emitResponseCurves(EngineContext* ctx, int32_t nargout, double* data, int64_t limit, int64_t* writeIndex,
                           const ResponseCurves& curves, const PlotStyle* styles, AxesState* axes, double id,
                           double index, bool indexPerCurve) {
    const int64_t count = curves.count;
    if (nargout < 1) {
        for (int32_t j = 0; j < curves.curves; ++j) {
            const int64_t start = *writeIndex;
            const double zeros[8] = {};
            double* x = nullptr;
            double* y = nullptr;
            // The record starts at the old write index, which is where the style is then packed.
            const int32_t status = writeCurveRecord(data, limit, writeIndex, id, indexPerCurve ? index + j : index,
                                                    zeros, count, &x, &y);
            if (status != kOk) return status;
            packStyleIntoRecord(styles[j], data, start, false);
            std::copy(curves.x, curves.x + count, x);
            std::copy(curves.y + j * count, curves.y + (j + 1) * count, y);
            extendAutoLimits(axes, x, y, nullptr, count);
            // Stems reach down to zero, so zero is added to the y limits.
            if (styles[j].flags & kStyleStems) includeZeroInLimits(axes, false, true, false);
        }
        return kOk;
    }
    // The cells the outputs may need: with 100 points and 2 curves, 300 (t plus two columns).
    const int64_t cells = count * (int64_t{curves.curves} + 1);
    if (count > 2147483647 || count * curves.curves > 2147483647) return kDataOverflow;
    // Curves kept in free data-stack space must stay clear of the outputs.
    int64_t freeBytes = 0;
    void* freeSpace = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeSpace);
    const auto* low = static_cast<const char*>(freeSpace);
    const auto* source = reinterpret_cast<const char*>(std::min(curves.x, curves.y));
    // Curves starting within cells + 64 doubles of the free space's start would be overwritten by
    // the pushed outputs.
    if (cells > 0 && source >= low && source < low + freeBytes && (source - low) / 8 < cells + 64)
        return kDataOverflow;
    double* re = nullptr;
    int32_t status = kOk;
    const auto rows = static_cast<int32_t>(count);
    if (nargout >= 2) {
        // With two outputs t is pushed first, so y ends on top.
        if ((status = pushMatrix(ctx, rows, 1, &re, nullptr)) != kOk) return status;
        std::copy(curves.x, curves.x + count, re);
    }
    if ((status = pushMatrix(ctx, rows, curves.curves, &re, nullptr)) != kOk) return status;
    for (int64_t k = 0; k < count; ++k)
        for (int32_t j = 0; j < curves.curves; ++j) re[k * curves.curves + j] = curves.y[j * count + k];
    return kOk;
}

int32_t finishResponseCall(EngineContext* ctx, int32_t nargout, int32_t n) {
    const int32_t status = dropValues(ctx, nargout > 0 ? nargout : 0, n);
    if (status != kOk) return status;
    // A negative nargout marks an optional output, which gets void.
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

bool isPlainNumericArgument(EngineContext* ctx, int32_t depth) {
    return isPlainMatrixFlags(descriptorAt(ctx, depth)->flags);
}

bool isKeyArgument(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

int32_t readResponseTail(EngineContext* ctx, int32_t* n, int32_t model, bool named, double* id,
                         const PlotStyle& defaultStyle, ResponseTail* tail) {
    auto depthOf = [&](int32_t k) { return *n - k; };
    int32_t status = kOk;
    if (model < *n && !named) {
        // Scans from the top of the stack (depth 0) down towards the model, taking the first plain
        // number that is not the value of a key.
        for (int32_t k = *n; k > model; --k) {
            if (!isPlainNumericArgument(ctx, depthOf(k)) || (k > 1 && isKeyArgument(ctx, depthOf(k - 1)))) continue;
            if ((status = getRealScalar(ctx, depthOf(k), id)) != kOk) return status;
            if ((status = dropValues(ctx, depthOf(k), 1)) != kOk) return status;
            --*n;
            break;
        }
    }
    // e counts the arguments expected: the model, then one for the options and one for a style.
    int32_t e = model;
    if (model < *n) {
        if ((status = collectOptionArguments(ctx, n, -4, 0, kResponseOptions)) != kOk) return status;
        tail->optionsDepth = 0;
        if ((status = mergePlotOptionArguments(ctx, n, true)) != kOk) return status;
        for (int32_t k = *n; k > e; --k) {
            const int32_t d = depthOf(k);
            // Keys and the values that follow them are not style candidates.
            if (isKeyArgument(ctx, d) || (k > 1 && isKeyArgument(ctx, d + 1))) continue;
            if (!isPlotOptionArgument(ctx, d)) continue;
            tail->styleDepth = d;
            if ((status = parsePlotStyleArgument(ctx, d, &defaultStyle, 0, nullptr, &tail->styleCount)) != kOk)
                return status;
            // When the style is the topmost argument, the options sit one below it.
            if (k == *n) tail->optionsDepth = 1;
            ++e;
            break;
        }
        ++e;
    }
    if ((status = rejectNamedArguments(ctx, *n)) != kOk) return status;
    // Any argument left unaccounted for fails with kBadArg.
    if (*n != e) return kBadArg;
    int64_t freeBytes = 0;
    void* freeSpace = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeSpace);
    // Less than 512 free bytes leaves no room for the evaluation.
    return freeBytes < 512 ? kDataOverflow : kOk;
}

}  // namespace kvx
