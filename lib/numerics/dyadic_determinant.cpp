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
    if (!std::isnormal(x)) return false;
    int64_t mantissa = 0, exponent = 0;
    splitDouble(x, &mantissa, &exponent);
    *bits = 64 - __builtin_clzll(uint64_t(mantissa < 0 ? -mantissa : mantissa));
    *low = int32_t(exponent);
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
    return err == 0;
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

// Brings entry (r, c) of the row and column index lists to (s, s); each
// exchange changes the determinant's sign.
void exchange(int32_t* rows, int32_t* cols, int32_t s, int32_t r, int32_t c, bool* negative) {
    if (r != s) {
        std::swap(rows[s], rows[r]);
        *negative = !*negative;
    }
    if (c != s) {
        std::swap(cols[s], cols[c]);
        *negative = !*negative;
    }
}

// The first nonzero entry of rows row[s .. rows - 1] over the columns
// col[s .. cols - 1] of the matrix at `values` (rows of `stride`), as
// positions in the lists; false when there is none.
bool findPivot(const double* values, int32_t stride, const int32_t* row, int32_t rows, const int32_t* col,
               int32_t cols, int32_t s, int32_t* pr, int32_t* pc) {
    for (int32_t r = s; r < rows; ++r)
        for (int32_t c = s; c < cols; ++c)
            if (values[row[r] * stride + col[c]] != 0) {
                *pr = r;
                *pc = c;
                return true;
            }
    return false;
}

// One row of a fraction-free elimination step over the columns col[from ..
// n - 1]: line[j] = (pivot line[j] - lead top[j]) / previous, exact while
// the two products' magnitudes sum to less than kExactLimit; the largest
// such sum.
double eliminateRow(double* line, const double* top, const int32_t* col, int32_t from, int32_t n, double pivot,
                    double lead, double previous) {
    double largest = 0;
    for (int32_t c = from; c < n; ++c) {
        const int32_t j = col[c];
        const double x = pivot * line[j], y = lead * top[j];
        // The difference must be exact before the division (an odd one
        // above 2^53 would be rounded): |x| + |y| bounds it.
        largest = std::max(largest, std::fabs(x) + std::fabs(y));
        line[j] = (x - y) / previous;
    }
    return largest;
}

// A determinant that vanishes identically.
bool vanishes(double* coefficient, int32_t* degree) {
    *degree = 0;
    coefficient[0] = 0;
    return true;
}

// The determinant of the polynomial block left in rows and columns s ..
// n - 1 (through the index lists) after the constant pivots, continuing
// the elimination with pivots of the lowest degree; false when an
// intermediate leaves the exact integers.
bool polynomialBlock(const IntegerMatrix& a, int32_t s, const int32_t* row, const int32_t* col, double previousPivot,
                     bool negative, double* coefficient, int32_t* degree) {
    const int32_t n = a.n, k = n - s;
    Poly m[kMaxOrder][kMaxOrder];
    for (int32_t r = 0; r < k; ++r)
        for (int32_t c = 0; c < k; ++c) {
            Poly& p = m[r][c];
            for (int32_t t = 0; t < 3; ++t) {
                p.c[t] = a.coefficient[t][row[s + r] * n + col[s + c]];
                if (p.c[t] != 0) p.degree = t;
            }
        }
    int32_t rows[kMaxOrder], cols[kMaxOrder];
    for (int32_t i = 0; i < k; ++i) rows[i] = cols[i] = i;
    Poly previous;
    previous.degree = 0;
    previous.c[0] = previousPivot;
    WidePoly work;
    for (int32_t j = 0; j < k; ++j) {
        int32_t pr = -1, pc = -1, best = kDyadicCoefficients;
        for (int32_t r = j; r < k; ++r)
            for (int32_t c = j; c < k; ++c) {
                const int32_t deg = m[rows[r]][cols[c]].degree;
                if (deg >= 0 && deg < best) {
                    best = deg;
                    pr = r;
                    pc = c;
                }
            }
        if (pr < 0) return vanishes(coefficient, degree);
        exchange(rows, cols, j, pr, pc, &negative);
        const Poly& pivot = m[rows[j]][cols[j]];
        for (int32_t r = j + 1; r < k; ++r) {
            const Poly& lead = m[rows[r]][cols[j]];
            for (int32_t c = j + 1; c < k; ++c) {
                Poly& entry = m[rows[r]][cols[c]];
                if (!crossDifference(pivot, entry, lead, m[rows[j]][cols[c]], &work) ||
                    !exactQuotient(work, previous, &entry))
                    return false;
            }
        }
        previous = pivot;
    }
    const Poly& det = m[rows[k - 1]][cols[k - 1]];
    *degree = std::max(det.degree, 0);
    coefficient[0] = 0;
    for (int32_t t = 0; t <= det.degree; ++t) coefficient[t] = negative ? -det.c[t] : det.c[t];
    return true;
}

}  // namespace

