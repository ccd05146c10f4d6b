// Built-ins that manage figures and talk to the host window: a plain figure
// for plot commands outside applications, the current figure, redraw and
// title, clf, progress, cancel, the modal value dialog, the application's
// texts, window size, idle state and language, and the engine hook through
// which KVX code of an instance names the instance's declared variables.
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "engine/context/context.h"

namespace kvx {

// Window request of figure(id): bring that figure's window forward.
constexpr int32_t kWindowBringForward = 102;

// Ensures a current figure for plot commands outside applications: a new
// plain figure whose display list is opened for appending. 10044 without a
// window callback outside single-instance mode, 10045 when the host
// refuses the window, or the creation error.
int32_t createFigure(AppBlockHeader* block);

int32_t builtinFigure(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCurrentfigure(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDrawnow(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFiguretitle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinClf(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinRedraw(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinProgress(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCancel(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// hxtitle, hxversion, hxhelp: the instance text letter is the data word.
int32_t builtinInstanceText(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxwindowsize(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinIdlestate(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinHxcurrentlanguage(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
}  // namespace kvx
