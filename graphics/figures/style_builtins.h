// The appearance built-ins: defaultstyle edits the block's default
// FigureStyle (what new instances copy), figurestyle the running instance's
// (or current figure's) own, and subplotstyle the style record (kind 81) of
// the subplot being drawn. Each takes a member key ("draw" ... "plotmargin")
// and optionally a new value, and returns the member with an output.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinDefaultstyle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFigurestyle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotstyle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
