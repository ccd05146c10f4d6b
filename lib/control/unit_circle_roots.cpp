#include "lib/control/unit_circle_roots.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "lib/control/big_integer.h"

namespace kvx {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The coefficient i of a + b (b aligned on the constant coefficient).
double addendAt(const double* b, int32_t n, int32_t k, int32_t i) {
    const int32_t j = i - (n - k);
    return b != nullptr && j >= 0 ? b[j] : 0;
}

bool allFinite(const double* a, int32_t n, const double* b, int32_t k) {
    for (int32_t i = 0; i <= n; ++i)
        if (!std::isfinite(a[i])) return false;
    for (int32_t j = 0; b != nullptr && j <= k; ++j)
        if (!std::isfinite(b[j])) return false;
    return true;
}

// The first coefficient of a + b that is not zero (n + 1 when none). A
// rounded sum of two doubles is zero exactly when the sum is.
int32_t firstNonzero(const double* a, int32_t n, const double* b, int32_t k) {
    int32_t first = 0;
    while (first <= n && a[first] + addendAt(b, n, k, first) == 0) ++first;
    return first;
}

// Intervals [lo, hi] that hold the exact value: each bound is computed in
// round-to-nearest and moved one step outwards, past the half step of
// rounding. An infinite bound stays sound (the next finite double lies on
// the right side of any value that overflowed); a NaN bound fails every
// comparison below and so leaves the decision open.
struct Interval {
    double lo, hi;
};
double down(double v) {
    return std::nextafter(v, -kInf);
}
double up(double v) {
    return std::nextafter(v, kInf);
}
Interval operator-(Interval x, Interval y) {
    return {down(x.lo - y.hi), up(x.hi - y.lo)};
}
Interval operator+(Interval x, Interval y) {
    return {down(x.lo + y.lo), up(x.hi + y.hi)};
}
Interval operator*(Interval x, Interval y) {
    const double p[4] = {x.lo * y.lo, x.lo * y.hi, x.hi * y.lo, x.hi * y.hi};
    for (double v : p)
        if (std::isnan(v)) return {-kInf, kInf};  // 0 times an infinite bound
    return {down(std::min({p[0], p[1], p[2], p[3]})), up(std::max({p[0], p[1], p[2], p[3]}))};
}
// x / y for y.lo > 0.
Interval dividePositive(Interval x, Interval y) {
    return {down(x.lo / (x.lo < 0 ? y.lo : y.hi)), up(x.hi / (x.hi > 0 ? y.lo : y.hi))};
}

enum class Verdict { inside, notInside, open };

// Schur and Cohn's recursion on the sum from its first nonzero coefficient
// (degree d >= 1), in intervals. While every root lies inside, each step's
// ratio r = c[d]/c[0] of the constant to the leading coefficient has |r| < 1
// (|r| is the product of the root magnitudes at the first step), and
// c - r reversed(c), divided by z, keeps the roots inside with one fewer;
// |r| >= 1 refuses. lo, hi: d + 1 cells.
Verdict schurCohnInIntervals(const double* a, int32_t n, const double* b, int32_t k, int32_t first, double* lo,
                             double* hi) {
    const int32_t degree = n - first;
    for (int32_t i = 0; i <= degree; ++i) {
        // The sum and its rounding error (Knuth's two-sum): the exact sum
        // lies between the rounded one and its neighbour on the error's side.
        const double x = a[first + i], y = addendAt(b, n, k, first + i);
        const double s = x + y, bv = s - x, error = (x - (s - bv)) + (y - bv);
        if (!std::isfinite(s) || !std::isfinite(error)) return Verdict::open;
        lo[i] = error < 0 ? down(s) : s;
        hi[i] = error > 0 ? up(s) : s;
    }
    if (a[first] + addendAt(b, n, k, first) < 0)
        for (int32_t i = 0; i <= degree; ++i) {
            const double l = lo[i];
            lo[i] = -hi[i];
            hi[i] = -l;
        }
    const Interval one{1, 1};
    for (int32_t d = degree; d > 0; --d) {
        const Interval lead{lo[0], hi[0]};
        if (!(lead.lo > 0)) return Verdict::open;
        const Interval r = dividePositive({lo[d], hi[d]}, lead);
        if (!(r.lo > -1 && r.hi < 1)) return r.lo >= 1 || r.hi <= -1 ? Verdict::notInside : Verdict::open;
        for (int32_t i = 1; i < d - i; ++i) {
            const Interval x{lo[i], hi[i]}, y{lo[d - i], hi[d - i]};
            const Interval nx = x - r * y, ny = y - r * x;
            lo[i] = nx.lo;
            hi[i] = nx.hi;
            lo[d - i] = ny.lo;
            hi[d - i] = ny.hi;
        }
        if (d % 2 == 0) {
            const Interval middle = Interval{lo[d / 2], hi[d / 2]} * (one - r);
            lo[d / 2] = middle.lo;
            hi[d / 2] = middle.hi;
        }
        // c[0] - r c[d] = c[0] (1 - r)(1 + r), with no loss to cancellation.
        const Interval next = lead * ((one - r) * (one + r));
        lo[0] = next.lo;
        hi[0] = next.hi;
    }
    return Verdict::inside;
}

// x = m 2^e with m odd (x finite and nonzero).
void splitDouble(double x, int64_t* m, int32_t* e) {
    int exponent = 0;
    const double fraction = std::frexp(x, &exponent);
    int64_t mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    int32_t shift = exponent - 53;
    const int32_t zeros = __builtin_ctzll(static_cast<uint64_t>(mantissa));
    mantissa >>= zeros;  // exact: the low bits are zeros
    shift += zeros;
    *m = mantissa;
    *e = shift;
}

// Whether every Hurwitz minor of h (degree d >= 1, h[0] > 0, highest power
// first) is positive: every root of h lies in the open left half plane.
// Routh's array finds the minors as its first column's running products;
// kept in integers, row r scaled by the minor Delta(r - 1), the rows obey
//   F[r + 1][j] = (F[r][0] F[r - 1][j + 1] - F[r - 1][0] F[r][j + 1]) / F[r - 2][0]
// with an exact division (by 1 for r <= 2), and F[r][0] is minor r itself:
// they are the rows of Bareiss's elimination of the Hurwitz matrix, without
// its repeated rows. F[0] holds h[0], h[2], ..., F[1] h[1], h[3], ...
bool hurwitzMinorsPositive(const std::vector<BigInteger>& h) {
    const int32_t d = static_cast<int32_t>(h.size()) - 1;
    std::vector<std::vector<BigInteger>> rows(static_cast<size_t>(d) + 1);
    for (int32_t i = 0; i <= d; ++i) rows[i % 2].push_back(h[i]);
    const BigInteger one = BigInteger::fromShifted(1, 0);
    const auto entry = [](const std::vector<BigInteger>& row, size_t j) {
        return j < row.size() ? row[j] : BigInteger();
    };
    if (rows[1][0].sign() <= 0) return false;
    for (int32_t r = 1; r < d; ++r) {
        const std::vector<BigInteger>&above = rows[r - 1], &row = rows[r];
        const BigInteger& divisor = r <= 2 ? one : rows[r - 2][0];
        std::vector<BigInteger>& next = rows[r + 1];
        for (size_t j = 0; j + 1 < above.size(); ++j)
            next.push_back(exactQuotient(row[0] * entry(above, j + 1) - above[0] * entry(row, j + 1), divisor));
        if (next.empty() || next[0].sign() <= 0) return false;
    }
    return true;
}

}  // namespace

