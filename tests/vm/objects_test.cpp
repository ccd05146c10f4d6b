// Objects of native classes reached through indexing: a table class whose
// subsref, subsasgn and end entries serve q(2), q(2) = x and q(end), and
// the class-part search shared with field access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/classes.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/objects.h"
#include "engine/values/strings.h"
#include "vm_fixture.h"

namespace kvx {
namespace {

using testing::capturedErr;
using testing::capturedOut;

constexpr int32_t kQvecLength = 4;

// qvec(): a native object holding four doubles 10, 20, 30, 40.
int32_t qvecMake(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (int32_t st = dropValues(ctx, 0, nargin)) return st;
    void* data = nullptr;
    if (int32_t st = pushClassBlock(ctx, 8 * kQvecLength, &data)) return st;
    double* x = static_cast<double*>(data);
    for (int32_t i = 0; i < kQvecLength; ++i) x[i] = 10.0 * (i + 1);
    return kOk;
}

// The first subscript of S at depth, as a position 1..4 (0 when it is none).
int32_t firstSubscript(EngineContext* ctx, int32_t depth) {
    const int32_t subs = findSymbol(ctx, "subs", 4);
    if (subs == 0 || pushStructField(ctx, depth, subs) != kOk) return 0;
    int32_t position = 0;
    if (pushContainerElement(ctx, 0, 1) == kOk) {
        double x = 0;
        if (getRealScalar(ctx, 0, &x) == kOk && x >= 1 && x <= kQvecLength) position = static_cast<int32_t>(x);
        popValue(ctx);
    }
    popValue(ctx);
    return position;
}

double* qvecData(EngineContext* ctx, int32_t depth) {
    int32_t bytes = 0;
    void* data = nullptr;
    return getClassBlock(ctx, depth, &bytes, &data) == kOk ? static_cast<double*>(data) : nullptr;
}

// subsref(q, S): element S.subs{1}.
int32_t qvecSubsref(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 2) return kIncorrectNargin;
    const int32_t k = firstSubscript(ctx, 0);
    const double* x = qvecData(ctx, 1);
    if (k == 0 || x == nullptr) return kIndexOutOfRange;
    const double value = x[k - 1];
    popValue(ctx);
    popValue(ctx);
    return pushDouble(ctx, value);
}

// subsasgn(q, S, value): a new object with element S.subs{1} replaced.
int32_t qvecSubsasgn(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 3) return kIncorrectNargin;
    double value = 0;
    if (getRealScalar(ctx, 0, &value) != kOk) return kWrongType;
    const int32_t k = firstSubscript(ctx, 1);
    double* x = qvecData(ctx, 2);
    if (k == 0 || x == nullptr) return kIndexOutOfRange;
    x[k - 1] = value;  // the object is the method's own copy
    return dropValues(ctx, 0, 2);  // S and the value
}

// end(q, k, n): the length.
int32_t qvecEnd(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (int32_t st = dropValues(ctx, 0, nargin)) return st;
    return pushDouble(ctx, kQvecLength);
}

FunctionTableEntry entry(const char* name, TableFunction f, int32_t classField, int8_t minIn, int8_t maxIn) {
    FunctionTableEntry e{};
    std::strncpy(e.name, name, sizeof e.name - 1);
    e.function = f;
    e.classField = classField;
    e.minIn = minIn;
    e.maxIn = maxIn;
    e.minOut = f != nullptr ? 1 : 0;
    e.maxOut = f != nullptr ? 1 : 0;
    return e;
}

const FunctionTableEntry* qvecTable() {
    static const FunctionTableEntry table[] = {
        entry("!qveclib", nullptr, 0, 0, 0),
        entry("qvec", qvecMake, -1, 0, 0),
        entry("^qvec", nullptr, 1, 0, 0),
        entry("subsref", qvecSubsref, 1, 2, 2),
        entry("subsasgn", qvecSubsasgn, 1, 3, 3),
        entry("end", qvecEnd, 1, 3, 3),
        FunctionTableEntry{},
    };
    return table;
}

class ObjectsTest : public testing::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        ASSERT_EQ(registerFunctionTable(ctx, qvecTable()), kOk);
    }
};

TEST_F(ObjectsTest, NativeClassIndexingReachesItsMethods) {
    EXPECT_EQ(runCommandLine("q = qvec(); disp(q(2)); q(2) = 7; disp(q(2)); disp(q(end)); disp(q(1));"
                             "disp(class(q)); disp(isobject(q))"),
              kOk)
        << capturedErr();
    EXPECT_EQ(capturedOut(), "        20\n         7\n        40\n        10\nqvec\nfalse\n");
}

