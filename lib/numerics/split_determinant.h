// Floating-point estimates of determinants whose rows split in two kinds: a
// few rows of arbitrary doubles (the directions of an enclosing simplex)
// and the others short integers (points on a lattice, in its unit).
//
// Laplace expansion along the double rows pairs each of their minors with
// the complementary minor of the integer rows. The integer minors (every
// column subset, in one pass) are exact in doubles while they stay below
// 2^53; the double minors carry a bound on their rounding error. The cost
// is O(d 2^d) for each kind of rows, where the general expansion by minors
// of symbolic entries pays for polynomials in every term, and no integer
// grows beyond the integer rows' own minors.
//
// The kernels take no storage beyond the object (a few kilobytes).
#pragma once
#include <cstdint>

namespace kvx {

class SplitDeterminant {
public:
    // The largest order taken.
    static constexpr int32_t kMaxOrder = 9;

    // Sets the s integer rows (d columns, row-major; integers below 2^26
    // in magnitude) and computes all their minors of order s. False when
    // d or s is out of range or a minor reaches 2^53.
    bool setIntegerRows(int32_t d, const double* rows, int32_t s);

    // det [double rows; integer rows] (r + s = d), the r double rows
    // row-major: *value, and *bound such that the determinant lies within
    // *bound of it; the double rows' entries may themselves be off by
    // entryError relatively (0: exact). False when the double rows hold an
    // entry that is infinite, NaN or outside [2^-100, 2^100] in magnitude
    // (0 excepted: their products must neither underflow nor overflow), or
    // a result is not finite.
    bool determinant(const double* rows, int32_t r, double entryError, double* value, double* bound);

    // The generalised cross product of [double rows; integer rows] (r + s =
    // d - 1): cross[c] = det [rows; e_c], within bound[c], entryError as
    // for determinant. False as determinant.
    bool crossProduct(const double* rows, int32_t r, double entryError, double* cross, double* bound);

private:
    // The minors of order r of the double rows, their magnitudes (the same
    // sums over absolute values) for the error bound, by column mask.
    bool doubleMinors(const double* rows, int32_t r);

    // Runs step(mask, order) over the column masks of d_ columns with at
    // most `order` bits, fewer bits first.
    template <class Step>
    void eachMinor(int32_t order, const Step& step) const;

    int32_t d_ = 0, s_ = 0;
    double integerMinor_[1 << kMaxOrder] = {};
    double minor_[1 << kMaxOrder] = {};
    double magnitude_[1 << kMaxOrder] = {};
};

}  // namespace kvx