bool integerMatrixDeterminant(IntegerMatrix& a, double* coefficient, int32_t* degree) {
    const int32_t n = a.n;
    if (n < 1 || n > kMaxOrder) return false;
    const double* const c0 = a.coefficient[0];
    // The constant rows first (their order kept), the polynomial ones after,
    // through index lists; each exchange changes the sign.
    int32_t row[kMaxOrder], col[kMaxOrder], rowDegree[kMaxOrder];
    bool constant[kMaxOrder];
    bool negative = false;
    for (int32_t r = 0; r < n; ++r) {
        int32_t deg = 0;
        for (int32_t c = 0; c < n && deg < 2; ++c) {
            if (a.coefficient[2][r * n + c] != 0) deg = 2;
            else if (a.coefficient[1][r * n + c] != 0) deg = 1;
        }
        rowDegree[r] = deg;
        constant[r] = deg == 0;
        col[r] = r;
    }
    const int32_t constants = constantRowsFirst(n, constant, row, &negative);
    // Fraction-free elimination on the constant rows: the polynomial rows
    // keep degree 2 at most, the pivot rows being constant.
    double previous = 1;
    for (int32_t s = 0; s < constants; ++s) {
        int32_t pr = 0, pc = 0;
        if (!findPivot(c0, n, row, constants, col, n, s, &pr, &pc)) return vanishes(coefficient, degree);
        exchange(row, col, s, pr, pc, &negative);
        const double* top = c0 + row[s] * n;
        const double pivot = top[col[s]];
        double largest = 0;
        for (int32_t r = s + 1; r < n; ++r) {
            for (int32_t t = 0; t <= rowDegree[row[r]]; ++t) {
                double* line = a.coefficient[t] + row[r] * n;
                largest = std::max(largest, eliminateRow(line, top, col, s + 1, n, pivot, line[col[s]], previous));
            }
        }
        if (!(largest < kExactLimit)) return false;
        previous = pivot;
    }
    if (constants >= n - 1) {
        // The last pivot, or the one polynomial entry left, is the
        // determinant.
        const int32_t at = row[n - 1] * n + col[n - 1];
        *degree = 0;
        for (int32_t t = 0; t < 3; ++t) {
            const double v = a.coefficient[t][at];
            coefficient[t] = negative ? -v : v;
            if (v != 0) *degree = t;
        }
        return true;
    }
    return polynomialBlock(a, constants, row, col, previous, negative, coefficient, degree);
}

bool integerCrossProduct(int32_t d, double* rows, double* cross) {
    if (d < 1 || d > kMaxOrder) return false;
    // Bareiss on the d - 1 rows, the last row x carried as d linear forms
    // in x: form[j * d + k] is the coefficient of x_k at column j.
    double form[kMaxOrder * kMaxOrder];
    std::fill(form, form + d * d, 0.0);
    int32_t row[kMaxOrder], col[kMaxOrder], identity[kMaxOrder];
    for (int32_t j = 0; j < d; ++j) {
        form[j * d + j] = 1;
        row[j] = col[j] = identity[j] = j;
    }
    bool negative = false;
    double previous = 1;
    for (int32_t s = 0; s < d - 1; ++s) {
        int32_t pr = 0, pc = 0;
        if (!findPivot(rows, d, row, d - 1, col, d, s, &pr, &pc)) {
            std::fill(cross, cross + d, 0.0);
            return true;
        }
        exchange(row, col, s, pr, pc, &negative);
        const double* top = rows + row[s] * d;
        const double pivot = top[col[s]];
        double largest = 0;
        for (int32_t r = s + 1; r < d - 1; ++r) {
            double* line = rows + row[r] * d;
            largest = std::max(largest, eliminateRow(line, top, col, s + 1, d, pivot, line[col[s]], previous));
        }
        // The last row's entries: the form at column j takes the pivot
        // row's entry at j times the form at the pivot column.
        const double* leadForm = form + col[s] * d;
        for (int32_t c = s + 1; c < d; ++c) {
            const int32_t j = col[c];
            largest = std::max(largest, eliminateRow(form + j * d, leadForm, identity, 0, d, pivot, top[j], previous));
        }
        if (!(largest < kExactLimit)) return false;
        previous = pivot;
    }
    const double* last = form + col[d - 1] * d;
    for (int32_t k = 0; k < d; ++k) cross[k] = negative ? -last[k] : last[k];
    return true;
}

namespace {

// Fraction-free elimination of the rows-by-width matrix m (row-major,
// overwritten) with pivots taken from its first `pivots` columns, every
// column eliminated; row receives the rows in pivot order. The number of
// pivots found (the rank of those columns), or -1 when an intermediate
// value reaches 2^53.
int32_t eliminateRows(double* m, int32_t rows, int32_t pivots, int32_t width, int32_t* row) {
    int32_t col[2 * kMaxOrder];
    for (int32_t r = 0; r < rows; ++r) row[r] = r;
    for (int32_t c = 0; c < width; ++c) col[c] = c;
    bool negative = false;
    double previous = 1;
    int32_t s = 0;
    for (; s < std::min(rows, pivots); ++s) {
        int32_t pr = 0, pc = 0;
        if (!findPivot(m, width, row, rows, col, pivots, s, &pr, &pc)) break;
        exchange(row, col, s, pr, pc, &negative);
        const double* top = m + row[s] * width;
        const double pivot = top[col[s]];
        double largest = 0;
        for (int32_t r = s + 1; r < rows; ++r) {
            double* line = m + row[r] * width;
            largest = std::max(largest, eliminateRow(line, top, col, s + 1, width, pivot, line[col[s]], previous));
        }
        if (!(largest < kExactLimit)) return -1;
        previous = pivot;
    }
    return s;
}

}  // namespace

