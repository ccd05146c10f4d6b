// Raster and colour-map plot built-ins: image (kinds 10 and 11: grey or
// colour samples placed on a data rectangle), pcolor (kind 12: a grid of
// cells coloured through the colour map) and colormap (kind 13: the colour
// map of the current subplot, or the one in force).
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinImage(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPcolor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinColormap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The byte a real sample from 0 to 1 becomes: the low byte of
// floor(255.9 v) (non-finite values give 0).
uint8_t imageSampleByte(double v);

}  // namespace kvx
