// Instruction lengths, arities, opcode names and the table self-check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"
#include "engine/services/tables.h"
#include "engine_fixture.h"

namespace kvx {
namespace {

using Code = std::vector<uint16_t>;

// Each case pairs an instruction's words with the word count getInstructionLength reports. Opcodes
// with variable length take it from their first operand: pushstring reports 2 words for length 0
// and 5 for length 5, and pushwstring reports 5 for length 3. Pushuint8array reports 3 for length
// 0 and 20003 for 0x9C40 (40000), which fits 3 words plus two bytes per word. Opcodes 360 and 7000
// have no named constant and still take 3 words.
TEST(Bytecode, InstructionLengths) {
    struct Case {
        Code code;
        int32_t length;
    } cases[] = {
        {{kOpNop}, 1},
        {{kOpJump, 0}, 2},
        {{kOpCall, 0xFFF0, 1, 1}, 4},
        {{kOpPushreal, 0, 0, 0, 0}, 5},
        {{kOpPushstring, 0}, 2},
        {{kOpPushstring, 5, 0, 0, 0}, 5},
        {{kOpPushwstring, 3, 'a', 'b', 'c'}, 5},
        {{kOpPushuint8array, 0, 0}, 3},
        {{kOpPushuint8array, 0x9C40, 0}, 20003},
        {{kOpPushint64l, 1, 2, 3, 4}, 5},
        {{kOpPushint32l, 1, 2}, 3},
        {{kOpGetvarindfromref, 2, 0, 1}, 4},
        {{360, 1, 1}, 3},
        {{7000, 0, 0}, 3},
    };
    for (const Case& c : cases) {
        // Streaming the mnemonic makes a failing case name its opcode.
        EXPECT_EQ(getInstructionLength(c.code.data()), c.length) << getOpcodeMnemonic(c.code[0]);
    }
}

// getInstructionLengthWithin returns -1, not a length, whenever the instruction would need more
// words than the given limit.
TEST(Bytecode, BoundedLengthRefusesTruncatedInstructions) {
    Code pushString = {kOpPushstring, 5, 0, 0, 0};
    EXPECT_EQ(getInstructionLengthWithin(pushString.data(), 5), 5);
    // A pushstring of length 5 needs 5 words, so a limit of 4 fails, and so does a limit of 1,
    // which leaves no room for the operand.
    EXPECT_EQ(getInstructionLengthWithin(pushString.data(), 4), -1);
    EXPECT_EQ(getInstructionLengthWithin(pushString.data(), 1), -1);
    // As a signed 16-bit value, 0x8000 is a negative length, and the bounded form refuses it.
    Code negative = {kOpPushwstring, 0x8000};
    EXPECT_EQ(getInstructionLengthWithin(negative.data(), 2), -1);
    // Two all-ones operands claim a length far beyond the 3 words on hand.
    Code array = {kOpPushuint8array, 0xFFFF, 0xFFFF};
    EXPECT_EQ(getInstructionLengthWithin(array.data(), 3), -1);
    // An opcode of 400 needs 3 words, like 360 and 7000 above, but only 2 are given.
    Code call = {400, 1};
    EXPECT_EQ(getInstructionLengthWithin(call.data(), 2), -1);
}

// getInstructionArity writes how many values an instruction takes (in) and gives (out). The -7
// seeds show that both outputs really get written.
TEST(Bytecode, InstructionArity) {
    int32_t in = -7, out = -7;
    Code pop = {kOpPop};
    ASSERT_EQ(getInstructionArity(pop.data(), &in, &out), kOk);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 0);
    // Sum's input count comes from its operand (2), and it has one result.
    Code sum = {kOpSum, 2};
    ASSERT_EQ(getInstructionArity(sum.data(), &in, &out), kOk);
    EXPECT_EQ(in, 2);
    EXPECT_EQ(out, 1);
    // For max, the two operands give in = 1 and out = 2.
    Code max = {kOpMax, 1, 2};
    ASSERT_EQ(getInstructionArity(max.data(), &in, &out), kOk);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 2);
    Code eval = {kOpEval, 3};  // fixed nargin, nargout from the first operand
    // Either out pointer may be null; each call fills only the one it is given, so in and out are
    // read from two separate calls.
    ASSERT_EQ(getInstructionArity(eval.data(), &in, nullptr), kOk);
    ASSERT_EQ(getInstructionArity(eval.data(), nullptr, &out), kOk);
    EXPECT_EQ(in, 1);
    EXPECT_EQ(out, 3);
    // Opcode 365 is at or above 360, and it takes in = 3 and out = 0 from its two operands even
    // with no table registered.
    Code table = {365, 3, 0};
    ASSERT_EQ(getInstructionArity(table.data(), &in, &out), kOk);
    EXPECT_EQ(in, 3);
    EXPECT_EQ(out, 0);
    in = out = 42;
    // A jump has no stack arity, so the call returns kBadArg and leaves both outputs at 42.
    Code jump = {kOpJump, 0};
    EXPECT_EQ(getInstructionArity(jump.data(), &in, &out), kBadArg);
    EXPECT_EQ(in, 42);
    EXPECT_EQ(out, 42);
}

