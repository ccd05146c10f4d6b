#include "lib/numerics/dyadic_determinant.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/numerics/error_free.h"

namespace kvx {

namespace {

constexpr int32_t kMaxOrder = kMaxPredicateOrder;
// Products of two minors before their exact division reach twice the
// degree of a determinant.
constexpr int32_t kWorkDegree = 2 * (kDyadicCoefficients - 1);
// Integers below this are exact doubles, and so is every sum or product of
// two of them that stays below it (in magnitude).
constexpr double kExactLimit = 0x1p53;

// The significant bits of a normal double (from its leading to its lowest
// set bit) and the exponent of its lowest set bit; false for 0, subnormal
// numbers, infinities and NaN.
bool shapeOf(double x, int32_t* bits, int32_t* low) {
    uint64_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    const auto biased = int32_t((u >> 52) & 0x7ff);
    if (biased == 0 || biased == 0x7ff) return false;
    const uint64_t mantissa = (u & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    const int32_t zeros = __builtin_ctzll(mantissa);
    *bits = 53 - zeros;
    *low = biased - 1075 + zeros;
    return true;
}

// x * scale, when exact.
bool scaled(double x, double scale, double* out) {
    *out = x * scale;
    return x == 0 || (*out != 0 && std::isnormal(*out));
}

bool exactSum(double a, double b, double* out) {
    double err = 0;
    twoSum(a, b, *out, err);
    return err == 0 && (*out == 0 || std::isnormal(*out));
}

// a * b, when both are short enough for the product to be exact.
bool exactProduct(double a, double b, double* out) {
    *out = a * b;
    if (a == 0 || b == 0) return true;
    int32_t abits = 0, bbits = 0, low = 0;
    return shapeOf(a, &abits, &low) && shapeOf(b, &bbits, &low) && abits + bbits <= 53 && std::isnormal(*out);
}

// The term's value as one double, when it is exact.
bool exactValue(const ExactTerm& t, double scale, double* out) {
    *out = 0;
    switch (t.kind) {
        case ExactTerm::Kind::Zero:
            return true;
        case ExactTerm::Kind::Constant:
            *out = t.x;
            return std::isfinite(t.x);
        case ExactTerm::Kind::Value:
            return scaled(t.x, scale, out);
        case ExactTerm::Kind::Difference: {
            double a = 0, b = 0;
            return scaled(t.x, scale, &a) && scaled(t.y, scale, &b) && exactSum(a, -b, out);
        }
        case ExactTerm::Kind::SquaredDistance:
        case ExactTerm::Kind::Dot: {
            double sum = 0;
            for (int32_t k = 0; k < t.length; ++k) {
                double a = 0, b = 0, product = 0;
                if (!scaled(t.u[k], scale, &a) || !scaled(t.v[k], scale, &b)) return false;
                if (t.kind == ExactTerm::Kind::SquaredDistance) {
                    double diff = 0;
                    if (!exactSum(a, -b, &diff) || !exactProduct(diff, diff, &product)) return false;
                } else if (!exactProduct(a, b, &product)) {
                    return false;
                }
                if (!exactSum(sum, product, &sum)) return false;
            }
            if (t.kind == ExactTerm::Kind::Dot) return scaled(sum, t.x, out);
            *out = sum;
            return true;
        }
    }
    return false;
}

// An integer polynomial in lambda: c[0 .. degree], degree -1 for zero.
struct Poly {
    int32_t degree = -1;
    double c[kDyadicCoefficients];
};

struct WidePoly {
    int32_t degree = -1;
    double c[kWorkDegree + 1];
};

void trim(int32_t* degree, const double* c) {
    while (*degree >= 0 && c[*degree] == 0) --*degree;
}

// a b - e f; false when a product or a partial sum reaches kExactLimit
// (the result may then be rounded).
bool crossDifference(const Poly& a, const Poly& b, const Poly& e, const Poly& f, WidePoly* out) {
    const int32_t top = std::max(a.degree + b.degree, e.degree + f.degree);
    out->degree = top;
    for (int32_t t = 0; t <= top; ++t) out->c[t] = 0;
    double largest = 0;
    for (int32_t i = 0; i <= a.degree; ++i)
        for (int32_t j = 0; j <= b.degree; ++j) {
            const double product = a.c[i] * b.c[j];
            out->c[i + j] += product;
            largest = std::max({largest, std::fabs(product), std::fabs(out->c[i + j])});
        }
    for (int32_t i = 0; i <= e.degree; ++i)
        for (int32_t j = 0; j <= f.degree; ++j) {
            const double product = e.c[i] * f.c[j];
            out->c[i + j] -= product;
            largest = std::max({largest, std::fabs(product), std::fabs(out->c[i + j])});
        }
    trim(&out->degree, out->c);
    return largest < kExactLimit;
}

// num / den, a division known to be exact in integer polynomials; false
// when a step of the long division leaves the exact integers.
bool exactQuotient(WidePoly& num, const Poly& den, Poly* out) {
    out->degree = num.degree < 0 ? -1 : num.degree - den.degree;
    if (den.degree == 0) {
        for (int32_t t = 0; t <= out->degree; ++t) out->c[t] = num.c[t] / den.c[0];
        return true;
    }
    double largest = 0;
    for (int32_t t = out->degree; t >= 0; --t) {
        const double q = num.c[t + den.degree] / den.c[den.degree];
        out->c[t] = q;
        for (int32_t i = 0; i <= den.degree; ++i) {
            const double product = q * den.c[i];
            num.c[t + i] -= product;
            largest = std::max({largest, std::fabs(product), std::fabs(num.c[t + i])});
        }
    }
    trim(&out->degree, out->c);
    return largest < kExactLimit;
}

}  // namespace

bool dyadicDeterminant(int32_t n, const SymbolicEntry* entries, double scale, double* coefficient, int32_t* degree,
                       int32_t* exponent) {
    if (n < 1 || n > kMaxOrder) return false;
    Poly m[kMaxOrder][kMaxOrder];
    int32_t columnLow[kMaxOrder];
    bool columnUsed[kMaxOrder] = {};
    auto vanishes = [&]() {
        *degree = 0;
        *exponent = 0;
        coefficient[0] = 0;
        return true;
    };
    // The entries as exact short doubles, and each column's lowest bit.
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            Poly& p = m[r][c];
            for (int32_t t = 0; t < 3; ++t) {
                double v = 0;
                if (!exactValue(entries[r * n + c].power[t], scale, &v)) return false;
                p.c[t] = v;
                if (v == 0) continue;
                int32_t bits = 0, low = 0;
                if (!shapeOf(v, &bits, &low)) return false;
                columnLow[c] = columnUsed[c] ? std::min(columnLow[c], low) : low;
                columnUsed[c] = true;
                p.degree = t;
            }
        }
    }
    // Integers in units of the columns' lowest bits.
    int32_t total = 0;
    double unit[kMaxOrder];
    for (int32_t c = 0; c < n; ++c) {
        if (!columnUsed[c]) return vanishes();
        if (columnLow[c] < -1000 || columnLow[c] > 1000) return false;
        total += columnLow[c];
        unit[c] = std::ldexp(1.0, -columnLow[c]);
    }
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) {
            Poly& p = m[r][c];
            for (int32_t t = 0; t <= p.degree; ++t) {
                p.c[t] *= unit[c];
                if (!(std::fabs(p.c[t]) < kExactLimit)) return false;
            }
        }
    // Fraction-free elimination, pivots of the lowest degree first; rows
    // and columns are exchanged through index lists.
    int32_t row[kMaxOrder], col[kMaxOrder];
    for (int32_t i = 0; i < n; ++i) row[i] = col[i] = i;
    Poly previous;
    previous.degree = 0;
    previous.c[0] = 1;
    bool negative = false;
    WidePoly work;
    for (int32_t s = 0; s < n; ++s) {
        int32_t pr = -1, pc = -1, best = kDyadicCoefficients;
        for (int32_t r = s; r < n && best > 0; ++r)
            for (int32_t c = s; c < n; ++c) {
                const int32_t deg = m[row[r]][col[c]].degree;
                if (deg >= 0 && deg < best) {
                    best = deg;
                    pr = r;
                    pc = c;
                    if (deg == 0) break;
                }
            }
        if (pr < 0) return vanishes();
        if (pr != s) {
            std::swap(row[s], row[pr]);
            negative = !negative;
        }
        if (pc != s) {
            std::swap(col[s], col[pc]);
            negative = !negative;
        }
        const Poly& pivot = m[row[s]][col[s]];
        for (int32_t r = s + 1; r < n; ++r) {
            const Poly& lead = m[row[r]][col[s]];
            for (int32_t c = s + 1; c < n; ++c) {
                Poly& entry = m[row[r]][col[c]];
                const Poly& above = m[row[s]][col[c]];
                if (std::max({pivot.degree, entry.degree, lead.degree, above.degree, previous.degree}) <= 0) {
                    // Constants (the common case): one cross product.
                    const double x = pivot.degree < 0 || entry.degree < 0 ? 0 : pivot.c[0] * entry.c[0];
                    const double y = lead.degree < 0 || above.degree < 0 ? 0 : lead.c[0] * above.c[0];
                    const double diff = x - y;
                    if (!(std::max({std::fabs(x), std::fabs(y), std::fabs(diff)}) < kExactLimit)) return false;
                    entry.c[0] = diff / previous.c[0];
                    entry.degree = diff != 0 ? 0 : -1;
                    continue;
                }
                if (!crossDifference(pivot, entry, lead, above, &work) || !exactQuotient(work, previous, &entry))
                    return false;
            }
        }
        previous = pivot;
    }
    const Poly& det = m[row[n - 1]][col[n - 1]];
    *degree = std::max(det.degree, 0);
    *exponent = total;
    coefficient[0] = 0;
    for (int32_t t = 0; t <= det.degree; ++t) coefficient[t] = negative ? -det.c[t] : det.c[t];
    return true;
}

}  // namespace kvx
