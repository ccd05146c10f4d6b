// regexp ('r') and regexpi ('i'): every leftmost-first, non-overlapping
// match of a pattern in a string, with the capture groups on request.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinRegexp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Alternatives a repetition or an alternation may be asked for within one
// call before the search stops with "regexp:match".
constexpr int64_t kRegexpWorkBudget = 100000000;

}  // namespace kvx
