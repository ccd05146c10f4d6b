/*
 * Computes the determinant of an n by n matrix whose entries are polynomials of at most three
 * coefficients, exactly in GMP integers, and returns its coefficients as a mantissa and a binary
 * exponent each. Each coefficient is read from an ExactTerm as an integer times a power of two,
 * and each column is brought to one common lowest exponent, which is factored out. Fraction-free
 * elimination then runs on integer polynomials in a reused thread-local Workspace. Its last pivot
 * is the determinant up to the sign of the row and column swaps.
 */
#include "lib/numerics/big_determinant.h"

#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvx {

namespace {

constexpr int32_t kMaxOrder = kMaxPredicateOrder;
// A minor of order k has degree 2k at most; a product of two, twice that.
constexpr int32_t kWide = 2 * (kDyadicCoefficients - 1) + 1;

// The big integers of the calling thread: the entries (polynomials, their
// coefficients in units of the column's lowest bit), a product of two
// entries, and two temporaries.
struct Workspace {
    // entry[i][t] is coefficient t of the polynomial at row-major index i; after the column
    // alignment every nonzero one counts units of 2^columnLow of its column.
    mpz_t entry[kMaxOrder * kMaxOrder][kDyadicCoefficients];
    int32_t degree[kMaxOrder * kMaxOrder];  // -1 for a zero entry
    // Only meaningful for a nonzero coefficient; bigDeterminant compares it with the column's
    // lowest exponent to know how far to shift.
    int64_t low[kMaxOrder * kMaxOrder][3];  // the exponent of each coefficient as read
    mpz_t wide[kWide];
    mpz_t sum, part;

    Workspace() {
        for (auto& e : entry)
            for (auto& c : e) mpz_init(c);
        for (auto& c : wide) mpz_init(c);
        mpz_init(sum);
        mpz_init(part);
    }
    ~Workspace() {
        for (auto& e : entry)
            for (auto& c : e) mpz_clear(c);
        for (auto& c : wide) mpz_clear(c);
        mpz_clear(sum);
        mpz_clear(part);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
};

// One Workspace per thread, built on first use and kept, so the GMP integers are initialized once
// and not on every call.
Workspace& workspace() {
    thread_local Workspace w;
    return w;
}

// An exact sum of terms t 2^e, kept as value * 2^exponent.
class DyadicSum {
public:
    // exponent_ means nothing while the value is 0; the first nonzero add sets it.
    DyadicSum(mpz_t value, mpz_t part) : value_(value), part_(part) { mpz_set_ui(value_, 0); }

