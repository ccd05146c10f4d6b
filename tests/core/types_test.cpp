/*
 * Tests the class predicates, the shape predicates, uplus, swapbytes, cast, typecast and
 * char/setstr. Most cases sit in check tables, where each row gives a label, the built-in, its
 * inputs and the expected value. Separate calls cover the error codes for an empty argument list,
 * bad type names and sizes that do not divide evenly. kTrue and kFalse are the logical scalars
 * shared by the predicate rows.
 */
#include "engine/core/types.h"

#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

class Types : public OperatorTest {};

// Logical 1-by-1 values, compared by value against each predicate's result.
const V kTrue = Lg({1});
const V kFalse = Lg({0});

TEST_F(Types, ClassPredicates) {
    // char and logical count as integer here but not as numeric, while a double 1 is not an
    // integer class.
    check({
        {"isinteger('a')", isinteger, {Str("a")}, kTrue},
        {"isinteger(true)", isinteger, {Lg({1})}, kTrue},
        {"isinteger(int8)", isinteger, {S(1, "int8")}, kTrue},
        {"isinteger(1)", isinteger, {D(1)}, kFalse},
        {"isnumeric('a')", isnumeric, {Str("a")}, kFalse},
        {"isnumeric(true)", isnumeric, {Lg({1})}, kFalse},
        {"isnumeric(uint64)", isnumeric, {S(1, "uint64")}, kTrue},
        {"isnumeric(N-D double)", isnumeric, {Nd({1, 1, 2}, {1, 2})}, kTrue},
        {"isfloat(single)", isfloat, {S(1, "single")}, kTrue},
        {"isfloat(int8)", isfloat, {S(1, "int8")}, kFalse},
        {"ischar('')", ischar, {Empty("char")}, kTrue},
        {"ischar(uint16)", ischar, {S(97, "uint16")}, kFalse},
        {"islogical(uint8)", islogical, {S(1, "uint8")}, kFalse},
        {"islogical(true)", islogical, {Lg({1})}, kTrue},
    });
    // An empty argument list: isnumeric answers false, whereas the shape predicates below refuse
    // the same input.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    ASSERT_EQ(isnumeric(ctx, 1, 1), kOk);  // never fails
    EXPECT_TRUE(sameValue(readV(ctx), kFalse));
}

TEST_F(Types, ShapePredicates) {
    // A 1-by-1-by-1 array counts as scalar, and a 0-by-0 empty counts as row, column and vector at
    // once.
    check({
        {"isscalar(zeros(1,1,1))", isscalar, {Nd({1, 1, 1}, {0})}, kTrue},
        {"isscalar([])", isscalar, {Empty()}, kFalse},
        {"isrow(zeros(0,0))", isrow, {Empty()}, kTrue},
        {"iscolumn(zeros(0,0))", iscolumn, {Empty()}, kTrue},
        {"isvector(zeros(0,0))", isvector, {Empty()}, kTrue},
        {"isvector(ones(2,2))", isvector, {M(2, 2, {1, 1, 1, 1})}, kFalse},
        {"ismatrix(ones(2,2,2))", ismatrix, {Nd({2, 2, 2}, std::vector<double>(8, 1))}, kFalse},
        {"isrow of a column", isrow, {Col({1, 2})}, kFalse},
        {"iscolumn of a column", iscolumn, {Col({1, 2}, "int8")}, kTrue},
        {"isvector of a row", isvector, {Row({1, 2, 3}, "char")}, kTrue},
    });
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    // Shape predicates reject an empty argument list with kWrongType47.
    EXPECT_EQ(isscalar(ctx, 1, 1), kWrongType47);
    EXPECT_EQ(isrow(ctx, 1, 1), kWrongType47);
}

TEST_F(Types, UplusAndSwapbytes) {
    // uplus turns char into uint16 and logical into uint8, and keeps complex values whole.
    check({
        {"uplus('A')", uplus, {Str("A")}, S(65, "uint16")},
        {"uplus(true)", uplus, {Lg({1})}, S(1, "uint8")},
        {"uplus(2)", uplus, {Z(2, 1)}, Z(2, 1)},
        {"swapbytes(uint16(1))", swapbytes, {S(1, "uint16")}, S(256, "uint16")},
        {"swapbytes(int32(1))", swapbytes, {S(1, "int32")}, S(16777216, "int32")},
        {"swapbytes(uint8(7))", swapbytes, {S(7, "uint8")}, S(7, "uint8")},
        {"swapbytes(single(1))", swapbytes, {S(1, "single")}, S(4.600602988224807e-41, "single")},
        {"swapbytes(1+2i) drops 2i", swapbytes, {Z(1, 2)}, D(3.03865e-319)},
    });
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(uplus(ctx, 1, 1), kWrongType47);
    EXPECT_EQ(swapbytes(ctx, 1, 1), kWrongType47);
}

