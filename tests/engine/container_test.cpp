// Container layouts (records, dims records, struct arrays) and the
// container operations.
#include <functional>

#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "value_test_fixture.h"

namespace kvx {
namespace {

using testing::bitsOf;
using testing::cellOf;
using testing::StackSnapshot;
using Words = std::vector<int32_t>;
using Cells = std::vector<uint64_t>;

class Containers : public testing::ValueStackTest {
protected:
    // Interns the name with length -1 and a limit of 255, and returns its symbol id.
    int32_t id(const char* name) {
        int32_t out = 0;
        EXPECT_EQ(internSymbol(ctx, name, -1, 255, &out), kOk);
        return out;
    }
    void pushList(std::initializer_list<double> values) {
        for (double x : values) ASSERT_EQ(pushDouble(ctx, x), kOk);
        // Packs the doubles just pushed into a list (append 0, no name). pushList({}) packs zero
        // values into an empty list.
        ASSERT_EQ(packValues(ctx, static_cast<int32_t>(values.size()), 0, nullptr, 0), kOk);
    }
    // A struct with the named scalar fields, in order.
    void pushStruct(std::initializer_list<std::pair<const char*, double>> fields) {
        // Starts from an empty struct; each appendNamedField takes the value on top and adds it as
        // the next field, in the order given.
        ASSERT_EQ(pushEmptyStruct(ctx), kOk);
        for (const auto& [name, x] : fields) {
            ASSERT_EQ(pushDouble(ctx, x), kOk);
            ASSERT_EQ(appendNamedField(ctx, id(name)), kOk);
        }
    }
    std::vector<ElementRecord*> records(int32_t depth) {
        int32_t count = 0;
        ElementRecord* first = nullptr;
        EXPECT_EQ(getContainerElements(ctx, depth, &count, &first), kOk);
        std::vector<ElementRecord*> out;
        // Records form a chain: getContainerElements gives the count and the first record, and
        // next() steps through the rest.
        for (int32_t i = 0; i < count; ++i, first = first->next()) out.push_back(first);
        return out;
    }
    double recordScalar(const ElementRecord* r) {
        double x = 0;
        // A scalar double record keeps its value in the first 8 bytes of its data.
        std::memcpy(&x, r->data(), 8);
        return x;
    }
    std::vector<int32_t> shape(int32_t depth, char kind, int32_t* fields = nullptr) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims] = {};
        EXPECT_EQ(getContainerArgument(ctx, depth, kind, &ndims, dims, &numel, fields, nullptr), kOk);
        // At least two dims are copied even when ndims is below 2 (a list reports 1), and numel is
        // appended last.
        std::vector<int32_t> out(dims, dims + (ndims < 2 ? 2 : ndims));
        out.push_back(numel);
        return out;
    }
};

TEST_F(Containers, PackingInBytes) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    pushText("ab");
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    EXPECT_EQ(valueCount(), 1);
    // One container (flags 4, kind 0 for a list) of 8 cells. The double's record takes 3 cells and
    // the two-char text's record takes 5.
    EXPECT_EQ(descriptor(0), (Words{4, 8, 0}));
    EXPECT_EQ(cells(0), (Cells{cellOf(0, 1), cellOf(1, 0), bitsOf(1), cellOf(2, 3), cellOf(6, 0), cellOf(130, 2),
                               cellOf(1, 2), 0x00620061u}));
    // With a name the values become fields of a struct.
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    // Giving a name makes the packed values fields of a struct: kind 1, one record named "width".
    ASSERT_EQ(packValues(ctx, 1, 0, "width", 5), kOk);
    EXPECT_EQ(descriptor(0), (Words{4, 3, 1}));
    EXPECT_EQ(records(0)[0]->nameId, findSymbol(ctx, "width", 5));
    // n 0 without append pushes an empty container; with append does nothing.
    ASSERT_EQ(packValues(ctx, 0, 0, nullptr, 0), kOk);
    EXPECT_EQ(descriptor(0), (Words{4, 0, 0}));
    const StackSnapshot s = snapshot();
    ASSERT_EQ(packValues(ctx, 0, 1, nullptr, 0), kOk);
    EXPECT_EQ(snapshot(), s);
}

