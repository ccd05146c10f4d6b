/*
 * Tests the engine's concatenation and container builtins: horzcat, vertcat and cat on arrays,
 * cells, lists and structs, then list2num, join, prependtolist, makelist, structmerge and
 * normalizeStructFields. The fixture builds containers on the value stack by pushing values and
 * packing them. It reads results back by walking the top container's element records. Each
 * sub-case zeroes descTop and dataTop so the next one starts on empty stacks.
 */
#include "engine/core/concat.h"

#include "engine/context/symbols.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

using namespace kvx::core;

class Concat : public OperatorTest {
protected:
    // A list of the given values (packed in order).
    void pushList(std::vector<V> values) {
        for (const V& v : values) push(v);
        // The count is the number of values pushed just above, so all of them are consumed into
        // the list.
        ASSERT_EQ(packValues(ctx, static_cast<int32_t>(values.size()), 0, nullptr, 0), kOk);
    }
    // A cell of the given dims holding the values in storage order.
    void pushCell(std::vector<int32_t> dims, std::vector<V> values) {
        pushList(values);
        // The dims are applied to the list built just above.
        ASSERT_EQ(reshapeContainer(ctx, static_cast<int32_t>(dims.size()), dims.data()), kOk);
    }
    // Each field is a pushed double, packed as one named value into the struct below it. Fields
    // therefore keep the order given, which the field-order checks rely on.
    void pushStruct(std::vector<std::pair<const char*, double>> fields) {
        ASSERT_EQ(pushEmptyStruct(ctx), kOk);
        for (auto& [name, value] : fields) {
            ASSERT_EQ(pushDouble(ctx, value), kOk);
            ASSERT_EQ(packValues(ctx, 1, 1, name, static_cast<int32_t>(std::strlen(name))), kOk);
        }
    }
    // Symbol ids are the form that fieldIds returns and pushKey takes. A failed intern marks the
    // test as failed.
    int32_t id(const char* name) {
        int32_t v = 0;
        EXPECT_EQ(internSymbol(ctx, name, static_cast<int32_t>(std::strlen(name)), 32, &v), kOk);
        return v;
    }
    // Elements of the container on top, each read as a V.
    std::vector<V> elements(int32_t* subtype, std::vector<int32_t>* dims = nullptr) {
        std::vector<V> out;
        // The descriptor's third field tells cell, list, struct and struct array apart.
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        *subtype = d->third;
        int32_t nd = 0, dd[kMaxDims], numel = 0, fields = 0;
        ElementRecord* first = nullptr;
        EXPECT_EQ(getContainerArgument(ctx, 0, '?', &nd, dd, &numel, &fields, &first), kOk);
        // At least two dims are copied, so results compare against pairs like {1, 3}.
        if (dims) dims->assign(dd, dd + (nd < 2 ? 2 : nd));
        // A struct element holds one record per field, and the records are stored element by
        // element. A 1-by-2 struct array with three fields therefore has 6 records.
        const int32_t records = fields > 0 ? numel * fields : numel;
        // Each record is pushed, read and dropped, so the container stays on top for the next one.
        for (int32_t i = 0; i < records; ++i, first = first->next()) {
            EXPECT_EQ(pushValueFromRecord(ctx, first), kOk);
            out.push_back(readV(ctx));
            EXPECT_EQ(dropValues(ctx, 0, 1), kOk);
        }
        return out;
    }
    // Field names of the struct or struct array on top (first element).
    std::vector<int32_t> fieldIds() {
        std::vector<int32_t> ids;
        // Field numbers start at 1, and the first nonzero status ends the list.
        for (int32_t n = 1;; ++n) {
            int32_t v = 0;
            if (getFieldNameId(ctx, 0, n, &v)) break;
            ids.push_back(v);
        }
        return ids;
    }
};

