// The built-ins by which one instance sees and calls others (hxcall,
// hxcurrentinstance, hxinstances, hxinstancetitle, hxguicmd, hxselect, hxload,
// hxvariables, the obsolete findstr) and the engine hooks through which the
// application model serves the source of instance libraries ("+readlib"
// for "_HX_<instance name>").
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// hxcall(id, name, input): runs the public handler `name` of instance `id`
// with `input` (default []) as its _xdata, nested inside the call, in the
// target's library and run context. The makes the handler reads are brought
// up to date first; its outputs other than _xdata are stored into the
// target (the makes that read them go stale) and its _xdata output is the
// result. A failing handler leaves the target as it was, _xdata included.
int32_t builtinHxcall(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxcurrentinstance(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxinstances(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxinstancetitle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// hxguicmd(id, name, mode): performs the GUI command `name` of instance
// `id` (default: the current one), or with mode "e"/"c" asks whether it is
// enabled/checked. "hx/sandbox" only ever switches the sandbox on.
int32_t builtinHxguicmd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxselect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// hxload(source, data): 10044 without a window-creation callback.
int32_t builtinHxload(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxvariables(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFindstr(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// "+readlib": serves the library "_HX_<name>" (extension "kvl" or none)
// from the function block of instance <name>'s first source record; 300
// for every other request.
int32_t instanceLibraryHook(EngineContext* ctx, const char* name, const char* extension, const char* path,
                            char* buffer, int32_t size, int32_t* length, int32_t start, int32_t* firstLine,
                            uint8_t* sandboxed, intptr_t data);

}  // namespace kvx
