/*
 * Signed integers of any size, held as a sign and little-endian 64-bit limbs, trimmed so no top
 * limb is zero and zero has no limbs and is never negative. Addition, subtraction and
 * multiplication work on magnitudes, then set the sign and trim. exactQuotient divides with a
 * modular inverse instead of long division.
 */
#include "lib/control/big_integer.h"

#include <algorithm>

namespace kvx {

namespace {

using Limbs = std::vector<uint64_t>;
using Wide = unsigned __int128;

int32_t compareMagnitudes(const Limbs& a, const Limbs& b) {
    // Relies on trimmed inputs, so the longer vector is the larger magnitude.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

Limbs addMagnitudes(const Limbs& a, const Limbs& b) {
    const Limbs& longer = a.size() >= b.size() ? a : b;
    const Limbs& shorter = a.size() >= b.size() ? b : a;
    // The extra limb holds the final carry; when it is zero, trim removes it.
    Limbs sum(longer.size() + 1);
    uint64_t carry = 0;
    for (size_t i = 0; i < longer.size(); ++i) {
        const Wide s = static_cast<Wide>(longer[i]) + (i < shorter.size() ? shorter[i] : 0) + carry;
        sum[i] = static_cast<uint64_t>(s);
        carry = static_cast<uint64_t>(s >> 64);
    }
    sum[longer.size()] = carry;
    return sum;
}

// a - b for |a| >= |b|.
Limbs subtractMagnitudes(const Limbs& a, const Limbs& b) {
    Limbs difference(a.size());
    uint64_t borrow = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint64_t subtrahend = i < b.size() ? b[i] : 0;
        const uint64_t d = a[i] - subtrahend - borrow;
        // Example: [0,1] (2^64) minus [1]. The low limb wraps to 2^64 - 1 with borrow 1, and the
        // high limb becomes 0, which trim drops.
        borrow = (a[i] < subtrahend || (a[i] == subtrahend && borrow)) ? 1 : 0;
        difference[i] = d;
    }
    return difference;
}

// a >> bits.
Limbs shiftRight(const Limbs& a, size_t bits) {
    const size_t whole = bits / 64, part = bits % 64;
    if (whole >= a.size()) return {};
    Limbs r(a.size() - whole);
    for (size_t i = 0; i < r.size(); ++i) {
        const uint64_t low = a[i + whole];
        const uint64_t high = i + whole + 1 < a.size() ? a[i + whole + 1] : 0;
        // The part == 0 case is separate because shifting a 64-bit value by 64 is undefined.
        r[i] = part == 0 ? low : (low >> part) | (high << (64 - part));
    }
    return r;
}

size_t trailingZeroBits(const Limbs& a) {
    size_t bits = 0;
    for (uint64_t limb : a) {
        if (limb != 0) return bits + static_cast<size_t>(__builtin_ctzll(limb));
        bits += 64;
    }
    return bits;
}

}  // namespace

void BigInteger::trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
    if (limbs_.empty()) negative_ = false;
}

BigInteger BigInteger::fromShifted(int64_t m, int32_t shift) {
    BigInteger r;
    if (m == 0) return r;
    r.negative_ = m < 0;
    // Negation in unsigned arithmetic makes the lowest int64_t give 2^63 without overflow.
    // Example: m = -3 with shift 65 puts 6 in limb 1.
    const uint64_t magnitude = m < 0 ? ~static_cast<uint64_t>(m) + 1 : static_cast<uint64_t>(m);
    const int32_t whole = shift / 64, part = shift % 64;
    r.limbs_.assign(static_cast<size_t>(whole) + 2, 0);
    r.limbs_[whole] = magnitude << part;
    r.limbs_[whole + 1] = part == 0 ? 0 : magnitude >> (64 - part);
    r.trim();
    return r;
}

BigInteger BigInteger::operator-() const {
    BigInteger r = *this;
    if (!r.limbs_.empty()) r.negative_ = !r.negative_;
    return r;
}

BigInteger operator+(const BigInteger& a, const BigInteger& b) {
    BigInteger r;
    if (a.negative_ == b.negative_) {
        r.limbs_ = addMagnitudes(a.limbs_, b.limbs_);
        r.negative_ = a.negative_;
    } else if (compareMagnitudes(a.limbs_, b.limbs_) >= 0) {
        r.limbs_ = subtractMagnitudes(a.limbs_, b.limbs_);
        r.negative_ = a.negative_;
    } else {
        r.limbs_ = subtractMagnitudes(b.limbs_, a.limbs_);
        r.negative_ = b.negative_;
    }
    r.trim();
    return r;
}

BigInteger operator-(const BigInteger& a, const BigInteger& b) {
    return a + (-b);
}

BigInteger operator*(const BigInteger& a, const BigInteger& b) {
    BigInteger r;
    if (a.isZero() || b.isZero()) return r;
    r.limbs_.assign(a.limbs_.size() + b.limbs_.size(), 0);
    for (size_t i = 0; i < a.limbs_.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < b.limbs_.size(); ++j) {
            // This cannot overflow: (2^64 - 1)^2 plus two values below 2^64 is at most 2^128 - 1.
            const Wide p = static_cast<Wide>(a.limbs_[i]) * b.limbs_[j] + r.limbs_[i + j] + carry;
            r.limbs_[i + j] = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
        }
        r.limbs_[i + b.limbs_.size()] = carry;
    }
    r.negative_ = a.negative_ != b.negative_;
    r.trim();
    return r;
}

BigInteger exactQuotient(const BigInteger& a, const BigInteger& b) {
    BigInteger q;
    if (a.isZero()) return q;
    // Both lose the powers of two of b; b is then odd and has an inverse
    // modulo 2^64, which gives the quotient limb by limb from the lowest:
    // q_i = r_i / b_0 modulo 2^64, then r -= q_i b 2^(64 i). Only the limbs
    // below the quotient's length matter, so all runs modulo 2^(64 length).
    const size_t shift = trailingZeroBits(b.limbs_);
    const Limbs divisor = shiftRight(b.limbs_, shift);
    Limbs rest = shiftRight(a.limbs_, shift);
    if (rest.size() < divisor.size()) return q;
    const size_t length = rest.size() - divisor.size() + 1;
    rest.resize(length);
    uint64_t inverse = divisor[0];  // right in its lowest 3 bits; Newton doubles them
    // From 3 correct bits, five steps reach 96, enough for 64. Example: 42 / 6 becomes 21 / 3, and
    // 21 times the inverse of 3 gives 7.
    for (int32_t i = 0; i < 5; ++i) inverse *= 2 - divisor[0] * inverse;
    q.limbs_.assign(length, 0);
    for (size_t i = 0; i < length; ++i) {
        const uint64_t digit = rest[i] * inverse;
        q.limbs_[i] = digit;
        uint64_t carry = 0, borrow = 0;
        for (size_t j = 0; i + j < length; ++j) {
            // Past the divisor only carry and borrow remain, so once both are zero the row stops.
            if (j >= divisor.size() && carry == 0 && borrow == 0) break;
            const Wide p = j < divisor.size() ? static_cast<Wide>(digit) * divisor[j] + carry : carry;
            const uint64_t low = static_cast<uint64_t>(p);
            carry = static_cast<uint64_t>(p >> 64);
            const uint64_t before = rest[i + j];
            rest[i + j] = before - low - borrow;
            borrow = (before < low || (before == low && borrow)) ? 1 : 0;
        }
    }
    q.negative_ = a.negative_ != b.negative_;
    q.trim();
    return q;
}

}  // namespace kvx