// The buffer is filled with 0x55 first, so the check on buffer[31] demands that getOpcodeName
// write a zero there for every name, even a short one, padding the whole 32-byte field. strnlen
// then stops at 32 even if no zero came.
std::string opcodeName(int32_t opcode, bool asSymbol, const EngineContext* ctx = nullptr) {
    char buffer[33] = {};
    std::memset(buffer, 0x55, sizeof buffer);
    getOpcodeName(opcode, ctx, buffer, asSymbol);
    EXPECT_EQ(buffer[31], 0);
    return std::string(buffer, strnlen(buffer, 32));
}

// With asSymbol set, the operator spelling comes back, and uminus and minus share "-". Pushvoid,
// opcode 360 with no table registered, and negative opcodes all give "". The mnemonic can differ
// from the name: show is named "disp". For 360 the mnemonic is nullptr.
TEST(Bytecode, OpcodeNames) {
    EXPECT_EQ(opcodeName(kOpPushinf, false), "inf");
    EXPECT_EQ(opcodeName(kOpShow, false), "disp");
    EXPECT_EQ(opcodeName(kOpPlus, false), "plus");
    EXPECT_EQ(opcodeName(kOpPlus, true), "+");
    EXPECT_EQ(opcodeName(kOpUminus, true), "-");
    EXPECT_EQ(opcodeName(kOpMinus, true), "-");
    EXPECT_EQ(opcodeName(kOpTranspose, true), ".'");
    EXPECT_EQ(opcodeName(kOpSuperclasses, false), "superclasses");
    EXPECT_EQ(opcodeName(kOpPushvoid, false), "");
    EXPECT_EQ(opcodeName(360, false), "");  // no registered table
    EXPECT_EQ(opcodeName(-4, false), "");
    EXPECT_STREQ(getOpcodeMnemonic(kOpShow), "show");
    EXPECT_STREQ(getOpcodeMnemonic(kOpAbort), "abort");
    EXPECT_EQ(getOpcodeMnemonic(360), nullptr);
}

// Table opcodes are 360 plus the row index: mtimes at row 1 is 361, +hook at row 2 is 362, and row
// 5, the empty-name end row, is 365 and has no name. The "!lapack" and "@HX" rows set the library
// of the rows after them. The builtin list skips the marker rows and the "+" row.
TEST(Bytecode, RegisteredOpcodeNameAndBuiltinList) {
    testing::Block block(1 << 20);
    EngineContext* ctx = block.create();
    ASSERT_NE(ctx, nullptr);
    static const FunctionTableEntry entries[] = {
        {nullptr, 0, 0, "!lapack", 0, 0, 0, 0},
        {nullptr, 0, 0, "mtimes", 2, 2, 1, 1},
        {nullptr, 0, 0, "+hook", 0, 0, 0, 0},
        {nullptr, 0, 0, "@HX", 0, 0, 0, 0},
        {nullptr, 0, 0, "figure", 0, 64, 0, 1},
        {nullptr, 0, 0, "", 0, 0, 0, 0},
    };
    ASSERT_EQ(registerFunctionTable(ctx, entries), kOk);
    EXPECT_EQ(opcodeName(361, false, ctx), "mtimes");
    // The symbol form of the table's mtimes is "*", the operator it takes over.
    EXPECT_EQ(opcodeName(361, true, ctx), "*");
    EXPECT_EQ(opcodeName(362, false, ctx), "+hook");
    EXPECT_EQ(opcodeName(365, false, ctx), "");
    const char* library = nullptr;
    bool trusted = false;
    // Index 0 of the builtin list is the core "abs" in library "KVX". Table functions follow from
    // kCoreFunctionCount. The flag named trusted comes back true after "!" rows and false after
    // the "@" row.
    EXPECT_STREQ(getBuiltinFunctionName(ctx, &library, 0, &trusted), "abs");
    EXPECT_STREQ(library, "KVX");
    EXPECT_TRUE(trusted);
    EXPECT_STREQ(getBuiltinFunctionName(ctx, &library, kCoreFunctionCount, &trusted), "mtimes");
    EXPECT_STREQ(library, "lapack");
    EXPECT_TRUE(trusted);
    EXPECT_STREQ(getBuiltinFunctionName(ctx, &library, kCoreFunctionCount + 1, &trusted), "figure");
    EXPECT_STREQ(library, "HX");
    EXPECT_FALSE(trusted);
    // Two table functions are listed, so the index after them is past the end and gives nullptr.
    EXPECT_EQ(getBuiltinFunctionName(ctx, &library, kCoreFunctionCount + 2, &trusted), nullptr);
}

