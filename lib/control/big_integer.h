// Signed integers of any size for the exact decisions of the control
// kernels: sums, differences, products and quotients known to be exact.
// The magnitude is held in 64-bit limbs, lowest first, without leading zero
// limbs (zero has none). Values live on the heap: this type serves only the
// rare decisions that rounding leaves open.
#pragma once
#include <cstdint>
#include <vector>

namespace kvx {

class BigInteger {
public:
    BigInteger() = default;
    // m 2^shift, shift >= 0.
    static BigInteger fromShifted(int64_t m, int32_t shift);

    int32_t sign() const { return limbs_.empty() ? 0 : negative_ ? -1 : 1; }
    bool isZero() const { return limbs_.empty(); }
    BigInteger operator-() const;

    friend BigInteger operator+(const BigInteger& a, const BigInteger& b);
    friend BigInteger operator-(const BigInteger& a, const BigInteger& b);
    friend BigInteger operator*(const BigInteger& a, const BigInteger& b);
    friend bool operator==(const BigInteger& a, const BigInteger& b) = default;

    // a / b where b (nonzero) divides a: the quotient is found from the
    // lowest limb up (exact division), so no remainder is ever formed.
    friend BigInteger exactQuotient(const BigInteger& a, const BigInteger& b);

private:
    bool negative_ = false;
    std::vector<uint64_t> limbs_;

    void trim();
};

}  // namespace kvx
