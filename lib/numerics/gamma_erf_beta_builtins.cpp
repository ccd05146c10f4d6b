// erf, erfc, erfcx, erfinv, erfcinv, gamma, gammaln, factorial, gammainc,
// beta, betaln and betainc.
#include <cmath>

#include "engine/values/stack.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/gamma_erf_beta.h"

namespace kvx {

namespace {

using namespace numconst;

// Writes kernel(elements) into the target argument's array in place and
// leaves only that argument.
template <typename Fn>
int32_t elementwiseInPlace(EngineContext* ctx, int32_t n, Fn kernel) {
    // Fetches the n operands; the argument named by target() is the one whose real array is
    // overwritten with the results.
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, n, false);
    if (st != kOk) return st;
    const int32_t target = args.target();
    double* out = args.re[target];
    // A scalar target gets a single result; otherwise one result for each of args.numel elements.
    const int64_t count = args.nonScalar[target] ? args.numel : 1;
    // The kernel writes element k straight into out[k] and returns a status; any status other than
    // kOk is returned before the argument is kept.
    st = forEachElement(ctx, count, [&](int64_t k) { return kernel(args, k, &out[k]); });
    if (st != kOk) return st;
    return keepArgument(ctx, n, target);
}

// Adapts regularizedBetaI to the BetaincKernel shape (x, a, b, out) so that its address can travel
// as an intptr_t data word.
bool betaincKernel(double x, double a, double b, double* out) { return regularizedBetaI(x, a, b, out); }

}  // namespace

// builtinBetainc casts this word back to a BetaincKernel, so the data it is registered with picks
// which beta kernel it runs.
intptr_t betaincKernelWord() { return reinterpret_cast<intptr_t>(&betaincKernel); }

// data chooses one of the five error-function variants, each mapped over the top value in place;
// any other selector gives kIllegal.
int32_t builtinErrorFunction(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    switch (data) {
        case kSelectErf:
            return mapTopInPlace(ctx, [](double x) { return errorFunction(x, kErf); });
        case kSelectErfc:
            return mapTopInPlace(ctx, [](double x) { return errorFunction(x, kErfc); });
        case kSelectErfcx:
            return mapTopInPlace(ctx, [](double x) { return errorFunction(x, kErfcx); });
        case kSelectErfinv:
            return mapTopInPlace(ctx, [](double y) { return inverseErrorFunction(y); });
        case kSelectErfcinv:
            return mapTopInPlace(ctx, [](double y) { return inverseComplementaryErrorFunction(y); });
        default:
            return kIllegal;
    }
}

int32_t builtinGammaFamily(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    switch (data) {
        case kSelectGamma:
            return mapTopInPlace(ctx, [](double x) { return gammaFunction(x, false); });
        case kSelectGammaln:
            // The Lanczos formula would subtract two infinities at +Inf.
            return mapTopInPlace(ctx, [](double x) {
                // Every negative argument gives NaN, so only x >= 0 ever reaches logGamma.
                if (x < 0) return kNaN;
                return x == kInf ? x : logGamma(x);
            });
        case kSelectFactorial:
            // The gamma approximation is good to about 1e-14, which makes 17!
            // and above come out one unit off; whole arguments up to 170 take
            // the product in extended precision, so each result is the
            // nearest double to the true factorial.
            return mapTopInPlace(ctx, [](double x) {
                // NaN, negatives, fractions and values above 170 fall through to gammaFunction's
                // rounding path. For x = 5 the loop multiplies 2·3·4·5 = 120; for 0 and 1 it never
                // runs, leaving 1.
                if (!(x >= 0 && x <= 170 && x == std::floor(x))) return gammaFunction(x, true);
                long double product = 1;
                for (int i = 2; i <= static_cast<int>(x); ++i) product *= i;
                return static_cast<double>(product);
            });
        default:
            return kIllegal;
    }
}

int32_t builtinGammainc(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return elementwiseInPlace(ctx, 2, [](const ElementwiseArgs& a, int64_t k, double* out) {
        // The first operand is x and the second is a, the reverse of regularizedGammaP's (a, x)
        // order. converged turns the convergence flag into the element's status.
        return converged(regularizedGammaP(a.at(1, k), a.at(0, k), out));
    });
}

int32_t builtinBetaFamily(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    if (data == kSelectBeta)
        return elementwiseInPlace(ctx, 2, [](const ElementwiseArgs& a, int64_t k, double* out) {
            *out = betaFunction(a.at(0, k), a.at(1, k));
            return kOk;
        });
    if (data == kSelectBetaln)
        return elementwiseInPlace(ctx, 2, [](const ElementwiseArgs& a, int64_t k, double* out) {
            const double p = a.at(0, k);
            const double q = a.at(1, k);
            *out = (p < 0 || q < 0) ? kNaN : logGamma(p) + logGamma(q) - logGamma(p + q);
            return kOk;
        });
    return kIllegal;
}

int32_t builtinBetainc(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    // Operands 0, 1 and 2 go to the kernel as x, a and b, in that order.
    const auto kernel = reinterpret_cast<BetaincKernel>(data);
    return elementwiseInPlace(ctx, 3, [kernel](const ElementwiseArgs& a, int64_t k, double* out) {
        return converged(kernel(a.at(0, k), a.at(1, k), a.at(2, k), out));
    });
}

}  // namespace kvx
