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
// goes on without a target: t->axes null and an empty list. `style` is the
// figure's drawing style.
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
