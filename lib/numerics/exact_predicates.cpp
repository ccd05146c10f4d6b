#include "lib/numerics/exact_predicates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "lib/numerics/dyadic_determinant.h"
#include "lib/numerics/error_free.h"

namespace kvx {

namespace {

constexpr double kUnitRoundoff = 0x1p-53;
// From this order on, the floating-point expansion by minors (n 2^n terms)
// costs more than an attempt at dyadic elimination.
constexpr int32_t kDyadicFirstOrder = 6;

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

// --- Expansions: non-overlapping components in increasing magnitude, no
// zero components; length 0 is the value 0. ---------------------------------

// h = e + f; h must not overlap e or f. Length at most elen + flen.
int32_t expansionSum(int32_t elen, const double* e, int32_t flen, const double* f, double* h) {
    if (elen == 0) {
        std::memcpy(h, f, sizeof(double) * size_t(flen));
        return flen;
    }
    if (flen == 0) {
        std::memcpy(h, e, sizeof(double) * size_t(elen));
        return elen;
    }
    int32_t ei = 0, fi = 0, hi = 0;
    double enow = e[0], fnow = f[0], q = 0, qn = 0, hh = 0;
    auto nextE = [&] {
        if (++ei < elen) enow = e[ei];
    };
    auto nextF = [&] {
        if (++fi < flen) fnow = f[fi];
    };
    auto eSmaller = [&] { return (fnow > enow) == (fnow > -enow); };
    if (eSmaller()) {
        q = enow;
        nextE();
    } else {
        q = fnow;
        nextF();
    }
    if (ei < elen && fi < flen) {
        if (eSmaller()) {
            fastTwoSum(enow, q, qn, hh);
            nextE();
        } else {
            fastTwoSum(fnow, q, qn, hh);
            nextF();
        }
        q = qn;
        if (hh != 0) h[hi++] = hh;
        while (ei < elen && fi < flen) {
            if (eSmaller()) {
                twoSum(q, enow, qn, hh);
                nextE();
            } else {
                twoSum(q, fnow, qn, hh);
                nextF();
            }
            q = qn;
            if (hh != 0) h[hi++] = hh;
        }
    }
    while (ei < elen) {
        twoSum(q, enow, qn, hh);
        nextE();
        q = qn;
        if (hh != 0) h[hi++] = hh;
    }
    while (fi < flen) {
        twoSum(q, fnow, qn, hh);
        nextF();
        q = qn;
        if (hh != 0) h[hi++] = hh;
    }
    if (q != 0) h[hi++] = q;
    return hi;
}

// h = b e; h must not overlap e. Length at most 2 elen.
int32_t scaleExpansion(int32_t elen, const double* e, double b, double* h) {
    if (elen == 0 || b == 0) return 0;
    double bhi = 0, blo = 0;
    split(b, bhi, blo);
    double q = 0, hh = 0;
    twoProductPresplit(e[0], b, bhi, blo, q, hh);
    int32_t hi = 0;
    if (hh != 0) h[hi++] = hh;
    for (int32_t i = 1; i < elen; ++i) {
        double p1 = 0, p0 = 0, sum = 0;
        twoProductPresplit(e[i], b, bhi, blo, p1, p0);
        twoSum(q, p0, sum, hh);
        if (hh != 0) h[hi++] = hh;
        fastTwoSum(p1, sum, q, hh);
        if (hh != 0) h[hi++] = hh;
    }
    if (q != 0) h[hi++] = q;
    return hi;
}

// Renormalises e in place into fewer, larger components; the last one then
// carries the sign of the value.
int32_t compress(int32_t elen, double* e) {
    if (elen == 0) return 0;
    int32_t bottom = elen - 1;
    double q = e[bottom], qn = 0, small = 0;
    for (int32_t i = elen - 2; i >= 0; --i) {
        fastTwoSum(q, e[i], qn, small);
        if (small != 0) {
            e[bottom--] = qn;
            q = small;
        } else {
            q = qn;
        }
    }
    int32_t top = 0;
    for (int32_t i = bottom + 1; i < elen; ++i) {
        fastTwoSum(e[i], q, qn, small);
        if (small != 0) e[top++] = small;
        q = qn;
    }
    if (q != 0) e[top++] = q;
    return top;
}

// e f, left compressed at the arena's top; -1 when the arena is full.
int32_t multiplyAtTop(Bump& arena, int32_t elen, const double* e, int32_t flen, const double* f) {
    if (elen == 0 || flen == 0) return 0;
    const int64_t start = arena.mark();
    const int64_t cap = 2 * int64_t(elen) * flen;
    double* acc = arena.take<double>(cap);
    double* next = arena.take<double>(cap);
    double* term = arena.take<double>(2 * int64_t(elen));
    if (!acc || !next || !term) {
        arena.reset(start);
        return -1;
    }
    int32_t len = scaleExpansion(elen, e, f[0], acc);
    for (int32_t j = 1; j < flen; ++j) {
        const int32_t tlen = scaleExpansion(elen, e, f[j], term);
        len = expansionSum(len, acc, tlen, term, next);
        std::swap(acc, next);
    }
    len = compress(len, acc);
    arena.reset(start);
    double* out = arena.top();
    std::memmove(out, acc, sizeof(double) * size_t(len));
    arena.resetAfter(out, len);
    return len;
}

// The term's exact value, left at the arena's top; -1 when the arena is full.
int32_t exactTermAtTop(Bump& arena, const ExactTerm& t, double scale) {
    const int64_t start = arena.mark();
    double* out = arena.top();
    switch (t.kind) {
        case ExactTerm::Kind::Zero:
            return 0;
        case ExactTerm::Kind::Constant:
        case ExactTerm::Kind::Value: {
            const double v = t.kind == ExactTerm::Kind::Value ? t.x * scale : t.x;
            if (v == 0) return 0;
            if (!arena.take<double>(1)) return -1;
            out[0] = v;
            return 1;
        }
        case ExactTerm::Kind::Difference: {
            double* h = arena.take<double>(2);
            if (!h) return -1;
            double x = 0, y = 0;
            twoDiff(t.x * scale, t.y * scale, x, y);
            int32_t len = 0;
            if (y != 0) h[len++] = y;
            if (x != 0) h[len++] = x;
            arena.resetAfter(out, len);
            return len;
        }
        case ExactTerm::Kind::SquaredDistance:
        case ExactTerm::Kind::Dot: {
            // The running sum sits at `out`; each coordinate's product (at
            // most 8 components) is added above it.
            int32_t len = 0;
            for (int32_t k = 0; k < t.length; ++k) {
                double piece[8];
                int32_t plen = 0;
                double x = 0, y = 0;
                if (t.kind == ExactTerm::Kind::Dot) {
                    twoProduct(t.u[k] * scale, t.v[k] * scale, x, y);
                    if (y != 0) piece[plen++] = y * t.x;
                    if (x != 0) piece[plen++] = x * t.x;
                } else {
                    twoDiff(t.u[k] * scale, t.v[k] * scale, x, y);
                    double pair[2];
                    int32_t dlen = 0;
                    if (y != 0) pair[dlen++] = y;
                    if (x != 0) pair[dlen++] = x;
                    for (int32_t j = 0; j < dlen; ++j) {
                        double square[4], merged[8];
                        const int32_t slen = scaleExpansion(dlen, pair, pair[j], square);
                        plen = expansionSum(plen, piece, slen, square, merged);
                        std::memcpy(piece, merged, sizeof(double) * size_t(plen));
                    }
                }
                arena.resetAfter(out, len);
                double* sum = arena.take<double>(int64_t(len) + plen);
                if (!sum) {
                    arena.reset(start);
                    return -1;
                }
                const int32_t slen = expansionSum(len, out, plen, piece, sum);
                std::memmove(out, sum, sizeof(double) * size_t(slen));
                len = compress(slen, out);
            }
            arena.resetAfter(out, len);
            return len;
        }
    }
    return 0;
}

// The floating-point value of a term, a bound m on the magnitudes it was
// summed from (the exact value lies within eta m of it, eta as below), and
// the number of coordinates behind it.
struct FloatTerm {
    double value = 0, magnitude = 0;
};

FloatTerm floatTerm(const ExactTerm& t, double scale) {
    switch (t.kind) {
        case ExactTerm::Kind::Zero:
            return {};
        case ExactTerm::Kind::Constant:
            return {t.x, std::fabs(t.x)};
        case ExactTerm::Kind::Value:
            return {t.x * scale, std::fabs(t.x * scale)};
        case ExactTerm::Kind::Difference: {
            const double v = t.x * scale - t.y * scale;
            return {v, std::fabs(v)};
        }
        case ExactTerm::Kind::SquaredDistance: {
            double s = 0;
            for (int32_t k = 0; k < t.length; ++k) {
                const double diff = t.u[k] * scale - t.v[k] * scale;
                s += diff * diff;
            }
            return {s, s};
        }
        case ExactTerm::Kind::Dot: {
            double s = 0, m = 0;
            for (int32_t k = 0; k < t.length; ++k) {
                const double prod = (t.u[k] * scale) * (t.v[k] * scale);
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

// The subsets of the n columns, numbered within each size in increasing
// order of their bit masks; first[k] .. first[k + 1] - 1 index `masks` for
// the subsets of size k.
struct SubsetIndex {
    int16_t slot[1 << kMaxPredicateOrder];
    uint16_t masks[1 << kMaxPredicateOrder];
    int32_t count[kMaxPredicateOrder + 1];
    int32_t first[kMaxPredicateOrder + 2];

    explicit SubsetIndex(int32_t n) {
        for (int32_t k = 0; k <= n; ++k) count[k] = 0;
        for (uint32_t mask = 0; mask < (1u << n); ++mask) slot[mask] = int16_t(count[bitCount(mask)]++);
        first[0] = 0;
        for (int32_t k = 0; k <= n; ++k) first[k + 1] = first[k] + count[k];
        for (uint32_t mask = 0; mask < (1u << n); ++mask)
            masks[first[bitCount(mask)] + slot[mask]] = uint16_t(mask);
    }
};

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

// The floating-point minors, level by level: per subset, the coefficients
// of the polynomial in lambda and the magnitudes they were summed from.
// False when the arena is full. value and magnitude receive the
// coefficients of the determinant (levelDegree[n] + 1 of each).
bool floatDeterminant(int32_t n, const SymbolicEntry* entries, double scale, const SubsetIndex& index,
                      const int32_t* levelDegree, Bump& arena, double* value, double* magnitude, double* eta) {
    int32_t longest = 0;
    for (int32_t k = 0; k < n * n; ++k)
        for (const ExactTerm& t : entries[k].power) longest = std::max(longest, t.length);
    *eta = (longest + 3) * kUnitRoundoff;
    if (levelDegree[n] == 0) {
        // Constant entries: the minors held by column mask, each computed
        // after the smaller masks it is expanded from.
        double a[kMaxPredicateOrder * kMaxPredicateOrder], size[kMaxPredicateOrder * kMaxPredicateOrder];
        for (int32_t k = 0; k < n * n; ++k) {
            const FloatTerm t = floatTerm(entries[k].power[0], scale);
            a[k] = t.value;
            size[k] = t.magnitude;
        }
        double minor[1 << kMaxPredicateOrder], minorSize[1 << kMaxPredicateOrder];
        minor[0] = minorSize[0] = 1;
        for (uint32_t mask = 1; mask < (1u << n); ++mask) {
            const int32_t r = bitCount(mask) - 1;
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
        value[0] = minor[(1u << n) - 1];
        magnitude[0] = minorSize[(1u << n) - 1];
        return true;
    }
    const int64_t start = arena.mark();
    // Level 0: the empty minor is 1.
    double* level = arena.take<double>(2);
    if (!level) return false;
    level[0] = 1;
    level[1] = 1;
    FloatTerm row[kMaxPredicateOrder][3];
    for (int32_t r = 0; r < n; ++r) {
        for (int32_t c = 0; c < n; ++c)
            for (int32_t i = 0; i < 3; ++i) row[c][i] = floatTerm(entries[r * n + c].power[i], scale);
        const int32_t width = levelDegree[r] + 1, nextWidth = levelDegree[r + 1] + 1;
        const int32_t rowDegree = levelDegree[r + 1] - levelDegree[r];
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
                const double sign = negativeTerm(mask, c, r) ? -1 : 1;
                const double* prev = level + 2 * int64_t(index.slot[mask & ~(1u << c)]) * width;
                for (int32_t i = 0; i <= rowDegree; ++i) {
                    const FloatTerm& a = row[c][i];
                    if (a.magnitude == 0 && a.value == 0) continue;
                    for (int32_t t = 0; t < width; ++t) {
                        out[2 * (i + t)] += sign * a.value * prev[2 * t];
                        out[2 * (i + t) + 1] += a.magnitude * prev[2 * t + 1];
                    }
                }
            }
        }
        // The new level moves down over the old one.
        const int64_t cells = 2 * int64_t(index.count[r + 1]) * nextWidth;
        std::memmove(level, next, sizeof(double) * size_t(cells));
        arena.resetAfter(level, cells);
    }
    for (int32_t t = 0; t <= levelDegree[n]; ++t) {
        value[t] = level[2 * t];
        magnitude[t] = level[2 * t + 1];
    }
    arena.reset(start);
    return true;
}

// Bound on the rounding error of a floating-point determinant coefficient
// of order n summed from `magnitude`: every Laplace term is a product of n
// entries (each within eta of its magnitude) that passes through at most
// 3n + 1 roundings per row; 1% covers the rounding of the bound itself.
double errorBound(int32_t n, double eta, double magnitude) {
    const double nn = n;
    return 1.01 * (nn * eta + (3 * nn * nn + 3 * nn + 2) * kUnitRoundoff) * magnitude + 0x1p-1000;
}

// A coefficient of a level in the exact evaluation: `length` doubles at
// `offset` cells from the level's start.
struct ExactCoefficient {
    int64_t offset;
    int64_t length;
};

// The exact determinant's sign: that of its highest non-zero coefficient.
int32_t exactDeterminantSign(int32_t n, const SymbolicEntry* entries, double scale, const SubsetIndex& index,
                             const int32_t* levelDegree, Bump& arena) {
    const int64_t start = arena.mark();
    auto fail = [&] {
        arena.reset(start);
        return kPredicateNoRoom;
    };
    // Level 0: one subset, the minor 1. A level is its table of
    // coefficients followed by their components.
    double* levelBase = arena.top();
    auto* table = arena.take<ExactCoefficient>(1);
    double* one = arena.take<double>(1);
    if (!table || !one) return fail();
    *one = 1;
    table[0] = {one - levelBase, 1};
    struct RowTerm {
        const double* data;
        int32_t length;
    };
    RowTerm row[kMaxPredicateOrder][3];
    for (int32_t r = 0; r < n; ++r) {
        const int32_t width = levelDegree[r] + 1, nextWidth = levelDegree[r + 1] + 1;
        const int32_t rowDegree = levelDegree[r + 1] - levelDegree[r];
        for (int32_t c = 0; c < n; ++c) {
            for (int32_t i = 0; i < 3; ++i) {
                double* at = arena.top();
                const int32_t len = i <= rowDegree ? exactTermAtTop(arena, entries[r * n + c].power[i], scale) : 0;
                if (len < 0) return fail();
                row[c][i] = {at, len};
            }
        }
        double* nextBase = arena.top();
        const int64_t entriesNext = int64_t(index.count[r + 1]) * nextWidth;
        auto* nextTable = arena.take<ExactCoefficient>(entriesNext);
        if (!nextTable) return fail();
        const auto* prevTable = reinterpret_cast<const ExactCoefficient*>(levelBase);
        for (int32_t e = index.first[r + 1]; e < index.first[r + 2]; ++e) {
            const uint32_t mask = index.masks[e];
            for (int32_t t = 0; t < nextWidth; ++t) {
                // The sum of the products for coefficient t grows at acc.
                double* acc = arena.top();
                int32_t accLength = 0;
                for (int32_t c = 0; c < n; ++c) {
                    if (!(mask & (1u << c))) continue;
                    const bool negative = negativeTerm(mask, c, r);
                    const int64_t prevSlot = int64_t(index.slot[mask & ~(1u << c)]) * width;
                    for (int32_t i = 0; i <= rowDegree && i <= t; ++i) {
                        if (t - i >= width || row[c][i].length == 0) continue;
                        const ExactCoefficient& b = prevTable[prevSlot + t - i];
                        if (b.length == 0) continue;
                        double* product = acc + accLength;
                        arena.resetAfter(product, 0);
                        const int32_t plen = multiplyAtTop(arena, row[c][i].length, row[c][i].data,
                                                           int32_t(b.length), levelBase + b.offset);
                        if (plen < 0) return fail();
                        if (negative)
                            for (int32_t k = 0; k < plen; ++k) product[k] = -product[k];
                        double* sum = arena.take<double>(int64_t(accLength) + plen);
                        if (!sum) return fail();
                        const int32_t slen = expansionSum(accLength, acc, plen, product, sum);
                        std::memmove(acc, sum, sizeof(double) * size_t(slen));
                        accLength = compress(slen, acc);
                        arena.resetAfter(acc, accLength);
                    }
                }
                arena.resetAfter(acc, accLength);
                nextTable[int64_t(index.slot[mask]) * nextWidth + t] = {acc - nextBase, accLength};
            }
        }
        // The new level (table and components) moves down over the old one
        // and the row's terms.
        const int64_t cells = arena.top() - nextBase;
        std::memmove(levelBase, nextBase, sizeof(double) * size_t(cells));
        arena.resetAfter(levelBase, cells);
    }
    const auto* last = reinterpret_cast<const ExactCoefficient*>(levelBase);
    int32_t sign = 0;
    for (int32_t t = levelDegree[n]; t >= 0 && sign == 0; --t)
        if (last[t].length > 0) sign = levelBase[last[t].offset + last[t].length - 1] > 0 ? 1 : -1;
    arena.reset(start);
    return sign;
}

}  // namespace

int32_t symbolicDeterminantSign(int32_t n, const SymbolicEntry* entries, double scale, PredicateArena storage) {
    if (n < 1 || n > kMaxPredicateOrder) return kPredicateNoRoom;
    // Short dyadic entries (lattice points) give their sign exactly in
    // O(n^3): first for large orders, after the floating-point filter for
    // small ones, where the filter costs less.
    const auto dyadicSign = [&](int32_t* sign) {
        double exact[kDyadicCoefficients];
        int32_t degree = 0, exponent = 0;
        if (!dyadicDeterminant(n, entries, scale, exact, &degree, &exponent)) return false;
        *sign = leadingSign(exact, degree);
        return true;
    };
    int32_t sign = 0;
    if (n >= kDyadicFirstOrder && dyadicSign(&sign)) return sign;
    Bump arena(storage);
    const SubsetIndex index(n);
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
    if (n < kDyadicFirstOrder && dyadicSign(&sign)) return sign;
    return exactDeterminantSign(n, entries, scale, index, levelDegree, arena);
}

bool estimateDeterminant(int32_t n, const SymbolicEntry* entries, double scale, PredicateArena storage, int32_t power,
                         double* value, double* bound) {
    if (n < 1 || n > kMaxPredicateOrder) return false;
    double exact[kDyadicCoefficients];
    int32_t degree = 0, exponent = 0;
    if (n >= kDyadicFirstOrder && dyadicDeterminant(n, entries, scale, exact, &degree, &exponent)) {
        // Exact, unless scaling back leaves the normal range.
        const double v = power >= 0 && power <= degree ? std::ldexp(exact[power], exponent) : 0;
        if (v == 0 ? (power < 0 || power > degree || exact[power] == 0) : std::isnormal(v)) {
            *value = v;
            *bound = 0;
            return true;
        }
    }
    Bump arena(storage);
    const SubsetIndex index(n);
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