TEST(Bytecode, SelfCheckPassesAndTablesHaveTheirShape) {
    // Besides checkCoreTables returning kOk, 61 opcodes lack kOpcodeFlagPure. Each table ends with
    // a sentinel row at index count: the core function end has an empty name, and the operator end
    // has kind kOperatorTableEnd.
    EXPECT_EQ(checkCoreTables(), kOk);
    int32_t effects = 0;
    for (int32_t i = 0; i < kEngineOpcodeCount; ++i) {
        if (!(kOpcodeInfo[i].flags & kOpcodeFlagPure)) ++effects;
    }
    EXPECT_EQ(effects, 61);
    EXPECT_EQ(kCoreFunctions[kCoreFunctionCount].opcode, kCoreTableEnd);
    EXPECT_EQ(kCoreFunctions[kCoreFunctionCount].name[0], 0);
    EXPECT_EQ(kOperators[kOperatorCount].kind, kOperatorTableEnd);
    // Rows of opcodes whose counts are operands.
    EXPECT_EQ(kOpcodeInfo[kOpIsdefined].arity, 0x11);
    EXPECT_EQ(kOpcodeInfo[kOpIsdefined].operandCount, 1);
    // Size has two operands, and its golden code elsewhere shows them as "size 1 1".
    EXPECT_EQ(kOpcodeInfo[kOpSize].arity, 0xFF);
    EXPECT_EQ(kOpcodeInfo[kOpSize].operandCount, 2);
    EXPECT_EQ(kOpcodeInfo[kOpError].arity, kArityNotFunction);
    // Pushtrue's single operand appears in anonymous-function code as "pushtrue 0".
    EXPECT_EQ(kOpcodeInfo[kOpPushtrue].operandCount, 1);
}

TEST(Bytecode, CoreLookupAndCountSpecs) {
    // findCoreFunction takes a name and its length. "superclass" is a prefix of "superclasses" and
    // is still not found, so only whole names match.
    const CoreFunctionEntry* inf = findCoreFunction("Inf", 3);
    ASSERT_NE(inf, nullptr);
    EXPECT_EQ(inf->opcode, kOpPushinf);
    EXPECT_EQ(findCoreFunction("superclasses", 12)->opcode, kOpSuperclasses);
    EXPECT_EQ(findCoreFunction("superclass", 10), nullptr);
    // A core name can differ from its opcode's name: fieldnames maps to kOpFieldname.
    EXPECT_EQ(findCoreFunction("fieldnames", 10)->opcode, kOpFieldname);
    const CoreFunctionEntry* disp = findCoreFunction("disp", 4);
    ASSERT_NE(disp, nullptr);
    // Disp accepts named arguments and any count of inputs (100 is checked). Size accepts up to 16
    // outputs, not 17, and needs at least one input.
    EXPECT_TRUE(disp->narginSpec & kNamedArguments);
    EXPECT_TRUE(isUnlimitedCount(disp->narginSpec));
    EXPECT_TRUE(countAccepts(disp->narginSpec, 100));
    const CoreFunctionEntry* size = findCoreFunction("size", 4);
    EXPECT_TRUE(countAccepts(size->nargoutSpec, 16));
    EXPECT_FALSE(countAccepts(size->nargoutSpec, 17));
    EXPECT_FALSE(countAccepts(size->narginSpec, 0));
}

TEST(Bytecode, HeaderLengthsAndOperators) {
    // The header is 5 words with kFunctionNoNames and no counts, and 55 words with counts 2 and 3.
    EXPECT_EQ(compiledHeaderWords(0, 2, 3), 55);
    EXPECT_EQ(compiledHeaderWords(kFunctionNoNames, 0, 0), 5);
    int32_t kind = 0, precedence = 0;
    const char* name = nullptr;
    // getOperatorInfo returns the token text and fills kind, function name and precedence. Any out
    // pointer may be null. "||" has no function name, and index 31 lies past the table, so it
    // returns nullptr.
    EXPECT_STREQ(getOperatorInfo(0, &kind, &name, &precedence), ";");
    EXPECT_EQ(kind, 2);
    EXPECT_STREQ(name, "vertcat");
    EXPECT_STREQ(getOperatorInfo(4, &kind, &name, nullptr), "||");
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(name, nullptr);
    EXPECT_STREQ(getOperatorInfo(26, &kind, nullptr, &precedence), "~");
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(precedence, 18);
    EXPECT_EQ(getOperatorInfo(31, nullptr, nullptr, nullptr), nullptr);
}

TEST(Bytecode, EngineCreationRunsTheSelfCheck) {
    testing::Block block(1 << 20);
    // Creating the engine runs the table self-check, and block.status() reports kOk afterwards.
    EXPECT_NE(block.create(), nullptr);
    EXPECT_EQ(block.status(), kOk);
}

}  // namespace
}  // namespace kvx
