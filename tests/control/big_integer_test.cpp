// The integers of the exact stability decision: carries and borrows across
// limbs, signs, and exact quotients by divisors with powers of two, of one
// limb and of many.
#include "lib/control/big_integer.h"

#include <gtest/gtest.h>

#include <vector>

namespace kvx {
namespace {

BigInteger power2(int32_t e) {
    return BigInteger::fromShifted(1, e);
}

TEST(BigInteger, CarriesBorrowsAndSigns) {
    const BigInteger allOnes = power2(128) - power2(0);  // 2^128 - 1: a borrow through two limbs
    EXPECT_EQ(allOnes + power2(0), power2(128));         // and the carry back
    EXPECT_EQ(allOnes - allOnes, BigInteger());
    EXPECT_TRUE((allOnes - allOnes).isZero());
    EXPECT_EQ((power2(3) - power2(70)).sign(), -1);
    EXPECT_EQ(-(power2(3) - power2(70)), power2(70) - power2(3));
    EXPECT_EQ(BigInteger::fromShifted(-5, 64) + BigInteger::fromShifted(5, 64), BigInteger());
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1: every partial product carries.
    const BigInteger limb = power2(64) - power2(0);
    EXPECT_EQ(limb * limb, power2(128) - power2(65) + power2(0));
    EXPECT_EQ((-limb) * limb, power2(65) - power2(128) - power2(0));
    EXPECT_EQ(BigInteger::fromShifted(-(int64_t{1} << 53) + 1, 11).sign(), -1);
}

TEST(BigInteger, ExactQuotients) {
    const std::vector<BigInteger> values = {
        BigInteger::fromShifted(3, 0),
        BigInteger::fromShifted(-7, 5),
        power2(64) - power2(0),
        BigInteger::fromShifted(0x1fffffffffffff, 200) - BigInteger::fromShifted(12345, 3),
        -(power2(300) + BigInteger::fromShifted(987654321, 130) - power2(1)),
        BigInteger::fromShifted(6, 64),
    };
    for (size_t i = 0; i < values.size(); ++i)
        for (size_t j = 0; j < values.size(); ++j) {
            const BigInteger product = values[i] * values[j];
            EXPECT_EQ(exactQuotient(product, values[j]), values[i]) << i << " " << j;
            EXPECT_EQ(exactQuotient(product * values[i], values[i] * values[j]), values[i]) << i << " " << j;
        }
    EXPECT_TRUE(exactQuotient(BigInteger(), values[3]).isZero());
}

}  // namespace
}  // namespace kvx