TEST_F(Containers, Appending) {
    pushList({1});
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    pushText("c");
    // With append 1, the two top values are added to the list below, not packed into a new one.
    ASSERT_EQ(packValues(ctx, 2, 1, nullptr, 0), kOk);
    EXPECT_EQ(valueCount(), 1);
    const auto r = records(0);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(recordScalar(r[1]), 2.0);
    EXPECT_EQ(r[2]->third, kBlockCharArray);
    // Each scalar double record is 3 cells and the one-char text record is 5, giving 11.
    EXPECT_EQ(descriptor(0)[1], 3 + 3 + 5);
    ASSERT_EQ(pushDouble(ctx, 4), kOk);
    ASSERT_EQ(appendToList(ctx), kOk);
    EXPECT_EQ(records(0).size(), 4u);
    // No container below: 108 and the values are gone.
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    ASSERT_EQ(pushDouble(ctx, 6), kOk);
    ASSERT_EQ(pushDouble(ctx, 7), kOk);
    // Appending with no list below fails with kBadArg; 6 and 7 are consumed, and 5 stays on top of
    // the earlier list.
    EXPECT_EQ(packValues(ctx, 2, 1, nullptr, 0), kBadArg);
    EXPECT_EQ(valueCount(), 2);
    EXPECT_EQ(scalarAt(0), 5.0);
    // A cell array below would lose its shape: refused the same way.
    const int32_t dims[2] = {1, 1};
    ASSERT_EQ(pushCellArray(ctx, 2, dims), kOk);
    ASSERT_EQ(pushDouble(ctx, 8), kOk);
    // Appending to a cell array is refused, and its 1-by-1 shape is left as it was.
    EXPECT_EQ(appendToList(ctx), kBadArg);
    EXPECT_EQ(shape(0, 'c'), (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(Containers, PackingWithoutRoomChangesNothing) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    // Leaves too little data room for the packed list; the unchanged snapshot shows nothing was
    // half done.
    limitDataRoom(4);
    const StackSnapshot before = snapshot();
    EXPECT_EQ(packValues(ctx, 2, 0, nullptr, 0), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Containers, CellArrays) {
    struct Case {
        const char* what;
        int32_t ndims;
        std::vector<int32_t> dims;
        bool nullDims;
        std::vector<int32_t> shape;  // dims..., numel
    };
    const Case cases[] = {
        {"2x3", 2, {2, 3}, false, {2, 3, 6}},
        {"one dim k is k-by-k", 1, {3}, false, {3, 3, 9}},
        {"no dims is 1-by-1", 0, {}, false, {1, 1, 1}},
        {"null dims is 0-by-0", 2, {}, true, {0, 0, 0}},
        {"trailing ones dropped", 4, {2, 2, 1, 1}, false, {2, 2, 4}},
        {"negative dim gives no element", 3, {2, -1, 3}, false, {2, 0, 3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A non-null dims pointer for ndims 0; the value it points at is never read.
        const int32_t unused = 7;  // a dims pointer with no dims in it
        const int32_t* dims = c.nullDims ? nullptr : c.dims.empty() ? &unused : c.dims.data();
        ASSERT_EQ(pushCellArray(ctx, c.ndims, dims), kOk);
        EXPECT_EQ(shape(0, 'c'), c.shape);
        // One more record than elements, because the dims record comes first.
        EXPECT_EQ(static_cast<int32_t>(records(0).size()), c.shape.back() + 1);
        popValue(ctx);
    }
    const int32_t d23[2] = {2, 3};
    ASSERT_EQ(pushCellArray(ctx, 2, d23), kOk);
    // The dims record: a block record of an int32 1-by-2 array, then [] records.
    const Cells all = cells(0);
    // 17 cells in all, the first 7 being the dims record.
    ASSERT_EQ(all.size(), 17u);
    EXPECT_EQ(Cells(all.begin(), all.begin() + 7),
              (Cells{cellOf(2, 3), cellOf(5, 0), cellOf(4, 2), cellOf(1, 2), cellOf(2, 3), 0, 0}));
    int32_t count = 0;
    // Expanding the 2-by-3 cell yields six empty values with no data at all, so dataTop returns to
    // 0.
    ASSERT_EQ(expandList(ctx, &count), kOk);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(valueCount(), 6);
    for (int32_t depth = 0; depth < 6; ++depth) EXPECT_EQ(descriptor(depth), (Words{0, 0, 0}));
    EXPECT_EQ(ctx->dataTop, 0);
}

TEST_F(Containers, ExpandListMovesDataDownInPlace) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    pushText("xyz");
    ASSERT_EQ(pushVoid(ctx), kOk);
    pushRow({4, 5});
    const StackSnapshot original = snapshot();
    // Packing four values and expanding them again restores the stack exactly, void and text
    // included.
    ASSERT_EQ(packValues(ctx, 4, 0, nullptr, 0), kOk);
    int32_t count = 0;
    ASSERT_EQ(expandList(ctx, &count), kOk);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(snapshot(), original);
    // Not enough descriptor room: nothing changes.
    ASSERT_EQ(packValues(ctx, 4, 0, nullptr, 0), kOk);
    // Too little descriptor room for the four expanded values: kStackOverflow and no change.
    limitDescriptorRoom(6);
    const StackSnapshot before = snapshot();
    EXPECT_EQ(expandList(ctx, &count), kStackOverflow);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Containers, ShapesAndKinds) {
    pushList({1, 2, 3});
    // Kind '?' accepts a list, reported as 1-by-3 with 3 elements, while getDimensions gives ndims
    // 1.
    EXPECT_EQ(shape(0, '?'), (std::vector<int32_t>{1, 3, 3}));
    int32_t ndims = 0;
    ASSERT_EQ(getDimensions(ctx, 0, &ndims, nullptr, nullptr), kOk);
    EXPECT_EQ(ndims, 1);
    // Kind 's' requires a struct, so a list gives kWrongType.
    EXPECT_EQ(getContainerArgument(ctx, 0, 's', nullptr, nullptr, nullptr, nullptr, nullptr), kWrongType);
    int32_t fields = 0;
    shape(0, 'c', &fields);
    // fields is -1 for a container that is not a struct.
    EXPECT_EQ(fields, -1);
    pushStruct({{"a", 1}, {"b", 2}});
    EXPECT_EQ(shape(0, 's', &fields), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(fields, 2);
    EXPECT_EQ(getCellArgument(ctx, 0, nullptr, nullptr, nullptr, nullptr), kWrongType);
    EXPECT_EQ(isStructValue(ctx, 0), 1);
    EXPECT_EQ(isListOrCellValue(ctx, 1), 1);
    EXPECT_EQ(isObjectValue(ctx, 0), 0);
    // A negative kind marks an object; '?' then refuses it, as it refuses a plain double.
    descriptorAt(ctx, 0)->third = -5;
    EXPECT_EQ(isObjectValue(ctx, 0), 1);
    EXPECT_EQ(getContainerArgument(ctx, 0, '?', nullptr, nullptr, nullptr, nullptr, nullptr), kWrongType);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    EXPECT_EQ(getContainerArgument(ctx, 0, '?', nullptr, nullptr, nullptr, nullptr, nullptr), kWrongType);
}

TEST_F(Containers, ElementsAndFields) {
    pushStruct({{"a", 1}, {"b", 2}});
    const StackSnapshot before = snapshot();
    // Elements are counted from 1, and a struct has just one, so both 0 and 2 are out of range.
    // Field id 0 and unknown names give kUndefField, and none of these failures changes the stack.
    EXPECT_EQ(pushContainerElement(ctx, 0, 2), kIndexOutOfRange);
    EXPECT_EQ(pushContainerElement(ctx, 0, 0), kIndexOutOfRange);
    EXPECT_EQ(pushStructField(ctx, 0, id("zz")), kUndefField);
    EXPECT_EQ(pushStructField(ctx, 0, 0), kUndefField);
    EXPECT_EQ(snapshot(), before);
    ASSERT_EQ(pushContainerElement(ctx, 0, 1), kOk);
    // Element 1 of a struct is a copy of the struct itself.
    EXPECT_EQ(cells(0), cells(1));
    popValue(ctx);
    ASSERT_EQ(pushStructField(ctx, 0, id("b")), kOk);
    EXPECT_EQ(scalarAt(0), 2.0);
    popValue(ctx);
    int32_t nameId = 0;
    // Fields are also numbered from 1, in order: field 2 is b.
    ASSERT_EQ(getFieldNameId(ctx, 0, 2, &nameId), kOk);
    EXPECT_EQ(nameId, id("b"));
    EXPECT_EQ(getFieldNameId(ctx, 0, 3, &nameId), kIndexOutOfRange);
    const char* text = nullptr;
    int32_t length = 0;
    // The name comes back as a pointer plus a length.
    ASSERT_EQ(getFieldName(ctx, 1, &length, 0, &text), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "a");

    pushList({10, 20});
    // A list has no field names, so both the name lookup and the field push give kWrongType.
    EXPECT_EQ(getFieldNameId(ctx, 0, 1, &nameId), kWrongType);
    EXPECT_EQ(pushStructField(ctx, 0, id("a")), kWrongType);
    ASSERT_EQ(pushContainerElement(ctx, 0, 2), kOk);
    EXPECT_EQ(scalarAt(0), 20.0);
    popValue(ctx);
    EXPECT_EQ(pushContainerElement(ctx, 0, 3), kIndexOutOfRange);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // A double is not a container: kWrongType.
    EXPECT_EQ(pushContainerElement(ctx, 0, 1), kWrongType);
}

TEST_F(Containers, StructArraysFromListsOfStructs) {
    // Fields (a, b) and (b, d): the union starts with the last struct's
    // fields, then the new ones of earlier structs: (b, d, a).
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"b", 20}, {"d", 30}});
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    ASSERT_EQ(listToStructArray(ctx), kOk);
    EXPECT_EQ(valueCount(), 1);
    int32_t fields = 0;
    // Two structs give a 2-by-1 struct array of 2 elements over the three fields of the union.
    EXPECT_EQ(shape(0, 's', &fields), (std::vector<int32_t>{2, 1, 2}));
    EXPECT_EQ(fields, 3);
    const auto r = records(0);
    // The dims record plus 2 elements × 3 fields.
    ASSERT_EQ(r.size(), 7u);
    const int32_t b = id("b"), d = id("d"), a = id("a");
    const std::vector<int32_t> names = {r[1]->nameId, r[2]->nameId, r[3]->nameId,
                                        r[4]->nameId, r[5]->nameId, r[6]->nameId};
    EXPECT_EQ(names, (std::vector<int32_t>{b, d, a, b, d, a}));
    EXPECT_EQ(recordScalar(r[1]), 2.0);
    EXPECT_EQ(r[2]->size, 0);  // the first struct has no d: []
    EXPECT_EQ(recordScalar(r[3]), 1.0);
    EXPECT_EQ(recordScalar(r[4]), 20.0);
    EXPECT_EQ(recordScalar(r[5]), 30.0);
    EXPECT_EQ(r[6]->size, 0);
    // Element 2 as a struct, and its field d.
    ASSERT_EQ(pushContainerElement(ctx, 0, 2), kOk);
    EXPECT_EQ(shape(0, 's', &fields), (std::vector<int32_t>{1, 1, 1}));
    popValue(ctx);
    // Arguments are the field id, the depth and the element number; element 2's d is 30.
    ASSERT_EQ(pushStructArrayField(ctx, d, 0, 2), kOk);
    EXPECT_EQ(scalarAt(0), 30.0);
    popValue(ctx);
    EXPECT_EQ(pushStructArrayField(ctx, d, 0, 3), kIndexOutOfRange);
    EXPECT_EQ(pushStructArrayField(ctx, id("q"), 0, 1), kUndefField);
    int32_t nameId = 0;
    // Field 3 of the struct array is a, following the union order.
    ASSERT_EQ(getFieldNameId(ctx, 0, 3, &nameId), kOk);
    EXPECT_EQ(nameId, a);
}

TEST_F(Containers, StructArrayRecordNumbering) {
    // A 1-by-2 struct array with fields a and b: element 2's field b is
    // record 5, the dims record counting as record 1.
    pushStruct({{"a", 1}, {"b", 2}});
    pushStruct({{"a", 3}, {"b", 4}});
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    ASSERT_EQ(listToStructArray(ctx), kOk);
    const int32_t d12[2] = {1, 2};
    // Turns the 2-by-1 struct array into 1-by-2 without changing the order of its records.
    ASSERT_EQ(reshapeContainer(ctx, 2, d12), kOk);
    EXPECT_EQ(shape(0, 's'), (std::vector<int32_t>{1, 2, 2}));
    const auto r = records(0);
    ASSERT_EQ(r.size(), 5u);
    EXPECT_EQ(r[4]->nameId, id("b"));
    EXPECT_EQ(recordScalar(r[4]), 4.0);
    // The dims record holds the dims and the field count.
    EXPECT_EQ(std::vector<int32_t>(reinterpret_cast<int32_t*>(r[0]->data()),
                                   reinterpret_cast<int32_t*>(r[0]->data()) + 8),
              (std::vector<int32_t>{4, 2, 1, 3, 1, 2, 2, 0}));
}

TEST_F(Containers, ListToStructArrayEdges) {
    pushList({});
    ASSERT_EQ(listToStructArray(ctx), kOk);
    // An empty list becomes an empty struct: no cells, kind 1.
    EXPECT_EQ(descriptor(0), (Words{4, 0, 1}));
    popValue(ctx);
    pushStruct({{"a", 1}});
    ASSERT_EQ(packValues(ctx, 1, 0, nullptr, 0), kOk);
    ASSERT_EQ(listToStructArray(ctx), kOk);
    // A list of one struct gives a plain struct, not a struct array.
    EXPECT_EQ(descriptor(0)[2], kContainerStruct);
    popValue(ctx);
    pushStruct({{"a", 1}});
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    const StackSnapshot before = snapshot();
    // An element that is not a struct gives kWrongType, with the stack unchanged.
    EXPECT_EQ(listToStructArray(ctx), kWrongType);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Containers, ReshapingContainers) {
    pushList({1, 2, 3, 4});
    const StackSnapshot list = snapshot();
    const int32_t d22[2] = {2, 2};
    // Reshaping a list to 2-by-2 turns it into a cell array.
    ASSERT_EQ(reshapeContainer(ctx, 2, d22), kOk);
    EXPECT_EQ(descriptor(0)[2], kContainerCell);
    EXPECT_EQ(shape(0, 'c'), (std::vector<int32_t>{2, 2, 4}));
    // ndims 0 with null dims turns it back into the original list, identical cell for cell.
    ASSERT_EQ(reshapeContainer(ctx, 0, nullptr), kOk);
    EXPECT_EQ(snapshot(), list);
    const int32_t d23[2] = {2, 3};
    // 2-by-3 needs 6 elements but there are 4: kBadSize. 17 dims are refused with kOutOfRangeArg,
    // and neither failure changes the list.
    EXPECT_EQ(reshapeContainer(ctx, 2, d23), kBadSize);
    std::vector<int32_t> many(17, 1);
    many[0] = 4;
    EXPECT_EQ(reshapeContainer(ctx, 17, many.data()), kOutOfRangeArg);
    EXPECT_EQ(snapshot(), list);
    // Through reshapeValue, with a value above the container? No: the top only.
    const int32_t d41[2] = {4, 1};
    // reshapeValue acts on the top value; for a container it reshapes as reshapeContainer does.
    ASSERT_EQ(reshapeValue(ctx, 2, d41), kOk);
    EXPECT_EQ(shape(0, 'c'), (std::vector<int32_t>{4, 1, 4}));
    // A struct becomes a 1-by-1 struct array keeping its field count.
    pushStruct({{"a", 1}, {"b", 2}});
    const int32_t d11[2] = {1, 1};
    ASSERT_EQ(reshapeContainer(ctx, 2, d11), kOk);
    int32_t fields = 0;
    EXPECT_EQ(shape(0, 's', &fields), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(fields, 2);
    // Reshaping a struct makes it a struct array whose field count is unchanged.
    EXPECT_EQ(descriptor(0)[2], kContainerStructArray);
    // Not enough room for a dims record: 3, nothing changed.
    pushList({1, 2});
    limitDataRoom(2);
    const StackSnapshot before = snapshot();
    const int32_t d12[2] = {1, 2};
    EXPECT_EQ(reshapeContainer(ctx, 2, d12), kDataOverflow);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(Containers, ReshapingArrays) {
    pushRow({1, 2, 3, 4, 5, 6});
    const Cells data = cells(0);
    const int32_t d231[3] = {2, 3, 1};
    // Reshaping a 1-by-6 double to 2-by-3-by-1 changes its layout (descriptor {2, 9, 5}), and a
    // header now records the dims.
    ASSERT_EQ(reshapeValue(ctx, 3, d231), kOk);
    EXPECT_EQ(descriptor(0), (Words{2, 9, 5}));
    EXPECT_EQ(dataWords(0)[1], 3);  // three dims, the trailing one kept
    const int32_t d32[2] = {3, 2};
    ASSERT_EQ(reshapeValue(ctx, 2, d32), kOk);
    // 3-by-2 goes back to the plain double layout, and the element cells are byte for byte the
    // same.
    EXPECT_EQ(descriptor(0), (Words{0, 6, 2}));
    EXPECT_EQ(cells(0), data);
    ASSERT_EQ(reshapeValue(ctx, 2, nullptr), kOk);
    EXPECT_EQ(descriptor(0), (Words{0, 6, 1}));
    const int32_t d24[2] = {2, 4};
    const StackSnapshot before = snapshot();
    // 2-by-4 needs 8 elements against 6: kBadSize, and the stack is untouched.
    EXPECT_EQ(reshapeValue(ctx, 2, d24), kBadSize);
    EXPECT_EQ(snapshot(), before);
    // Other typed arrays keep their code and subtype.
    pushText("abcdef");
    const int32_t d2311[4] = {2, 3, 1, 1};
    ASSERT_EQ(reshapeValue(ctx, 4, d2311), kOk);
    EXPECT_EQ(descriptor(0), (Words{2, 5, 6}));
    // After the code 130 come ndims 4 and the dims 2 3 1 1, then the 16-bit characters two to a
    // word, such as "ab" as 0x00620061.
    EXPECT_EQ(dataWords(0), (Words{130, 4, 2, 3, 1, 1, 0x620061, 0x640063, 0x660065, 0}));
    ASSERT_EQ(reshapeValue(ctx, 2, d32), kOk);
    // Reshaping to 3-by-2 shortens the header by two words, and the character words move up behind
    // it.
    EXPECT_EQ(dataWords(0), (Words{130, 2, 3, 2, 0x620061, 0x640063, 0x660065, 0}));
    ASSERT_EQ(pushVoid(ctx), kOk);
    // A void value cannot be reshaped.
    EXPECT_EQ(reshapeValue(ctx, 2, d32), kWrongType);
}

TEST_F(Containers, InlineFunctions) {
    // int16 n, n code words, int16 m, m source bytes, padding, then a record.
    const char source[] = "x+1";
    // n = 2 as a little-endian int16, two code words, then m = 3 and the source bytes.
    std::vector<uint8_t> bytes = {2, 0, 0x11, 0x11, 0x22, 0x22, 3, 0};
    bytes.insert(bytes.end(), source, source + 3);
    // Padding up to 16 bytes; the record of captured values starts there.
    bytes.resize(16, 0);
    const int32_t recordWords[4] = {4, 0, 0, 0};  // an empty list of captured values
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(recordWords),
                 reinterpret_cast<const uint8_t*>(recordWords) + 16);
    void* data = nullptr;
    ASSERT_EQ(pushBlockValue(ctx, static_cast<int32_t>(bytes.size()), kBlockInlineFunction, &data), kOk);
    std::memcpy(data, bytes.data(), bytes.size());
    const char* text = nullptr;
    int32_t length = 0;
    ElementRecord* captured = nullptr;
    ASSERT_EQ(getInlineFunction(ctx, 0, &text, &length, &captured), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "x+1");
    ASSERT_NE(captured, nullptr);
    // The record found is a container (flags 4), the empty list written above.
    EXPECT_EQ(captured->flags, 4);
    // Without the record.
    ASSERT_EQ(pushBlockValue(ctx, 16, kBlockInlineFunction, &data), kOk);
    std::memcpy(data, bytes.data(), 16);
    ASSERT_EQ(getInlineFunction(ctx, 0, &text, &length, &captured), kOk);
    EXPECT_EQ(captured, nullptr);
    // A source length beyond the block is refused.
    static_cast<uint8_t*>(data)[6] = 100;
    EXPECT_EQ(getInlineFunction(ctx, 0, &text, &length, &captured), kWrongType);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // A double is not an inline function: kWrongType.
    EXPECT_EQ(getInlineFunction(ctx, 0, &text, &length, &captured), kWrongType);
}

}  // namespace
}  // namespace kvx