bool rootsInsideUnitCircleExactly(const double* a, int32_t n, const double* b, int32_t k) {
    if (!allFinite(a, n, b, k)) return false;
    // Every term m 2^e becomes the integer m 2^(e - lowest e).
    int32_t lowest = INT32_MAX;
    for (int32_t i = 0; i <= n; ++i) {
        const double terms[2] = {a[i], addendAt(b, n, k, i)};
        for (double t : terms) {
            if (t == 0) continue;
            int64_t m = 0;
            int32_t e = 0;
            splitDouble(t, &m, &e);
            lowest = std::min(lowest, e);
        }
    }
    const int32_t first = firstNonzero(a, n, b, k);
    if (first > n) return false;  // the zero polynomial
    const int32_t d = n - first;
    if (d == 0) return true;
    std::vector<BigInteger> c(static_cast<size_t>(d) + 1);
    for (int32_t i = 0; i <= d; ++i) {
        const double terms[2] = {a[first + i], addendAt(b, n, k, first + i)};
        for (double t : terms) {
            if (t == 0) continue;
            int64_t m = 0;
            int32_t e = 0;
            splitDouble(t, &m, &e);
            c[i] = c[i] + BigInteger::fromShifted(m, e - lowest);
        }
    }
    // q(w) = (1 - w)^d p((1 + w)/(1 - w)) by Horner's scheme in z: q_0 = c_0,
    // q_i = q_(i-1) (1 + w) + c_i (1 - w)^i; lowest power first.
    std::vector<BigInteger> q(static_cast<size_t>(d) + 1), power(static_cast<size_t>(d) + 1);
    q[0] = c[0];
    power[0] = BigInteger::fromShifted(1, 0);
    for (int32_t i = 1; i <= d; ++i) {
        for (int32_t j = i; j >= 1; --j) {
            power[j] = power[j] - power[j - 1];
            q[j] = q[j] + q[j - 1];
        }
        for (int32_t j = 0; j <= i; ++j)
            if (!power[j].isZero()) q[j] = q[j] + c[i] * power[j];
    }
    // The coefficient of w^d is (-1)^d p(-1): zero puts a root at z = -1.
    std::vector<BigInteger> h(q.rbegin(), q.rend());
    if (h[0].isZero()) return false;
    if (h[0].sign() < 0)
        for (BigInteger& v : h) v = -v;
    return hurwitzMinorsPositive(h);
}

bool rootsInsideUnitCircle(const double* a, int32_t n, const double* b, int32_t k, double* work) {
    if (!allFinite(a, n, b, k)) return false;
    const int32_t first = firstNonzero(a, n, b, k);
    if (first > n) return false;
    if (first == n) return true;
    const Verdict verdict = schurCohnInIntervals(a, n, b, k, first, work, work + (n + 1));
    if (verdict != Verdict::open) return verdict == Verdict::inside;
    return rootsInsideUnitCircleExactly(a, n, b, k);
}

}  // namespace kvx
