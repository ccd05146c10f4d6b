// The camera, light, material and 3-D sensor built-ins. The camera
// built-ins (campos, camtarget, camup, camdolly, camorbit, campan, camroll,
// camzoom, camva, camproj) change the camera of the subplot being drawn
// through camera.h; lightangle, material and sensor3 append their records
// (kinds 19, 18 and 20) to its section of the display list. Each goes
// through the entry steps of the plot built-ins and marks the figure for
// repaint on success.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// campos, camtarget and camup: the data word is 0 (position), 1 (target)
// or 2 (up vector).
int32_t builtinCamvector(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCamdolly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCamorbit(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCampan(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCamroll(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCamzoom(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCamva(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCamproj(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinLightangle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinMaterial(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSensor3(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
