// What the response built-ins share: the entry steps (the drawing target,
// or none when only data are asked), the subplot opened on an empty list,
// the arguments after the model (lsim, dlsim, initial, dinitial: an id by
// position unless one came by name, the response options and one plot
// style), the time range and the end of the call.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/display_list.h"

namespace kvx {

struct EngineContext;
struct AxesState;

// The block, figure and subplot of the call (beginPlotCall). When no subplot
// is being drawn, outputs are asked and `withoutTarget` is set, the call
// goes on without a target, in any host (with or without application
// blocks): t->block and t->axes null and an empty list. `style` is the
// figure's drawing style, the built-in default one without a figure.
int32_t beginResponseCall(EngineContext* ctx, int32_t nargout, bool withoutTarget, PlotTarget* t, PlotStyle* style);
// Stores the write index back and, after a drawing call that succeeded,
// marks the figure for repaint. Returns `status`.
int32_t endResponseCall(PlotTarget* t, int32_t nargout, int32_t status);

// On an empty list: the selector of subplot 0 and the reset of the
// automatic limits (10001 below 5 free cells).
int32_t openResponseList(double* data, int64_t capacity, int64_t* writeIndex, AxesState* axes);

// The time range of a response: Range when its second value exceeds the
// first, else the visible x range when the subplot's x limits are not
// automatic. False when neither applies (the caller's default).
bool chooseResponseRange(const double range[2], const AxesState* axes, double* t0, double* t1);

// Work cells of an evaluation, taken from the far end of the free part of
// a list (cells low .. high - 1); the records are written below `high`.
struct ResponseWork {
    double* data;
    int64_t low;   // first free cell
    int64_t high;  // one past the last free cell
    double* take(int64_t cells) {
        if (cells < 0 || cells > high - low) return nullptr;
        high -= cells;
        return data + high;
    }
};

// Room for `count` curve styles (at least one), each set to the default,
// in 4-cell units at the far end of the work cells; null when short.
PlotStyle* takeStyleCells(ResponseWork* work, int32_t count, const PlotStyle& defaultStyle);

// The curves of one evaluation: count points each, the abscissas shared,
// curve j's ordinates at y + j * count, all at or above cell `limit` of
// the list (or in free data-stack space).
struct ResponseCurves {
    int64_t count = 0;
    int32_t curves = 0;
    const double* x = nullptr;
    const double* y = nullptr;
};

// Drawing (nargout < 1): one kind-1 record per curve, with style j, the id
// and the index (index + j with indexPerCurve), written below `limit`
// (10001 when they do not fit); the automatic limits widened to each curve
// and, for a style with stems, to the base line. With outputs: t (when two
// are asked) and y (count rows, one column per curve) pushed; 3 when they
// do not fit or would reach the curves.
int32_t emitResponseCurves(EngineContext* ctx, int32_t nargout, double* data, int64_t limit, int64_t* writeIndex,
                           const ResponseCurves& curves, const PlotStyle* styles, AxesState* axes, double id,
                           double index, bool indexPerCurve);

// Removes the n arguments below the outputs; an optional output gets void.
int32_t finishResponseCall(EngineContext* ctx, int32_t nargout, int32_t n);

// Where the options and the style were found (depths from the top of the
// stack after the call), -1 when absent; styleCount: the style's entries.
struct ResponseTail {
    int32_t optionsDepth = -1;
    int32_t styleDepth = -1;
    int32_t styleCount = 0;
};

bool isPlainNumericArgument(EngineContext* ctx, int32_t depth);
bool isKeyArgument(EngineContext* ctx, int32_t depth);

// Reads what follows the `model` model arguments of the `*n` on the stack
// (an id taken by position is dropped and counted off `*n`), and checks
// that nothing else is left and that the free data area has room to work.
int32_t readResponseTail(EngineContext* ctx, int32_t* n, int32_t model, bool named, double* id,
                         const PlotStyle& defaultStyle, ResponseTail* tail);

}  // namespace kvx
