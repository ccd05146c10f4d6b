// Structures, cells and lists: construction, conversion round trips between
// arrays, lists, cells and struct arrays, field access and reordering, and
// the errors of each built-in.
#include <string>

#include "engine/context/symbols.h"
#include "engine/core/structs_cells.h"
#include "operator_test_support.h"

namespace kvx::testing {
namespace {

// Fixture whose helpers build lists, cells and structs on the engine's value stack with the same
// calls the builtins use, and read results back one piece at a time. Each reader pops what it
// pushed, so the container under test stays on top across calls.
class StructsCellsTest : public OperatorTest {
protected:
    // Interns name and returns its symbol index, which the field calls take in place of text. A
    // failed intern is recorded, but the call still returns, leaving 0.
    int32_t id(const char* name) {
        int32_t i = 0;
        EXPECT_EQ(internSymbol(ctx, name, -1, 32, &i), kOk);
        return i;
    }
    // Pushes each value, then packs the top values.size() values into one list, so an empty vector
    // packs zero values. An ASSERT here ends only this helper, and the calling test goes on.
    void list(std::vector<V> values) {
        for (const V& v : values) push(v);
        ASSERT_EQ(packValues(ctx, static_cast<int32_t>(values.size()), 0, nullptr, 0), kOk);
    }
    // Builds a list first and reshapes it to dims. The tests below see the result as a cell
    // (iscell gives true, islist gives false), so dims sets the cell's shape over the values in
    // list order.
    void cell(std::vector<int32_t> dims, std::vector<V> values) {
        list(std::move(values));
        ASSERT_EQ(reshapeContainer(ctx, static_cast<int32_t>(dims.size()), dims.data()), kOk);
    }
    // Starts from an empty struct and appends each value under its interned name, so fields keep
    // the order given, as names() shows.
    void structOf(std::vector<std::pair<const char*, V>> fields) {
        ASSERT_EQ(pushEmptyStruct(ctx), kOk);
        for (auto& [name, v] : fields) {
            push(v);
            ASSERT_EQ(appendNamedField(ctx, id(name)), kOk);
        }
    }
    // Runs f on the top nargin values; 0 or its status.
    int32_t run(Builtin f, int32_t nargin, int32_t nargout = 1) { return f(ctx, nargin, nargout); }

