// The entries of the roots plots and the control grids: plotroots marks the
// roots of polynomials; zgrid, sgrid, hgrid and ngrid record the charts the
// renderer draws behind a subplot's curves.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "lib/control/roots_grids.h"

namespace kvx {

// plotroots(p [, style] [, id]): one polynomial record and one curve of
// markers per row of p.
int32_t builtinPlotroots(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// zgrid, sgrid ([values1 [, values2]] [, style]), hgrid ([style]),
// ngrid ([values1] [, style]).
template <ControlGridChart chart>
int32_t builtinControlGrid(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
