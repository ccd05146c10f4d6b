// Calls by name: resolution order, class dispatch, built-ins through
// fragments, counts, exist, and command text compiled for the workspace.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"
#include "engine_fixture.h"

namespace kvx::testing {
namespace {

// Table stub for both registered names. It returns kOk without touching the stack, so these tests
// check resolution and the fragments built, not the effect of a call.
int32_t tableFunction(EngineContext*, int32_t, int32_t, intptr_t) { return kOk; }

class CallsByNameTest : public ::testing::Test {
protected:
    // Each test gets a fresh 4 MiB block, and SetUp creates the context inside it.
    CallsByNameTest() : block_(4 << 20) {}

    void SetUp() override {
        ctx = block_.create();
        ASSERT_NE(ctx, nullptr);
        resetEngine(ctx);
        // "twoargs" takes exactly two inputs; "shadowed" is also a user function.
        std::strcpy(table_[0].name, "twoargs");
        table_[0].function = tableFunction;
        // minIn equals maxIn, so any count other than two inputs gives kIncorrectNargin.
        table_[0].minIn = table_[0].maxIn = 2;
        table_[0].minOut = 0;
        table_[0].maxOut = 1;
        std::strcpy(table_[1].name, "shadowed");
        table_[1].function = tableFunction;
        // minIn stays 0 from the value-initialised array, so "shadowed" takes 0 to 64 inputs.
        table_[1].maxIn = 64;
        table_[1].maxOut = 1;
        // The table is a member, so it stays alive for the whole test; it is registered before any
        // name is resolved.
        ASSERT_EQ(registerFunctionTable(ctx, table_), kOk);
    }

    int32_t compileLibrary(const char* name, const std::string& text) {
        int32_t library = 0;
        EXPECT_EQ(findOrCreateLibrary(name, -1, ctx, true, &library), kOk);
        LibraryText request;
        request.library = library;
        request.text = text.data();
        request.length = static_cast<int32_t>(text.size());
        // EXPECT rather than ASSERT, because this helper returns a value; a failure is reported
        // and the test goes on with the library id.
        EXPECT_EQ(compileLibraryText(request, ctx, nullptr), kOk);
        return library;
    }
    int32_t intern(const char* name) {
        int32_t id = 0;
        EXPECT_EQ(internSymbol(ctx, name, -1, 32, &id), kOk);
        return id;
    }
    // An object of a KVX class: an empty container whose subtype is the class name id.
    void pushObject(int32_t classId) {
        uint64_t* data = nullptr;
        // A container slot of size 0 whose subtype is the class id; no data is written, so the
        // data pointer is not used.
        ASSERT_EQ(pushValueSlot(ctx, kFlagContainer, 0, classId, &data), kOk);
    }