TEST_F(Types, CastConvertsValues) {
    check({
        {"cast(300,'uint8') wraps", cast, {D(300), Str("uint8")}, S(44, "uint8")},
        {"cast(65,'char')", cast, {D(65), Str("char")}, Str("A")},
        {"cast(int8(-1),'uint16')", cast, {S(-1, "int8"), Str("uint16")}, S(65535, "uint16")},
        {"cast([0 2],'logical')", cast, {Row({0, 2}), Str("logical")}, Lg({0, 1})},
        {"cast('a','double')", cast, {Str("a"), Str("double")}, D(97)},
        {"cast(1.5,'single')", cast, {D(1.5), Str("single")}, S(1.5, "single")},
        {"cast(2.7,'int64')", cast, {D(-2.7), Str("int64")}, S(-2, "int64")},
    });
    // Type names must match exactly, so "int" and "Double" are unknown (kUnknownOpt); a non-text
    // type argument gives kWrongType47.
    EXPECT_TRUE(failsWith(ctx, cast, {D(1), Str("int")}, kUnknownOpt));
    EXPECT_TRUE(failsWith(ctx, cast, {D(1), Str("Double")}, kUnknownOpt));
    EXPECT_TRUE(failsWith(ctx, cast, {D(1), D(2)}, kWrongType47));
}

TEST_F(Types, TypecastReinterpretsBytes) {
    // typecast keeps the bytes and changes only their reading. single 1.0 has the bit pattern
    // 0x3F800000 = 1065353216. The cases show little-endian order: uint8 [1 0 0 0] reads as int32
    // 1, and int16 258 (0x0102) splits into bytes 2, 1.
    check({
        {"single(1) as uint32", typecast, {S(1, "single"), Str("uint32")}, S(1065353216, "uint32")},
        {"uint8 [1 0 0 0] as int32", typecast, {Row({1, 0, 0, 0}, "uint8"), Str("int32")}, S(1, "int32")},
        {"uint8 column as int16 is 1-by-1", typecast, {Col({1, 0}, "uint8"), Str("int16")}, S(1, "int16")},
        {"int16 row as uint8 row", typecast, {Row({258, -1}, "int16"), Str("uint8")}, Row({2, 1, 255, 255}, "uint8")},
        {"uint8 column stays a column", typecast, {Col({0, 0, 0, 0}, "uint8"), Str("uint16")}, Col({0, 0}, "uint16")},
        {"double 1 as uint32", typecast, {D(1), Str("uint32")}, Row({0, 1072693248}, "uint32")},
        {"empty", typecast, {Empty("uint8"), Str("int16")}, Empty("int16")},
        {"char to uint8", typecast, {Str("A"), Str("uint8")}, Row({65, 0}, "uint8")},
        {"to char", typecast, {Row({66, 0}, "uint8"), Str("char")}, Str("B")},
    });
    // Three bytes do not divide into int16 pairs: kBadSize.
    EXPECT_TRUE(failsWith(ctx, typecast, {Row({1, 2, 3}, "uint8"), Str("int16")}, kBadSize));
}

TEST_F(Types, CharStacksRows) {
    // Shorter rows are padded with spaces to the longest width, an empty argument adds no row, and
    // 70000 wraps to 70000 - 65536 = 4464.
    check({
        {"char('ab','cde')", char_, {Str("ab"), Str("cde")}, M(2, 3, {'a', 'b', ' ', 'c', 'd', 'e'}, "char")},
        {"char()", char_, {}, Empty("char")},
        {"char(65)", char_, {D(65)}, Str("A")},
        {"char(ones(2,2,2)) keeps its dims", char_, {Nd({2, 2, 2}, std::vector<double>(8, 66))},
         Nd({2, 2, 2}, std::vector<double>(8, 66), "char")},
        {"char(70000) wraps", char_, {D(70000)}, M(1, 1, {70000 - 65536}, "char")},
        {"setstr([72 105])", setstr, {Row({72, 105})}, Str("Hi")},
        {"char of three with an empty one", char_, {Str("x"), Empty("char"), M(2, 1, {'p', 'q'}, "char")},
         M(3, 1, {'x', 'p', 'q'}, "char")},
    });
    // An N-D numeric array cannot be stacked with text rows: kBadSize.
    EXPECT_TRUE(failsWith(ctx, char_, {Str("a"), Nd({2, 2, 2}, std::vector<double>(8, 1))}, kBadSize));
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(char_(ctx, 1, 1), kWrongType47);
}

}  // namespace
}  // namespace kvx::testing
