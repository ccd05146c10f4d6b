// Random-number built-ins: rand, randn, randi and rng. They parse their
// arguments, create the result array and draw one number per element in
// storage order from the generator whose state lives in the engine context.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// rand (normal false) and randn (normal true): sizes, an optional class
// text, or the seeding form rand('seed', s).
int32_t randomArray(EngineContext* ctx, int32_t nargin, int32_t nargout, bool normal);

int32_t builtinRand(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinRandn(EngineContext* ctx, int32_t nargin, int32_t nargout);
// randi(limits, sizes..., class): integers from 1 to m, or from a to b.
int32_t builtinRandi(EngineContext* ctx, int32_t nargin, int32_t nargout);
// rng, rng(seed), rng(name), rng(seed, name), rng(s): selects and seeds the
// generator; with a result, a struct {type, state, rawmax} of the current one.
int32_t builtinRng(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
