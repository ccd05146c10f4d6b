// Type tests and conversions without computation: the class predicates,
// the shape predicates, uplus, swapbytes, cast, typecast and char/setstr.
// Every predicate replaces its argument by a 1-by-1 logical.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// True when the value at depth is a char array whose units spell exactly
// the ASCII text `name` (case-sensitive).
bool charArrayEquals(EngineContext* ctx, int32_t depth, const char* name);

namespace core {

// Class predicates; they never fail.
int32_t ischar(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 215
int32_t islogical(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 294
int32_t isnumeric(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 228
int32_t isfloat(EngineContext* ctx, int32_t nargin, int32_t nargout);    // 229
int32_t isinteger(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 230

// isscalar: arrays only (47 otherwise).
int32_t isscalar(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 231

// Shape predicates: selector 'v' isvector, 'c' iscolumn, 'r' isrow,
// 'm' ismatrix; arrays only (47 otherwise).
int32_t shapeTest(EngineContext* ctx, char selector);
int32_t isvector(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 232
int32_t iscolumn(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 233
int32_t isrow(EngineContext* ctx, int32_t nargin, int32_t nargout);     // 234
int32_t ismatrix(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 235

int32_t uplus(EngineContext* ctx, int32_t nargin, int32_t nargout);      // 127
int32_t swapbytes(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 236

// cast (flag 0) and typecast (flag 1): (x, class name).
int32_t castValue(EngineContext* ctx, int32_t reinterpret);
int32_t cast(EngineContext* ctx, int32_t nargin, int32_t nargout);      // 237
int32_t typecast(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 238

int32_t setstr(EngineContext* ctx, int32_t nargin, int32_t nargout);  // 216
int32_t char_(EngineContext* ctx, int32_t nargin, int32_t nargout);   // 217

}  // namespace core
}  // namespace kvx
