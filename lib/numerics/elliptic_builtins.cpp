// ellipke, ellipf, ellipe, ellipam, ellipj and diln.
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/elliptic.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {

namespace {

using namespace numconst;

// Used by ellipke and the Jacobi built-ins when no tolerance argument is given.
constexpr double kDefaultTolerance = kEpsilon;
// AGM levels of the Jacobi functions: the AGM converges quadratically, so
// ordinary tolerances need fewer than ten.
constexpr int kJacobiLevels = 64;

}  // namespace

// Computes K for each element of m, and also E when two outputs are requested. A call with nargout
// 0 still yields one output.
int32_t builtinEllipke(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, nargin, false);
    if (st != kOk) return st;
    const int32_t outputs = nargout < 1 ? 1 : nargout;
    double* out[2] = {};
    // The outputs are pushed above the arguments, so the final dropValues(outputs, nargin) keeps
    // them and removes the arguments beneath.
    if ((st = pushOutputs(ctx, args, outputs, out)) != kOk) return st;
    st = forEachElement(ctx, args.numel, [&](int64_t k) {
        const double tol = nargin > 1 ? args.at(1, k) : kDefaultTolerance;
        double e = 0;
        // A false return from completeEllipticKE (m outside [0, 1]) becomes kNoConvergence. E is
        // computed only when a second output exists.
        if (!completeEllipticKE(args.at(0, k), tol, &out[0][k], outputs > 1 ? &e : nullptr)) return kNoConvergence;
        if (outputs > 1) out[1][k] = e;
        return kOk;
    });
    if (st != kOk) return st;
    return dropValues(ctx, outputs, nargin);
}

int32_t builtinEllipticFE(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, nargin, false);
    if (st != kOk) return st;
    double* out = nullptr;
    if ((st = pushOutputs(ctx, args, 1, &out)) != kOk) return st;
    // An intptr_t of 'e' selects ellipticE; any other value selects ellipticF.
    const auto kernel = data == 'e' ? ellipticE : ellipticF;
    st = forEachElement(ctx, args.numel, [&](int64_t k) {
        return converged(kernel(args.at(0, k), args.at(1, k), &out[k]));
    });
    if (st != kOk) return st;
    return dropValues(ctx, 1, nargin);
}

int32_t builtinJacobi(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, nargin, false);
    if (st != kOk) return st;
    // With 'a' (ellipam) only the amplitude is produced. Otherwise sn, cn and dn fill up to three
    // outputs, in that order.
    const int32_t outputs = data == 'a' ? 1 : (nargout < 1 ? 1 : nargout);
    double* out[3] = {};
    if ((st = pushOutputs(ctx, args, outputs, out)) != kOk) return st;
    // One scratch buffer is shared by every element, since jacobiElliptic rewrites it on each
    // call. It holds the 4 * levels doubles that function needs.
    double scratch[4 * kJacobiLevels];
    st = forEachElement(ctx, args.numel, [&](int64_t k) {
        const double tol = nargin > 2 ? args.at(2, k) : kDefaultTolerance;
        bool ok = false;
        if (data == 'a') {
            ok = jacobiElliptic(args.at(0, k), args.at(1, k), tol, scratch, kJacobiLevels, &out[0][k], nullptr,
                                nullptr, nullptr);
        } else {
            // sn is always written; cn and dn are written only when their outputs were requested.
            ok = jacobiElliptic(args.at(0, k), args.at(1, k), tol, scratch, kJacobiLevels, nullptr, &out[0][k],
                                outputs > 1 ? &out[1][k] : nullptr, outputs > 2 ? &out[2][k] : nullptr);
        }
        return converged(ok);
    });
    if (st != kOk) return st;
    return dropValues(ctx, outputs, nargin);
}

// The dilogarithm replaces the top array in place, and the result is made real.
int32_t builtinDiln(EngineContext* ctx, int32_t, int32_t, intptr_t) { return mapTopInPlace(ctx, dilogarithm); }

}  // namespace kvx
