// Signs of small determinants, decided exactly, for geometric predicates
// (orientation and in-sphere tests).
//
// An entry of the n-by-n matrix is a polynomial of degree at most 2 in a
// symbol lambda that stands for an arbitrarily large number (a vertex far out
// along a direction is lambda b); each coefficient is a short exact formula
// over doubles: a value, a difference, a squared distance or a scaled dot
// product. The sign reported is the sign the determinant takes for every
// large enough lambda: that of the highest power of lambda whose coefficient
// is not zero, or 0 when every coefficient is zero.
//
// The determinant is first evaluated in floating point, expanded by minors
// over column subsets (the cost grows as n 2^n, meant for n up to
// kMaxPredicateOrder), beside a bound on its rounding error; matrices of
// short dyadic entries (lattice points) are eliminated exactly in doubles
// (dyadic_determinant.h), and a coefficient whose sign neither settles is
// computed exactly in big integers (big_determinant.h), whatever the sizes
// of the doubles that meet in it. Every input double is multiplied by
// `scale`, a power of two chosen by the caller to keep the floating-point
// products clear of overflow and underflow; a positive scale changes no
// sign of a determinant whose rows scale alike. The floating-point filter
// needs the IEEE double format with rounding to nearest, even, and no
// contraction of a * b + c.
//
// The kernels take their working storage from the caller (the big
// integers excepted, which the calling thread keeps for reuse).
#pragma once
#include <cstdint>

namespace kvx {

// Working storage for one evaluation: `bytes` bytes at `cells` (8-aligned).
struct PredicateArena {
    void* cells = nullptr;
    int64_t bytes = 0;
};

// One coefficient of an entry, as an exact formula over doubles.
struct ExactTerm {
    enum class Kind : uint8_t { Zero, Constant, Value, Difference, SquaredDistance, Dot };
    Kind kind = Kind::Zero;
    int32_t length = 0;  // SquaredDistance, Dot: the number of coordinates
    // Constant: x, not scaled; Value: x; Difference: x - y; Dot: the factor
    // x, a power of two (not scaled).
    double x = 0, y = 0;
    const double* u = nullptr;  // SquaredDistance: sum (u_k - v_k)^2; Dot: x sum u_k v_k
    const double* v = nullptr;

    static ExactTerm constant(double a) { return {Kind::Constant, 0, a, 0, nullptr, nullptr}; }
    static ExactTerm value(double a) { return {Kind::Value, 0, a, 0, nullptr, nullptr}; }
    static ExactTerm difference(double a, double b) { return {Kind::Difference, 0, a, b, nullptr, nullptr}; }
    static ExactTerm squaredDistance(const double* a, const double* b, int32_t n) {
        return {Kind::SquaredDistance, n, 0, 0, a, b};
    }
    static ExactTerm dot(double factor, const double* a, const double* b, int32_t n) {
        return {Kind::Dot, n, factor, 0, a, b};
    }
};

// An entry: the coefficients of lambda^0, lambda^1 and lambda^2.
struct SymbolicEntry {
    ExactTerm power[3];
};

// The largest order the kernels take.
constexpr int32_t kMaxPredicateOrder = 10;
// Returned instead of a sign when an input is infinite or NaN (a short
// arena only leaves out the floating-point filter).
constexpr int32_t kPredicateNoRoom = 2;

// The sign (-1, 0 or 1) of the determinant of the n-by-n row-major matrix
// of entries for every large enough lambda, or kPredicateNoRoom.
int32_t symbolicDeterminantSign(int32_t n, const SymbolicEntry* entries, double scale, PredicateArena arena);

// symbolicDeterminantSign without the floating-point filter, for callers
// whose own estimate has left the sign open: the exact kernels at once.
int32_t exactDeterminantSign(int32_t n, const SymbolicEntry* entries, double scale);

// The coefficient of lambda^power in the determinant, in floating point:
// *value, and *bound such that the exact coefficient lies within *bound of
// *value. False when the arena is too small, a value overflowed, or the
// inputs are so small that products may underflow.
bool estimateDeterminant(int32_t n, const SymbolicEntry* entries, double scale, PredicateArena arena, int32_t power,
                         double* value, double* bound);

}  // namespace kvx
