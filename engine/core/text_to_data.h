// Text to data: str2obj evaluates text that may only denote values (the
// source text a value dump writes) and never runs code it carries; split
// cuts a string at every occurrence of a delimiter. Both are entries of the
// engine's "!KVX" library table, so sandboxed code may call them.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// str2obj(text) with k outputs: the k values the text denotes. The text is
// encoded for the host (as source files are), compiled as a list of
// expressions in the innermost frame that has variables and run only when
// it is a data expression: 108 otherwise; 126 when k exceeds the number of
// values, 127 when k is below it; 47 for a value that is not text.
int32_t builtinStr2obj(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// split(text, delimiter): the list of the non-empty pieces between the
// occurrences of the delimiter, in order; 47 for arguments that are not
// text, 108 for an empty delimiter.
int32_t builtinSplit(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
