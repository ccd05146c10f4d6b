// The two-dimensional plot built-ins: lines (plot, polar), stacked areas,
// infinite lines, circles, invisible active regions, bars and arrows. Each
// appends records to the current subplot's section of the figure's display
// list and widens the subplot's automatic limits; none returns a value.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "graphics/figures/display_list.h"

namespace kvx {

int32_t builtinPlot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinArea(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPolar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// fplot samples a function argument: a re-entrant built-in (nargin = ~1
// when the virtual machine returns the function's value to it).
int32_t builtinFplot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinLine(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCircle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinActiveregion(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// bar and barh: the data word is 1 for horizontal bars.
int32_t builtinBar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuiver(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Argument handling shared by the plot and control built-ins.

// A real double matrix argument, row by row (valid while the stacks hold it).
struct Matrix {
    int32_t rows = 0, cols = 0;
    const double* v = nullptr;
    double at(int32_t i, int32_t j) const { return v[static_cast<int64_t>(i) * cols + j]; }
    int64_t numel() const { return static_cast<int64_t>(rows) * cols; }
};
// 46 for a complex or non-double value.
int32_t readMatrix(EngineContext* ctx, int32_t depth, Matrix* m);
// Depth of argument k (from 0) among n.
inline int32_t argDepth(int32_t n, int32_t k) { return n - 1 - k; }
// Takes the named argument id (a real scalar) off the trailing named
// arguments; *n counts the arguments left.
int32_t takeNamedId(EngineContext* ctx, int32_t* n, double* id, bool* given);
// An element id given as an argument: a real scalar that the hit tests can
// take as an int32 (104 for NaN, an infinity or a number beyond the range).
int32_t getIdArgument(EngineContext* ctx, int32_t depth, double* id);
// 130 when a named argument is left among the n arguments.
int32_t rejectNamedArguments(EngineContext* ctx, int32_t n);
// The named id taken off, named plot options folded into the call's style
// argument, then any other named argument refused (130).
int32_t takeNamedIdAndOptions(EngineContext* ctx, int32_t* n, double* id, bool* given);
// Drops the n arguments; a statement call (nargout < 0) gets its void.
int32_t finishCall(EngineContext* ctx, int32_t n, int32_t nargout);
// A plot call: the entry steps, `work` on the target, the write index and
// repaint mark stored, then the n arguments dropped.
template <typename Work>
int32_t runPlotCall(EngineContext* ctx, int32_t n, int32_t nargout, Work work) {
    PlotTarget t;
    int32_t status = beginPlotCall(ctx, &t);
    if (status != 0) return status;
    status = endPlotCall(&t, work(t));
    return status != 0 ? status : finishCall(ctx, n, nargout);
}

}  // namespace kvx
