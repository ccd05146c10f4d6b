// Trigonometry with angles in degrees. The direct and the inverse functions
// are one routine each, told apart by a selector letter: 's' sine, 'c'
// cosine, 't' tangent; the upper-case letter asks for the reciprocal (the
// result inverted for direct functions, the argument inverted first for the
// inverse ones). Double arguments only, changed in place.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t trigDegreesDirect(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector);
int32_t trigDegreesInverse(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector);

// Table-function forms: the selector letter is the table entry's data word.
int32_t tableTrigDegreesDirect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t tableTrigDegreesInverse(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t tableAtan2d(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

int32_t builtinSind(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCosd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinTand(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCscd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSecd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCotd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAsind(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcosd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAtand(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcscd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAsecd(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcotd(EngineContext* ctx, int32_t nargin, int32_t nargout);
// atan2d(y, x): a new real array of r * atan2(y, x).
int32_t builtinAtan2d(EngineContext* ctx, int32_t nargin, int32_t nargout);

}  // namespace kvx