    // Adds t 2^e (t may be `part`, which it then overwrites).
    void add(const mpz_t t, int64_t e) {
        if (mpz_sgn(t) == 0) return;
        // Aligns to the lower exponent so the sum stays an integer: 3·2^2 plus 1·2^0 shifts 3 left
        // by 2 to 12, adds 1 and gives 13·2^0.
        if (mpz_sgn(value_) == 0) {
            mpz_set(value_, t);
            exponent_ = e;
        } else if (e >= exponent_) {
            mpz_mul_2exp(part_, t, mp_bitcnt_t(e - exponent_));
            mpz_add(value_, value_, part_);
        } else {
            mpz_mul_2exp(value_, value_, mp_bitcnt_t(exponent_ - e));
            exponent_ = e;
            mpz_add(value_, value_, t);
        }
    }
    // Adds x·2^shift; splitDouble gives x as m·2^e with an integer m.
    void addDouble(double x, int64_t shift) {
        int64_t m = 0, e = 0;
        splitDouble(x, &m, &e);
        mpz_set_si(part_, long(m));
        add(part_, e + shift);
    }
    int64_t exponent() const { return exponent_; }

private:
    mpz_ptr value_;
    mpz_ptr part_;
    int64_t exponent_ = 0;
};

// x - y exactly, as out * 2^(*exponent); `spare` is overwritten. Doubles
// within 2^8 of each other's lowest bit subtract in a machine word.
void exactDifference(double x, double y, mpz_t out, mpz_t spare, int64_t* exponent) {
    int64_t xm = 0, xe = 0, ym = 0, ye = 0;
    splitDouble(x, &xm, &xe);
    splitDouble(y, &ym, &ye);
    // A zero operand takes the other's exponent, so its exponent cannot lower `low` and force a
    // needlessly wide shift.
    if (xm == 0) xe = ye;
    if (ym == 0) ye = xe;
    const int64_t low = std::min(xe, ye);
    *exponent = low;
    // Both shifts are at most 8 bits, so the scaled mantissas are taken to fit one signed 64-bit
    // word.
    if (xe - low <= 8 && ye - low <= 8) {
        mpz_set_si(out, long(xm * (int64_t{1} << (xe - low)) - ym * (int64_t{1} << (ye - low))));
        return;
    }
    mpz_set_si(out, long(xm));
    mpz_mul_2exp(out, out, mp_bitcnt_t(xe - low));
    mpz_set_si(spare, long(ym));
    mpz_mul_2exp(spare, spare, mp_bitcnt_t(ye - low));
    mpz_sub(out, out, spare);
}

// The term's exact value as out * 2^(*exponent); false for an input that
// is not finite.
bool readTerm(const ExactTerm& t, int64_t scaleExponent, Workspace& w, mpz_t out, int64_t* exponent) {
    // Resets `out` to 0, so a Zero term yields 0 with exponent 0.
    DyadicSum total(out, w.part);
    *exponent = 0;
    switch (t.kind) {
        case ExactTerm::Kind::Zero:
            break;
        case ExactTerm::Kind::Constant:
            if (!std::isfinite(t.x)) return false;
            total.addDouble(t.x, 0);
            break;
        case ExactTerm::Kind::Value:
            if (!std::isfinite(t.x)) return false;
            // Values are multiplied by scale = 2^scaleExponent exactly by adding to the exponent;
            // Constant terms are not scaled.
            total.addDouble(t.x, scaleExponent);
            break;
        case ExactTerm::Kind::Difference:
            if (!std::isfinite(t.x) || !std::isfinite(t.y)) return false;
            // Writes `out` directly and leaves `total` unused, so it returns at once instead of
            // reading total's exponent.
            exactDifference(t.x, t.y, out, w.part, exponent);
            *exponent += scaleExponent;
            return true;
        case ExactTerm::Kind::SquaredDistance:
        case ExactTerm::Kind::Dot: {
            const bool dot = t.kind == ExactTerm::Kind::Dot;
            if (dot && !std::isfinite(t.x)) return false;
            for (int32_t k = 0; k < t.length; ++k) {
                if (!std::isfinite(t.u[k]) || !std::isfinite(t.v[k])) return false;
                if (dot) {
                    int64_t um = 0, ue = 0, vm = 0, ve = 0;
                    splitDouble(t.u[k], &um, &ue);
                    splitDouble(t.v[k], &vm, &ve);
                    mpz_set_si(w.sum, long(um));
                    mpz_mul_si(w.sum, w.sum, long(vm));
                    // Each product u·v carries scale twice, hence 2·scaleExponent.
                    total.add(w.sum, ue + ve + 2 * scaleExponent);
                    continue;
                }
                int64_t e = 0;
                exactDifference(t.u[k], t.v[k], w.sum, w.wide[0], &e);
                // The squared difference doubles both its own exponent and the scale's.
                mpz_mul(w.sum, w.sum, w.sum);
                total.add(w.sum, 2 * (e + scaleExponent));
            }
            if (dot) {
                int64_t fm = 0, fe = 0;
                splitDouble(t.x, &fm, &fe);
                // The sum of products is multiplied by the factor t.x, which is not scaled, so
                // only its exponent fe is added.
                mpz_mul_si(out, out, long(fm));
                *exponent = total.exponent() + fe;
                return true;
            }
            break;
        }
    }
    *exponent = total.exponent();
    return true;
}

// wide = a b - e f over polynomials; its degree (-1 for zero).
int32_t crossDifference(Workspace& w, int32_t a, int32_t b, int32_t e, int32_t f) {
    // The product degree is da + db; a zero entry (degree -1) contributes no product at all.
    const int32_t da = w.degree[a], db = w.degree[b], de = w.degree[e], df = w.degree[f];
    int32_t top = -1;
    if (da >= 0 && db >= 0) top = da + db;
    if (de >= 0 && df >= 0) top = std::max(top, de + df);
    // Only the slots up to `top` are cleared, because entries above it are never read for this
    // result.
    for (int32_t t = 0; t <= top; ++t) mpz_set_ui(w.wide[t], 0);
    if (da >= 0 && db >= 0)
        for (int32_t i = 0; i <= da; ++i)
            for (int32_t j = 0; j <= db; ++j) mpz_addmul(w.wide[i + j], w.entry[a][i], w.entry[b][j]);
    if (de >= 0 && df >= 0)
        for (int32_t i = 0; i <= de; ++i)
            for (int32_t j = 0; j <= df; ++j) mpz_submul(w.wide[i + j], w.entry[e][i], w.entry[f][j]);
    while (top >= 0 && mpz_sgn(w.wide[top]) == 0) --top;
    return top;
}

// Entry `to` = wide / (the entry `by`, or 1 when by < 0): a division known
// to be exact over integer polynomials.
void exactQuotient(Workspace& w, int32_t wideDegree, int32_t by, int32_t to) {
    if (wideDegree < 0) {
        w.degree[to] = -1;
        return;
    }
    if (by < 0) {
        // Swaps rather than copies; the old entry values left in `wide` are cleared by the next
        // crossDifference before use.
        for (int32_t t = 0; t <= wideDegree; ++t) mpz_swap(w.entry[to][t], w.wide[t]);
        w.degree[to] = wideDegree;
        return;
    }
    const int32_t dd = w.degree[by];
    const mpz_t* den = w.entry[by];
    const int32_t top = wideDegree - dd;
    for (int32_t t = top; t >= 0; --t) {
        // Long division from the top coefficient down: quotient coefficient t is the current top
        // of the remainder over the divisor's leading coefficient.
        mpz_divexact(w.entry[to][t], w.wide[t + dd], den[dd]);
        // Coefficient t + dd is not updated because it was just divided out exactly.
        for (int32_t i = 0; i < dd; ++i) mpz_submul(w.wide[t + i], w.entry[to][t], den[i]);
    }
    w.degree[to] = top;
    while (w.degree[to] >= 0 && mpz_sgn(w.entry[to][w.degree[to]]) == 0) --w.degree[to];
}

// A zero determinant is the default BigCoefficients.
void vanishing(BigCoefficients* out) { *out = BigCoefficients{}; }

}  // namespace

bool bigDeterminant(int32_t n, const SymbolicEntry* entries, double scale, BigCoefficients* out) {
    if (n < 1 || n > kMaxOrder) return false;
    // frexp gives scale as f·2^k with f in [0.5, 1), so only a power of two gives f = 0.5. For
    // example, 8 gives 0.5·2^4, and the decrement turns k into 3, since 8 = 2^3.
    int scaleExponent = 0;
    const double scaleFraction = std::frexp(scale, &scaleExponent);
    if (scaleFraction != 0.5) return false;
    --scaleExponent;
    Workspace& w = workspace();
    // The coefficients, exact, and each column's lowest exponent.
    int64_t columnLow[kMaxOrder];
    bool columnUsed[kMaxOrder] = {};
    // degree becomes the highest t with a nonzero coefficient. columnLow[c] becomes the lowest
    // exponent among the column's nonzero coefficients and is left unset while the column has
    // none.
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c) {
            const int32_t at = r * n + c;
            w.degree[at] = -1;
            for (int32_t t = 0; t < 3; ++t) {
                int64_t e = 0;
                if (!readTerm(entries[at].power[t], scaleExponent, w, w.entry[at][t], &e)) return false;
                w.low[at][t] = e;
                if (mpz_sgn(w.entry[at][t]) == 0) continue;
                w.degree[at] = t;
                columnLow[c] = columnUsed[c] ? std::min(columnLow[c], e) : e;
                columnUsed[c] = true;
            }
        }
    }
    int64_t total = 0;
    for (int32_t c = 0; c < n; ++c) {
        // A column of zero polynomials makes the determinant zero. Checking it here also keeps an
        // unset columnLow from being read.
        if (!columnUsed[c]) {
            vanishing(out);
            return true;
        }
        total += columnLow[c];
    }
    // Factors 2^columnLow out of each column; the determinant is linear in each column, so `total`
    // adds these exponents back at the end.
    for (int32_t at = 0; at < n * n; ++at)
        for (int32_t t = 0; t <= w.degree[at]; ++t)
            if (mpz_sgn(w.entry[at][t]) != 0 && w.low[at][t] != columnLow[at % n])
                mpz_mul_2exp(w.entry[at][t], w.entry[at][t], mp_bitcnt_t(w.low[at][t] - columnLow[at % n]));
    // Fraction-free elimination, pivots of the lowest degree first; each
    // step divides exactly by the previous pivot.
    int32_t rows[kMaxOrder], cols[kMaxOrder];
    for (int32_t i = 0; i < n; ++i) rows[i] = cols[i] = i;
    bool negative = false;
    int32_t previous = -1;
    for (int32_t j = 0; j < n; ++j) {
        // Searches the whole remaining submatrix for the nonzero entry of lowest degree, so the
        // divisor in the next step stays small. If none is found, the remaining submatrix is zero
        // and so is the determinant.
        int32_t pr = -1, pc = -1, best = kDyadicCoefficients;
        for (int32_t r = j; r < n; ++r)
            for (int32_t c = j; c < n; ++c) {
                const int32_t deg = w.degree[rows[r] * n + cols[c]];
                if (deg >= 0 && deg < best) {
                    best = deg;
                    pr = r;
                    pc = c;
                }
            }
        if (pr < 0) {
            vanishing(out);
            return true;
        }
        // Each swap of rows or columns negates the determinant, so both flip `negative`.
        if (pr != j) {
            std::swap(rows[j], rows[pr]);
            negative = !negative;
        }
        if (pc != j) {
            std::swap(cols[j], cols[pc]);
            negative = !negative;
        }
        const int32_t pivot = rows[j] * n + cols[j];
        for (int32_t r = j + 1; r < n; ++r) {
            const int32_t lead = rows[r] * n + cols[j];
            for (int32_t c = j + 1; c < n; ++c) {
                const int32_t at = rows[r] * n + cols[c];
                // The Bareiss step: (pivot·entry − lead·pivot-row entry) divided by the previous
                // pivot. By Sylvester's identity the quotient is a minor of the matrix, so the
                // division is exact; the first step divides by 1.
                exactQuotient(w, crossDifference(w, pivot, at, lead, rows[j] * n + cols[c]), previous, at);
            }
        }
        // Only the lower right submatrix is updated; rows and columns already eliminated keep
        // their entries, which is why the previous pivot is still available.
        previous = pivot;
    }
    const int32_t last = rows[n - 1] * n + cols[n - 1];
    *out = BigCoefficients{};
    for (int32_t t = 0; t <= w.degree[last]; ++t) {
        const int32_t s = mpz_sgn(w.entry[last][t]);
        if (s == 0) continue;
        long e = 0;
        // mpz_get_d_2exp returns a magnitude in [0.5, 1) and the binary exponent; 12 gives 0.75
        // and e = 4.
        const double m = mpz_get_d_2exp(&e, w.entry[last][t]);
        out->sign[t] = negative ? -s : s;
        out->mantissa[t] = negative ? -m : m;
        out->exponent[t] = int64_t(e) + total;
        out->degree = t;
    }
    return true;
}

double coefficientRatio(double aMantissa, int64_t aExponent, double bMantissa, int64_t bExponent) {
    if (aMantissa == 0) return 0;
    // The clamp keeps the exponent difference within int for ldexp. Any difference beyond ±4000
    // already gives 0 or infinity, because the mantissa ratio of two nonzero mantissas from
    // mpz_get_d_2exp lies between 1/2 and 2.
    const int64_t e = std::clamp<int64_t>(aExponent - bExponent, -4000, 4000);
    return std::ldexp(aMantissa / bMantissa, int(e));
}

}  // namespace kvx
