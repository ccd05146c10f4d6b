// Element-wise math built-ins: a scalar function applied in place to every
// element of a double array (plain matrix or N-D, real or complex). A real
// argument that leaves the function's real domain makes the whole array
// complex. Every entry point takes (context, nargin, nargout) and leaves its
// result in place of its arguments.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Families, selected by a letter (and the reciprocal flag for the
// trigonometric and hyperbolic families):
//   rounding     't' fix, 'f' floor, 'c' ceil, 'r' round
//   exponential  'e' exp, 'E' expm1, 'l' log, '1' log10, 'L' log1p, '2' log2, 's' sqrt
//   real-only    'l' reallog, 's' realsqrt
//   trigonometric 's' sin, 'c' cos, 't' tan, 'n' sinc, 'S' asin, 'C' acos, 'T' atan
//   hyperbolic   's' sinh, 'c' cosh, 't' tanh, 'S' asinh, 'C' acosh, 'T' atanh
// An unknown letter gives 12.
int32_t elementwiseRounding(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector);
int32_t elementwiseExponential(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector);
int32_t elementwiseRealOnly(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector);
int32_t elementwiseTrigonometric(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector,
                                 bool reciprocal);
int32_t elementwiseHyperbolic(EngineContext* ctx, int32_t nargin, int32_t nargout, char selector,
                              bool reciprocal);

int32_t builtinAbs(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAngle(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSign(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinFix(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinFloor(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCeil(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinRound(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinRoundn(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinExp(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinExpm1(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinLog(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinLog10(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinLog1p(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinLog2(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSqrt(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinReallog(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinRealsqrt(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSin(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCos(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinTan(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSec(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCsc(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCot(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAsin(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcos(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAtan(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAsec(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcsc(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcot(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSinc(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSinh(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCosh(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinTanh(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinSech(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCsch(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinCoth(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAsinh(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcosh(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAtanh(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAsech(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcsch(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAcoth(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t builtinAtan2(EngineContext* ctx, int32_t nargin, int32_t nargout);

// scale * atan2(y, x) of the two double arrays on top (y deeper), real parts
// only, scalar expansion; the result replaces them. 47 for other classes, 20
// for different shapes.
int32_t atan2Scaled(EngineContext* ctx, double scale);

}  // namespace kvx
