// Status codes of the flips, rotations, triangles, diagonals and vector
// products for refused arguments: 46 and 47 share one identifier in KVX.
#include <gtest/gtest.h>

#include "core/operator_test_support.h"
#include "engine/core/flips.h"
#include "engine/core/vector_products.h"

namespace kvx::testing {
namespace {

// Adds nothing; failsWith and check come from OperatorTest.
class FlipsAndProducts : public OperatorTest {};

// Each row names a builtin, its arguments and the status it must return. The status can depend on
// class: tril of a 2x2x2 double gives kWrongType47, but the same shape as int8 gives kBadDim. diff
// refuses a negative n as out of range and a vector n as a bad size.
TEST_F(FlipsAndProducts, RefusedArguments) {
    struct Refusal {
        const char* what;
        Builtin f;
        std::vector<V> args;
        int32_t code;
    } refusals[] = {
        {"flipdim below 1", core::flipdim, {Row({1, 2}), D(0)}, kBadDim},
        {"flipdim fractional", core::flipdim, {Row({1, 2}), D(1.5)}, kNonIntArg},
        {"flipdim of a matrix dim", core::flipdim, {Row({1, 2}), Row({1, 2})}, kNonScalarArg},
        {"rot90 fractional k", core::rot90, {Row({1, 2}), D(0.5)}, kNonIntArg},
        {"tril of an N-D double", core::tril, {Nd({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})}, kWrongType47},
        {"tril of an N-D int8", core::tril, {As("int8", Nd({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8}))}, kBadDim},
        {"diag of an N-D array", core::diag, {Nd({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})}, kBadDim},
        {"diag complex k", core::diag, {Row({1, 2}), Z(1, 1)}, kWrongType},
        {"cross of int8", core::cross, {As("int8", Row({1, 0, 0})), Row({0, 1, 0})}, kWrongType47},
        {"cross complex", core::cross, {Cx(Row({1, 0, 0}), {1, 0, 0}), Row({0, 1, 0})}, kWrongType47},
        {"cross without size 3", core::cross, {Row({1, 2}), Row({3, 4})}, kBadSize},
        {"cross of other dims", core::cross, {M(2, 3, {1, 1, 1, 1, 1, 1}), M(3, 2, {1, 1, 1, 1, 1, 1})},
         kIncompSize},
        {"dot of single", core::dot, {As("single", Row({1, 2})), Row({1, 2})}, kWrongType47},
        {"kron of int8", core::kron, {S(1, "int8"), D(2)}, kWrongType47},
        {"diff of int8", core::diff, {As("int8", Row({1, 2}))}, kWrongType47},
        {"diff with an int8 n", core::diff, {Row({1, 2}), S(1, "int8")}, kWrongType47},
        {"diff with several n", core::diff, {Row({1, 2}), Row({1, 2})}, kBadSize},
        {"diff with a negative n", core::diff, {Row({1, 2}), D(-1)}, kOutOfRangeArg},
    };
    // Labels a failing row with its description so the loop still shows which refusal broke.
    for (const Refusal& r : refusals) EXPECT_TRUE(failsWith(ctx, r.f, r.args, r.code)) << r.what;
}

// Every result keeps the input's class. rot90 turns the single row [1 2] into the column [2; 1];
// by 3 it turns the logical [1 0] into [1; 0]. triu of [1 2; 3 4], given row after row, zeroes the
// 3. diag of a complex row puts both parts on the diagonal. kron of 1i by [1 2] gives imaginary
// parts 1 and 2. dot along 3 gives 1*3 + 2*4 = 11.
TEST_F(FlipsAndProducts, ClassesAreKept) {
    check({
        {"fliplr of int8", core::fliplr, {As("int8", Row({1, 2}))}, As("int8", Row({2, 1}))},
        {"flipud of complex", core::flipud, {Cx(Col({1, 2}), {3, 4})}, Cx(Col({2, 1}), {4, 3})},
        {"rot90 of single", core::rot90, {As("single", Row({1, 2}))}, As("single", Col({2, 1}))},
        {"rot90 of logical by 3", core::rot90, {Lg({1, 0}), D(3)}, M(2, 1, {1, 0}, "logical")},
        {"triu of uint16", core::triu, {As("uint16", M(2, 2, {1, 2, 3, 4}))}, As("uint16", M(2, 2, {1, 2, 0, 4}))},
        {"diag of a complex vector", core::diag, {Cx(Row({1, 2}), {1, -1})},
         Cx(M(2, 2, {1, 0, 0, 2}), {1, 0, 0, -1})},
        {"diag of an int32 matrix", core::diag, {As("int32", M(2, 2, {1, 2, 3, 4}))}, As("int32", Col({1, 4}))},
        {"kron complex by real", core::kron, {Z(0, 1), Row({1, 2})}, Cx(Row({0, 0}), {1, 2})},
        {"dot along 3", core::dot, {Nd({1, 1, 2}, {1, 2}), Nd({1, 1, 2}, {3, 4})}, D(11)},
    });
}

}  // namespace
}  // namespace kvx::testing