// M lists values row by row, so [[1;2], [3;4]] is [1 3; 2 4]. Empty operands drop out of the
// result.
TEST_F(Concat, ArraysAlongRowsAndColumns) {
    check({
        {"[1 2; 3 4]", vertcat, {Row({1, 2}), Row({3, 4})}, M(2, 2, {1, 2, 3, 4})},
        {"[[1 2], 3]", horzcat, {Row({1, 2}), D(3)}, Row({1, 2, 3})},
        {"[[1;2], [3;4]]", horzcat, {Col({1, 2}), Col({3, 4})}, M(2, 2, {1, 3, 2, 4})},
        {"[]", horzcat, {}, Empty()},
        {"[[], []]", horzcat, {Empty(), Empty()}, Empty()},
        {"[[], 5, []]", horzcat, {Empty(), D(5), Empty()}, D(5)},
        {"[zeros(0,0); 1 2]", vertcat, {Empty(), Row({1, 2})}, Row({1, 2})},
        {"[1+2i, 3]", horzcat, {Z(1, 2), D(3)}, Cx(Row({1, 3}), {2, 0})},
        {"[1, 2+3i] vertically", vertcat, {D(1), Z(2, 3)}, Cx(Col({1, 2}), {0, 3})},
        // Rows of several columns: each row block is copied once, real and
        // imaginary parts into their own blocks.
        {"[1 2; 3+1i 4]", vertcat, {Row({1, 2}), Cx(Row({3, 4}), {1, 0})},
         Cx(M(2, 2, {1, 2, 3, 4}), {0, 0, 1, 0})},
        {"[1+1i 2; 3 4; 5 6]", vertcat, {Cx(Row({1, 2}), {1, 0}), Row({3, 4}), Row({5, 6})},
         Cx(M(3, 2, {1, 2, 3, 4, 5, 6}), {1, 0, 0, 0, 0, 0})},
        {"three matrices", horzcat, {M(2, 1, {1, 4}), M(2, 2, {2, 3, 5, 6}), Col({7, 8})},
         M(2, 4, {1, 2, 3, 7, 4, 5, 6, 8})},
        {"one value unchanged", horzcat, {Str("ab")}, Str("ab")},
    });
    EXPECT_TRUE(failsWith(ctx, vertcat, {Row({1, 2}), D(3)}, kIncompSize));
    EXPECT_TRUE(failsWith(ctx, horzcat, {Col({1, 2}), Col({1, 2, 3})}, kIncompSize));
}

// The first operand fixes the class, and doubles entering int8 lose their fraction (2.7 to 2) and
// wrap (300 to 44). 67 enters char as 'C'. A leading empty still leaves a double, so [[], int8(5)]
// is 5.
TEST_F(Concat, ClassOfTheFirstValue) {
    check({
        {"[int8(1), 2.7]", horzcat, {S(1, "int8"), D(2.7)}, Row({1, 2}, "int8")},
        {"[2.7, int8(1)]", horzcat, {D(2.7), S(1, "int8")}, Row({2.7, 1})},
        {"[int8(100), 300] wraps", horzcat, {S(100, "int8"), D(300)}, Row({100, 44}, "int8")},
        {"[single(1), 2]", horzcat, {S(1, "single"), D(2)}, Row({1, 2}, "single")},
        {"[1, single(2)]", horzcat, {D(1), S(2, "single")}, Row({1, 2})},
        {"['ab', 67]", horzcat, {Str("ab"), D(67)}, Str("abC")},
        {"[65, 'b']", horzcat, {D(65), Str("b")}, Row({65, 98})},
        {"[true, 0]", horzcat, {Lg({1}), D(0)}, Lg({1, 0})},
        {"[[], int8(5)] is double", horzcat, {Empty(), S(5, "int8")}, D(5)},
        {"[[], 'a'] is double", horzcat, {Empty(), Str("a")}, D(97)},
        {"['a'; 'b']", vertcat, {Str("a"), Str("b")}, Col({'a', 'b'}, "char")},
        {"uint16 then char", horzcat, {S(1, "uint16"), Str("a")}, Row({1, 97}, "uint16")},
    });
}

