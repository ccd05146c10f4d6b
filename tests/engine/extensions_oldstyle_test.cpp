// The old-style adapter and callbacks, driven directly with functions
// written here against engine/services/extension_api.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/runtime/builtin_manifest.h"
#include "engine/context/symbols.h"
#include "engine/services/extension_api.h"
#include "engine/services/extensions_oldstyle.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using testing::Block;

// Standard input fed from a script; "|" means "nothing available yet".
std::string gInput;
size_t gInputAt = 0;

int32_t scriptedRead(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    if (fd != 0) return kBadFileID;
    *count = 0;
    if (gInputAt >= gInput.size()) return kEof;
    if (gInput[gInputAt] == '|') {
        ++gInputAt;
        return kOk;  // nothing read: wait
    }
    if (size > 0) {
        buffer[0] = gInput[gInputAt++];
        *count = 1;
    }
    return kOk;
}

class Adapter : public ::testing::Test {
protected:
    Block block{1 << 20};
    EngineContext* ctx = nullptr;
    FunctionTableEntry streams[2] = {};

    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        std::strcpy(streams[0].name, "+read");
        streams[0].function = asTableFunction(scriptedRead);
        ASSERT_EQ(registerFunctionTable(ctx, streams), kOk);
        gInput.clear();
        gInputAt = 0;
    }

    int32_t values() const { return ctx->descTop / 3; }

    std::string topText() {
        char buffer[256];
        int32_t length = 0;
        EXPECT_EQ(copyStringArgument(ctx, 0, buffer, sizeof buffer, &length), kOk);
        return std::string(buffer, static_cast<size_t>(length));
    }
};

// Asks for lines until it has two, then outputs "first+second".
std::string gLines[2];
int32_t gAskCalls = 0;
int32_t askTwice(KvxCallbackBlock* b, int32_t nargin, int32_t) {
    ++gAskCalls;
    if (nargin == 1) return 2;
    char* text = nullptr;
    int32_t length = 0;
    if (!b->callbacks.getString(b, 2, &text, &length)) return 0;
    std::string line(text, static_cast<size_t>(length));
    if (gLines[0].empty()) {
        gLines[0] = line;
        return 2;
    }
    gLines[1] = line;
    const std::string joined = gLines[0] + "+" + gLines[1];
    char* out = nullptr;
    if (!b->callbacks.openTextBuffer(b, static_cast<int32_t>(joined.size()), &out)) return 0;
    std::memcpy(out, joined.data(), joined.size());
    return b->callbacks.closeTextBuffer(b);
}

TEST_F(Adapter, InputLoopKeepsThePartialLineAcrossAWait) {
    gLines[0].clear();
    gAskCalls = 0;
    gInput = "fir|st\nsec|ond\n";
    ASSERT_EQ(pushDouble(ctx, 7), kOk);  // something of the caller's below
    ASSERT_EQ(pushString(ctx, -1, "prompt"), kOk);
    const int32_t base = values();
    // Each wait leaves the part read so far with a resume marker; the
    // interpreter calls the function again with the same inputs.
    EXPECT_EQ(runOldStyleFunction(ctx, askTwice, 1, 1), kStatusNoInput);
    int32_t partial = -1;
    EXPECT_EQ(getResumeMarker(ctx, 0, &partial), 1);
    EXPECT_EQ(partial, 3);
    EXPECT_EQ(runOldStyleFunction(ctx, askTwice, 1, 1), kStatusNoInput);
    EXPECT_EQ(runOldStyleFunction(ctx, askTwice, 1, 1), kOk);
    EXPECT_EQ(gLines[0], "first\n");
    EXPECT_EQ(gLines[1], "second\n");
    EXPECT_EQ(gAskCalls, 3);
    // Only the output remains of everything the call was given.
    EXPECT_EQ(values(), base);
    EXPECT_EQ(topText(), "first\n+second\n");
    double below = 0;
    EXPECT_EQ(getRealScalar(ctx, 1, &below), kOk);
    EXPECT_EQ(below, 7);
}

TEST_F(Adapter, EndOfInputIsAnError) {
    gLines[0].clear();
    gInput = "";
    ASSERT_EQ(pushString(ctx, -1, "prompt"), kOk);
    EXPECT_EQ(runOldStyleFunction(ctx, askTwice, 1, 1), kEof);
    EXPECT_EQ(values(), 1);  // the buffer is gone, the input stays for the caller
}

