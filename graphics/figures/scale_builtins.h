// Scale, label and annotation built-ins: they set the axes of the subplot
// being drawn (scale kind and limits, the alternative y scale, data aspect,
// scale factors, axis labels, title, plot options), append the records that
// the renderer reads (alternative scale 68, ticks 66, tick format 67,
// legend 65), and choose a subplot of a plain figure (subplot).
//
// Each goes through the entry steps of the plot built-ins (a plain figure
// is created when nothing is running and none is current; 400 without a
// current subplot) and marks the figure for repaint on success (getters
// only when an input was given).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinScale(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinAltscale(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDaspect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinScalefactor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinLabel(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinTitle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinTicks(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinTickformat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinLegend(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPlotoption(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSubplot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// A scale keyword ("loglog", "lindb/set", "lindb/loglog" ...) as scale
// flags and the flags the user may toggle; false for an unknown keyword.
bool parseScaleKeyword(const char* text, int32_t length, uint32_t* flags, uint32_t* allowed);

// Applies one plotoption keyword to the option word and camera flags;
// false for an unknown keyword. *gridSet is set when a grid kind was chosen.
bool applyPlotOptionKeyword(const char* text, int32_t length, uint32_t* options, uint32_t* cameraFlags,
                            bool* gridSet);

}  // namespace kvx
