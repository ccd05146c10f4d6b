// The two-dimensional plot built-ins: lines (plot, polar), stacked areas,
// infinite lines, circles, invisible active regions, bars and arrows. Each
// appends records to the current subplot's section of the figure's display
// list and widens the subplot's automatic limits; none returns a value.
#pragma once
#include <cstdint>

#include "engine/context.h"

namespace kvx {

int32_t builtinPlot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinArea(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPolar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinLine(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCircle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinActiveregion(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// bar and barh: the data word is 1 for horizontal bars.
int32_t builtinBar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuiver(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
