// Two-phase revised simplex method for small dense linear programs.
#include "lib/linalg/linprog.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/vm/kernel_cancel.h"

namespace kvx {

namespace {

// An artificial still basic after phase 1 must have a value below this, or every answer entry is
// set to NaN.
constexpr double kArtificialTolerance = 2.220446049250313e-15;  // ten times 2^-52
// A reduced cost must exceed this (times max(1, |cost|)) for its variable
// to enter: rounding noise never drives a pivot.
constexpr double kPriceTolerance = 1e-9;
// A pivot element must exceed this share of the largest candidate in the
// entering column: a pivot on a rounding remnant ruins the basis inverse.
constexpr double kPivotTolerance = 1e-9;
// The answer must satisfy every working row and bound to this share of the
// row's scale (the perturbation of degenerate runs stays far below it).
constexpr double kFeasibilityTolerance = 1e-6;

// Doubles needed by runTwoPhaseSimplex: R*R for the basis inverse, 3R for rhs0, w and y, then n +
// 4R int32s (basis, rowSigns, artRow, and nonbasic of n + R) packed two per double, rounded up;
// e.g. R = 5, n = 3 gives 25 + 15 + 12 = 52.
int64_t simplexWorkSize(int64_t rows, int64_t n) {
    return rows * rows + 3 * rows + (n + 4 * rows + 1) / 2;
}

// Variables are numbered structural 0..n-1, then one slack per row at n..n+R-1, then artificials
// from n+R.
bool isArtificial(const SimplexState& s, int32_t j) { return j >= s.n + s.rows; }

// w = basis inverse times the column of variable j.
void updatedColumn(const SimplexState& s, int32_t j, double* w) {
    const int32_t R = s.rows;
    for (int32_t r = 0; r < R; ++r) {
        const double* inv = s.basisInverse + int64_t{r} * R;
        double sum = 0;
        if (j < s.n) {
            for (int32_t i = 0; i < R; ++i) sum += inv[i] * s.t[int64_t{i} * s.n + j];
        } else if (j < s.n + R) {
            const int32_t i = j - s.n;
            sum = s.rowSigns[i] < 0 ? -inv[i] : inv[i];
        } else {
            sum = inv[s.artRow[j - s.n - R]];
        }
        w[r] = sum;
    }
}

// Value of the basic variable of row r: row r of the basis inverse times v.
double basicValue(const SimplexState& s, int32_t r, const double* v) {
    const double* inv = s.basisInverse + int64_t{r} * s.rows;
    double sum = 0;
    for (int32_t i = 0; i < s.rows; ++i) sum += inv[i] * v[i];
    return sum;
}

double variableCost(const SimplexState& s, const double* cost, int32_t j) {
    // A null cost means phase 1: each artificial costs -1 and all else 0, so maximizing drives the
    // artificials to zero; in phase 2 slacks and artificials cost 0.
    if (cost == nullptr) return isArtificial(s, j) ? -1.0 : 0.0;
    return j < s.n ? cost[j] : 0.0;
}

// Removes the redundant row g whose basic variable (at basis position p) is
// the artificial with column e_g: the basis stays regular and its inverse is
// the old one without row p and column g.
void dropRedundantRow(SimplexState& s, int32_t p, int32_t g) {
    const int32_t R = s.rows, n = s.n;
    const int32_t dead = s.basis[p];
    const int32_t deadArtificial = dead - n - R;
    // Slacks after row g and artificials after the dead one move down by one; e.g. n = 2, R = 3, g
    // = 1, dead artificial 0: slack 4 becomes 3 and artificial 6 becomes 4.
    auto relabel = [&](int32_t j) {  // numbering after the removal
        if (j < n) return j;
        if (j < n + R) return j > n + g ? j - 1 : j;
        const int32_t k = j - n - R;
        return n + (R - 1) + (k > deadArtificial ? k - 1 : k);
    };
    int32_t out = 0;
    for (int32_t q = 0; q < s.nonbasicCount; ++q) {
        const int32_t j = s.nonbasic[q];
        if (j == n + g) continue;  // the slack of the dropped row
        s.nonbasic[out++] = relabel(j);
    }
    s.nonbasicCount = out;
    // Basis position p is removed and later positions move up by one.
    for (int32_t q = 0, o = 0; q < R; ++q)
        if (q != p) s.basis[o++] = relabel(s.basis[q]);
    // Removes the dead artificial's row entry, then row numbers after g move up by one.
    for (int32_t k = deadArtificial; k + 1 < s.artificials; ++k) s.artRow[k] = s.artRow[k + 1];
    --s.artificials;
    for (int32_t k = 0; k < s.artificials; ++k)
        if (s.artRow[k] > g) --s.artRow[k];
    for (int32_t i = g; i + 1 < R; ++i) {
        std::memmove(s.t + int64_t{i} * n, s.t + int64_t{i + 1} * n, sizeof(double) * size_t(n));
        s.rhs[i] = s.rhs[i + 1];
        s.rhs0[i] = s.rhs0[i + 1];
        // rowSigns keeps its index-or-complement form at the row's new index.
        s.rowSigns[i] = s.rowSigns[i + 1] < 0 ? ~i : i;
    }
    // Compacts in place to stride R-1: the write position never passes the read position, since
    // each skipped row or column only widens the gap.
    double* dst = s.basisInverse;
    for (int32_t r = 0; r < R; ++r) {
        if (r == p) continue;
        const double* src = s.basisInverse + int64_t{r} * R;
        for (int32_t i = 0; i < R; ++i)
            if (i != g) *dst++ = src[i];
    }
    s.rows = R - 1;
}

// Runs one phase; 1 optimal, 3 unbounded, -1 at the iteration limit.
int32_t runPhase(SimplexState& s, const double* cost, int64_t limit) {
    int32_t degenerate = 0;
    for (int64_t call = 0; call < limit; ++call) {
        const int32_t result = simplexIteration(s, cost);
        // A true result from kernelWork ends the phase as if the iteration limit were reached.
        if (kernelWork(int64_t{s.rows} * (s.rows + s.n) + 1)) return -1;
        if (result == 1 || result == 3) return result;
        if (result == 0) {
            degenerate = 0;
        } else if (degenerate > s.n + s.rows) {
            for (int32_t i = 0; i < s.rows; ++i) {
                const uint32_t v = (uint32_t(call) + uint32_t(i)) * 1664525u + 1013904223u;
                s.rhs[i] += double(int32_t(v)) * 1e-7 * 2.3283064365386963e-10;
            }
            degenerate = 0;
        } else {
            ++degenerate;
        }
    }
    return -1;
}

// Whether x meets every row of the working problem (a row negated for phase
// 1 reversed) and x >= 0 for the variables that are not free: an answer
// that lost its feasibility to rounding is refused rather than returned.
bool satisfiesWorkingProblem(const SimplexState& s, const double* x) {
    for (int32_t j = 0; j < s.n; ++j)
        if (!s.freeFlags[j] && !(x[j] >= -kFeasibilityTolerance * std::fmax(1.0, std::fabs(x[j])))) return false;
    for (int32_t i = 0; i < s.rows; ++i) {
        const double* row = s.t + int64_t{i} * s.n;
        double lhs = 0, scale = std::fabs(s.rhs0[i]);
        for (int32_t j = 0; j < s.n; ++j) {
            lhs += row[j] * x[j];
            scale += std::fabs(row[j] * x[j]);
        }
        // A negated row stores -a and -b, so a·x <= b reads row·x >= rhs0; the tolerance scales
        // with |rhs0| plus each |row_j x_j|.
        const double excess = s.rowSigns[i] < 0 ? s.rhs0[i] - lhs : lhs - s.rhs0[i];
        if (!(excess <= kFeasibilityTolerance * std::fmax(1.0, scale))) return false;
    }
    return true;
}

}  // namespace

int64_t linprogWorkSize(int32_t m, int32_t n) {
    // Rows reach m + n because each variable with both bounds adds one row; the layout is t, rhs,
    // cost, shift and xp, the sign and free bytes packed eight per double, then the simplex work;
    // e.g. m = 2, n = 3 gives 15 + 5 + 9 + 1 + 52 = 82.
    const int64_t rows = int64_t{m} + n;
    return rows * n + rows + 3 * int64_t{n} + (2 * int64_t{n} + 7) / 8 + simplexWorkSize(rows, n);
}

// Product-form update with w = B^-1 times the entering column: row p is divided by the pivot and
// every other row loses w[r]/pivot times row p.
void pivotBasisInverse(SimplexState& s, int32_t enteringPosition, int32_t leavingRow) {
    const int32_t R = s.rows;
    const int32_t entering = s.nonbasic[enteringPosition];
    updatedColumn(s, entering, s.w);
    s.nonbasic[enteringPosition] = s.basis[leavingRow];
    s.basis[leavingRow] = entering;
    const double pivot = s.w[leavingRow];
    for (int32_t r = 0; r < R; ++r) s.w[r] = r == leavingRow ? 1 / pivot : -s.w[r] / pivot;
    const double* rowP = s.basisInverse + int64_t{leavingRow} * R;
    for (int32_t r = 0; r < R; ++r) {
        if (r == leavingRow) continue;
        double* row = s.basisInverse + int64_t{r} * R;
        const double f = s.w[r];
        for (int32_t i = 0; i < R; ++i) row[i] += f * rowP[i];
    }
    double* row = s.basisInverse + int64_t{leavingRow} * R;
    // Row p is scaled last because the other rows read it unscaled above.
    for (int32_t i = 0; i < R; ++i) row[i] *= s.w[leavingRow];
}

// Maximizes cost·x by Dantzig's rule of largest reduced cost; returns 1 when optimal, 3 when
// unbounded, 0 after a pivot with positive step, 2 after a zero step or a decreasing move.
int32_t simplexIteration(SimplexState& s, const double* cost) {
    const int32_t R = s.rows;
    // Pricing through y = c_B' B^-1: d_j = cost_j - y . column_j.
    for (int32_t i = 0; i < R; ++i) s.y[i] = 0;
    for (int32_t r = 0; r < R; ++r) {
        const double cb = variableCost(s, cost, s.basis[r]);
        if (cb == 0) continue;
        const double* inv = s.basisInverse + int64_t{r} * R;
        for (int32_t i = 0; i < R; ++i) s.y[i] += cb * inv[i];
    }
    double best = 0;
    int32_t entering = -1;
    bool decreasing = false;
    for (int32_t q = 0; q < s.nonbasicCount; ++q) {
        const int32_t j = s.nonbasic[q];
        double yc = 0;
        if (j < s.n) {
            for (int32_t i = 0; i < R; ++i) yc += s.y[i] * s.t[int64_t{i} * s.n + j];
        } else if (j < s.n + R) {
            const int32_t i = j - s.n;
            yc = s.rowSigns[i] < 0 ? -s.y[i] : s.y[i];
        } else {
            yc = s.y[s.artRow[j - s.n - R]];
        }
        const double cj = variableCost(s, cost, j);
        const double d = cj - yc;
        // Reduced costs within the tolerance are skipped; a free structural variable may also
        // enter on a negative reduced cost, moving downward.
        if (!(std::fabs(d) > kPriceTolerance * std::fmax(1.0, std::fabs(cj)))) continue;
        if (d > best) {
            best = d;
            entering = q;
            decreasing = false;
        } else if (j < s.n && s.freeFlags[j] && -d > best) {
            best = -d;
            entering = q;
            decreasing = true;
        }
    }
    if (entering < 0) return 1;
    // Ratio test over the rows whose basic variable is not free.
    updatedColumn(s, s.nonbasic[entering], s.w);
    double largest = 0;
    for (int32_t r = 0; r < R; ++r) largest = std::fmax(largest, std::fabs(s.w[r]));
    const double smallest = kPivotTolerance * largest;
    int32_t leaving = -1;
    double bestRatio = 0;
    for (int32_t r = 0; r < R; ++r) {
        const int32_t b = s.basis[r];
        // Free basic variables may go negative, so they never limit the step.
        if (b < s.n && s.freeFlags[b]) continue;
        // Entries below kPivotTolerance times the largest |w| are not taken as pivots.
        if (decreasing ? !(s.w[r] < -smallest) : !(s.w[r] > smallest)) continue;
        // A basic variable a rounding below zero counts as zero.
        const double ratio = std::fmax(basicValue(s, r, s.rhs), 0.0) / s.w[r];
        // A decreasing move has negative ratios, so the one nearest zero wins; ties keep the first
        // row.
        if (leaving < 0 || (decreasing ? ratio > bestRatio : ratio < bestRatio)) {
            leaving = r;
            bestRatio = ratio;
        }
    }
    if (leaving < 0) return 3;
    pivotBasisInverse(s, entering, leaving);
    return !decreasing && bestRatio > 0 ? 0 : 2;
}

// Solves rows of t·x + slack = rhs with x >= 0 except free variables; returns false at the
// iteration limit or on an answer that fails the final check, and true with all entries NaN when
// infeasible or Inf when unbounded.
bool runTwoPhaseSimplex(int32_t rows, double* t, double* rhs, const double* cost, const uint8_t* freeFlags, int32_t n,
                        double* x, double* work) {
    const int32_t R = rows;
    SimplexState s;
    s.n = n;
    s.rows = R;
    s.t = t;
    s.rhs = rhs;
    s.freeFlags = freeFlags;
    // The work buffer holds the basis inverse, rhs0, w and y as doubles, then the int32 arrays
    // basis, rowSigns, artRow and nonbasic.
    s.basisInverse = work;
    s.rhs0 = work + int64_t{R} * R;
    s.w = s.rhs0 + R;
    s.y = s.w + R;
    s.basis = reinterpret_cast<int32_t*>(s.y + R);
    s.rowSigns = s.basis + R;
    s.artRow = s.rowSigns + R;
    s.nonbasic = s.artRow + R;
    // The start basis is all slacks, so its inverse is the identity.
    std::memset(s.basisInverse, 0, sizeof(double) * size_t(R) * size_t(R));
    for (int32_t i = 0; i < R; ++i) {
        s.basisInverse[int64_t{i} * R + i] = 1;
        s.basis[i] = n + i;
        s.rowSigns[i] = i;
    }
    for (int32_t j = 0; j < n; ++j) s.nonbasic[j] = j;
    s.nonbasicCount = n;
    bool phase1 = false;
    // A NaN rhs also turns phase 1 on, yet its row is not negated since NaN < 0 is false.
    for (int32_t i = 0; i < R; ++i)
        if (rhs[i] < 0 || std::isnan(rhs[i])) phase1 = true;
    if (phase1) {
        for (int32_t g = 0; g < R; ++g) {
            if (!(rhs[g] < 0)) continue;
            // Negating the row makes its rhs positive; its slack, now -1, joins the nonbasic list
            // and an artificial with column e_g takes basis position g, so the inverse stays the
            // identity.
            for (int32_t j = 0; j < n; ++j) t[int64_t{g} * n + j] = -t[int64_t{g} * n + j];
            rhs[g] = -rhs[g];
            s.rowSigns[g] = ~g;
            s.nonbasic[s.nonbasicCount++] = n + g;
            s.artRow[s.artificials] = g;
            s.basis[g] = n + R + s.artificials++;
        }
    }
    // rhs0 keeps the rhs as it stood before any perturbation.
    std::memcpy(s.rhs0, rhs, sizeof(double) * size_t(R));
    auto fill = [&](double v) {
        for (int32_t j = 0; j < n; ++j) x[j] = v;
        return true;
    };
    if (phase1) {
        const int32_t result = runPhase(s, nullptr, 100 * int64_t{R});
        if (result < 0) return false;
        if (result == 3) return fill(std::numeric_limits<double>::infinity());
        // Drive the remaining artificials out of the basis (or drop their
        // rows when redundant), then forget the artificials.
        for (int32_t p = 0; p < s.rows;) {
            if (!isArtificial(s, s.basis[p])) {
                ++p;
                continue;
            }
            // An artificial still positive means no feasible point; fill returns true, so the
            // caller gets all NaN.
            if (!(basicValue(s, p, s.rhs0) < kArtificialTolerance)) return fill(std::nan(""));
            int32_t entering = -1;
            // Pivots on the first non-artificial with a nonzero entry in row p; the artificial's
            // value is about zero, so the step is degenerate.
            for (int32_t q = 0; q < s.nonbasicCount && entering < 0; ++q) {
                const int32_t j = s.nonbasic[q];
                if (isArtificial(s, j)) continue;
                updatedColumn(s, j, s.w);
                if (s.w[p] != 0) entering = q;
            }
            if (entering >= 0) {
                pivotBasisInverse(s, entering, p);
                ++p;
            } else {
                // No such column means row p's constraint depends on the others; the row is
                // dropped and p is not advanced, because later positions move up.
                dropRedundantRow(s, p, s.artRow[s.basis[p] - n - s.rows]);
            }
        }
        int32_t out = 0;
        // Artificials leave the nonbasic list so none can re-enter in phase 2.
        for (int32_t q = 0; q < s.nonbasicCount; ++q)
            if (!isArtificial(s, s.nonbasic[q])) s.nonbasic[out++] = s.nonbasic[q];
        s.nonbasicCount = out;
    }
    const int32_t result = runPhase(s, cost, 100 * int64_t{s.rows} + 1);
    if (result < 0) return false;
    if (result == 3) return fill(std::numeric_limits<double>::infinity());
    // Nonbasic variables are zero and basic structurals are read from the unperturbed rhs0; slack
    // values are not returned.
    fill(0);
    for (int32_t k = 0; k < s.rows; ++k)
        if (s.basis[k] < n) x[s.basis[k]] = basicValue(s, k, s.rhs0);
    return satisfiesWorkingProblem(s, x);
}

// Maps every bound onto variables that are nonnegative or free, then solves A x <= b through
// runTwoPhaseSimplex.
bool solveBoundedLinearProgram(int32_t n, const double* a, const double* b, const double* c, int32_t m,
                               const double* lb, int32_t nlb, const double* ub, int32_t nub, double* x, double* work) {
    const int64_t maxRows = int64_t{m} + n;
    double* t = work;
    double* rhs = t + maxRows * n;
    double* cost = rhs + maxRows;
    double* shift = cost + n;
    double* xp = shift + n;
    auto* sign = reinterpret_cast<uint8_t*>(xp + n);
    uint8_t* freeFlags = sign + n;
    // rest starts after the sign and free bytes, rounded up to whole doubles.
    double* rest = xp + n + (2 * int64_t{n} + 7) / 8;
    for (int64_t k = 0; k < int64_t{m} * n; ++k) t[k] = a[k];
    for (int32_t i = 0; i < m; ++i) rhs[i] = b[i];
    for (int32_t j = 0; j < n; ++j) cost[j] = c[j];
    for (int32_t j = 0; j < n; ++j) {
        shift[j] = 0;
        sign[j] = 0;
        freeFlags[j] = 0;
    }
    int32_t rows = m;
    constexpr double inf = std::numeric_limits<double>::infinity();
    for (int32_t j = 0; j < n; ++j) {
        // Bound arrays shorter than n leave later variables unbounded on that side; infinite
        // entries count as absent.
        const bool hasLower = j < nlb && lb[j] != -inf;
        const bool hasUpper = j < nub && ub[j] != inf;
        if (hasLower) {
            // Substitutes x = lb + x'; with an upper bound a row x'_j <= ub - lb is added, e.g. lb
            // 2 and ub 5 give x'_j <= 3 and x = 2 + x'.
            shift[j] = lb[j];
            for (int32_t i = 0; i < rows; ++i) rhs[i] -= t[int64_t{i} * n + j] * lb[j];
            if (hasUpper) {
                double* row = t + int64_t{rows} * n;
                for (int32_t k = 0; k < n; ++k) row[k] = k == j ? 1.0 : 0.0;
                rhs[rows++] = ub[j] - lb[j];
            }
        } else if (hasUpper) {
            // With only an upper bound x = ub - x', so the column and cost are negated; e.g. ub 4
            // gives x = 4 - x'.
            shift[j] = ub[j];
            sign[j] = 1;
            for (int32_t i = 0; i < rows; ++i) {
                rhs[i] -= t[int64_t{i} * n + j] * ub[j];
                t[int64_t{i} * n + j] = -t[int64_t{i} * n + j];
            }
            cost[j] = -cost[j];
        } else {
            freeFlags[j] = 1;
        }
    }
    if (!runTwoPhaseSimplex(rows, t, rhs, cost, freeFlags, n, xp, rest)) return false;
    // Undoes the substitutions; NaN or Inf answers pass through unchanged.
    for (int32_t j = 0; j < n; ++j) x[j] = sign[j] ? shift[j] - xp[j] : shift[j] + xp[j];
    return true;
}

}  // namespace kvx
