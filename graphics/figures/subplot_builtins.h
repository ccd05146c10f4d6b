// The subplot built-ins: KVX reads and sets the whole figure state of an
// instance (the figure shown in each cell, view properties, 3-D cameras,
// scale synchronisation, free-layout rectangles and springs, the design
// size, per-subplot parameters, the scale overview). Their matrices are also
// the format of the saved outputs _plots, _plotprops, _plot3d, _plotsync,
// _plotpos, _plotsize, _plotspring and _plotparam. Every setter keeps the
// figure state in the instance's reserved variables and sets flag 0x002.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Bits of a subplotprops flags value (column 1 of its matrix); the option
// bits of the axes that they carry form kSubplotPropsOptionMask.
enum SubplotPropsBit : uint32_t {
    kPropsXLog = 0x1,
    kPropsXGrid = 0x20,
    kPropsYLog = 0x40,
    kPropsYDb = 0x80,
    kPropsYGrid = 0x800,
    kPropsGrid = 0x2000,
    kPropsFullGrid = 0x4000,
    kPropsNoFrame = 0x8000,
    kPropsNoLabel = 0x10000,
    kPropsLegend = 0x40000,
    kPropsNoMargin = 0x80000,
    kPropsLegendLeft = 0x100000,
    kPropsLegendBottom = 0x200000,
    kPropsMath = 0x1000000,
};
constexpr uint32_t kSubplotPropsOptionMask = 0x3FF0084;
// Columns of a row of the subplotprops 3-D matrix.
constexpr int32_t kSubplotViewColumns = 17;

int32_t builtinSubplots(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotprops(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotsync(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotpos(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotspring(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotsize(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplotparam(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinScalesync(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinScaleoverview(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
