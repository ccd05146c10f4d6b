// Verifying and discarding compiled data expressions.
#include "engine/compiler/data_expression.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/services/tables.h"
#include "engine/vm/frames.h"
#include "engine/vm/vm.h"

namespace kvx {

const int16_t kDataOpcodes[] = {
    kOpPush0, kOpPush1, kOpPushj, kOpPushpi, kOpPushgoldenratio,
    kOpPushemptya, kOpSingle, kOpInt8, kOpInt16, kOpInt32,
    kOpUint8, kOpUint16, kOpUint32, kOpInt64, kOpUint64,
    kOpVertcat, kOpHorzcat, kOpColon, kOpUminus, kOpCtranspose,
    kOpTranspose, kOpPlus, kOpMinus, kOpTimes, kOpMtimes,
    kOpStr2fun, kOpStr2funincontext, kOpLogical, kOpEps, kOpPushinf,
    kOpPushnan, kOpPushtrue, kOpPushfalse, kOpMakelist, kOpPushrealint,
    kOpPushintimag, kOpPushint8, kOpPushint16, kOpPushint32, kOpPushuint8,
    kOpPushuint16, kOpPushuint32, kOpPushint64, kOpPushuint64, kOpInline,
    kOpReshape, kOpCat, kOpStructmerge, kOpZeros, kOpOnes,
    kOpEye, kOpDiag, kOpStruct, kOpStructarray, kOpStruct2cell,
    kOpCell2struct, kOpClass, kOpPushreal, kOpPushimag, kOpPushsinglereal,
    kOpPushsingleimag, kOpPushstring, kOpPushwstring, kOpPushuint8array, kOpRetexpr,
    kOpStmtinfo,
    // What the value dump writes beyond the list above: long integer
    // literals, null, and complex(re, im) for an infinite or NaN imaginary
    // part. All of them only build values.
    kOpPushint32l, kOpPushuint32l, kOpPushint64l, kOpPushuint64l, kOpNull, kOpComplex,
    kDataOpcodeListEnd,
};
static_assert(sizeof kDataOpcodes / sizeof kDataOpcodes[0] == 73, "72 data opcodes and the end value");

bool isDataOpcode(int32_t opcode) {
    if (opcode == kOpNop) return true;
    for (const int16_t* p = kDataOpcodes; *p != kDataOpcodeListEnd; ++p)
        if (*p == opcode) return true;
    return false;
}

namespace {

// The code at the code location and the number of 16-bit words from there
// to the end of its segment; null for a segment that holds no code.
const uint16_t* codeAtLocation(EngineContext* ctx, int64_t* available) {
    const CodeLocation& at = ctx->location;
    int64_t segmentBytes = 0;
    switch (at.segment) {
        case kSegmentCode: segmentBytes = int64_t{ctx->codeUnits} * 2; break;
        case kSegmentData: segmentBytes = int64_t{ctx->dataCapacity} * 8; break;
        case kSegmentHeap: segmentBytes = int64_t{ctx->heapCells} * 8; break;
        case kSegmentStatic: segmentBytes = int64_t{INT32_MAX}; break;  // compiled into the engine
        default: return nullptr;
    }
    if (at.offset < 0 || (at.offset & 1) != 0 || at.offset >= segmentBytes) return nullptr;
    *available = (segmentBytes - at.offset) / 2;
    return loadProgramCounter(ctx);
}

// A call of registered entry k may stand in a data expression.
bool isDataTableCall(EngineContext* ctx, int32_t k) {
    const FunctionTableEntry* entry = getTableEntryByIndex(ctx, k);
    if (entry == nullptr) return false;
    if (entry->classField >= 0) {
        // An overload of an allowed core function.
        const int32_t length = static_cast<int32_t>(strnlen(entry->name, sizeof entry->name));
        const CoreFunctionEntry* core = findCoreFunction(entry->name, length);
        return core != nullptr && isDataOpcode(core->opcode);
    }
    // A tied function: only inside a "!" library of its table.
    return checkSandboxAccess(ctx, k) == kOk;
}

}  // namespace

int32_t isDataExpression(EngineContext* ctx) {
    int64_t available = 0;
    const uint16_t* pc = codeAtLocation(ctx, &available);
    if (pc == nullptr) return 0;
    while (available > 0) {
        const int32_t length = getInstructionLengthWithin(pc, available);
        if (length <= 0) return 0;
        const int32_t op = static_cast<int16_t>(pc[0]);
        if (op == kOpRetexpr) {
            ctx->location.nested = 1;
            return 1;
        }
        if (op >= kFirstTableOpcode) {
            if (!isDataTableCall(ctx, op - kFirstTableOpcode)) return 0;
        } else if (op < 0 || !isDataOpcode(op)) {
            return 0;
        }
        pc += length;
        available -= length;
    }
    return 0;
}

int32_t discardCompiledExpression(EngineContext* ctx) {
    CallFrame* frame = currentFrame(ctx);
    if (frame == nullptr || frame->isBase()) return kBadContext;  // no compiled expression's frame
    frame->nargoutRequested = 0;
    return returnExpressionResults(ctx);
}

}  // namespace kvx
