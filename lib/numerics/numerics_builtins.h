// The numerical-library built-ins of the main table (special functions,
// integer functions, distributions, random variates, polynomials and
// Fourier transforms), as table functions (context, nargin, nargout, data
// word). Inputs are on the value stacks, the first deepest; outputs replace
// them with the first output on top.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Selectors (data words) of the built-ins that serve several names.
enum SpecialSelector : intptr_t {
    kSelectErf = 1,
    kSelectErfc = 2,
    kSelectErfcx = 3,
    kSelectErfinv = 11,
    kSelectErfcinv = 12,
    kSelectGamma = 1,
    kSelectGammaln = 2,
    kSelectFactorial = 3,
    kSelectBeta = 1,
    kSelectBetaln = 2,
};

// The data word of betainc: the address of a three-argument kernel.
using BetaincKernel = bool (*)(double x, double a, double b, double* out);
intptr_t betaincKernelWord();

int32_t builtinErrorFunction(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1 / 1
int32_t builtinGammaFamily(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1 / 1
int32_t builtinGammainc(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 2 / 1
int32_t builtinBetaFamily(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 2 / 1
int32_t builtinBetainc(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 3 / 1

int32_t builtinEllipke(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 1-2 / 1-2
int32_t builtinEllipticFE(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 2 / 1 'f' 'e'
int32_t builtinJacobi(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);      // 2-3 / 1-3 'a' 'j'
int32_t builtinDiln(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 1 / 1

int32_t builtinNchoosek(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 2 / 1
int32_t builtinFactor(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 1 / 1
int32_t builtinIsprime(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);      // 1 / 1
int32_t builtinGcdLcm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);       // 2 / 1 'd' 'm'
int32_t builtinHypot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 2 / 1
int32_t builtinNthroot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);      // 2 / 1
int32_t builtinCoordinates(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 'p' 'P' 's' 'S'

int32_t builtinDistribution(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 2-4 / 1 'p' 'c' 'i'
int32_t builtinRandom(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);        // 1-20 / 1

// The prime factors of `value` in nondecreasing order with multiplicities
// (trial division by 2, 3 and 6j +- 1 up to the cofactor's square root),
// written to `out` (room for 32, may be null); returns their count (at most
// 32: zero gives 32 factors 2, one gives none).
int32_t primeFactors(uint32_t value, double* out);

int32_t builtinPolyval(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 2 / 1
int32_t builtinRoots(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1-2 / 1
int32_t builtinPoly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 1 / 1
int32_t builtinPolyder(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-2 / 1-2
int32_t builtinPolyint(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-2 / 1

// Data words of the transform built-ins.
constexpr intptr_t kFftForward = 'f';   // fft, fftn
constexpr intptr_t kFftInverse = 'i';   // ifft, ifftn
constexpr intptr_t kFft2Forward = '2';  // fft2
constexpr intptr_t kFft2Inverse = 'I';  // ifft2

// fft / ifft along one dimension.
int32_t builtinFft(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-3 / 1
// fft2 / ifft2 / fftn / ifftn along several dimensions.
int32_t builtinFftMulti(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1-3 / 1

// Interpolation, integer helpers and computational geometry.
constexpr intptr_t kIntLimitMax = 'a';  // intmax
constexpr intptr_t kIntLimitMin = 'i';  // intmin
constexpr intptr_t kSelectTsearch = 't';
constexpr intptr_t kSelectGriddata = 'g';
int32_t builtinInterp1(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 2-5 / 1
int32_t builtinInterpn(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 3-34 / 1
int32_t builtinUnwrap(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 1-3 / 1
int32_t builtinMap2int(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 1-4 / 1
int32_t builtinIntLimit(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 0-1 / 1 'a' 'i'
int32_t builtinInthist(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 2 / 1
int32_t builtinDelaunayn(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1 / 1-2
int32_t builtinDelaunay(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 2 / 1-2
int32_t builtinVoronoin(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 1 / 1-2
int32_t builtinVoronoi(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 2 / 1-2
int32_t builtinTsearchn(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 3 / 1-2
int32_t builtinGriddatan(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 3-4 / 1
// tsearch ('t', 5 / 1) and griddata ('g', 5-6 / 1).
int32_t builtinPlanarSearch(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The ODE solvers: ode45 and ode23 carry their tableau record as data word,
// ode23s the word kOdeStiffWord. Re-entrant: entered again with nargin = ~k
// after each user function returned k values.
constexpr intptr_t kOdeStiffWord = 's';
intptr_t odeTableauWord(bool dormandPrince);
int32_t builtinOde(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 3+ / 0-5

// Minimisation, root finding and quadrature (re-entrant like the ODE
// solvers). The simplex family shares one table function whose data word is
// the selector letter.
constexpr intptr_t kSelectFminsearch = 'm';
constexpr intptr_t kSelectFsolve = 's';
constexpr intptr_t kSelectLsqnonlin = 'l';
constexpr intptr_t kSelectLsqcurvefit = 'c';
constexpr intptr_t kSelectFmincon = 'o';
int32_t builtinSimplex(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 2+ / 1-3
int32_t builtinFminbnd(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 2+ / 1-3
int32_t builtinFzero(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);     // 2+ / 1
int32_t builtinQuad(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);      // 3+ / 1
int32_t builtinIntegral(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 3+ / 1

}  // namespace kvx
