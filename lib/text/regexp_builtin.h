// regexp ('r') and regexpi ('i'): every leftmost-first, non-overlapping
// match of a pattern in a string, with the capture groups on request.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinRegexp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Matcher steps (requests any node answers) one call may take before the
// search stops with "regexp:match": this many, plus kRegexpStepsPerUnit
// per unit of text and node of the pattern (work linear in both is never
// cut short).
constexpr int64_t kRegexpWorkBudget = 100000000;
constexpr int64_t kRegexpStepsPerUnit = 64;

}  // namespace kvx