int32_t integerRank(int32_t rows, int32_t cols, double* a) {
    if (rows < 0 || cols < 0 || rows > kMaxOrder || cols > kMaxOrder) return -1;
    int32_t row[kMaxOrder];
    return eliminateRows(a, rows, cols, cols, row);
}

int32_t integerDependency(int32_t rows, int32_t cols, const double* a, double* coefficients) {
    if (rows < 1 || cols < 0 || rows > kMaxOrder || cols > kMaxOrder) return -1;
    // Elimination on [a | I]: the identity part of a row keeps the
    // combination of the original rows it has become (scaled), so a row
    // whose part of a vanishes gives the dependency.
    const int32_t width = cols + rows;
    double m[kMaxOrder * 2 * kMaxOrder];
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < width; ++c) m[r * width + c] = c < cols ? a[r * cols + c] : double(c - cols == r);
    int32_t row[kMaxOrder];
    const int32_t rank = eliminateRows(m, rows, cols, width, row);
    if (rank < 0) return -1;
    if (rank == rows) return 0;
    std::copy(m + row[rank] * width + cols, m + row[rank] * width + width, coefficients);
    return 1;
}

void splitDouble(double x, int64_t* mantissa, int64_t* exponent) {
    *mantissa = 0;
    *exponent = 0;
    if (x == 0) return;
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    const auto biased = int64_t((bits >> 52) & 0x7ff);
    uint64_t magnitude = bits & ((uint64_t{1} << 52) - 1);
    // Normal numbers carry the hidden bit; subnormal ones have exponent 1.
    if (biased != 0) magnitude |= uint64_t{1} << 52;
    const int32_t zeros = __builtin_ctzll(magnitude);
    magnitude >>= zeros;
    *mantissa = (bits >> 63) != 0 ? -int64_t(magnitude) : int64_t(magnitude);
    *exponent = std::max<int64_t>(biased, 1) - 1075 + zeros;
}

int32_t constantRowsFirst(int32_t n, const bool* constant, int32_t* order, bool* negative) {
    int32_t constants = 0;
    for (int32_t r = 0; r < n; ++r) constants += constant[r];
    for (int32_t r = 0, low = 0, high = constants; r < n; ++r) {
        // A constant row passes every polynomial row before it.
        if (constant[r]) *negative ^= ((high - constants) & 1) != 0;
        order[constant[r] ? low++ : high++] = r;
    }
    return constants;
}

int32_t leadingSign(const double* coefficient, int32_t degree) {
    while (degree > 0 && coefficient[degree] == 0) --degree;
    return coefficient[degree] > 0 ? 1 : coefficient[degree] < 0 ? -1 : 0;
}

bool dyadicDeterminant(int32_t n, const SymbolicEntry* entries, double scale, double* coefficient, int32_t* degree,
                       int32_t* exponent) {
    if (n < 1 || n > kMaxOrder) return false;
    IntegerMatrix a;
    a.n = n;
    int32_t columnLow[kMaxOrder];
    bool columnUsed[kMaxOrder] = {};
    // The entries as exact doubles, and each column's lowest bit.
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            for (int32_t t = 0; t < 3; ++t) {
                double& v = a.coefficient[t][r * n + c];
                const ExactTerm& term = entries[r * n + c].power[t];
                v = 0;
                if (term.kind == ExactTerm::Kind::Zero) continue;
                if (!exactValue(term, scale, &v)) return false;
                if (v == 0) continue;
                int32_t bits = 0, low = 0;
                if (!shapeOf(v, &bits, &low)) return false;
                columnLow[c] = columnUsed[c] ? std::min(columnLow[c], low) : low;
                columnUsed[c] = true;
            }
        }
    }
    // Integers in units of the columns' lowest bits.
    int32_t total = 0;
    double unit[kMaxOrder];
    for (int32_t c = 0; c < n; ++c) {
        if (!columnUsed[c]) {
            *exponent = 0;
            return vanishes(coefficient, degree);
        }
        if (columnLow[c] < -1000 || columnLow[c] > 1000) return false;
        total += columnLow[c];
        unit[c] = std::ldexp(1.0, -columnLow[c]);
    }
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t r = 0; r < n; ++r)
            for (int32_t c = 0; c < n; ++c) {
                double& v = a.coefficient[t][r * n + c];
                v *= unit[c];
                if (!(std::fabs(v) < kExactLimit)) return false;
            }
    if (!integerMatrixDeterminant(a, coefficient, degree)) return false;
    *exponent = total;
    return true;
}

}  // namespace kvx
