// Gain and phase margins of a single-input, single-output loop num/den closed
// by unity negative feedback. The frequency response is scanned in log
// frequency from below every root and crossover of the loop (over the upper
// unit circle for a discrete loop); the margins exist only for a stable
// closed loop.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// [gm, pm, wgm, wpm] = margin(num, den), dmargin(num, den [, Ts]).
int32_t builtinMargin(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinDmargin(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// The shared body of both.
int32_t computeMargins(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete);

// Whether the closed loop of den/num (den of degree n, num of degree k <= n
// aligned on the constant coefficient; none when k < 0) is stable: every
// root of den + num, summed exactly, strictly inside the unit circle, as
// the coefficients say however near the circle the roots lie (leading zero
// coefficients are skipped). A closed loop that is not proper, where the
// sum has a lower degree than den and num themselves (1 + G(inf) = 0), is
// unstable. work: 2(n + 1) cells.
bool isDiscreteStable(int32_t n, const double* den, const double* num, int32_t k, double* work);
// Whether every root lies strictly in the left half plane (Routh's test:
// the first column of the array positive after making poly[0] so); a
// vanishing leading coefficient (a root at infinity) is unstable. poly is
// destroyed.
bool isContinuousStable(int32_t degree, double* poly);

// The margins of a discrete loop (den of degree n, num of degree k <= n):
// the gain-margin pair [lower, upper] of critical gains with their angles,
// and the phase margin pm (radians; 10 when no gain crossover) at angle wpm.
// False when the closed loop is unstable. work: 3(n + 1) cells.
bool computeDiscreteMargins(int32_t n, const double* den, const double* num, int32_t k, double* pm, double* wpm,
                            double gm[2], double wgm[2], double* work);
// The same for a continuous loop, frequencies in rad/s (pi maps to +inf).
// work: 3(n + 1) cells.
bool computeContinuousMargins(double* work, const double* num, int32_t k, const double* den, int32_t n, double* pm,
                              double* wpm, double gm[2], double wgm[2]);

}  // namespace kvx
