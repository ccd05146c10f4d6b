#include "lib/numerics/exact_predicates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/numerics/big_determinant.h"
#include "lib/numerics/dyadic_determinant.h"
#include "lib/numerics/subset_index.h"

namespace kvx {

namespace {

constexpr double kUnitRoundoff = 0x1p-53;
// From this order on, the floating-point expansion by minors (n 2^n terms)
// costs more than exact elimination.
constexpr int32_t kEliminationFirstOrder = 6;

// Bump allocation of 8-byte cells in the caller's arena.
class Bump {
public:
    explicit Bump(PredicateArena a) : base_(static_cast<char*>(a.cells)), size_(a.bytes < 0 ? 0 : a.bytes / 8 * 8) {}

    // Room for `count` objects of T (at most 8 bytes each), or null.
    template <class T>
    T* take(int64_t count) {
        const int64_t bytes = (count * int64_t(sizeof(T)) + 7) / 8 * 8;
        if (count < 0 || bytes > size_ - top_) return nullptr;
        T* p = reinterpret_cast<T*>(base_ + top_);
        top_ += bytes;
        return p;
    }
    double* top() const { return reinterpret_cast<double*>(base_ + top_); }
    int64_t mark() const { return top_; }
    void reset(int64_t mark) { top_ = mark; }
    // Sets the top just after `length` doubles at p.
    void resetAfter(const double* p, int64_t length) {
        top_ = reinterpret_cast<const char*>(p + length) - base_;
    }

private:
    char* base_;
    int64_t size_;
    int64_t top_ = 0;
};

// The floating-point value of a term, a bound m on the magnitudes it was
// summed from (the exact value lies within eta m of it, eta as below), and
// the number of coordinates behind it.
struct FloatTerm {
    double value = 0, magnitude = 0;
};

// Watches, row by row, the smallest magnitude of the inputs (once scaled)
// and their differences that are not 0, and how many of them one entry
// multiplies (a squared distance or a dot product two, three with a dot's
// factor below 1). The magnitude of an entry of row r is at least least_r^f_r
// (for least_r < 1), and every product of the expansion takes one entry per
// row: while the product of those bounds stays above 2^-1000, no product of
// magnitudes leaves the normal range, and the floating-point evaluation
// keeps its bound. Below, a product lost to underflow could be multiplied up
// again by later factors, and a magnitude of 0 would prove nothing.
class UnderflowGuard {
public:
    UnderflowGuard() { std::fill(least_, least_ + kMaxPredicateOrder, 1.0); }
    void row(int32_t r) { row_ = r; }
    // v, the scaled value of an input (or a difference) that is not 0 when
    // `nonzero`.
    void check(bool nonzero, double v) {
        if (nonzero) least_[row_] = std::min(least_[row_], std::fabs(v));
    }
    void factors(int32_t f) { factors_[row_] = std::max(factors_[row_], f); }
    bool keepsBound(int32_t n) const {
        int64_t exponent = 0;
        for (int32_t r = 0; r < n; ++r) {
            if (least_[r] == 0) return false;
            if (least_[r] < 1) exponent += int64_t(factors_[r]) * std::ilogb(least_[r]);
        }
        return exponent > -1000;
    }

private:
    int32_t row_ = 0;
    double least_[kMaxPredicateOrder];
    int32_t factors_[kMaxPredicateOrder] = {};
};

inline FloatTerm floatTerm(const ExactTerm& t, double scale, UnderflowGuard& guard) {
    switch (t.kind) {
        case ExactTerm::Kind::Zero:
            return {};
        case ExactTerm::Kind::Constant:
            guard.check(t.x != 0, t.x);
            guard.factors(1);
            return {t.x, std::fabs(t.x)};
        case ExactTerm::Kind::Value: {
            const double v = t.x * scale;
            guard.check(t.x != 0, v);
            guard.factors(1);
            return {v, std::fabs(v)};
        }
        case ExactTerm::Kind::Difference: {
            const double x = t.x * scale, y = t.y * scale, v = x - y;
            guard.check(t.x != 0, x);
            guard.check(t.y != 0, y);
            guard.check(t.x != t.y, v);
            guard.factors(1);
            return {v, std::fabs(v)};
        }
        case ExactTerm::Kind::SquaredDistance: {
            double s = 0;
            guard.factors(2);
            for (int32_t k = 0; k < t.length; ++k) {
                const double x = t.u[k] * scale, y = t.v[k] * scale, diff = x - y;
                guard.check(t.u[k] != 0, x);
                guard.check(t.v[k] != 0, y);
                guard.check(t.u[k] != t.v[k], diff);
                s += diff * diff;
            }
            return {s, s};
        }
        case ExactTerm::Kind::Dot: {
            double s = 0, m = 0;
            guard.check(t.x != 0, t.x);
            guard.factors(std::fabs(t.x) < 1 ? 3 : 2);
            for (int32_t k = 0; k < t.length; ++k) {
                const double x = t.u[k] * scale, y = t.v[k] * scale, prod = x * y;
                guard.check(t.u[k] != 0, x);
                guard.check(t.v[k] != 0, y);
                s += prod;
                m += std::fabs(prod);
            }
            return {s * t.x, m * std::fabs(t.x)};
        }
    }
    return {};
}

inline int32_t bitCount(uint32_t x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    return int32_t((((x + (x >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

// The highest power of lambda in each row, and the degree of the minors of
// the first k rows (k = 0..n).
void rowDegrees(int32_t n, const SymbolicEntry* entries, int32_t* levelDegree) {
    levelDegree[0] = 0;
    for (int32_t r = 0; r < n; ++r) {
        int32_t top = 0;
        for (int32_t c = 0; c < n; ++c)
            for (int32_t i = 2; i > top; --i)
                if (entries[r * n + c].power[i].kind != ExactTerm::Kind::Zero) top = i;
        levelDegree[r + 1] = levelDegree[r] + top;
    }
}

// Sign of the Laplace term for column c in subset `mask` of the first
// `rows` rows: (-1)^(row + position of c in the subset).
inline bool negativeTerm(uint32_t mask, int32_t c, int32_t row) {
    const int32_t position = bitCount(mask & ((1u << c) - 1));
    return ((row + position) & 1) != 0;
}

// The floating-point minors, level by level: per subset of columns, the
// minor of the first rows as coefficients of a polynomial in lambda and the
// magnitudes they were summed from. The constant rows come first (in their
// order; the determinant changes sign with each exchange), so that only the
// last levels carry polynomials. value and magnitude receive the
// coefficients of the determinant (levelDegree[n] + 1 of each). False when
// the arena is full or the inputs are so small that products may underflow.
bool floatDeterminant(int32_t n, const SymbolicEntry* entries, double scale, const SubsetIndex& index,
                      const int32_t* levelDegree, Bump& arena, double* value, double* magnitude, double* eta) {
    int32_t longest = 0;
    for (int32_t k = 0; k < n * n; ++k)
        for (const ExactTerm& t : entries[k].power) longest = std::max(longest, t.length);
    *eta = (longest + 3) * kUnitRoundoff;
    int32_t order[kMaxPredicateOrder], degreeAt[kMaxPredicateOrder + 1];
    bool constant[kMaxPredicateOrder] = {}, negative = false;
    for (int32_t r = 0; r < n; ++r) constant[r] = levelDegree[r + 1] == levelDegree[r];
    const int32_t constants = constantRowsFirst(n, constant, order, &negative);
    degreeAt[0] = 0;
    for (int32_t i = 0; i < n; ++i) degreeAt[i + 1] = degreeAt[i] + levelDegree[order[i] + 1] - levelDegree[order[i]];
    UnderflowGuard guard;
    // The constant rows: the minors held by column mask, each computed
    // after the smaller masks it is expanded from.
    double a[kMaxPredicateOrder * kMaxPredicateOrder], size[kMaxPredicateOrder * kMaxPredicateOrder];
    for (int32_t i = 0; i < constants; ++i) {
        guard.row(i);
        for (int32_t c = 0; c < n; ++c) {
            const FloatTerm t = floatTerm(entries[order[i] * n + c].power[0], scale, guard);
            a[i * n + c] = t.value;
            size[i * n + c] = t.magnitude;
        }
    }
    double minor[1 << kMaxPredicateOrder], minorSize[1 << kMaxPredicateOrder];
    minor[0] = minorSize[0] = 1;
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
        const int32_t r = bitCount(mask) - 1;
        if (r >= constants) continue;
        const double* row = a + r * n;
        const double* rowSize = size + r * n;
        double v = 0, m = 0;
        for (int32_t c = 0, position = 0; c < n; ++c) {
            if (!(mask & (1u << c))) continue;
            const uint32_t rest = mask & ~(1u << c);
            const double term = row[c] * minor[rest];
            v += ((r + position++) & 1) ? -term : term;
            m += rowSize[c] * minorSize[rest];
        }
        minor[mask] = v;
        minorSize[mask] = m;
    }
    const double sign = negative ? -1 : 1;
    if (constants == n) {
        value[0] = sign * minor[(1u << n) - 1];
        magnitude[0] = minorSize[(1u << n) - 1];
        return guard.keepsBound(n);
    }
    // The polynomial rows, from the minors of the constant ones.
    const int64_t start = arena.mark();
    double* level = arena.take<double>(2 * int64_t(index.count[constants]));
    if (!level) return false;
    for (int32_t e = index.first[constants]; e < index.first[constants + 1]; ++e) {
        const uint32_t mask = index.masks[e];
        level[2 * index.slot[mask]] = minor[mask];
        level[2 * index.slot[mask] + 1] = minorSize[mask];
    }
    FloatTerm row[kMaxPredicateOrder][3];
    for (int32_t r = constants; r < n; ++r) {
        guard.row(r);
        for (int32_t c = 0; c < n; ++c)
            for (int32_t i = 0; i < 3; ++i) row[c][i] = floatTerm(entries[order[r] * n + c].power[i], scale, guard);
        const int32_t width = degreeAt[r] + 1, nextWidth = degreeAt[r + 1] + 1;
        const int32_t rowDegree = degreeAt[r + 1] - degreeAt[r];
        double* next = arena.take<double>(2 * int64_t(index.count[r + 1]) * nextWidth);
        if (!next) {
            arena.reset(start);
            return false;
        }
        for (int32_t e = index.first[r + 1]; e < index.first[r + 2]; ++e) {
            const uint32_t mask = index.masks[e];
            double* out = next + 2 * int64_t(index.slot[mask]) * nextWidth;
            for (int32_t t = 0; t < 2 * nextWidth; ++t) out[t] = 0;
            for (int32_t c = 0; c < n; ++c) {
                if (!(mask & (1u << c))) continue;
                const double termSign = negativeTerm(mask, c, r) ? -1 : 1;
                const double* prev = level + 2 * int64_t(index.slot[mask & ~(1u << c)]) * width;
                for (int32_t i = 0; i <= rowDegree; ++i) {
                    const FloatTerm& entry = row[c][i];
                    if (entry.magnitude == 0 && entry.value == 0) continue;
                    for (int32_t t = 0; t < width; ++t) {
                        out[2 * (i + t)] += termSign * entry.value * prev[2 * t];
                        out[2 * (i + t) + 1] += entry.magnitude * prev[2 * t + 1];
                    }
                }
            }
        }
        // The new level moves down over the old one.
        const int64_t cells = 2 * int64_t(index.count[r + 1]) * nextWidth;
        std::memmove(level, next, sizeof(double) * size_t(cells));
        arena.resetAfter(level, cells);
    }
    for (int32_t t = 0; t <= degreeAt[n]; ++t) {
        value[t] = sign * level[2 * t];
        magnitude[t] = level[2 * t + 1];
    }
    arena.reset(start);
    return guard.keepsBound(n);
}

// Bound on the rounding error of a floating-point determinant coefficient
// of order n summed from `magnitude`: every Laplace term is a product of n
// entries (each within eta of its magnitude) that passes through at most
// 3n + 1 roundings per row; 1% covers the rounding of the bound itself.
double errorBound(int32_t n, double eta, double magnitude) {
    const double nn = n;
    return 1.01 * (nn * eta + (3 * nn * nn + 3 * nn + 2) * kUnitRoundoff) * magnitude + 0x1p-1000;
}

}  // namespace

int32_t exactDeterminantSign(int32_t n, const SymbolicEntry* entries, double scale) {
    if (n < 1 || n > kMaxPredicateOrder) return kPredicateNoRoom;
    // Short dyadic entries (lattice points) give their sign exactly in
    // O(n^3) in doubles, any others in big integers.
    double exact[kDyadicCoefficients];
    int32_t degree = 0, exponent = 0;
    if (dyadicDeterminant(n, entries, scale, exact, &degree, &exponent)) return leadingSign(exact, degree);
    BigCoefficients big;
    return bigDeterminant(n, entries, scale, &big) ? big.sign[big.degree] : kPredicateNoRoom;
}

int32_t symbolicDeterminantSign(int32_t n, const SymbolicEntry* entries, double scale, PredicateArena storage) {
    if (n < 1 || n > kMaxPredicateOrder) return kPredicateNoRoom;
    // The exact kernels: from order 6 on at once, below after the
    // floating-point filter, which costs less there.
    const auto exactSign = [&] { return exactDeterminantSign(n, entries, scale); };
    if (n >= kEliminationFirstOrder) return exactSign();
    Bump arena(storage);
    const SubsetIndex& index = subsetIndex(n);
    int32_t levelDegree[kMaxPredicateOrder + 1];
    rowDegrees(n, entries, levelDegree);
    double value[2 * kMaxPredicateOrder + 1], magnitude[2 * kMaxPredicateOrder + 1], eta = 0;
    if (floatDeterminant(n, entries, scale, index, levelDegree, arena, value, magnitude, &eta)) {
        // From the highest power down: a coefficient summed from nothing but
        // zeros is zero; the first other one decides when its bound allows.
        for (int32_t t = levelDegree[n]; t >= 0; --t) {
            if (magnitude[t] == 0) continue;
            if (!std::isfinite(magnitude[t])) break;
            if (std::fabs(value[t]) > errorBound(n, eta, magnitude[t])) return value[t] > 0 ? 1 : -1;
            break;
        }
        bool allZero = true;
        for (int32_t t = 0; t <= levelDegree[n]; ++t) allZero = allZero && magnitude[t] == 0;
        if (allZero) return 0;
    }
    return exactSign();
}

bool estimateDeterminant(int32_t n, const SymbolicEntry* entries, double scale, PredicateArena storage, int32_t power,
                         double* value, double* bound) {
    if (n < 1 || n > kMaxPredicateOrder) return false;
    double exact[kDyadicCoefficients];
    int32_t degree = 0, exponent = 0;
    if (n >= kEliminationFirstOrder && dyadicDeterminant(n, entries, scale, exact, &degree, &exponent)) {
        // Exact, unless scaling back leaves the normal range.
        const double v = power >= 0 && power <= degree ? std::ldexp(exact[power], exponent) : 0;
        if (v == 0 ? (power < 0 || power > degree || exact[power] == 0) : std::isnormal(v)) {
            *value = v;
            *bound = 0;
            return true;
        }
    }
    Bump arena(storage);
    const SubsetIndex& index = subsetIndex(n);
    int32_t levelDegree[kMaxPredicateOrder + 1];
    rowDegrees(n, entries, levelDegree);
    double values[2 * kMaxPredicateOrder + 1], magnitude[2 * kMaxPredicateOrder + 1], eta = 0;
    if (!floatDeterminant(n, entries, scale, index, levelDegree, arena, values, magnitude, &eta)) return false;
    if (power < 0 || power > levelDegree[n]) {
        *value = *bound = 0;
        return true;
    }
    *value = values[power];
    *bound = errorBound(n, eta, magnitude[power]);
    return std::isfinite(*value) && std::isfinite(*bound);
}

}  // namespace kvx