int32_t pushTwo(KvxCallbackBlock* b, int32_t, int32_t) {
    return b->callbacks.pushScalar(b, 1, 0) && b->callbacks.pushScalar(b, 2, 0);
}
int32_t pushNothing(KvxCallbackBlock*, int32_t, int32_t) { return 1; }
int32_t failSilently(KvxCallbackBlock*, int32_t, int32_t) { return 0; }

TEST_F(Adapter, AnswersBecomeTheEnginesConventions) {
    struct Case {
        KvxOldFunction function;
        int32_t nargout;
        int32_t status;
        int32_t left;   // values left above the one below the input
        double top;     // top value when one is left and numeric
    } cases[] = {
        {pushTwo, 1, kOk, 1, 1},        // the first pushed
        {pushTwo, 2, kOk, 2, 2},        // the top is the first output
        {pushTwo, 0, kOk, 0, 0},
        {pushTwo, -1, kOk, 1, 1},
        {pushNothing, -1, kOk, 1, 0},   // void
        {pushNothing, 1, kTooManyArgout, 1, 0},
        {failSilently, 1, kUnknown, 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pushDouble(ctx, 42), kOk);
        const int32_t base = values();
        const int32_t status = runOldStyleFunction(ctx, c.function, 1, c.nargout);
        EXPECT_EQ(status, c.status);
        if (status == kOk) {
            EXPECT_EQ(values(), base - 1 + c.left);
            double top = 0;
            if (c.top != 0) {
                EXPECT_EQ(getRealScalar(ctx, 0, &top), kOk);
                EXPECT_EQ(top, c.top);
            }
        } else {
            EXPECT_EQ(values(), base);  // what it pushed is gone, the input stays
        }
        ctx->descTop = 0;
        ctx->dataTop = 0;
    }
}

// Named arguments arrive as one struct; asking for input then is refused.
int32_t askWithNames(KvxCallbackBlock* b, int32_t nargin, int32_t) {
    KvxValueHandle h;
    if (nargin != 2 || !b->callbacks.getHandle(b, 2, &h) || h.kind != 3) return 0;
    return 2;
}

TEST_F(Adapter, NamedArgumentsCannotReadInput) {
    int32_t id = 0;
    ASSERT_EQ(internSymbol(ctx, "alpha", -1, 31, &id), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushKey(ctx, id), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    const int32_t status = runOldStyleFunction(ctx, askWithNames, 3, 1);
    EXPECT_NE(status, kOk);
    EXPECT_NE(status, kUnknown);
}

// Scratch bytes handed out are never overwritten by a later push.
int32_t scratchThenPush(KvxCallbackBlock* b, int32_t, int32_t) {
    const int64_t all = b->scratchBytes;
    char* scratch = static_cast<char*>(b->callbacks.scratch(b, static_cast<int32_t>(all - 64)));
    if (scratch == nullptr) return 0;
    std::memset(scratch, 0x5A, static_cast<size_t>(all - 64));
    double* re = nullptr;
    if (b->callbacks.pushMatrix(b, 100, 100, &re, nullptr)) return 0;  // does not fit below
    if (b->lastError != kDataOverflow) return 0;
    if (!b->callbacks.pushScalar(b, 3, 0)) return 0;
    for (int64_t i = 0; i < all - 64; ++i)
        if (scratch[i] != 0x5A) return 0;
    return b->callbacks.scratch(b, 1 << 20) == nullptr && b->lastError == kDataOverflow;
}

int32_t twoUnknownDims(KvxCallbackBlock* b, int32_t, int32_t) {
    int32_t dims[2] = {-1, -1};
    void* data = nullptr;
    if (b->callbacks.pushArray(b, 2, dims, 8, KVX_KIND_REAL, &data)) return 0;
    if (b->lastError != kBadSize || b->outputsPushed != 0) return 0;
    if (b->callbacks.getScalar(b, 2, nullptr, nullptr)) return 0;  // no input 2
    if (b->lastError != kTooFewArgin) return 0;
    return b->callbacks.pushScalar(b, 1, 0);
}

TEST_F(Adapter, ScratchAndPushLimits) {
    ASSERT_EQ(pushDouble(ctx, 0), kOk);
    EXPECT_EQ(runOldStyleFunction(ctx, scratchThenPush, 1, 1), kOk);
    double top = 0;
    EXPECT_EQ(getRealScalar(ctx, 0, &top), kOk);
    EXPECT_EQ(top, 3);
    EXPECT_EQ(runOldStyleFunction(ctx, twoUnknownDims, 1, 1), kOk);
}

TEST_F(Adapter, DescriptorsThatDoNotFitAreRefusedWhole) {
    static KvxDescriptor many[300];
    for (int i = 0; i < 300; ++i) std::snprintf(many[i].name, sizeof many[i].name, "many%d", i);
    const int32_t before = oldStyleEntryCount();
    std::string reason;
    EXPECT_EQ(addOldStyleDescriptors("many.so", many, 300, &reason), kExt);
    EXPECT_EQ(oldStyleEntryCount(), before);
    EXPECT_NE(reason.find("too many"), std::string::npos);

    // Descriptors that describe no function refuse the library whole.
    KvxDescriptor bad[3] = {};
    std::strcpy(bad[0].name, "fine");
    bad[0].function = pushNothing;
    std::strcpy(bad[1].name, "+write");  // would become a hook
    bad[1].function = pushNothing;
    EXPECT_EQ(addOldStyleDescriptors("bad.so", bad, 2, &reason), kExt);
    std::strcpy(bad[1].name, "<plus");
    bad[1].function = nullptr;
    EXPECT_EQ(addOldStyleDescriptors("bad.so", bad, 2, &reason), kExt);
    EXPECT_EQ(addOldStyleDescriptors("bad.so", bad, 3, &reason), kExt);  // an empty name
    EXPECT_EQ(oldStyleEntryCount(), before);
    EXPECT_EQ(addOldStyleDescriptors("bad.so", bad, 1, &reason), kOk);
    EXPECT_EQ(oldStyleEntryCount(), before + 2);  // the group marker and the function
}

}  // namespace
}  // namespace kvx

