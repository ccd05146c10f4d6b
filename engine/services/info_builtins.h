// Built-ins that report on the engine itself: info (with inmem and
// memory), ispc, isunix, ismac, which, isglobal and iskeyword. They read the
// function-entry table, the registered tables, the error tables, the
// operator table, the current workspace and the task list, and either write
// a report to an output stream or return it as a value.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The version text of `info` without input.
constexpr const char* kEngineVersionText = "KVX 7.1";

// info, inmem and memory, told apart by the data word ('i', 'm', 'M').
// Named argument fd=n: the report's stream (1 by default). 108 for a wrong
// number of positional inputs, 109 for an unknown option, 130 for another
// named argument, 46 for an option that is not text.
int32_t builtinInfo(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// ispc, isunix and ismac: true exactly when the data word is 't'.
int32_t builtinPlatform(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// which(name): where a name comes from ("(var)/x", a function location,
// "(native)/abs", "(keyword)/while"), or the empty string.
int32_t builtinWhich(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// isglobal(name): the name is a variable of the current workspace linked to
// a global variable.
int32_t builtinIsglobal(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// iskeyword(text): whether the text is a keyword; without input the list of
// all keywords.
int32_t builtinIskeyword(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Writes a byte count the way reports show it: n >> 20 " MB" from 64 MiB,
// n " bytes" below 64 KiB, n >> 10 " KB" otherwise.
int32_t formatByteSize(EngineContext* ctx, int32_t fd, int64_t n);

// The keywords, in their fixed order.
constexpr int32_t kKeywordCount = 32;
extern const char* const kKeywords[kKeywordCount];

}  // namespace kvx