    // Subtype, dims and element count of the container on top.
    struct Shape {
        int32_t subtype;
        std::vector<int32_t> dims;
        int32_t numel;
        // Field count reported by getContainerArgument; the tests check it on structs and struct
        // arrays.
        int32_t fields;
    };
    // depth counts values down from the top. The subtype comes straight from the descriptor and
    // the rest from getContainerArgument. If that call fails, nd and numel stay 0, so dims is
    // empty.
    Shape shape(int32_t depth = 0) {
        Shape s{};
        int32_t nd = 0, dims[kMaxDims], numel = 0, fc = 0;
        ElementRecord* first = nullptr;
        s.subtype = descriptorAt(ctx, depth)->third;
        EXPECT_EQ(getContainerArgument(ctx, depth, '?', &nd, dims, &numel, &fc, &first), kOk);
        s.dims.assign(dims, dims + nd);
        s.numel = numel;
        s.fields = fc;
        return s;
    }
    // Element n (from 1) of the container on top, read as an array.
    V element(int32_t n) {
        // n is a linear index. In these tests linear order runs along the second dimension first,
        // so entry (1,2) of a 2-by-2 is element 2.
        EXPECT_EQ(pushContainerElement(ctx, 0, n), kOk);
        V v = readV(ctx, 0);
        // Dropping the copy puts the container back on top, so element() can be called again and
        // again on the same result.
        dropValues(ctx, 0, 1);
        return v;
    }
    // Field `name` of element n of the struct or struct array on top.
    V field(const char* name, int32_t n = 1) {
        // n defaults to 1, so the same helper reads a plain struct or the first element of a
        // struct array.
        EXPECT_EQ(pushStructArrayField(ctx, id(name), 0, n), kOk);
        V v = readV(ctx, 0);
        dropValues(ctx, 0, 1);
        return v;
    }
    std::vector<std::string> names(int32_t depth = 0) {
        std::vector<std::string> out;
        // Asks for names 1, 2, ... until getFieldName fails, so the vector holds every name in
        // stored order and is empty when there are no fields.
        for (int32_t n = 1;; ++n) {
            int32_t len = 0;
            const char* text = nullptr;
            if (getFieldName(ctx, n, &len, depth, &text) != kOk) break;
            // The text is taken with its length, not read up to a terminator.
            out.emplace_back(text, static_cast<size_t>(len));
        }
        return out;
    }
    void expectElements(std::vector<V> want) {
        // Only the first want.size() elements are checked; tests compare numel separately where
        // the count matters.
        for (size_t k = 0; k < want.size(); ++k)
            EXPECT_TRUE(sameValue(element(static_cast<int32_t>(k) + 1), want[k])) << "element " << k + 1;
    }
    // Removes every value pushed by the test.
    void clear() {
        // Resetting both tops drops everything at once, including whatever a failing builtin left
        // behind. That is why error cases call this before pushing again.
        ctx->descTop = baseDesc_;
        ctx->dataTop = baseData_;
    }
    // Stack tops as they stand when the fixture object is built, before any test pushes; clear()
    // returns to them.
    const int32_t baseDesc_ = ctx->descTop;
    const int32_t baseData_ = ctx->dataTop;
};

// A 2-by-3-by-4 array of 1 to 24 in storage order, where the second subscript varies fastest, then
// the first, then the third. So entry (1,2,1) is 2 and entry (2,1,1) is 4.
V cube() {
    std::vector<double> v;
    for (int i = 1; i <= 24; ++i) v.push_back(i);
    return Nd({2, 3, 4}, v);
}

// Without a dimension, num2cell puts each entry in its own cell and keeps the input's shape.
TEST_F(StructsCellsTest, Num2cellElements) {
    push(M(2, 2, {1, 2, 3, 4}));
    ASSERT_EQ(run(builtinNum2cell, 1), kOk);
    Shape s = shape();
    EXPECT_EQ(s.subtype, kContainerCell);
    EXPECT_EQ(s.dims, (std::vector<int32_t>{2, 2}));
    expectElements({D(1), D(2), D(3), D(4)});  // entry (1,2) is 2
    dropValues(ctx, 0, 1);

    push(Row({1, 2}));
    push(D(5));  // a dimension beyond A's is ignored
    ASSERT_EQ(run(builtinNum2cell, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{1, 2}));
    expectElements({D(1), D(2)});
    dropValues(ctx, 0, 1);

    // A complex entry whose imaginary part is 0 comes out real: 3+0i is read back as D(3).
    push(Cx(Row({1, 3}), {2, 0}));
    ASSERT_EQ(run(builtinNum2cell, 1), kOk);
    expectElements({Z(1, 2), D(3)});
    dropValues(ctx, 0, 1);

    // A char row splits into one-character strings.
    push(Str("hi"));
    ASSERT_EQ(run(builtinNum2cell, 1), kOk);
    expectElements({Str("h"), Str("i")});
}

// num2cell collapses the given dimensions to 1 and stores the slices along them. For [1 2; 3 4]
// and dim 1, the columns [1;3] and [2;4] fill a 1-by-2 cell.
TEST_F(StructsCellsTest, Num2cellSlices) {
    push(M(2, 2, {1, 2, 3, 4}));
    push(D(1));
    ASSERT_EQ(run(builtinNum2cell, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{1, 2}));
    expectElements({Col({1, 3}), Col({2, 4})});
    dropValues(ctx, 0, 1);

    push(M(2, 2, {1, 2, 3, 4}));
    push(D(2));
    ASSERT_EQ(run(builtinNum2cell, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{2, 1}));
    expectElements({Row({1, 2}), Row({3, 4})});
    dropValues(ctx, 0, 1);

    // Dims [1 2] collapse both leading dimensions, leaving a 1-by-1-by-4 cell of 2-by-3 pages;
    // page 1 holds the first six stored values.
    push(cube());
    push(Row({1, 2}));
    ASSERT_EQ(run(builtinNum2cell, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{1, 1, 4}));
    expectElements({M(2, 3, {1, 2, 3, 4, 5, 6}), M(2, 3, {7, 8, 9, 10, 11, 12}),
                    M(2, 3, {13, 14, 15, 16, 17, 18}), M(2, 3, {19, 20, 21, 22, 23, 24})});
    dropValues(ctx, 0, 1);

    // Dim 3 leaves a 2-by-3 cell of 1-by-1-by-4 vectors, each taking values 6 apart in storage.
    push(cube());
    push(D(3));
    ASSERT_EQ(run(builtinNum2cell, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{2, 3}));
    EXPECT_TRUE(sameValue(element(2), Nd({1, 1, 4}, {2, 8, 14, 20})));  // A(1, 2, :)
    EXPECT_TRUE(sameValue(element(4), Nd({1, 1, 4}, {4, 10, 16, 22})));  // A(2, 1, :)
    dropValues(ctx, 0, 1);

    // The integer class carries over to each slice.
    push(As("int8", M(2, 2, {1, 2, 3, 4})));
    push(D(1));
    ASSERT_EQ(run(builtinNum2cell, 2), kOk);
    expectElements({As("int8", Col({1, 3})), As("int8", Col({2, 4}))});
}

TEST_F(StructsCellsTest, Num2cellEmptyAndErrors) {
    // An empty input, even one with 3 columns, gives an empty list rather than a cell.
    for (V a : {Empty(), M(0, 3, {})}) {
        push(a);
        push(D(1));
        ASSERT_EQ(run(builtinNum2cell, 2), kOk);
        EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerList);
        EXPECT_EQ(shape().numel, 0);
        dropValues(ctx, 0, 1);
    }
    // Dimension 0 and a non-double dimension are refused, and so is a list as input.
    EXPECT_TRUE(failsWith(ctx, builtinNum2cell, {Row({1, 2}), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinNum2cell, {Row({1, 2}), S(1, "int8")}, kWrongType47));
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    EXPECT_EQ(run(builtinNum2cell, 1), kWrongType47);
}

// num2list flattens into a list in linear order. Unlike num2cell, its dim 1 yields the rows and
// dim 2 the columns.
TEST_F(StructsCellsTest, Num2list) {
    push(M(2, 2, {1, 2, 3, 4}));
    ASSERT_EQ(run(builtinNum2list, 1), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerList);
    expectElements({D(1), D(2), D(3), D(4)});
    dropValues(ctx, 0, 1);

    push(M(2, 2, {1, 2, 3, 4}));
    push(D(1));
    ASSERT_EQ(run(builtinNum2list, 2), kOk);
    expectElements({Row({1, 2}), Row({3, 4})});  // the rows
    dropValues(ctx, 0, 1);

    push(M(2, 2, {1, 2, 3, 4}));
    push(D(2));
    ASSERT_EQ(run(builtinNum2list, 2), kOk);
    expectElements({Col({1, 3}), Col({2, 4})});  // the columns
    dropValues(ctx, 0, 1);

    push(Cx(Row({1, 3}), {2, 0}));
    ASSERT_EQ(run(builtinNum2list, 1), kOk);
    expectElements({Z(1, 2), D(3)});
    dropValues(ctx, 0, 1);

    // In single precision a zero imaginary part is kept: 3 comes back as 3+0i, unlike the double
    // case above.
    push(As("single", Cx(Row({1, 3}), {2, 0})));
    ASSERT_EQ(run(builtinNum2list, 1), kOk);
    expectElements({As("single", Z(1, 2)), As("single", Z(3, 0))});
    dropValues(ctx, 0, 1);

    push(Lg({1, 0}));
    ASSERT_EQ(run(builtinNum2list, 1), kOk);
    expectElements({Lg({1}), Lg({0})});
    dropValues(ctx, 0, 1);

    // Dimension 3 of a row gives a one-element list holding the whole row.
    push(Row({1, 2}));
    push(D(3));
    ASSERT_EQ(run(builtinNum2list, 2), kOk);
    EXPECT_EQ(shape().numel, 1);
    expectElements({Row({1, 2})});
    dropValues(ctx, 0, 1);

    // The dimension is checked before the empty-input case, so [] with dim 0 still fails with
    // kBadDim.
    EXPECT_TRUE(failsWith(ctx, builtinNum2list, {Row({1, 2}), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinNum2list, {Empty(), D(0)}, kBadDim));
    EXPECT_TRUE(failsWith(ctx, builtinNum2list, {Row({1, 2}), D(1.5)}, kNonIntArg));
    EXPECT_TRUE(failsWith(ctx, builtinNum2list, {Row({1, 2}), Row({1, 2})}, kNonScalarArg));
}

// islist and iscell tell the two containers apart: a reshaped list counts as a cell but not as a
// list.
TEST_F(StructsCellsTest, PredicatesAndReplist) {
    list({D(1)});
    ASSERT_EQ(run(builtinIslist, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({1})));
    dropValues(ctx, 0, 1);
    cell({1, 1}, {D(1)});
    ASSERT_EQ(run(builtinIscell, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({1})));
    dropValues(ctx, 0, 1);
    cell({1, 1}, {D(1)});
    ASSERT_EQ(run(builtinIslist, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({0})));
    dropValues(ctx, 0, 1);
    structOf({{"a", D(1)}});
    ASSERT_EQ(run(builtinIsstruct, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({1})));
    dropValues(ctx, 0, 1);
    push(D(1));
    ASSERT_EQ(run(builtinIsstruct, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({0})));
    dropValues(ctx, 0, 1);

    // replist repeats the list's contents n times in order, so 2 copies of {1, 'a'} give 4
    // elements.
    list({D(1), Str("a")});
    push(D(2));
    ASSERT_EQ(run(builtinReplist, 2), kOk);
    EXPECT_EQ(shape().numel, 4);
    expectElements({D(1), Str("a"), D(1), Str("a")});
    dropValues(ctx, 0, 1);
    // A zero or negative count gives an empty list rather than an error.
    for (double n : {0.0, -1.0}) {
        list({D(1)});
        push(D(n));
        ASSERT_EQ(run(builtinReplist, 2), kOk);
        EXPECT_EQ(shape().numel, 0);
        dropValues(ctx, 0, 1);
    }
    // Only a list is accepted; a 1-by-1 cell is refused.
    cell({1, 1}, {D(1)});
    push(D(2));
    EXPECT_EQ(run(builtinReplist, 2), kWrongType47);
}

// struct takes name/value pairs and keeps the fields in argument order.
TEST_F(StructsCellsTest, StructFromPairs) {
    push({Str("a"), D(1), Str("b"), Str("x")});
    ASSERT_EQ(run(builtinStruct, 4), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(sameValue(field("b"), Str("x")));
    dropValues(ctx, 0, 1);

    // A key pushed from an interned symbol is accepted as a field name, just like a string.
    ASSERT_EQ(pushKey(ctx, id("k")), kOk);
    push(D(7));
    ASSERT_EQ(run(builtinStruct, 2), kOk);
    EXPECT_TRUE(sameValue(field("k"), D(7)));
    dropValues(ctx, 0, 1);

    // A cell value is stored whole in one field; it does not spread into a struct array.
    push(Str("a"));
    cell({1, 2}, {D(1), D(2)});
    ASSERT_EQ(run(builtinStruct, 2), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);  // one struct holding the cell
    // pushStructField leaves the struct below the field value, hence the two drops.
    ASSERT_EQ(pushStructField(ctx, 0, id("a")), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerCell);
    dropValues(ctx, 0, 2);

    // With no arguments the result is a struct with no fields.
    ASSERT_EQ(run(builtinStruct, 0), kOk);
    EXPECT_EQ(shape().fields, 0);
    dropValues(ctx, 0, 1);

    // An object becomes a struct; a struct is refused.
    structOf({{"p", D(1)}});
    // The subtype is overwritten in place, so the same data is seen as a different container kind
    // by the call.
    descriptorAt(ctx, 0)->third = 9;
    ASSERT_EQ(run(builtinStruct, 1), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    EXPECT_EQ(run(builtinStruct, 1), kWrongType47);
    dropValues(ctx, 0, 1);

    // An odd argument count, an empty name, a 33-character name and a numeric name each give their
    // own error.
    EXPECT_TRUE(failsWith(ctx, builtinStruct, {Str("a")}, kTooFewArgin));
    EXPECT_TRUE(failsWith(ctx, builtinStruct, {Str(""), D(1)}, kNullName));
    EXPECT_TRUE(failsWith(ctx, builtinStruct, {Str(std::string(33, 'n')), D(1)}, kNameTooLong));
    EXPECT_TRUE(failsWith(ctx, builtinStruct, {D(5), D(1)}, kWrongType));
}

// structarray takes name/sequence pairs. Element k of the struct array gets element k of each
// sequence, and a cell's shape becomes the array's shape.
TEST_F(StructsCellsTest, StructArrayFromLists) {
    push(Str("a"));
    cell({1, 3}, {D(1), D(2), D(3)});
    push(Str("b"));
    cell({1, 3}, {D(4), D(5), D(6)});
    ASSERT_EQ(run(builtinStructarray, 4), kOk);
    Shape s = shape();
    EXPECT_EQ(s.subtype, kContainerStructArray);
    EXPECT_EQ(s.dims, (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(s.fields, 2);
    EXPECT_TRUE(sameValue(field("a", 2), D(2)));
    EXPECT_TRUE(sameValue(field("b", 2), D(5)));
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    dropValues(ctx, 0, 1);

    // A list of n values gives a 1-by-n struct array.
    push(Str("a"));
    list({D(1), D(2)});
    ASSERT_EQ(run(builtinStructarray, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(sameValue(field("a", 2), D(2)));
    dropValues(ctx, 0, 1);

    // With no arguments structarray returns a plain struct, not a struct array.
    ASSERT_EQ(run(builtinStructarray, 0), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    dropValues(ctx, 0, 1);

    // Sequences must agree in shape, not just in count: a 1-by-2 cell against a 2-by-1 cell fails
    // with kIncompSize.
    push(Str("a"));
    list({D(1), D(2)});
    push(Str("b"));
    cell({1, 2}, {D(1), D(2)});
    EXPECT_EQ(run(builtinStructarray, 4), kBadSize);  // a list has one dimension
    // A failed call may leave its arguments on the stack, so clear() runs before the next case.
    clear();
    push(Str("a"));
    cell({1, 2}, {D(1), D(2)});
    push(Str("b"));
    cell({2, 1}, {D(1), D(2)});
    EXPECT_EQ(run(builtinStructarray, 4), kIncompSize);
    clear();
    // A scalar in place of a sequence, and a name with no sequence after it, are both refused.
    EXPECT_TRUE(failsWith(ctx, builtinStructarray, {Str("a"), D(1)}, kWrongType47));
    EXPECT_TRUE(failsWith(ctx, builtinStructarray, {Str("a")}, kTooFewArgin));
}

TEST_F(StructsCellsTest, Struct2cellAndCell2structRoundTrip) {
    // struct2cell on a struct gives a column cell of the values in field order.
    structOf({{"a", D(1)}, {"b", Str("x")}});
    ASSERT_EQ(run(builtinStruct2cell, 1), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{2, 1}));
    expectElements({D(1), Str("x")});
    dropValues(ctx, 0, 1);

    // A 1-by-3 struct array of 2 fields gives a 2-by-1-by-3 cell.
    push(Str("a"));
    cell({1, 3}, {D(1), D(2), D(3)});
    push(Str("b"));
    cell({1, 3}, {D(4), D(5), D(6)});
    // The new first dimension runs over fields, so values interleave by element: a1, b1, a2, b2,
    // a3, b3.
    ASSERT_EQ(run(builtinStructarray, 4), kOk);
    ASSERT_EQ(run(builtinStruct2cell, 1), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{2, 1, 3}));
    expectElements({D(1), D(4), D(2), D(5), D(3), D(6)});
    // And back: the names along dimension 1.
    list({Str("a"), Str("b")});
    ASSERT_EQ(run(builtinCell2struct, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(sameValue(field("a", 3), D(3)));
    EXPECT_TRUE(sameValue(field("b", 1), D(4)));
    dropValues(ctx, 0, 1);

    // With dim 2 on [1 2; 3 4], the names run along each row: element 1 has a=1 and b=2, element 2
    // has a=3 and b=4, giving 2-by-1. Here the names come from a cell rather than a list.
    cell({2, 2}, {D(1), D(2), D(3), D(4)});
    cell({1, 2}, {Str("a"), Str("b")});
    push(D(2));
    ASSERT_EQ(run(builtinCell2struct, 3), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{2, 1}));
    EXPECT_TRUE(sameValue(field("a", 1), D(1)));
    EXPECT_TRUE(sameValue(field("b", 1), D(2)));
    EXPECT_TRUE(sameValue(field("a", 2), D(3)));
    dropValues(ctx, 0, 1);

    // A dimension beyond the cell's: one name, the cell's shape.
    cell({1, 2}, {D(1), D(2)});
    // Dimension 40 has size 1, so one name fits and each cell entry becomes one element.
    list({Str("v")});
    push(D(40));
    ASSERT_EQ(run(builtinCell2struct, 3), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(sameValue(field("v", 2), D(2)));
    dropValues(ctx, 0, 1);

    // A 2-by-3 cell with dim 1 gives a 3-by-1 struct array.
    cell({2, 3}, {D(1), D(2), D(3), D(4), D(5), D(6)});
    // Dimension 1, of size 2, matches x and y, and the three columns give three elements laid out
    // 3-by-1. Element 3 takes x=3 from row 1 and y=6 from row 2.
    list({Str("x"), Str("y")});
    ASSERT_EQ(run(builtinCell2struct, 2), kOk);
    EXPECT_EQ(shape().dims, (std::vector<int32_t>{3, 1}));
    EXPECT_TRUE(sameValue(field("x", 3), D(3)));
    EXPECT_TRUE(sameValue(field("y", 3), D(6)));
    dropValues(ctx, 0, 1);
}

TEST_F(StructsCellsTest, Cell2structErrors) {
    // A name count that differs from the dimension's size gives kIncompSize. A non-string name, an
    // empty name, dimension 0 and a non-container first argument each give their own code.
    cell({2, 2}, {D(1), D(2), D(3), D(4)});
    list({Str("a")});
    EXPECT_EQ(run(builtinCell2struct, 2), kIncompSize);
    clear();
    cell({2, 2}, {D(1), D(2), D(3), D(4)});
    list({Str("a"), D(1)});
    EXPECT_EQ(run(builtinCell2struct, 2), kWrongType);
    clear();
    cell({2, 2}, {D(1), D(2), D(3), D(4)});
    list({Str("a"), Str("")});
    EXPECT_EQ(run(builtinCell2struct, 2), kNullName);
    clear();
    cell({2, 2}, {D(1), D(2), D(3), D(4)});
    list({Str("a"), Str("b")});
    push(D(0));
    EXPECT_EQ(run(builtinCell2struct, 3), kBadDim);
    clear();
    push(D(1));
    list({Str("a")});
    EXPECT_EQ(run(builtinCell2struct, 2), kWrongType47);
    clear();
    // An empty list with one name is accepted and gives a struct with no fields.
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    list({Str("a")});
    ASSERT_EQ(run(builtinCell2struct, 2), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerStruct);
    EXPECT_EQ(shape().fields, 0);
}

TEST_F(StructsCellsTest, FieldAccess) {
    // getfield fails with kUndefField both for a name never interned and for an interned name the
    // struct lacks.
    structOf({{"a", D(1)}, {"b", D(2)}});
    push(Str("b"));
    ASSERT_EQ(run(builtinGetfield, 2), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), D(2)));
    clear();

    structOf({{"a", D(1)}});
    push(Str("zz_never_interned"));
    EXPECT_EQ(run(builtinGetfield, 2), kUndefField);
    clear();
    // Interned only so that the lookup below finds a symbol that is not a field of the struct.
    id("other");
    structOf({{"a", D(1)}});
    push(Str("other"));
    EXPECT_EQ(run(builtinGetfield, 2), kUndefField);
    clear();

    structOf({{"a", D(1)}});
    push(Str("a"));
    ASSERT_EQ(run(builtinIsfield, 2), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({1})));
    clear();
    structOf({{"a", D(1)}});
    // Field names are matched case-sensitively.
    push(Str("A"));
    ASSERT_EQ(run(builtinIsfield, 2), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({0})));
    clear();

    // setfield replaces in place or appends last.
    structOf({{"a", D(1)}, {"b", D(2)}});
    push({Str("a"), Str("new")});
    ASSERT_EQ(run(builtinSetfield, 3), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(sameValue(field("a"), Str("new")));
    push({Str("c"), D(3)});
    ASSERT_EQ(run(builtinSetfield, 3), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    // fieldnames returns the names as a list, in field order.
    ASSERT_EQ(run(builtinFieldnames, 1), kOk);
    EXPECT_EQ(descriptorAt(ctx, 0)->third, kContainerList);
    expectElements({Str("a"), Str("b"), Str("c")});
    // The copy is tested and the names stay below the answer. iscell answers true for a list,
    // though islist answered false for a cell above.
    ASSERT_EQ(duplicateValues(ctx, 0, 1), kOk);
    ASSERT_EQ(run(builtinIscell, 1), kOk);
    EXPECT_TRUE(sameValue(readV(ctx, 0), Lg({1})));
    clear();

    // setfield refuses an empty name, and getfield and fieldnames refuse a non-struct first
    // argument.
    structOf({{"a", D(1)}});
    push({Str(""), D(3)});
    EXPECT_EQ(run(builtinSetfield, 3), kNullName);
    clear();
    push({D(1), Str("a")});
    EXPECT_EQ(run(builtinGetfield, 2), kWrongType47);
    clear();
    push(D(1));
    EXPECT_EQ(run(builtinFieldnames, 1), kWrongType47);
}

TEST_F(StructsCellsTest, Rmfield) {
    // rmfield ignores a name the struct lacks, and removes one it has while keeping the rest in
    // order.
    structOf({{"a", D(1)}, {"b", D(2)}});
    push(Str("nosuch"));
    ASSERT_EQ(run(builtinRmfield, 2), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
    push(Str("a"));
    ASSERT_EQ(run(builtinRmfield, 2), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"b"}));
    clear();

    push(Str("a"));
    list({D(1), D(2)});
    push(Str("b"));
    list({D(3), D(4)});
    push(Str("c"));
    list({D(5), D(6)});
    ASSERT_EQ(run(builtinStructarray, 6), kOk);
    // On a 1-by-2 struct array, a list of names removes each one present and skips the absent one.
    // That leaves one field and both elements.
    list({Str("a"), Str("c"), Str("zzz")});
    ASSERT_EQ(run(builtinRmfield, 2), kOk);
    Shape s = shape();
    EXPECT_EQ(s.fields, 1);
    EXPECT_EQ(s.numel, 2);
    EXPECT_TRUE(sameValue(field("b", 2), D(4)));
    clear();

    // A non-string in the names list is refused, as is a non-struct first argument.
    structOf({{"a", D(1)}});
    list({D(1)});
    EXPECT_EQ(run(builtinRmfield, 2), kWrongType);
    clear();
    push({D(1), Str("a")});
    EXPECT_EQ(run(builtinRmfield, 2), kWrongType47);
}

TEST_F(StructsCellsTest, Orderfields) {
    // With one argument orderfields sorts the names. The second output gives each new position's
    // old index: a was third, b first, c second, so [3 1 2].
    structOf({{"b", D(1)}, {"c", D(2)}, {"a", D(3)}});
    ASSERT_EQ(run(builtinOrderfields, 1, 2), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(sameValue(readV(ctx, 1), Row({3, 1, 2})));
    EXPECT_TRUE(sameValue(field("a"), D(3)));
    clear();

    structOf({{"b", D(1)}, {"c", D(2)}, {"a", D(3)}});
    // A numeric order lists old positions: [2 3 1] takes c, then a, then b.
    push(Row({2, 3, 1}));
    ASSERT_EQ(run(builtinOrderfields, 2), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"c", "a", "b"}));
    clear();

    structOf({{"b", D(1)}, {"ab", D(2)}, {"a", D(3)}});
    // A list of names gives the new order directly.
    list({Str("a"), Str("b"), Str("ab")});
    ASSERT_EQ(run(builtinOrderfields, 2), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "ab"}));
    // A name that is a prefix of another sorts first.
    ASSERT_EQ(run(builtinOrderfields, 1), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "ab", "b"}));
    clear();

    // With a second struct, the first takes on the field order of the second.
    structOf({{"x", D(1)}, {"y", D(2)}});
    structOf({{"y", D(0)}, {"x", D(0)}});
    ASSERT_EQ(run(builtinOrderfields, 2), kOk);
    EXPECT_EQ(names(), (std::vector<std::string>{"y", "x"}));
    clear();

    // Each order is tried on a fresh three-field struct. Wrong length, a repeated index, an index
    // past the count, a fractional index, a char array and an integer class each give the listed
    // code.
    struct Bad {
        V order;
        int32_t code;
    } bad[] = {
        {Row({2, 1}), kBadSize},
        {Row({2, 1, 1}), kBadArg},
        {Row({2, 1, 4}), kBadArg},
        {Row({2, 1, 3.5}), kNonIntArg},
        {Str("abc"), kWrongType},
        {Row({1, 2, 3}, "int8"), kWrongType},
    };
    for (const Bad& b : bad) {
        structOf({{"a", D(1)}, {"b", D(2)}, {"c", D(3)}});
        push(b.order);
        EXPECT_EQ(run(builtinOrderfields, 2), b.code) << b.order;
        clear();
    }
    // A name the struct lacks gives kBadArg, and names given in a cell instead of a list are
    // refused as a wrong type.
    structOf({{"a", D(1)}, {"b", D(2)}});
    list({Str("a"), Str("zz")});
    EXPECT_EQ(run(builtinOrderfields, 2), kBadArg);
    clear();
    structOf({{"a", D(1)}, {"b", D(2)}});
    cell({1, 2}, {Str("a"), Str("b")});
    EXPECT_EQ(run(builtinOrderfields, 2), kWrongType);
}

// Without data-stack room every builder fails with 3 instead of writing
// past the stack.
TEST_F(StructsCellsTest, NoRoomGivesDataOverflow) {
    struct Step {
        const char* what;
        Builtin f;
        int32_t nargin;
    };
    const Step steps[] = {
        {"num2cell", builtinNum2cell, 1}, {"num2list", builtinNum2list, 1}, {"struct2cell", builtinStruct2cell, 1},
        {"structarray", builtinStructarray, 2}, {"replist", builtinReplist, 2}, {"setfield", builtinSetfield, 3},
        {"orderfields", builtinOrderfields, 1}, {"fieldnames", builtinFieldnames, 1},
    };
    // Each case starts from an empty stack and pushes inputs large enough that the result cannot
    // fit in the room left.
    for (const Step& s : steps) {
        clear();
        if (s.f == builtinNum2cell || s.f == builtinNum2list) {
            push(Row({1, 2, 3, 4, 5, 6}));
        } else if (s.f == builtinStructarray) {
            push(Str("a"));
            list({D(1), D(2), D(3)});
        } else if (s.f == builtinReplist) {
            list({D(1), D(2)});
            push(D(50));
        } else {
            // Fields are in reverse name order, so orderfields has a reordering to do. For
            // setfield, a third field holding a 4-element row is added.
            structOf({{"b", D(1)}, {"a", Row({1, 2, 3})}});
            if (s.f == builtinStruct2cell) {
                // a struct array instead of a struct
                ASSERT_EQ(reshapeContainer(ctx, 2, std::vector<int32_t>{1, 1}.data()), kOk);
            }
            if (s.f == builtinSetfield) push({Str("c"), Row({1, 2, 3, 4})});
        }
        const int32_t capacity = ctx->dataCapacity;
        // Leaves room for 4 units above the inputs. Restoring the capacity afterwards lets the
        // next case push its own inputs.
        ctx->dataCapacity = ctx->dataTop + 4;
        EXPECT_EQ(run(s.f, s.nargin), kDataOverflow) << s.what;
        ctx->dataCapacity = capacity;
    }
    clear();
}

}  // namespace
}  // namespace kvx::testing