namespace kvx {
namespace {

// Reads a struct array input through handles, then builds options from
// name/value pairs and packs an event message: every step must succeed.
std::string gTrace;
int32_t handlesAndOptions(KvxCallbackBlock* b, int32_t nargin, int32_t) {
    const KvxCallbacks& cb = b->callbacks;
    KvxValueHandle array, field, list, element;
    int32_t count = 0;
    char name[32];
    if (nargin != 2 || !cb.getHandle(b, 1, &array) || array.kind != 4) return 0;
    if (!cb.handleCount(b, &array, &count) || count != 2) return 0;
    if (!cb.fieldName(b, &array, 2, name)) return 0;
    gTrace += name;
    if (cb.fieldName(b, &array, 3, name) || b->lastError != kIndexOutOfRange) return 0;
    if (!cb.arrayField(b, &array, 2, "b", &field)) return 0;
    int32_t ndims = 0, dims[32], size = 0, kind = 0;
    void* data = nullptr;
    if (!cb.handleArray(b, &field, &ndims, dims, &size, &kind, &data) || kind != KVX_KIND_CHAR) return 0;
    gTrace += " " + std::to_string(dims[1]);
    if (cb.arrayField(b, &array, 3, "b", &field) || b->lastError != kIndexOutOfRange) return 0;
    if (cb.arrayField(b, &array, 1, "zz", &field) || b->lastError != kUndefField) return 0;
    if (cb.handleArray(b, &array, &ndims, dims, &size, &kind, &data) || b->lastError != kWrongType) return 0;

    if (!cb.getHandle(b, 2, &list) || list.kind != 2 || !cb.handleCount(b, &list, &count)) return 0;
    if (!cb.listElement(b, &list, count, &element) || element.kind != 3) return 0;
    if (cb.listElement(b, &list, count + 1, &element) || b->lastError != kIndexOutOfRange) return 0;
    if (!cb.field(b, &element, "k", &field) || field.kind != 1) return 0;
    if (cb.field(b, &element, "none", &field) || b->lastError != kUndefField) return 0;

    // An option struct with fields a and b, set from pairs: b = 5, a = 'x'.
    if (!cb.pushEmptyStruct(b) || !cb.pushScalar(b, 1, 0) || !cb.appendField(b, "a") || !cb.pushScalar(b, 2, 0) ||
        !cb.appendField(b, "b"))
        return 0;
    char* text = nullptr;
    auto pushText = [&](const char* s) {
        const int32_t n = static_cast<int32_t>(std::strlen(s));
        if (!cb.openTextBuffer(b, n, &text)) return false;
        std::memcpy(text, s, static_cast<size_t>(n));
        return cb.closeTextBuffer(b) != 0;
    };
    if (!pushText("b") || !cb.pushScalar(b, 5, 0) || !pushText("a") || !pushText("x")) return 0;
    if (!cb.setOptions(b, 4) || b->outputsPushed != 1) return 0;
    if (!pushText("c") || !cb.pushScalar(b, 1, 0)) return 0;
    if (cb.setOptions(b, 2) || b->lastError != kUnknownOpt || b->outputsPushed != 3) return 0;

    // A message of the two inputs; a named block.
    int32_t bytes = 0;
    if (!cb.messageSize(b, 1, 2, &bytes) || bytes <= static_cast<int32_t>(sizeof(KvxEventPoster))) return 0;
    std::string message(static_cast<size_t>(bytes), '\0');
    if (!cb.packMessage(b, 1, 2, message.data())) return 0;
    void* block = nullptr;
    if (!cb.namedBlock(b, "ext-test", 16, &block) || block == nullptr) return 0;
    if (cb.scratch(b, 8) == nullptr) return 0;
    if (!cb.checkBreak(b)) return 0;
    // Drop the rejected pair: only the options struct is the output.
    return 1;
}

class Callbacks : public ::testing::Test {
protected:
    Block block{1 << 20};
    EngineContext* ctx = nullptr;