// The first argument is the dimension. Nd lists each page row by row, so cat(1) of the two
// 1-by-2-by-2 arrays has pages [1 2; 5 6] and [3 4; 7 8]. Dimensions 0 and 17, a row and 1.5 each
// fail with their own code.
TEST_F(Concat, CatAlongAnyDimension) {
    check({
        {"cat(3, [1 2], [3 4])", cat, {D(3), Row({1, 2}), Row({3, 4})}, Nd({1, 2, 2}, {1, 2, 3, 4})},
        {"cat(1, [1 2], [3 4])", cat, {D(1), Row({1, 2}), Row({3, 4})}, M(2, 2, {1, 2, 3, 4})},
        {"cat(2)", cat, {D(2)}, Empty()},
        {"cat(2, x)", cat, {D(2), Row({1, 2})}, Row({1, 2})},
        {"cat(3) of 2-D pages", cat, {D(3), M(2, 2, {1, 2, 3, 4}), M(2, 2, {5, 6, 7, 8})},
         Nd({2, 2, 2}, {1, 2, 3, 4, 5, 6, 7, 8})},
        {"cat(1) of N-D arrays", cat, {D(1), Nd({1, 2, 2}, {1, 2, 3, 4}), Nd({1, 2, 2}, {5, 6, 7, 8})},
         Nd({2, 2, 2}, {1, 2, 5, 6, 3, 4, 7, 8})},
        {"cat(2) of N-D arrays", cat, {D(2), Nd({1, 1, 2}, {1, 2}), Nd({1, 1, 2}, {3, 4})}, Nd({1, 2, 2}, {1, 3, 2, 4})},
        {"cat(3) of int16 and double", cat, {D(3), S(1, "int16"), D(2.6)}, Nd({1, 1, 2}, {1, 2}, "int16")},
    });
    EXPECT_TRUE(failsWith(ctx, cat, {D(0), D(1), D(2)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, cat, {D(17), D(1), D(2)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, cat, {Row({1, 2}), D(1), D(2)}, kNonScalarArg));
    EXPECT_TRUE(failsWith(ctx, cat, {D(1.5), D(1), D(2)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, cat, {D(3), Nd({1, 1, 2}, {1, 2}), Row({1, 2})}, kIncompSize));
}

// Cells join by element counts. Two lists side by side become a cell. A cell beside any array,
// even an empty one, fails, and so does a list beside a struct.
TEST_F(Concat, CellsAndLists) {
    // [{1}, {2, 3}] is a 1-by-3 cell.
    pushCell({1, 1}, {D(1)});
    pushCell({1, 2}, {D(2), D(3)});
    ASSERT_EQ(horzcat(ctx, 2, 1), kOk);
    // Depth 1 shows both operands were consumed into one result.
    ASSERT_EQ(depth(), 1);
    int32_t subtype = -1;
    std::vector<int32_t> dims;
    auto e = elements(&subtype, &dims);
    EXPECT_EQ(subtype, kContainerCell);
    EXPECT_EQ(dims, (std::vector<int32_t>{1, 3}));
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(sameValue(e[2], D(3)));
    ctx->descTop = ctx->dataTop = 0;

    // [{1}; {2}] is 2-by-1; two lists give a cell.
    pushCell({1, 1}, {D(1)});
    pushCell({1, 1}, {Str("x")});
    ASSERT_EQ(vertcat(ctx, 2, 1), kOk);
    e = elements(&subtype, &dims);
    EXPECT_EQ(dims, (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(sameValue(e[1], Str("x")));
    ctx->descTop = ctx->dataTop = 0;
    pushList({D(1), D(2)});
    pushList({D(3)});
    ASSERT_EQ(horzcat(ctx, 2, 1), kOk);
    e = elements(&subtype, &dims);
    EXPECT_EQ(subtype, kContainerCell);
    EXPECT_EQ(dims, (std::vector<int32_t>{1, 3}));
    ctx->descTop = ctx->dataTop = 0;

    // Mixing containers and arrays is refused.
    pushCell({1, 1}, {D(1)});
    push(D(2));
    EXPECT_EQ(horzcat(ctx, 2, 1), kWrongType47);
    ctx->descTop = ctx->dataTop = 0;
    pushCell({1, 1}, {D(1)});
    push(Empty());
    EXPECT_EQ(horzcat(ctx, 2, 1), kWrongType47);
    ctx->descTop = ctx->dataTop = 0;
    pushList({D(1)});
    pushStruct({{"a", 1}});
    EXPECT_EQ(horzcat(ctx, 2, 1), kWrongType47);
}

// Field order becomes b, d, a, and each element gets Empty for a field it lacked. The records read
// 2, [], 1 for the first element and 3, 4, [] for the second.
TEST_F(Concat, StructsTakeTheUnionOfFields) {
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"b", 3}, {"d", 4}});
    ASSERT_EQ(horzcat(ctx, 2, 1), kOk);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStructArray);
    EXPECT_EQ(fieldIds(), (std::vector<int32_t>{id("b"), id("d"), id("a")}));
    int32_t subtype = -1;
    std::vector<int32_t> dims;
    auto e = elements(&subtype, &dims);
    EXPECT_EQ(dims, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(e.size(), 6u);  // element 1: b d a, element 2: b d a
    EXPECT_TRUE(sameValue(e[0], D(2)));
    EXPECT_TRUE(sameValue(e[1], Empty()));
    EXPECT_TRUE(sameValue(e[2], D(1)));
    EXPECT_TRUE(sameValue(e[3], D(3)));
    EXPECT_TRUE(sameValue(e[4], D(4)));
    EXPECT_TRUE(sameValue(e[5], Empty()));
    ctx->descTop = ctx->dataTop = 0;
    pushStruct({{"a", 1}});
    push(D(1));
    EXPECT_EQ(horzcat(ctx, 2, 1), kWrongType47);
}

// list2num turns 1, [2 3], 4 into [1 2 3 4]. join appends the cell's elements, in storage order,
// after the list's. prependtolist puts leading plain values before a final container's elements.
TEST_F(Concat, List2numJoinAndPrepend) {
    pushList({D(1), Row({2, 3}), D(4)});
    ASSERT_EQ(list2num(ctx, 1, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx), Row({1, 2, 3, 4})));
    ctx->descTop = ctx->dataTop = 0;
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    ASSERT_EQ(list2num(ctx, 1, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx), Empty()));
    ctx->descTop = ctx->dataTop = 0;
    push(D(1));
    EXPECT_EQ(list2num(ctx, 1, 1), kWrongType);
    ctx->descTop = ctx->dataTop = 0;

    // join of a list (1, 2) and the 2-by-2 cell {3 4; 5 6}.
    pushList({D(1), D(2)});
    pushCell({2, 2}, {D(3), D(4), D(5), D(6)});
    ASSERT_EQ(join(ctx, 2, 1), kOk);
    ASSERT_EQ(depth(), 1);
    int32_t subtype = -1;
    auto e = elements(&subtype);
    EXPECT_EQ(subtype, kContainerList);
    ASSERT_EQ(e.size(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(sameValue(e[i], D(i + 1)));
    ctx->descTop = ctx->dataTop = 0;
    // With no arguments, join leaves an empty container.
    ASSERT_EQ(join(ctx, 0, 1), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->flags, kFlagContainer);
    EXPECT_EQ(descriptorAt(ctx, 0)->size, 0);
    ctx->descTop = ctx->dataTop = 0;
    pushList({D(1)});
    push(D(2));
    EXPECT_EQ(join(ctx, 2, 1), kWrongType47);
    ctx->descTop = ctx->dataTop = 0;

    // prependtolist: 7, 8 followed by the cell {9}.
    push({D(7), D(8)});
    pushCell({1, 1}, {D(9)});
    ASSERT_EQ(prependtolist(ctx, 3, 1), kOk);
    ASSERT_EQ(depth(), 1);
    e = elements(&subtype);
    EXPECT_EQ(subtype, kContainerList);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(sameValue(e[0], D(7)));
    EXPECT_TRUE(sameValue(e[2], D(9)));
    ctx->descTop = ctx->dataTop = 0;
    push({D(7), D(8)});
    EXPECT_EQ(prependtolist(ctx, 2, 1), kWrongType47);
}

// Alternating key and value pairs become a struct with fields in key order. A value before the
// first key and a key without a value give kNamedArg, and key 0 gives kInvalidKey.
TEST_F(Concat, Makelist) {
    push({D(1), Str("a")});
    ASSERT_EQ(makelist(ctx, 2, 1), kOk);
    int32_t subtype = -1;
    auto e = elements(&subtype);
    EXPECT_EQ(subtype, kContainerList);
    EXPECT_EQ(e.size(), 2u);
    ctx->descTop = ctx->dataTop = 0;

    ASSERT_EQ(pushKey(ctx, id("a")), kOk);
    push(D(1));
    ASSERT_EQ(pushKey(ctx, id("b")), kOk);
    push(Row({2, 3}));
    ASSERT_EQ(makelist(ctx, 4, 1), kOk);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    EXPECT_EQ(fieldIds(), (std::vector<int32_t>{id("a"), id("b")}));
    e = elements(&subtype);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_TRUE(sameValue(e[0], D(1)));
    EXPECT_TRUE(sameValue(e[1], Row({2, 3})));
    // dataTop equals the struct's size, so no key or value data is left behind.
    EXPECT_EQ(ctx->dataTop, descriptorAt(ctx, 0)->size);
    ctx->descTop = ctx->dataTop = 0;

    push(D(5));
    ASSERT_EQ(pushKey(ctx, id("a")), kOk);
    push(D(1));
    EXPECT_EQ(makelist(ctx, 3, 1), kNamedArg);
    ctx->descTop = ctx->dataTop = 0;
    ASSERT_EQ(pushKey(ctx, id("a")), kOk);
    ASSERT_EQ(pushKey(ctx, id("b")), kOk);
    EXPECT_EQ(makelist(ctx, 2, 1), kNamedArg);
    ctx->descTop = ctx->dataTop = 0;
    ASSERT_EQ(pushKey(ctx, 0), kOk);
    push(D(1));
    EXPECT_EQ(makelist(ctx, 2, 1), kInvalidKey);
}

// Fields merge in first-seen order a, b, d, and the second struct's value wins for b (20, not 2).
// A struct merged into a 1-by-2 array adds c = 5 to every element.
TEST_F(Concat, Structmerge) {
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"b", 20}, {"d", 30}});
    ASSERT_EQ(structmerge(ctx, 2, 1), kOk);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    EXPECT_EQ(fieldIds(), (std::vector<int32_t>{id("a"), id("b"), id("d")}));
    int32_t subtype = -1;
    auto e = elements(&subtype);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_TRUE(sameValue(e[0], D(1)));
    EXPECT_TRUE(sameValue(e[1], D(20)));
    EXPECT_TRUE(sameValue(e[2], D(30)));
    ctx->descTop = ctx->dataTop = 0;

    // A 1-by-2 struct array merged with a struct.
    pushStruct({{"a", 1}});
    pushStruct({{"a", 2}});
    ASSERT_EQ(horzcat(ctx, 2, 1), kOk);
    pushStruct({{"c", 5}});
    ASSERT_EQ(structmerge(ctx, 2, 1), kOk);
    std::vector<int32_t> dims;
    e = elements(&subtype, &dims);
    EXPECT_EQ(subtype, kContainerStructArray);
    EXPECT_EQ(dims, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(e.size(), 4u);
    EXPECT_TRUE(sameValue(e[2], D(2)));
    EXPECT_TRUE(sameValue(e[3], D(5)));
    ctx->descTop = ctx->dataTop = 0;

    // 1-by-2 and 1-by-3 struct arrays.
    pushStruct({{"a", 1}});
    pushStruct({{"a", 2}});
    ASSERT_EQ(horzcat(ctx, 2, 1), kOk);
    pushStruct({{"a", 1}});
    pushStruct({{"a", 2}});
    pushStruct({{"a", 3}});
    ASSERT_EQ(horzcat(ctx, 3, 1), kOk);
    EXPECT_EQ(structmerge(ctx, 2, 1), kIncompSize);
    ctx->descTop = ctx->dataTop = 0;
    pushStruct({{"a", 1}});
    push(D(1));
    EXPECT_EQ(structmerge(ctx, 2, 1), kWrongType47);
}

// Asking for the current order adds nothing to the data stack. The order c, b, a rebuilds the
// struct, with the missing c set to [].
TEST_F(Concat, NormalizeStructFields) {
    pushStruct({{"a", 1}, {"b", 2}});
    const int32_t same[2] = {id("a"), id("b")};
    const int32_t before = ctx->dataTop;
    ASSERT_EQ(normalizeStructFields(ctx, same, 2), kOk);
    EXPECT_EQ(ctx->dataTop, before);
    const int32_t other[3] = {id("c"), id("b"), id("a")};
    ASSERT_EQ(normalizeStructFields(ctx, other, 3), kOk);
    EXPECT_EQ(fieldIds(), (std::vector<int32_t>{id("c"), id("b"), id("a")}));
    int32_t subtype = -1;
    auto e = elements(&subtype);
    EXPECT_TRUE(sameValue(e[0], Empty()));
    EXPECT_TRUE(sameValue(e[1], D(2)));
    EXPECT_TRUE(sameValue(e[2], D(1)));
}

}  // namespace
}  // namespace kvx::testing
