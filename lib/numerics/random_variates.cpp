// The random variates of the named distributions and the random built-in.
#include "lib/numerics/random_variates.h"

#include <cmath>

#include "engine/core/random.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/distribution_name.h"
#include "lib/numerics/distributions.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {

namespace {

using namespace numconst;

// Cap on rejected attempts in joehnk and best; when reached the variate returns false instead of a
// value.
constexpr int kMaxAttempts = 100;

// One raw word over the generator's range.
double uniform(EngineContext* ctx) { return nextRandomWord(ctx) / drawRandomNumber(ctx, kDrawRange); }
// A standard normal from two words (Box-Muller).
double standardNormal(EngineContext* ctx) { return drawRandomNumber(ctx, kDrawNormal); }

// Stores value and returns true, so each kernel can return a finished variate in one expression.
bool done(double* out, double value) {
    *out = value;
    return true;
}

// True for 3, false for 2.5, 0 or NaN, since every comparison with NaN is false.
bool isPositiveWhole(double k) { return k > 0 && k == std::trunc(k); }

// Joehnk's method for a < 1: three words for an accepted attempt, two for
// each rejected one.
bool joehnk(EngineContext* ctx, double a, double* x) {
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        // s = U^(1/a) and t = U^(1/(1-a)); the pair is kept only when s + t <= 1, then an
        // exponential word is scaled by s/(s + t).
        const double s = std::pow(uniform(ctx), 1 / a);
        const double t = std::pow(uniform(ctx), 1 / (1 - a));
        if (s + t <= 1) {
            *x = -std::log(uniform(ctx)) * s / (s + t);
            return true;
        }
    }
    return false;
}

