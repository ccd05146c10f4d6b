// Built-ins through which a handler's KVX code reads the circumstances of
// its event (positions, the object hit, the key, the data imported) and sets
// a few effects (cursor, status message, idle rhythm). They find the running
// instance through the block's run context; without one (no handler runs)
// each answers a fixed value. Rows of the main table's HX library.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// _z ... _param: the standard variable whose id is the data word.
int32_t builtinStandardVariable(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFirstrun(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinEvent(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinKey(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// _width ('w') and _height ('h').
int32_t builtinFigureExtent(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// _xdata (39) and _xdatatype (40).
int32_t builtinXdata(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinCursor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinMsg(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// _idletime (1) and _idleprop (2): the idle mode is the data word.
int32_t builtinIdle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinAuto(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The modal dialog: a message (no values) or the values given, edited as KVX
// source text and read back.
int32_t builtinDialog(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The "+genericFun0" hook. Recording (run 0, while a handler's call is
// compiled): a declared variable of the instance is appended once to the
// input list of the record being compiled and accepted; a standard
// variable is appended and declined, so that its built-in is bound; 10010
// otherwise. Value (run 1): pushes the named variable's value, one level
// back when the running handler reads its inputs from there.
int32_t instanceVariableHook(EngineContext* ctx, const char* name, int32_t length, int32_t scope, int32_t run,
                             int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