    EngineContext* ctx = nullptr;

private:
    Block block_;
    // Only the first two entries are filled in; the third stays zeroed.
    FunctionTableEntry table_[3] = {};
};

TEST_F(CallsByNameTest, UserFunctionsShadowBuiltinsAndBuiltinReachesTheTable) {
    compileLibrary("L", "function r = shadowed(x)\nr = x;\n");
    const int32_t l = findLibraryEntry(ctx, findSymbol(ctx, "L", 1));
    int32_t user = -1, opcode = -1;
    const FunctionTableEntry* entry = nullptr;
    const CoreFunctionEntry* core = nullptr;
    int32_t dispatch = 0;
    // Resolved from library L, the user function found there wins over the table entry of the same
    // name, and user is set to its index.
    ASSERT_EQ(resolveFunction(&dispatch, ctx, "shadowed", 8, l, 1, 1, &user, &entry, &opcode, &core), kOk);
    EXPECT_GE(user, 0);
    // From the base library, which does not use L, the table entry.
    ASSERT_EQ(resolveFunction(&dispatch, ctx, "shadowed", 8, 0, 1, 1, &user, &entry, &opcode, &core), kOk);
    EXPECT_EQ(user, -1);
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(opcode, kFirstTableOpcode);
    // A core function last.
    ASSERT_EQ(resolveFunction(&dispatch, ctx, "plus", 4, 0, 2, 1, &user, &entry, &opcode, &core), kOk);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(opcode, kOpPlus);
}

TEST_F(CallsByNameTest, CountErrorsAndUnknownNames) {
    // Null output pointers are accepted. Three inputs to "twoargs" and three to plus are both
    // arity errors, not unknown names.
    EXPECT_EQ(resolveFunction(nullptr, ctx, "twoargs", 7, 0, 3, 1, nullptr, nullptr, nullptr, nullptr),
              kIncorrectNargin);
    EXPECT_EQ(resolveFunction(nullptr, ctx, "twoargs", 7, 0, 2, 1, nullptr, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(resolveFunction(nullptr, ctx, "nothing_like_this", 17, 0, 0, 1, nullptr, nullptr, nullptr, nullptr),
              kUndefFun);
    EXPECT_EQ(resolveFunction(nullptr, ctx, "plus", 4, 0, 3, 1, nullptr, nullptr, nullptr, nullptr),
              kIncorrectNargin);
    // A 33-character name resolves to nothing (kUndefFun) instead of failing in some other way.
    const std::string tooLong(33, 'a');
    EXPECT_EQ(resolveFunction(nullptr, ctx, tooLong.data(), 33, 0, 0, 1, nullptr, nullptr, nullptr, nullptr),
              kUndefFun);
}

TEST_F(CallsByNameTest, BuiltinCallsRunThroughAFragmentBeneathTheInputs) {
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    ASSERT_EQ(pushDouble(ctx, 2), kOk);
    // A table function is not run directly. A four-word fragment is built in the data segment: the
    // table opcode, nargin 2, nargout 1, then kOpRetexpr.
    ASSERT_EQ(callFunctionByName(ctx, "twoargs", 7, 0, 2, 1, false, false, false), kOk);
    EXPECT_EQ(ctx->location.segment, kSegmentData);
    const uint16_t* pc = loadProgramCounter(ctx);
    ASSERT_NE(pc, nullptr);
    int32_t global = -1;
    // The global index of "twoargs" in the registered tables; the fragment's opcode is
    // kFirstTableOpcode offset by it.
    findTableEntry(ctx, "twoargs", nullptr, 0, &global);
    EXPECT_EQ(pc[0], kFirstTableOpcode + global);
    EXPECT_EQ(pc[1], 2);
    EXPECT_EQ(pc[2], 1);
    EXPECT_EQ(pc[3], kOpRetexpr);
    // The inputs stay on top, above the fragment.
    double x = 0;
    // Depth 0 is the top value, so 2, the last input pushed, is still there.
    EXPECT_EQ(getRealScalar(ctx, 0, &x), kOk);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(currentFrame(ctx)->inlineFlag, kFrameOwnsCode);
}

TEST_F(CallsByNameTest, UserFunctionsAreCompiledWhenFirstCalled) {
    int32_t library = 0;
    ASSERT_EQ(findOrCreateLibrary("Lazy", 4, ctx, true, &library), kOk);
    const std::string text = "function r = later(x)\nr = x;\n";
    // Declaring registers "later" without code; word2 stays 0 until the entry is compiled.
    ASSERT_EQ(declareLibraryFunctions(static_cast<int32_t>(text.size()), ctx, library, text.data(), nullptr, 1, false,
                                      false),
              kOk);
    const int32_t index = findFunction(nullptr, "later", 5, ctx, 0, library, true, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_EQ(functionEntryTable(ctx)[index].word2, 0);
    // Its source is gone (no hook): the call reports it.
    ASSERT_EQ(pushDouble(ctx, 1), kOk);
    // With no source available for the declared function, the call reports kUndefFunOrVar.
    EXPECT_EQ(callFunctionByName(ctx, "later", 5, library, 1, 1, false, false, false), kUndefFunOrVar);
    // With code it opens the frame and points at the code.
    FunctionSourceRequest compile;
    compile.index = index;
    compile.text = text.data();
    compile.length = static_cast<int32_t>(text.size());
    ASSERT_EQ(compileFunctionEntry(ctx, compile), kOk);
    // Once compiled, the call opens a frame recording the function index and library, and
    // execution points into the code segment.
    ASSERT_EQ(callFunctionByName(ctx, "later", 5, library, 1, 1, false, false, false), kOk);
    EXPECT_EQ(ctx->location.segment, kSegmentCode);
    EXPECT_EQ(currentFrame(ctx)->function, index);
    EXPECT_EQ(currentFrame(ctx)->library, library);
}

TEST_F(CallsByNameTest, DispatchFollowsClassPrecedence) {
    // Classes A and B each define area, so dispatch has to pick between two methods.
    compileLibrary("Cls", "function r = A::area(o, p)\nr = 1;\nfunction r = B::area(o, p)\nr = 2;\n");
    const int32_t l = findLibraryEntry(ctx, findSymbol(ctx, "Cls", 3));
    const int32_t a = findSymbol(ctx, "A", 1), b = findSymbol(ctx, "B", 1);
    pushObject(a);
    pushObject(b);
    int32_t user = -1, dispatch = 0;
    ASSERT_EQ(resolveFunction(&dispatch, ctx, "area", 4, l, 2, 1, &user, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(dispatch, a);  // the first object, no precedence
    // word3 of the chosen entry holds the class id its method belongs to.
    EXPECT_EQ(functionEntryTable(ctx)[user].word3, a);
    // B superior to A: B's method.
    const int32_t position = ctx->nextCode;
    int16_t* list = reinterpret_cast<int16_t*>(ctx->code() + position);
    list[0] = 1;
    list[1] = static_cast<int16_t>(a);
    ctx->nextCode += 4;
    int32_t index = 0;
    ASSERT_EQ(appendFunctionEntry(ctx, FunctionEntry{kEntryClassPrecedence, b, position, 1}, &index), kOk);
    ASSERT_EQ(resolveFunction(&dispatch, ctx, "area", 4, l, 2, 1, &user, nullptr, nullptr, nullptr), kOk);
    EXPECT_EQ(dispatch, b);
    EXPECT_EQ(functionEntryTable(ctx)[user].word3, b);
}

TEST_F(CallsByNameTest, SignaturesAndArities) {
    compileLibrary("S", "function [a, b] = two(x, y, varargin)\na = 1; b = 2;\n");
    const int32_t s = findLibraryEntry(ctx, findSymbol(ctx, "S", 1));
    int32_t in = 0, out = 0;
    bool varIn = false, named = false, varOut = false;
    // varargin counts as one of the 3 inputs and sets varIn; out is 2 for [a, b].
    ASSERT_EQ(getFunctionSignature(ctx, "two", nullptr, s, true, &in, &out, &varIn, &named, &varOut), kOk);
    EXPECT_EQ(in, 3);
    EXPECT_EQ(out, 2);
    EXPECT_TRUE(varIn);
    EXPECT_FALSE(varOut);
    EXPECT_EQ(getFunctionSignature(ctx, "missing", nullptr, s, true, &in, &out, &varIn, &named, &varOut),
              kUndefFunOrVar);
    ASSERT_EQ(pushString(ctx, -1, "two"), kOk);
    // getFunctionArity takes the name from the stack. A function with varargin reports its input
    // count negated, -3 here.
    ASSERT_EQ(getFunctionArity(&out, 0, ctx, 0, s, &in), kOk);
    EXPECT_EQ(in, -3);
    EXPECT_EQ(out, 2);
    ASSERT_EQ(pushString(ctx, -1, "twoargs"), kOk);
    // For a table function, the arity comes from maxIn and maxOut.
    ASSERT_EQ(getFunctionArity(&out, 0, ctx, 0, 0, &in), kOk);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(pushString(ctx, -1, std::string(33, 'q').c_str()), kOk);
    EXPECT_EQ(getFunctionArity(&out, 0, ctx, 0, 0, &in), kUndefFun);
}

TEST_F(CallsByNameTest, ExistAnswers) {
    int32_t library = 0;
    ASSERT_EQ(findOrCreateLibrary("E", 1, ctx, true, &library), kOk);
    const std::string text = "function r = ef\nr = 1;\n";
    ASSERT_EQ(declareLibraryFunctions(static_cast<int32_t>(text.size()), ctx, library, text.data(), nullptr, 1, false,
                                      false),
              kOk);
    // Makes library E visible from the base library, so exist called from there can find ef.
    ASSERT_EQ(addLibraryUse(ctx, 0, library), kOk);
    // Pushes the name and an optional kind, calls builtinExist and pops a logical. value starts at
    // 2, so a failed pop reads as false.
    auto exist = [&](const char* name, const char* kind) {
        EXPECT_EQ(pushString(ctx, -1, name), kOk);
        int32_t n = 1;
        if (kind != nullptr) {
            EXPECT_EQ(pushString(ctx, -1, kind), kOk);
            n = 2;
        }
        EXPECT_EQ(builtinExist(ctx, n, 1), kOk);
        uint8_t value = 2;
        EXPECT_EQ(popBooleanScalar(ctx, &value), kOk);
        return value == 1;
    };
    EXPECT_FALSE(exist("ef", "f"));  // declared, not compiled
    FunctionSourceRequest compile;
    compile.index = findFunction(nullptr, "ef", 2, ctx, 0, library, true, nullptr);
    compile.text = text.data();
    compile.length = static_cast<int32_t>(text.size());
    ASSERT_EQ(compileFunctionEntry(ctx, compile), kOk);
    EXPECT_TRUE(exist("ef", "f"));
    EXPECT_TRUE(exist("ef", nullptr));
    // Kind "b" matches only built-ins: plus and the table function "twoargs" count, a user
    // function does not.
    EXPECT_FALSE(exist("ef", "b"));
    EXPECT_TRUE(exist("plus", "b"));
    EXPECT_TRUE(exist("twoargs", "builtin"));
    EXPECT_FALSE(exist("ans", "v"));  // ans has no value yet
    EXPECT_FALSE(exist("nothing_here", nullptr));
}

TEST_F(CallsByNameTest, CommandTextGrowsTheBaseWorkspace) {
    std::string text;
    // Forty assignments, v0 to v39, enough to need more than a small workspace.
    for (int i = 0; i < 40; ++i) text += "v" + std::to_string(i) + " = [];\n";
    // kCommandEnsureAns puts ans in slot 0, so the base workspace ends with 41 slots and ans
    // first.
    ASSERT_EQ(compileCommandText(ctx, text.data(), static_cast<int32_t>(text.size()), 0, 0,
                                 kCommandEnsureAns | kCommandCallsByName),
              kOk);
    CallFrame* base = frameAt(ctx, 0);
    EXPECT_GE(base->workspaceCapacity, 41);
    EXPECT_EQ(base->slotCount, 41);
    EXPECT_STREQ(base->workspaceName(0), "ans");
    EXPECT_STREQ(base->workspaceName(40), "v39");
    EXPECT_EQ(ctx->location.segment, kSegmentData);
    // Compiling leaves a new frame over the base, running a fragment it owns; nothing has run yet.
    EXPECT_GT(ctx->frameIndex, 0);
    EXPECT_EQ(currentFrame(ctx)->inlineFlag, kFrameOwnsCode);
}

TEST_F(CallsByNameTest, ReturnVariablesEndsWithVar2struct) {
    // The compiled code is left as a value at depth 0, ending with kOpVar2struct and then
    // kOpRetexpr.
    ASSERT_EQ(compileCommandText(ctx, "w = [];", 7, 0, 0, kCommandReturnVariables), kOk);
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    const uint16_t* code = reinterpret_cast<const uint16_t*>(valueData(ctx, 0));
    // The code is read as 16-bit words, four per 8-byte cell of d->size.
    const int32_t words = d->size * 4;
    int32_t last = words - 1;
    while (last > 0 && code[last] == 0) --last;
    EXPECT_EQ(code[last], kOpRetexpr);
    EXPECT_EQ(code[last - 1], kOpVar2struct);
}

TEST_F(CallsByNameTest, TextInAWorkspaceOfItsOwnReturnsItsVariables) {
    const char* text = "w = [];\nv = w;";
    // Length -1 for the text. The frame is opened before compiling, so the variables live in their
    // own workspace, and the interpreter runs until it is back at frame 0.
    ASSERT_EQ(compileCommandText(ctx, text, -1, 1, 0, kCommandOpenFrameFirst | kCommandReturnVariables), kOk);
    ASSERT_EQ(runInterpreter(ctx, 0), kOk);
    EXPECT_EQ(ctx->frameIndex, 0);
    // One structure with the fields w and v; the base workspace is untouched.
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    EXPECT_TRUE(isContainerFlags(d->flags));
    EXPECT_EQ(d->third, kContainerStruct);
    // The base workspace still has one slot: w and v went into the returned struct only.
    EXPECT_EQ(frameAt(ctx, 0)->slotCount, 1);
}

TEST_F(CallsByNameTest, CodeFragmentsGetTheirOwnSlots) {
    ASSERT_EQ(pushDouble(ctx, 5), kOk);
    const uint16_t words[] = {kOpPush1};
    // Opens a frame with 3 slots for a one-word fragment; a kOpRetexpr is appended after the given
    // word.
    ASSERT_EQ(enterCodeFragment(3, 1, ctx, words, 1, 1, 0), kOk);
    CallFrame* frame = currentFrame(ctx);
    EXPECT_EQ(frame->slotCount, 3);
    // Every slot starts at -1 (unbound).
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(frame->slots()[i], -1);
    const uint16_t* pc = loadProgramCounter(ctx);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc[0], kOpPush1);
    EXPECT_EQ(pc[1], kOpRetexpr);
    double x = 0;
    EXPECT_EQ(getRealScalar(ctx, 0, &x), kOk);
    EXPECT_EQ(x, 5);
}

TEST_F(CallsByNameTest, CommandFunctionReplacesItself) {
    const char* first = "function r = _d_\nr = 1;\n";
    // Compiles a function from command text into the base library; a word2 above 0 means it has
    // code.
    ASSERT_EQ(compileCommandFunction(ctx, first, -1), kOk);
    const int32_t index = findFunction(nullptr, "_d_", 3, ctx, 0, 0, false, nullptr);
    ASSERT_GE(index, 0);
    EXPECT_GT(functionEntryTable(ctx)[index].word2, 0);
    // Redefining _d_ reuses the same entry index instead of adding a second entry.
    ASSERT_EQ(compileCommandFunction(ctx, "function r = _d_\nr = 2;\n", -1), kOk);
    EXPECT_EQ(findFunction(nullptr, "_d_", 3, ctx, 0, 0, false, nullptr), index);
    const int32_t count = ctx->entryCount;
    // Removes exactly one entry from the end of the function table.
    dropLastFunctionEntry(ctx);
    EXPECT_EQ(ctx->entryCount, count - 1);
}

}  // namespace
}  // namespace kvx::testing