TEST_F(ObjectsTest, AnAssignmentThroughSubsasgnLeavesTheStacksBalanced) {
    ASSERT_EQ(runCommandLine("q = qvec();"), kOk);
    const int32_t descTop = ctx->descTop, dataTop = ctx->dataTop;
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(runCommandLine("q(3) = 5;"), kOk) << capturedErr();
        EXPECT_EQ(ctx->descTop, descTop);
        EXPECT_EQ(ctx->dataTop, dataTop);
    }
    EXPECT_EQ(runCommandLine("disp(q(3))"), kOk);
    EXPECT_EQ(capturedOut(), "         5\n");
}

int32_t countPrecedenceEntries(EngineContext* ctx) {
    int32_t count = 0;
    const FunctionEntry* entries = reinterpret_cast<const FunctionEntry*>(ctx->code());
    for (int32_t i = 0; i < ctx->entryCount; ++i) count += entries[i].kind == kEntryClassPrecedence ? 1 : 0;
    return count;
}

// A precedence declared again by a later call of the same method records
// nothing new; another list does.
TEST_F(ObjectsTest, APrecedenceDeclarationIsRecordedOnce) {
    const std::string classes =
        "function o = lo::lo()\n  o = class(struct('a', 1), 'lo');\nendfunction\n"
        "function o = hi::hi()\n  superiorto('lo');\n  superiorto('lo');\n"
        "  o = class(struct('b', 1), 'hi');\nendfunction\n"
        "function o = hi::widen(o)\n  superiorto('lo', 'other');\nendfunction\n"
        "function r = lo::plus(a, b)\n  r = 'lo';\nendfunction\n"
        "function r = hi::plus(a, b)\n  r = 'hi';\nendfunction\n";
    ASSERT_EQ(runCommandLine(classes + "a = lo(); b = hi(); disp(a + b); disp(b + a)"), kOk) << capturedErr();
    EXPECT_EQ(capturedOut(), "hi\nhi\n");
    EXPECT_EQ(countPrecedenceEntries(ctx), 1);
    ASSERT_EQ(runCommandLine(classes + "b = hi(); b = hi(); b = widen(b);"), kOk) << capturedErr();
    EXPECT_EQ(countPrecedenceEntries(ctx), 2);
}

// Parent parts nest by class; the search finds them depth first and says
// where they are.
TEST_F(ObjectsTest, ClassPartsAreFoundDepthFirst) {
    ASSERT_EQ(runCommandLine("a = class(struct('x', 1), 'pa'); b = class(struct('y', 2), 'pb', a);"
                             "c = class(struct('z', 3), 'pc', b);"
                             "disp(isa(c, 'pa')); disp(isa(c, 'pb')); disp(isa(b, 'pc'))"),
              kOk)
        << capturedErr();
    EXPECT_EQ(capturedOut(), "true\ntrue\nfalse\n");
    // pb {pa {x}, y} built on the stack: the pa part is the first record's data.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "x", 1), kOk);
    ASSERT_EQ(pushString(ctx, 2, "pa"), kOk);
    ASSERT_EQ(core::class_(ctx, 2, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    ASSERT_EQ(packValues(ctx, 1, 0, "y", 1), kOk);
    ASSERT_EQ(pushString(ctx, 2, "pb"), kOk);
    ASSERT_EQ(rotateValues(ctx, 3, 1), kOk);  // struct, name, parent
    ASSERT_EQ(core::class_(ctx, 3, 1), kOk);
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    const int32_t pa = intern("pa"), pb = intern("pb"), other = intern("pz");
    ASSERT_EQ(d->third, pb);
    int32_t offset = -1, size = -1;
    EXPECT_EQ(findObjectClassPart(pb, ctx, valueData(ctx, 0), d->size, pa, &offset, &size), kOk);
    EXPECT_EQ(offset, 2);
    EXPECT_EQ(size, 3);  // one field record of a scalar
    EXPECT_EQ(findObjectClassPart(pb, ctx, valueData(ctx, 0), d->size, pb, &offset, &size), kOk);
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, d->size);
    EXPECT_EQ(findObjectClassPart(pb, ctx, valueData(ctx, 0), d->size, other, &offset, &size), kUndefField);
    EXPECT_EQ(findObjectClassPart(0, ctx, valueData(ctx, 0), d->size, pa, &offset, &size), kWrongType);
    popValue(ctx);
}

}  // namespace
}  // namespace kvx