    void SetUp() override {
        ctx = block.create();
        ASSERT_NE(ctx, nullptr);
        ASSERT_EQ(registerManifestTables(ctx), kOk);
    }
};

TEST_F(Callbacks, HandlesOptionsAndMessages) {
    // Input 1: a 1-by-2 struct array with fields a and b; input 2: {1, struct k}.
    int32_t a = 0, bId = 0, k = 0;
    ASSERT_EQ(internSymbol(ctx, "a", -1, 31, &a), kOk);
    ASSERT_EQ(internSymbol(ctx, "b", -1, 31, &bId), kOk);
    ASSERT_EQ(internSymbol(ctx, "k", -1, 31, &k), kOk);
    for (const char* text : {"one", "three"}) {
        ASSERT_EQ(pushEmptyStruct(ctx), kOk);
        ASSERT_EQ(pushDouble(ctx, 1), kOk);
        ASSERT_EQ(appendNamedField(ctx, a), kOk);
        ASSERT_EQ(pushString(ctx, -1, text), kOk);
        ASSERT_EQ(appendNamedField(ctx, bId), kOk);
    }
    ASSERT_EQ(packValues(ctx, 2, 0, nullptr, 0), kOk);
    ASSERT_EQ(listToStructArray(ctx), kOk);
    ASSERT_EQ(pushEmptyList(ctx), kOk);
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(appendToList(ctx), kOk);
    ASSERT_EQ(pushEmptyStruct(ctx), kOk);
    ASSERT_EQ(pushDouble(ctx, 9), kOk);
    ASSERT_EQ(appendNamedField(ctx, k), kOk);
    ASSERT_EQ(appendToList(ctx), kOk);

    gTrace.clear();
    ASSERT_EQ(runOldStyleFunction(ctx, handlesAndOptions, 2, 1), kOk);
    EXPECT_EQ(gTrace, "b 5");
    // The first output (the top) after surplus values were dropped is the
    // options struct: a = 'x', b = 5.
    ASSERT_EQ(ctx->descTop / 3, 1);
    ASSERT_EQ(isStructValue(ctx, 0), 1);
    ASSERT_EQ(pushStructField(ctx, 0, bId), kOk);
    double value = 0;
    EXPECT_EQ(popRealScalar(ctx, &value), kOk);
    EXPECT_EQ(value, 5);
    ASSERT_EQ(pushStructField(ctx, 0, a), kOk);
    char text[8];
    int32_t length = 0;
    EXPECT_EQ(popStringToBuffer(ctx, text, sizeof text, &length), kOk);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "x");
}

}  // namespace
}  // namespace kvx
