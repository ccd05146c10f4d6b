// The figure-control built-ins: sliders, buttons (push buttons, check boxes,
// radio buttons), pop-up menus, text fields, tab stops and the vertical
// control layout. A draw handler states its controls with their current
// values in every redraw; each call writes one record per control into the
// current subplot's section and marks the figure for repaint.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinSlider(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinButton(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPushbutton(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPopupmenu(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinTextfield(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSettabs(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinVertcontrols(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// A control colour stored as a number: 1 for an automatic colour, else the
// RGBA colour (a colour equal to 1 is stored as 0).
double storedControlColour(uint32_t colour, bool automatic);

}  // namespace kvx
