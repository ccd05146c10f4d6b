// The Nelder-Mead simplex family: fminsearch, fsolve, lsqnonlin,
// lsqcurvefit and fmincon share one re-entrant table function. The data
// word is a selector letter that picks a NelderMeadVariant record, which
// says how the user's function is called and how its result becomes the
// scalar cost that the simplex minimises.
//
// Working values above the inputs, deepest first: the most recent function
// array (fsolve and lsqnonlin return it as fval; [] otherwise), the simplex
// (n-by-(n+1), column j is vertex j), the costs (1-by-(n+1)), d = x_h - c
// and the centroid c (n-by-1 each), and the state vector.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/reentry.h"

namespace kvx {
namespace {

// These are indices into the 1-by-14 state vector, the topmost working value. kPenalty holds the
// penalty of the point being evaluated. kWeight is its multiplier: it starts at 1 and triples each
// time convergenceTest does not converge.
enum SimplexField : int32_t {
    kPhase = 0,
    kNargin,
    kVertex,  // being evaluated (phases 1, 5) or the worst vertex h
    kKept,    // the best vertex kept by the last shrink
    kRows,
    kCols,
    kTolX,
    kDisplay,
    kMaxIter,
    kMaxFunEvals,
    kIterations,
    kEvaluations,
    kPenalty,
    kWeight,
    kSimplexFields,
};
static_assert(kSimplexFields == 14, "simplex state vector");

// loadWork reaches kSimplex through kState as kSimplex + k, so these five must stay consecutive
// and in this order.
enum WorkingValue : int32_t { kLastArray = 0, kSimplex, kCosts, kStepD, kCentroid, kState, kWorkingValues };

// The phase is stored in kPhase so that advance knows what a returned cost belongs to. kInitial
// and kShrunk evaluate stored vertices; the other phases evaluate trial points c + factor d.
enum Phase : int32_t { kInitial = 1, kReflection, kExpansion, kContraction, kShrunk };

// Reads the result on top (left in place) as a cost.
using CostRoutine = int32_t (*)(EngineContext* ctx, const ReentryFrame& frame, const double* state, double* cost);
// Pushes the data input after the point; *pushed grows by one.
using PushDataRoutine = int32_t (*)(EngineContext* ctx, const ReentryFrame& frame, int32_t* pushed);
// The constraint penalty of the point x (n elements).
using PenaltyRoutine = int32_t (*)(EngineContext* ctx, const ReentryFrame& frame, const double* x, int32_t n,
                                   double* penalty);

struct NelderMeadVariant {
    int32_t fixedInputs;     // before the options input
    int32_t functionInputs;  // the point, and the data input when pushData is set
    uint8_t resultFlags[2];  // fval is the function's array; exitflag needs small residuals
    CostRoutine cost;
    PushDataRoutine pushData;
    PenaltyRoutine penalty;
};

// The cost is the function's real scalar result, read in place on top.
int32_t scalarCost(EngineContext* ctx, const ReentryFrame&, const double*, double* cost) {
    return getRealScalar(ctx, 0, cost);
}

// Squares of real parts are summed over every element, whatever the shape; for example, [3 4]
// gives 25.
int32_t sumOfSquares(EngineContext* ctx, const ReentryFrame&, const double*, double* cost) {
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double* re = nullptr;
    double* im = nullptr;
    const int32_t status = getDoubleArray(ctx, 0, &ndims, dims, &numel, &re, &im);
    if (status != kOk) return status;
    double sum = 0;
    for (int32_t i = 0; i < numel; ++i) sum += re[i] * re[i];
    *cost = sum;
    return kOk;
}

// ydata is input 4 of the original call, found one value deeper because the result sits on top.
// Only the element counts must match, not the shapes.
int32_t squaredResiduals(EngineContext* ctx, const ReentryFrame& frame, const double*, double* cost) {
    int32_t ndims = 0, numel = 0, dataNumel = 0;
    int32_t dims[kMaxDims];
    double* y = nullptr;
    double* data = nullptr;
    double* im = nullptr;
    int32_t status = getDoubleArray(ctx, frame.inputDepth(4, 1), &ndims, dims, &dataNumel, &data, &im);
    if (status == kOk) status = getDoubleArray(ctx, 0, &ndims, dims, &numel, &y, &im);
    if (status != kOk) return status;
    if (numel != dataNumel) return kIncompSize;
    double sum = 0;
    for (int32_t i = 0; i < numel; ++i) sum += (y[i] - data[i]) * (y[i] - data[i]);
    *cost = sum;
    return kOk;
}

// The penalty was computed before the call and stored in the state. Because the weight triples
// each iteration, a penalty of 0.1 adds 2.7 after three iterations.
int32_t penalisedCost(EngineContext* ctx, const ReentryFrame&, const double* state, double* cost) {
    double f = 0;
    const int32_t status = getRealScalar(ctx, 0, &f);
    if (status != kOk) return status;
    *cost = f + state[kWeight] * state[kPenalty];
    return kOk;
}

// xdata (input 3) is copied above the point as the function's second argument; *pushed keeps the
// input depth right.
int32_t pushXdata(EngineContext* ctx, const ReentryFrame& frame, int32_t* pushed) {
    const int32_t status = duplicateValues(ctx, frame.inputDepth(3, *pushed), 1);
    if (status == kOk) *pushed += 1;
    return status;
}

// This is the pushData of the nine-input fmincon variant, so every evaluation of that variant
// returns kNotSupported.
int32_t nonlinearConstraints(EngineContext*, const ReentryFrame&, int32_t*) { return kNotSupported; }

// A constraint matrix input: real double, at most n columns.
int32_t constraintMatrix(EngineContext* ctx, const ReentryFrame& frame, int32_t input, int32_t n, int32_t* rows,
                         int32_t* cols, const double** values) {
    double* re = nullptr;
    double* im = nullptr;
    const int32_t status = getMatrix(ctx, frame.inputDepth(input, 0), rows, cols, &re, &im);
    if (status != kOk) return status;
    // Complex constraint data is rejected with kWrongType.
    if (im != nullptr) return kWrongType;
    // Fewer than n columns is allowed; linearPenalty then multiplies only the first k elements of
    // x.
    if (*cols > n) return kBadSize;
    *values = re;
    return kOk;
}

// The right-hand side of a constraint matrix with m rows.
int32_t constraintColumn(EngineContext* ctx, const ReentryFrame& frame, int32_t input, int32_t m,
                         const double** values) {
    int32_t rows = 0, cols = 0;
    const int32_t status = constraintMatrix(ctx, frame, input, 1, &rows, &cols, values);
    if (status != kOk) return status;
    // A right-hand side with zero columns is also accepted when A has no rows, for example a
    // 1-by-0 b beside an empty A.
    return rows == m || (cols == 0 && m == 0) ? kOk : kIncompSize;
}

// Sum over the rows of A x - rhs (rhs may be null) of the squared excess
// (inequalities: positive parts only).
int32_t linearPenalty(EngineContext* ctx, const ReentryFrame& frame, int32_t given, int32_t input, bool equality,
                      const double* x, int32_t n, double* penalty) {
    int32_t m = 0, k = 0;
    const double* a = nullptr;
    int32_t status = constraintMatrix(ctx, frame, input, n, &m, &k, &a);
    if (status != kOk) return status;
    const double* rhs = nullptr;
    // b is read only when the call gave it; otherwise rhs stays null and A x alone is penalised.
    if (given > input) {
        status = constraintColumn(ctx, frame, input + 1, m, &rhs);
        if (status != kOk) return status;
    }
    for (int32_t r = 0; r < m; ++r) {
        double value = 0;
        // The matrix is column-major: element (r, j) of the m-by-k matrix is at r + j m, computed
        // in 64 bits.
        for (int32_t j = 0; j < k; ++j) value += a[r + int64_t{j} * m] * x[j];
        if (rhs != nullptr) value -= rhs[r];
        // For inequalities only the excess counts: a row value of 2 adds 4, while -1 adds 0.
        if (!equality) value = std::max(0.0, value);
        *penalty += value * value;
    }
    return kOk;
}

// A bound vector with at most n elements; sign +1 for lower, -1 for upper.
int32_t boundPenalty(EngineContext* ctx, const ReentryFrame& frame, int32_t input, double sign, const double* x,
                     int32_t n, double* penalty) {
    int32_t rows = 0, cols = 0;
    const double* bound = nullptr;
    // A bound may have any shape; only its element count is checked against n.
    constexpr int32_t kAnyColumns = std::numeric_limits<int32_t>::max();
    const int32_t status = constraintMatrix(ctx, frame, input, kAnyColumns, &rows, &cols, &bound);
    if (status != kOk) return status;
    const int64_t count = int64_t{rows} * cols;
    if (count > n) return kBadSize;
    for (int64_t i = 0; i < count; ++i) {
        // For a lower bound (sign +1) the excess is lb - x; for an upper bound (sign -1) it is x -
        // ub. For example, lb = 0 and x = -0.5 add 0.25.
        const double excess = std::max(0.0, sign * (bound[i] - x[i]));
        *penalty += excess * excess;
    }
    return kOk;
}

// fmincon's penalty from its given inputs A, b, Aeq, beq, lb, ub.
int32_t constraintPenalty(EngineContext* ctx, const ReentryFrame& frame, const double* x, int32_t n,
                          double* penalty) {
    // The inputs are fun, x0, A, b, Aeq, beq, lb, ub. Counting those present lets A come without b
    // and lb without ub; inputs past the eighth are not read here.
    const int32_t given = std::min(frame.nargin, 8);
    *penalty = 0;
    int32_t status = kOk;
    if (given >= 3) status = linearPenalty(ctx, frame, given, 3, false, x, n, penalty);
    if (status == kOk && given >= 5) status = linearPenalty(ctx, frame, given, 5, true, x, n, penalty);
    if (status == kOk && given >= 7) status = boundPenalty(ctx, frame, 7, 1, x, n, penalty);
    if (status == kOk && given >= 8) status = boundPenalty(ctx, frame, 8, -1, x, n, penalty);
    return status;
}

constexpr NelderMeadVariant kSearchVariant{2, 1, {0, 0}, scalarCost, nullptr, nullptr};
constexpr NelderMeadVariant kSolveVariant{2, 1, {1, 1}, sumOfSquares, nullptr, nullptr};
constexpr NelderMeadVariant kLeastSquaresVariant{2, 1, {1, 0}, sumOfSquares, nullptr, nullptr};
constexpr NelderMeadVariant kCurveFitVariant{4, 2, {0, 0}, squaredResiduals, pushXdata, nullptr};
constexpr NelderMeadVariant kConstrainedVariant{8, 1, {0, 0}, penalisedCost, nullptr, constraintPenalty};
// fmincon with nonlinear constraints (a ninth input): not supported.
constexpr NelderMeadVariant kNonlinearVariant{8, 1, {0, 0}, penalisedCost, nonlinearConstraints,
                                              constraintPenalty};

// nargin matters only for fmincon, where a ninth input picks the nonlinear variant. firstEntry
// passes 0 because it needs only fixedInputs, which both fmincon variants share.
const NelderMeadVariant& variantFor(intptr_t selector, int32_t nargin) {
    switch (selector) {
        case kSelectFsolve:
            return kSolveVariant;
        case kSelectLsqnonlin:
            return kLeastSquaresVariant;
        case kSelectLsqcurvefit:
            return kCurveFitVariant;
        case kSelectFmincon:
            return nargin > 8 ? kNonlinearVariant : kConstrainedVariant;
        default:
            return kSearchVariant;
    }
}

// Pointers to the working values (valid until the stacks change).
struct Work {
    double* simplex = nullptr;
    double* costs = nullptr;
    double* d = nullptr;
    double* c = nullptr;
    double* s = nullptr;
    int32_t n = 0;
    ReentryFrame frame;
};

// The five matrices are read in order, and n comes from the simplex's row count. reenter calls
// this afresh after each function result has been dropped.
int32_t loadWork(EngineContext* ctx, int32_t nargin, int32_t above, Work* work) {
    // kWorkingValues values lie between the inputs and the top; inputDepth and workingDepth both
    // count them.
    work->frame = ReentryFrame{nargin, kWorkingValues};
    double** targets[] = {&work->simplex, &work->costs, &work->d, &work->c, &work->s};
    int32_t rows = 0, cols = 0;
    for (int32_t k = 0; k < 5; ++k) {
        double* im = nullptr;
        const int32_t status = getMatrix(ctx, work->frame.workingDepth(kSimplex + k, above), &rows, &cols,
                                         targets[k], &im);
        if (status != kOk) return status;
        if (k == 0) work->n = rows;
    }
    return kOk;
}

// Returns column j of the n-by-(n+1) column-major simplex.
double* vertex(const Work& w, int32_t j) { return w.simplex + int64_t{j} * w.n; }

// Evaluates the point p in `phase` (the state's vertex index set before).
int32_t evaluatePoint(EngineContext* ctx, const NelderMeadVariant& variant, Work& w, const double* p,
                      int32_t phase) {
    // The point is copied first because p may point into a stack value (a vertex) that the pushes
    // below can move.
    const std::vector<double> point(p, p + w.n);
    w.s[kPhase] = phase;
    w.s[kPenalty] = 0;
    if (variant.penalty != nullptr) {
        double penalty = 0;
        const int32_t status = variant.penalty(ctx, w.frame, point.data(), w.n, &penalty);
        if (status != kOk) return status;
        w.s[kPenalty] = penalty;
    }
    // The point is pushed in x0's shape, kRows by kCols, so the function sees x0's shape.
    const int32_t rows = static_cast<int32_t>(w.s[kRows]);
    const int32_t cols = static_cast<int32_t>(w.s[kCols]);
    double* x = nullptr;
    int32_t status = pushMatrix(ctx, rows, cols, &x, nullptr);
    if (status != kOk) return status;
    std::memcpy(x, point.data(), sizeof(double) * point.size());
    // pushed starts at 1 to count the point itself.
    int32_t pushed = 1;
    if (variant.pushData != nullptr) status = variant.pushData(ctx, w.frame, &pushed);
    // Extra arguments start after the fixed inputs and the options input, at input fixedInputs +
    // 2.
    if (status == kOk) status = pushExtraArguments(ctx, w.frame, variant.fixedInputs + 2, pushed, &pushed);
    if (status != kOk) return status;
    // Input 1, the function, is called with the pushed values and one result is requested;
    // builtinSimplex routes the return to reenter.
    return scheduleReentrantCall(ctx, w.frame.inputDepth(1, pushed), pushed, 1);
}

int32_t evaluateVertex(EngineContext* ctx, const NelderMeadVariant& variant, Work& w, int32_t j, int32_t phase) {
    w.s[kVertex] = j;
    return evaluatePoint(ctx, variant, w, vertex(w, j), phase);
}

// c + factor d into the centroid's neighbour: the trial points.
std::vector<double> trialPoint(const Work& w, double factor) {
    std::vector<double> p(static_cast<size_t>(w.n));
    for (int32_t i = 0; i < w.n; ++i) p[i] = w.c[i] + factor * w.d[i];
    return p;
}

// Only strict comparisons replace best, so ties go to the lowest index; costs [2 5 5] give a
// highest of 1.
int32_t firstOf(const Work& w, bool highest) {
    int32_t best = 0;
    for (int32_t j = 1; j <= w.n; ++j)
        if (highest ? w.costs[j] > w.costs[best] : w.costs[j] < w.costs[best]) best = j;
    return best;
}

// The centroid is taken over every vertex but the worst h, then d = x_h - c is formed. The
// reflection c - d is evaluated, with h kept in kVertex for advance.
int32_t startIteration(EngineContext* ctx, const NelderMeadVariant& variant, Work& w) {
    const int32_t h = firstOf(w, true);
    for (int32_t i = 0; i < w.n; ++i) {
        double sum = 0;
        for (int32_t j = 0; j <= w.n; ++j)
            if (j != h) sum += vertex(w, j)[i];
        // The sum is divided by n because n vertices remain once h is left out.
        w.c[i] = sum / w.n;
        w.d[i] = vertex(w, h)[i] - w.c[i];
    }
    w.s[kVertex] = h;
    const std::vector<double> r = trialPoint(w, -1);
    return evaluatePoint(ctx, variant, w, r.data(), kReflection);
}

int32_t traceVertex(EngineContext* ctx, const Work& w, const char* label, int32_t j) {
    // Vertices are shown numbered from 1.
    return TraceLine(ctx, w.s[kDisplay] != 0).text(label).number(j + 1).end();
}

// Leaves x, fval and exitflag in place of the inputs and working values.
int32_t finishSimplex(EngineContext* ctx, const NelderMeadVariant& variant, int32_t nargout, Work& w,
                      bool converged) {
    // With equal lowest costs, the first vertex is reported.
    const int32_t b = firstOf(w, false);
    // At most three outputs are given (x, fval, exitflag); nargout 0 still yields x.
    const int32_t outputs = std::clamp(nargout, 1, 3);
    const int32_t rows = static_cast<int32_t>(w.s[kRows]);
    const int32_t cols = static_cast<int32_t>(w.s[kCols]);
    const double tolX = w.s[kTolX];
    // The best vertex and its cost are copied before any push can move the simplex.
    const std::vector<double> best(vertex(w, b), vertex(w, b) + w.n);
    const double cost = w.costs[b];
    // A lowest cost that is not finite is no minimum: the simplex has moved
    // to where the function overflows and shrinks there.
    if (!std::isfinite(cost)) {
        // Without an exitflag output the failure becomes the status; with one, x is still returned
        // with exitflag false.
        if (nargout < 3) return kNoConvergence;
        converged = false;
    }
    const int32_t lastDepth = w.frame.workingDepth(kLastArray, 0);
    // For fsolve, convergence also needs every entry of the most recent function array to be
    // within 2 tolX in magnitude; tolX 1e-8 rejects a residual of 3e-8.
    if (variant.resultFlags[1] && converged) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        double* re = nullptr;
        double* im = nullptr;
        if (getDoubleArray(ctx, lastDepth, &ndims, dims, &numel, &re, &im) != kOk) return kWrongType;
        for (int32_t i = 0; i < numel && converged; ++i)
            converged = std::hypot(re[i], im != nullptr ? im[i] : 0.0) <= 2 * tolX;
    }
    int32_t status = kOk;
    int32_t pushed = 0;
    // Outputs are pushed from last to first so that x ends topmost; pushed keeps lastDepth +
    // pushed pointing at the function array.
    if (outputs >= 3) status = pushLogical(ctx, converged ? 1 : 0);
    if (status == kOk && outputs >= 3) ++pushed;
    if (status == kOk && outputs >= 2) {
        // fval is the function's array for fsolve and lsqnonlin, and the scalar cost otherwise.
        status = variant.resultFlags[0] ? duplicateValues(ctx, lastDepth + pushed, 1) : pushDouble(ctx, cost);
    }
    double* x = nullptr;
    if (status == kOk) status = pushMatrix(ctx, rows, cols, &x, nullptr);
    if (status != kOk) return status;
    std::memcpy(x, best.data(), sizeof(double) * best.size());
    return finishReentrant(ctx, w.frame, 0, outputs);
}

int32_t convergenceTest(EngineContext* ctx, const NelderMeadVariant& variant, int32_t nargout, Work& w) {
    bool converged = true;
    // The search has converged when every vertex lies within tolX of vertex 0 in every coordinate;
    // costs are not compared.
    for (int32_t j = 1; j <= w.n && converged; ++j)
        for (int32_t i = 0; i < w.n && converged; ++i)
            converged = std::fabs(vertex(w, j)[i] - vertex(w, 0)[i]) <= w.s[kTolX];
    if (converged) return finishSimplex(ctx, variant, nargout, w, true);
    w.s[kIterations] += 1;
    w.s[kWeight] *= 3;
    // Both limits use >, so with MaxIter 200 the count 201 is the first to stop.
    const bool iterations = w.s[kIterations] > w.s[kMaxIter];
    if (!iterations && !(w.s[kEvaluations] > w.s[kMaxFunEvals])) return startIteration(ctx, variant, w);
    const int32_t status = TraceLine(ctx, w.s[kDisplay] != 0)
                               .text(iterations ? "Too many iterations (" : "Too many evaluations (")
                               .number(iterations ? w.s[kIterations] : w.s[kEvaluations])
                               .text(")")
                               .end();
    if (status != kOk) return status;
    // Without an exitflag output an exhausted limit is an error; with one, the best vertex is
    // returned with exitflag false.
    if (nargout < 3) return kNoConvergence;
    return finishSimplex(ctx, variant, nargout, w, false);
}

// The next vertex to re-evaluate after a shrink, from `from` on; n+1 when done.
int32_t nextAfterShrink(const Work& w, int32_t from) {
    // Only the kept vertex is skipped. With n = 2 and kept 0, vertices 1 and 2 are re-evaluated;
    // with kept 1, vertices 0 and 2 are.
    const int32_t kept = static_cast<int32_t>(w.s[kKept]);
    return from == kept ? from + 1 : from;
}

void replaceVertex(Work& w, int32_t h, const std::vector<double>& p, double cost) {
    std::copy(p.begin(), p.end(), vertex(w, h));
    w.costs[h] = cost;
}

// Dispatches on the phase stored when the point was scheduled. The initial phase fills costs
// vertex by vertex, and reflection leads to expansion or contraction. Those two either replace the
// worst vertex or shrink the simplex, and the shrunk phase re-evaluates the moved vertices.
int32_t advance(EngineContext* ctx, const NelderMeadVariant& variant, int32_t nargout, Work& w, double cost) {
    int32_t status = TraceLine(ctx, w.s[kDisplay] != 0)
                         .text("Iteration ")
                         .number(w.s[kIterations])
                         .text(": cost = ")
                         .number(cost)
                         .end();
    if (status != kOk) return status;
    // Every returned evaluation counts toward MaxFunEvals, which only convergenceTest checks.
    w.s[kEvaluations] += 1;
    const int32_t j = static_cast<int32_t>(w.s[kVertex]);
    switch (static_cast<int32_t>(w.s[kPhase])) {
        case kInitial:
            w.costs[j] = cost;
            // Vertices 0 to n are evaluated in turn; the first iteration starts after vertex n.
            if (j < w.n) return evaluateVertex(ctx, variant, w, j + 1, kInitial);
            return startIteration(ctx, variant, w);
        case kReflection:
            // When the reflection beats the worst vertex, its cost overwrites that vertex's cost
            // before the expansion c - 2d is tried.
            if (cost < w.costs[j]) {
                w.costs[j] = cost;
                const std::vector<double> e = trialPoint(w, -2);
                return evaluatePoint(ctx, variant, w, e.data(), kExpansion);
            } else {
                // Otherwise c + d/2, halfway between c and x_h, is tried.
                const std::vector<double> c = trialPoint(w, 0.5);
                return evaluatePoint(ctx, variant, w, c.data(), kContraction);
            }
        case kExpansion:
            // costs[j] now holds the reflection's cost. If the expansion is no better, the
            // reflection point is rebuilt from c and d and kept with that cost.
            if (w.costs[j] <= cost) {
                replaceVertex(w, j, trialPoint(w, -1), w.costs[j]);
                status = traceVertex(ctx, w, "Reflecting vertex ", j);
            } else {
                replaceVertex(w, j, trialPoint(w, -2), cost);
                status = traceVertex(ctx, w, "Expanding vertex ", j);
            }
            return status != kOk ? status : convergenceTest(ctx, variant, nargout, w);
        case kContraction: {
            if (cost < w.costs[j]) {
                replaceVertex(w, j, trialPoint(w, 0.5), cost);
                status = traceVertex(ctx, w, "Contracting vertex ", j);
                // A successful contraction goes straight to the next iteration, so it neither
                // counts as an iteration nor triples the weight.
                return status != kOk ? status : startIteration(ctx, variant, w);
            }
            // The contraction failed, so every vertex but the best b moves halfway toward b; their
            // costs are stale until the shrunk phase re-evaluates them.
            const int32_t b = firstOf(w, false);
            for (int32_t k = 0; k <= w.n; ++k) {
                if (k == b) continue;
                for (int32_t i = 0; i < w.n; ++i) vertex(w, k)[i] = (vertex(w, k)[i] + vertex(w, b)[i]) / 2;
            }
            // kKept lets nextAfterShrink skip b, whose cost is still valid.
            w.s[kKept] = b;
            status = traceVertex(ctx, w, "Shrinking around vertex ", b);
            if (status != kOk) return status;
            const int32_t first = nextAfterShrink(w, 0);
            if (first > w.n) return convergenceTest(ctx, variant, nargout, w);
            return evaluateVertex(ctx, variant, w, first, kShrunk);
        }
        default: {  // kShrunk
            // The cost belongs to the shrunk vertex j, stored in kVertex by evaluateVertex.
            w.costs[j] = cost;
            const int32_t next = nextAfterShrink(w, j + 1);
            if (next > w.n) return convergenceTest(ctx, variant, nargout, w);
            return evaluateVertex(ctx, variant, w, next, kShrunk);
        }
    }
}

int32_t reenter(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // Only the function's first result is kept. The state vector is then one value down, under
    // that result.
    int32_t status = keepFirstResult(ctx, reentryResults(nargin));
    double* state = nullptr;
    if (status == kOk) status = getStateVector(ctx, 1, kSimplexFields, &state);
    if (status != kOk) return status;
    const int32_t inputs = static_cast<int32_t>(state[kNargin]);
    // The stored input count is used because the re-entry nargin is negative.
    const NelderMeadVariant& variant = variantFor(data, inputs);
    const ReentryFrame frame{inputs, kWorkingValues};
    double cost = 0;
    status = variant.cost(ctx, frame, state, &cost);
    if (status != kOk) return status;
    // A NaN cost ends the search with kNoConvergence; infinite costs are kept and compared like
    // any other.
    if (std::isnan(cost)) return kNoConvergence;
    // For fsolve and lsqnonlin the old array is dropped and the new result moved down into its
    // slot, so fval stays the latest function array.
    if (variant.resultFlags[0]) {
        // The result replaces the most recent array.
        const int32_t depth = frame.workingDepth(kLastArray, 1);
        status = dropValues(ctx, depth, 1);
        if (status == kOk) status = rotateValues(ctx, depth, depth - 1);
    } else {
        // Other variants discard the result once its cost has been read.
        status = dropValues(ctx, 0, 1);
    }
    Work w;
    if (status == kOk) status = loadWork(ctx, inputs, 0, &w);
    if (status != kOk) return status;
    return advance(ctx, variant, nargout, w, cost);
}

int32_t firstEntry(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    const NelderMeadVariant& base = variantFor(data, 0);
    // Options follow the fixed inputs: input 3 for fminsearch, 5 for lsqcurvefit and 9 for
    // fmincon.
    const int32_t optionsInput = base.fixedInputs + 1;
    int32_t status = kOk;
    if (nargin >= optionsInput) {
        // collectOptionArguments may change nargin, so every depth below is computed from the
        // updated count.
        status = collectOptionArguments(ctx, &nargin, nargin - optionsInput, 0, kOptimisationOptions);
        if (status != kOk) return status;
    }
    const ReentryFrame bare{nargin, 0};
    int32_t rows = 0, cols = 0;
    double* x0 = nullptr;
    double* im = nullptr;
    // x0 must be a real matrix; any other input gives kWrongType47.
    if (getMatrix(ctx, bare.inputDepth(2, 0), &rows, &cols, &x0, &im) != kOk || im != nullptr) return kWrongType47;
    const int64_t count = int64_t{rows} * cols;
    // An empty x0 returns at once with x = [], fval 0 and exitflag true, without calling the
    // function.
    if (count == 0) {
        const int32_t outputs = std::clamp(nargout, 1, 3);
        if (outputs >= 3) status = pushLogical(ctx, 1);
        if (status == kOk && outputs >= 2) status = pushDouble(ctx, 0);
        if (status == kOk) status = pushEmpty(ctx);
        if (status != kOk) return status;
        return finishReentrant(ctx, bare, 0, outputs);
    }
    // At n = 46340 the simplex has 46340 x 46341 = 2147441940 elements, which still fits.
    if (count > 46340) return kDataOverflow;  // the simplex alone would pass 2^31 elements
    const int32_t n = static_cast<int32_t>(count);

    // The default tolerance also serves as the floor: a smaller TolX option is raised back to
    // sqrt(eps), about 1.5e-8.
    double tolX = std::sqrt(std::numeric_limits<double>::epsilon());
    // The defaults scale with n; n = 3 allows 600 iterations and 600 evaluations.
    double maxIter = 200.0 * n, maxFunEvals = 200.0 * n;
    uint8_t display = 0;
    if (nargin >= optionsInput) {
        const int32_t depth = bare.inputDepth(optionsInput, 0);
        const double floorTol = tolX;
        status = getRealOption(ctx, depth, "TolX", kOptimisationOptions, tolX, &tolX);
        if (status == kOk) status = getRealOption(ctx, depth, "MaxIter", kOptimisationOptions, maxIter, &maxIter);
        if (status == kOk)
            status = getRealOption(ctx, depth, "MaxFunEvals", kOptimisationOptions, maxFunEvals, &maxFunEvals);
        if (status == kOk) status = getBooleanOption(ctx, depth, "Display", kOptimisationOptions, 0, &display);
        if (status != kOk) return status;
        tolX = std::max(tolX, floorTol);
    }

    // This counts the elements of the working matrices: n(n+1) for the simplex, n+1 costs, 2n for
    // d and c, plus the state. For example, n = 2 gives 6 + 3 + 4 + 14 = 27.
    const int64_t cells = int64_t{n} * (n + 1) + (n + 1) + 2 * int64_t{n} + kSimplexFields;
    status = checkReentryRoom(ctx, kWorkingValues, cells);
    // Values are pushed in WorkingValue order, starting with the empty most-recent array.
    if (status == kOk) status = pushEmpty(ctx);
    if (status == kOk) status = pushZeroMatrix(ctx, 0, n, n + 1);
    if (status == kOk) status = pushZeroMatrix(ctx, 0, 1, n + 1);
    if (status == kOk) status = pushZeroMatrix(ctx, 0, n, 1);
    if (status == kOk) status = pushZeroMatrix(ctx, 0, n, 1);
    if (status == kOk) status = pushZeroMatrix(ctx, 0, 1, kSimplexFields);
    Work w;
    if (status == kOk) status = loadWork(ctx, nargin, 0, &w);
    if (status != kOk) return status;
    double* s = w.s;
    s[kNargin] = nargin;
    s[kRows] = rows;
    s[kCols] = cols;
    s[kTolX] = tolX;
    s[kDisplay] = display;
    s[kMaxIter] = maxIter;
    s[kMaxFunEvals] = maxFunEvals;
    s[kWeight] = 1;
    // x0 lies below the working values: its data have not moved.
    getMatrix(ctx, w.frame.inputDepth(2, 0), &rows, &cols, &x0, &im);
    for (int32_t i = 0; i < n; ++i) {
        // Each step is 5% of |x0_i|, at least 0.001. Vertex 0 sits step/(n+1) below x0, and vertex
        // j adds the step to coordinate j-1. For x0 = [10 0], vertex 0 is [10 - 0.5/3, -0.001/3],
        // vertex 1 [10.5 0] and vertex 2 [10 0.001].
        const double step = std::max(0.05 * std::fabs(x0[i]), 0.001);
        vertex(w, 0)[i] = x0[i] - step / (n + 1);
        for (int32_t j = 1; j <= n; ++j) vertex(w, j)[i] = x0[i] + (j - 1 == i ? step : 0.0);
    }
    // The variant is chosen again with the final nargin, so fmincon with nine inputs picks its
    // nonlinear variant here.
    return evaluateVertex(ctx, variantFor(data, nargin), w, 0, kInitial);
}

}  // namespace

int32_t builtinSimplex(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // A negative nargin marks a return from the user's function.
    if (nargin < 0) return reenter(ctx, nargin, nargout, data);
    return firstEntry(ctx, nargin, nargout, data);
}

}  // namespace kvx