// Best's rejection method XG for a > 1: two words per attempt.
bool best(EngineContext* ctx, double a, double* x) {
    // For a = 2, bb = 1 and cc = 5.25.
    const double bb = a - 1;
    const double cc = 3 * a - 0.75;
    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        const double u = uniform(ctx);
        const double v = uniform(ctx);
        const double w = u * (1 - u);
        const double y = std::sqrt(cc / w) * (u - 0.5);
        const double candidate = bb + y;
        // Written as !(candidate > 0) so NaN candidates are rejected as well as non-positive ones.
        if (!(candidate > 0)) continue;
        const double z = 64 * w * w * w * v * v;
        // The first test is a cheaper bound checked first; the logarithmic condition runs only
        // when it fails.
        if (z <= 1 - 2 * y * y / candidate || std::log(z) <= 2 * (bb * std::log(candidate / bb) - y)) {
            *x = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool gammaVariate(EngineContext* ctx, double a, double b, double* out) {
    // Negative or NaN parameters still succeed, with NaN, and draw no words; a = 1 exactly takes
    // one exponential word, and the result is scaled by b.
    if (a < 0 || b < 0 || std::isnan(a) || std::isnan(b)) return done(out, kNaN);
    double x = 0;
    if (a == 1) {
        x = -std::log(uniform(ctx));
    } else if (a < 1) {
        if (!joehnk(ctx, a, &x)) return false;
    } else if (!best(ctx, a, &x)) {
        return false;
    }
    return done(out, x * b);
}

bool normalVariate(EngineContext* ctx, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    return done(out, mu + sigma * standardNormal(ctx));
}

bool uniformVariate(EngineContext* ctx, double a, double b, double* out) {
    if (b < a) return done(out, kNaN);
    // For a = 2, b = 5 and a word of 0.5 this gives 3.5.
    return done(out, a + uniform(ctx) * (b - a));
}

bool chiSquareVariate(EngineContext* ctx, double k, double, double* out) {
    if (!isPositiveWhole(k)) return done(out, kNaN);
    // Chi-square with k degrees is gamma with shape k/2 and scale 2; k = 4 goes through best with
    // a = 2.
    return gammaVariate(ctx, k / 2, 2, out);
}

bool studentVariate(EngineContext* ctx, double k, double, double* out) {
    if (!isPositiveWhole(k)) return done(out, kNaN);
    double q = 0;
    if (!chiSquareVariate(ctx, k, 0, &q)) return false;
    // The chi-square words are drawn before the normal ones, fixing their order in the sequence.
    const double z = standardNormal(ctx);
    return done(out, std::sqrt(k / q) * z);
}

bool fVariate(EngineContext* ctx, double d1, double d2, double* out) {
    double x = 0;
    double y = 0;
    if (!chiSquareVariate(ctx, d1, 0, &x) || !chiSquareVariate(ctx, d2, 0, &y)) return false;
    // (x/d1)/(y/d2) written as one quotient; invalid d1 or d2 give NaN through chiSquareVariate.
    return done(out, (x * d2) / (y * d1));
}

bool exponentialVariate(EngineContext* ctx, double mu, double, double* out) {
    return done(out, -std::log(uniform(ctx)) / mu);
}

bool betaVariate(EngineContext* ctx, double a, double b, double* out) {
    double x = 0;
    double y = 0;
    if (!gammaVariate(ctx, a, 1, &x) || !gammaVariate(ctx, b, 1, &y)) return false;
    // Two unit-scale gammas with shapes a and b, drawn in that order.
    return done(out, x / (x + y));
}

bool rayleighVariate(EngineContext* ctx, double b, double, double* out) {
    return done(out, b * std::sqrt(-2 * std::log(uniform(ctx))));
}

bool cauchyVariate(EngineContext* ctx, double a, double b, double* out) {
    // A word centred on zero and scaled by pi feeds the tangent; a is the location and b the
    // scale.
    return done(out, a + b * std::tan(kPi * (uniform(ctx) - 0.5)));
}

bool chiVariate(EngineContext* ctx, double k, double, double* out) {
    double g = 0;
    // k times a gamma(k/2, 2/k) variate is gamma(k/2, 2), a chi-square with k degrees, so the
    // product's square root is a chi variate.
    if (!gammaVariate(ctx, k / 2, 2 / k, &g)) return false;
    return done(out, std::sqrt(k) * std::sqrt(g));
}

bool halfNormalVariate(EngineContext* ctx, double theta, double, double* out) {
    return done(out, theta * std::fabs(standardNormal(ctx)));
}

bool laplaceVariate(EngineContext* ctx, double mu, double b, double* out) {
    const double v = uniform(ctx) - 0.5;
    const double s = v < 0 ? -1.0 : 1.0;
    // Inverse distribution function with v = U - 0.5: v = -0.25 gives s = -1 and mu + b ln(0.5),
    // that is mu - b ln 2.
    return done(out, mu - s * b * std::log(1 - 2 * std::fabs(v)));
}

bool logNormalVariate(EngineContext* ctx, double mu, double sigma, double* out) {
    if (sigma < 0) return done(out, kNaN);
    return done(out, std::exp(mu + sigma * standardNormal(ctx)));
}

bool nakagamiVariate(EngineContext* ctx, double m, double omega, double* out) {
    double g = 0;
    // A gamma with shape m and scale omega/m has mean omega; its square root is the Nakagami
    // variate.
    if (!gammaVariate(ctx, m, omega / m, &g)) return false;
    return done(out, std::sqrt(g));
}

bool weibullVariate(EngineContext* ctx, double a, double b, double* out) {
    // The !(x > 0) form also sends NaN parameters to NaN.
    if (!(a > 0) || !(b > 0)) return done(out, kNaN);
    return done(out, b * std::pow(-std::log(uniform(ctx)), 1 / a));
}

int32_t builtinRandom(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    DistributionName name;
    // The name is the deepest argument, read at depth nargin - 1; its row gives the parameter
    // count and the variate kernel.
    int32_t st = name.read(ctx, nargin - 1);
    if (st != kOk) return st;
    const DistributionRow* row = name.find();
    if (row == nullptr) return kUnknownOpt;
    const int32_t parameters = row->parameters;
    if (nargin < parameters + 1) return kTooFewArgin;
    // The size: none, one empty vector (no dimensions), or what
    // parseSizeArguments reads.
    const int32_t sizeCount = nargin - 1 - parameters;
    bool sized = false;
    NormalisedDims size{};
    if (sizeCount > 0) {
        int32_t ndims = 0, dims[kMaxDims], numel = 0;
        // A single empty plain matrix means no size, leaving the shape to the parameters.
        const bool emptyVector = sizeCount == 1 && getDimensions(ctx, 0, &ndims, dims, &numel) == kOk &&
                                 numel == 0 && isPlainMatrixFlags(descriptorAt(ctx, 0)->flags);
        if (!emptyVector) {
            st = parseSizeArguments(ctx, sizeCount, sizeCount - 1, &ndims, dims, &numel);
            if (st == kWrongType) return kWrongType47;
            if (st != kOk) return st;
            if ((st = normaliseDims(ndims, dims, &size)) != kOk) return st;
            sized = true;
        }
        // The size arguments are dropped now so the parameters lie on top for args.prepare.
        if ((st = dropValues(ctx, 0, sizeCount)) != kOk) return st;
    }
    ElementwiseArgs args;
    if ((st = args.prepare(ctx, parameters, true)) != kOk) return st;
    bool anyNonScalar = false;
    for (int32_t j = 0; j < parameters; ++j) anyNonScalar = anyNonScalar || args.nonScalar[j];
    NormalisedDims shape{};
    if ((st = normaliseDims(args.ndims, args.dims, &shape)) != kOk) return st;
    // An explicit size and a non-scalar parameter must agree in every normalised dimension.
    if (sized && anyNonScalar) {
        if (size.ndims != shape.ndims || size.numel != shape.numel) return kIncompSize;
        for (int32_t j = 0; j < size.ndims; ++j)
            if (size.dims[j] != shape.dims[j]) return kIncompSize;
    }
    const NormalisedDims& result = sized ? size : shape;
    double* out = nullptr;
    if ((st = pushDoubleArray(ctx, result.ndims, result.dims, &out, nullptr)) != kOk) return st;
    const VariateKernel kernel = row->variate;
    st = forEachElement(ctx, result.numel, [&](int64_t k) {
        const double p1 = args.at(0, k);
        // One-parameter rows get 0.0 as p2, which their kernels ignore.
        const double p2 = parameters > 1 ? args.at(1, k) : 0.0;
        return converged(kernel(ctx, p1, p2, &out[k]));
    });
    if (st != kOk) return st;
    // Removes the parameters and the name from under the result.
    return dropValues(ctx, 1, parameters + 1);
}

}  // namespace kvx
