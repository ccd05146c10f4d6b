// Small dense linear programs by a two-phase revised simplex method with an
// explicit basis inverse: maximise cost' x subject to T x <= rhs and x >= 0
// (free variables excepted), after the bounds lb <= x <= ub are substituted
// away. Reduced costs and pivot elements below small tolerances are passed
// over; a deterministic perturbation of the right-hand side breaks long runs
// of degenerate steps, and the answer is computed from the unperturbed
// right-hand side and checked against the working problem.
#pragma once
#include <cstdint>

namespace kvx {

// Cells of work for m constraint rows and n variables (all arrays carved
// out of one area).
int64_t linprogWorkSize(int32_t m, int32_t n);

// Simplex state over the working problem of R rows and n variables.
// Variables: 0 .. n-1 structural, n + i the slack of row i (column +e_i, or
// -e_i for a row negated in phase 1), n + R + k the k-th artificial (column
// +e_artRow[k]). Rows of the basis inverse follow the basis list.
struct SimplexState {
    int32_t n = 0;
    int32_t rows = 0;          // R
    int32_t artificials = 0;   // artificial variables made so far
    double* t = nullptr;       // R-by-n, row-major
    double* rhs = nullptr;     // R, perturbed by the degeneracy rule
    double* rhs0 = nullptr;    // R, as before any perturbation
    const uint8_t* freeFlags = nullptr;
    int32_t* rowSigns = nullptr;  // i, or ~i for a negated row
    int32_t* artRow = nullptr;
    int32_t* basis = nullptr;     // R
    int32_t* nonbasic = nullptr;
    int32_t nonbasicCount = 0;
    double* basisInverse = nullptr;  // R-by-R
    double* w = nullptr;             // R
    double* y = nullptr;             // R
};

// One iteration; cost null selects the phase-1 objective (-1 for every
// artificial). 0: pivot with a positive step; 1: optimal; 2: pivot with a
// step that is not positive; 3: unbounded.
int32_t simplexIteration(SimplexState& s, const double* cost);

// Exchanges nonbasic[enteringPosition] with basis[leavingRow] and updates the
// basis inverse (no test for a zero pivot element).
void pivotBasisInverse(SimplexState& s, int32_t enteringPosition, int32_t leavingRow);

// Both phases on the working problem; x (n) receives x'. False at the
// iteration limit, when cancelled, or when the answer found does not satisfy
// the working problem (rounding).
bool runTwoPhaseSimplex(int32_t rows, double* t, double* rhs, const double* cost, const uint8_t* freeFlags, int32_t n,
                        double* x, double* work);

// minimise -c' x subject to A x <= b (A m-by-n) and the bounds: lb (nlb
// entries) and ub (nub entries), -Inf / +Inf meaning none. c holds the
// negated cost. x (n) receives the answer, NaN when infeasible, infinite
// when unbounded. False at the iteration limit or for an answer that lost its
// feasibility to rounding.
bool solveBoundedLinearProgram(int32_t n, const double* a, const double* b, const double* c, int32_t m,
                               const double* lb, int32_t nlb, const double* ub, int32_t nub, double* x, double* work);

}  // namespace kvx
