// The interpreter loop: fetch, dispatch, the protocol statuses, the error
// path, cancel polling, time slices and yield mode.
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/symbols.h"
#include "engine/core/arith.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/appends.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/direct_calls.h"
#include "engine/vm/exec_errors.h"
#include "engine/vm/frames.h"
#include "engine/vm/loops.h"
#include "engine/vm/moved_calls.h"
#include "engine/vm/wrapped_stores.h"
#include "engine/vm/operator_handoff.h"
#include "engine/vm/scalar_steps.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"
#include "engine/vm/native_stack.h"
#include "engine/vm/vm_constants.h"
#include "engine/vm/vm_fallback.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

using vm::compareScalarsInPlace;
using vm::isRealScalarRecord;
using vm::isScalarArithmetic;
using vm::quickCondition;
using vm::scalarArithmetic;
using vm::scalarComparison;
using vm::scalarElement;
using vm::storeComplexScalar;
using vm::storeScalarInPlace;

CoreOpcodeFunction gCoreFunctions[kEngineOpcodeCount];
InstructionHandler gInstructionHandlers[kEngineOpcodeCount];

// Opcodes the loop runs itself: they cannot be bound.
bool isLoopOpcode(int32_t op) {
    if (op <= 5 || (op >= 15 && op <= 43) || op == kOpPushemptya || op == kOpAddtolist || op >= kOpJump) return true;
    switch (op) {
        case kOpGlobal: case kOpClear: case kOpGetvar: case kOpSetvar: case kOpShowvar: case kOpSetshowvar:
        case kOpShowwithvarname: case kOpInc: case kOpDec: case kOpClearop: case kOpNargin: case kOpNargout:
        case kOpVar2struct: case kOpIsdefined:
            return true;
        default:
            return false;
    }
}

// Cancel polling: the test runs on every 503rd dispatch.
constexpr int32_t kPollEvery = 503;

inline void releaseCurrentError(EngineContext* ctx) {
    if (ctx->currentErrorRecord > 0) {
        freeHeapBlock(ctx, ctx->currentErrorRecord);
        ctx->currentErrorRecord = -1;
    }
}

// The error state every instruction starts from: no current error record,
// no location, not thrown as the caller, no thrower. Only failing
// operations change it, so it is put back only when something was set.
inline void clearErrorState(EngineContext* ctx) {
    if (ctx->currentErrorRecord > 0 || ctx->errorFunction != -1 || ctx->errorLine != -1 || ctx->throwAsCaller != 0 ||
        ctx->throwerName[0] != '\0') {
        releaseCurrentError(ctx);
        ctx->errorFunction = -1;
        ctx->errorLine = -1;
        ctx->throwAsCaller = 0;
        ctx->throwerName[0] = '\0';
    }
}

// Arity of an engine opcode as counts read from its operands.
inline void instructionCounts(const OpcodeInfo& info, const uint16_t* operands, int32_t* nargin, int32_t* nargout) {
    const int32_t hi = (info.arity >> 4) & 15;
    const int32_t lo = info.arity & 15;
    int32_t k = 0;
    *nargin = hi == kArityFromOperand ? static_cast<int16_t>(operands[k++]) : hi;
    *nargout = lo == kArityFromOperand ? static_cast<int16_t>(operands[k]) : lo;
}

// A core-function opcode that only consumes and pushes values, run by its
// core function (no instruction handler bound): it changes no frame, posts
// no event and leaves no error state when it succeeds.
inline bool pureCore(int32_t op) {
    return op >= 0 && op < kEngineOpcodeCount && gInstructionHandlers[op] == nullptr &&
           (kOpcodeInfo[op].flags & kOpcodeFlagPure) != 0;
}

// The arithmetic kernel's selector for an element-wise opcode whose bound
// function is the core one; 0 otherwise.
char coreElementwiseSelector(int32_t op) {
    switch (op) {
        case kOpPlus: return gCoreFunctions[op] == core::plus ? core::kArithPlus : 0;
        case kOpMinus: return gCoreFunctions[op] == core::minus ? core::kArithMinus : 0;
        case kOpTimes: return gCoreFunctions[op] == core::times ? core::kArithTimes : 0;
        case kOpRdivide: return gCoreFunctions[op] == core::rdivide ? core::kArithRdivide : 0;
        case kOpLdivide: return gCoreFunctions[op] == core::ldivide ? core::kArithLdivide : 0;
        default: return 0;
    }
}

class Run {
public:
    Run(EngineContext* ctx, bool yieldMode, bool dataRun) : ctx_(ctx), yield_(yieldMode), dataRun_(dataRun) {}
    int32_t execute();

private:
    int32_t endOfCode();
    int32_t stop(int32_t status);
    bool errorPath(int32_t status, const uint16_t* start);
    int32_t objectFallback(int32_t status, const uint16_t* start, bool* resumed);
    bool timeSlice();
    int32_t suspend();
    bool pauseDue();
    // Slot of a variable in the innermost frame that has variables, for the
    // fast paths. The slots are looked up again after every instruction
    // that may have changed the frames or moved the block (anything that
    // is not one of the loop's own fast paths).
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    int32_t* slot(int32_t variable) {
        if (__builtin_expect(slotsStale_, 0)) findSlots();
        return static_cast<uint32_t>(variable) < slotLimit_ ? slots_ + variable : nullptr;
    }
    // Out of line: the slot lookups that call it on a stale cache are
    // inlined all over the loop.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    void findSlots() {
        slotsStale_ = false;
        slots_ = nullptr;
        slotLimit_ = 0;
        if (ctx_->frameIndex < 0) return;
        // The current frame when it has variables (the usual case), else the
        // innermost one that does.
        const CallFrame* current = currentFrame(ctx_);
        const int32_t index =
            current->slotCount > 0 || current->workspaceCapacity > 0 ? ctx_->frameIndex : variableFrameIndex(ctx_);
        if (index < 0) return;
        CallFrame* frame = frameAt(ctx_, index);
        slots_ = frame->slots();
        slotLimit_ = static_cast<uint32_t>(frame->workspaceCapacity > 0 ? frame->workspaceCapacity : frame->slotCount);
    }
    void framesChanged() { slotsStale_ = true; }
    // After a pure core function succeeded: what the loop head would still
    // do for it (the error state it may have left); false when an event
    // was posted meanwhile, which the loop head must deliver.
    bool pureCallDone() {
        clearErrorState(ctx_);
        return ctx_->eventCount == 0;
    }
    int32_t registeredCall(const uint16_t* start);
    int32_t tableArithmetic(int32_t index);
    bool elementwiseCall(int32_t elementwise, const uint16_t* start, int32_t* status, bool* chain);
    // Inlined into the loop: a call per statement costs more than the
    // statement's own work.
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    inline const uint16_t* scalarStatement(const uint16_t* pc, int32_t countdown, int32_t* counted);
    int32_t runBound(int32_t op, const uint16_t* start);
    int32_t coreOrBound(int32_t op, const uint16_t* start);

    EngineContext* ctx_;
    const uint16_t* pc_ = nullptr;
    bool yield_;
    // A nested run of a verified data expression, started by a built-in from
    // inside its call: no object-method fallback (so text taken as data
    // never reaches application methods), no task switches, and an error
    // goes back to that built-in unreported.
    bool dataRun_;
    int32_t result_ = 0;
    // Yield mode pauses once at least kPauseSeconds have passed since the
    // run was entered: pausing at every backward jump and return would make
    // a loop many times slower than outside yield mode.
    uint64_t pauseStamp_ = 0;
    std::chrono::steady_clock::time_point entered_ = std::chrono::steady_clock::now();
    int32_t pauseChecks_ = 0;
    bool slotsStale_ = true;
    int32_t* slots_ = nullptr;
    uint32_t slotLimit_ = 0;
    // Table calls that are scalar arithmetic (see tableArithmetic), by
    // global index modulo the cache size; valid for one table count.
    struct TableArithmetic {
        int32_t index = -1;
        int32_t opcode = -1;
        bool anywhere = false;  // allowed in a sandboxed frame too
    };
    static constexpr int32_t kNotScalarMemo = 64;
    const uint16_t* notScalar_[kNotScalarMemo] = {};
    static constexpr int32_t kTableArithmeticCache = 8;
    TableArithmetic tableArithmetic_[kTableArithmeticCache];
    int32_t tableArithmeticCount_ = -1;
    // Whether the names a table product hands its scalar cases to reach the
    // core element-wise functions, for one state of the function tables.
    struct ElementwiseTarget {
        int32_t library = -1, tables = -1, entries = -1, nextCode = -1, symbolBytes = -1;
        bool core = false;
    };
    ElementwiseTarget elementwiseTargets_[3];
};

// A scalar case that the table function at `start` would hand on by name to
// the element-wise function runs that function here, when the name reaches
// the core function (no user function or table row of that name takes
// precedence); false when it does not, and the table call runs.
bool Run::elementwiseCall(int32_t elementwise, const uint16_t* start, int32_t* status, bool* chain) {
    const int32_t library = currentLibrary(ctx_);
    ElementwiseTarget& t = elementwiseTargets_[elementwise - kOpTimes];
    if (t.library != library || t.tables != ctx_->tableCount || t.entries != ctx_->entryCount ||
        t.nextCode != ctx_->nextCode || t.symbolBytes != ctx_->symbolBytesNegated) {
        int32_t opcode = -1;
        const CoreFunctionEntry* core = nullptr;
        const int32_t resolved = resolveFunction(nullptr, ctx_, vm::elementwiseName(elementwise), -1, library, 2, 1,
                                                 nullptr, nullptr, &opcode, &core);
        t = ElementwiseTarget{library, ctx_->tableCount, ctx_->entryCount, ctx_->nextCode, ctx_->symbolBytesNegated,
                              resolved == kOk && core != nullptr && opcode == elementwise};
    }
    CoreOpcodeFunction function = gCoreFunctions[elementwise];
    if (!t.core || function == nullptr) return false;
    const char selector = coreElementwiseSelector(elementwise);
    if (selector != 0 && core::complexScalarArithmetic(ctx_, selector)) {
        *status = kOk;
        *chain = true;
        pc_ = start + 3;
        return true;
    }
    const bool pure = pureCore(elementwise);
    if (!pure) framesChanged();
    storeProgramCounter(start + 3, ctx_);
    *status = function(ctx_, 2, 1);
    *chain = *status == kOk && pure && pureCallDone();
    pc_ = *status == kOk ? start + 3 : start + 1;
    return true;
}

// The arithmetic opcode that table function `index` computes on two real
// scalars, or -1; -1 as well in a sandboxed frame when the sandbox would
// refuse the call.
int32_t Run::tableArithmetic(int32_t index) {
    if (tableArithmeticCount_ != ctx_->tableCount) {
        for (TableArithmetic& t : tableArithmetic_) t = TableArithmetic{};
        tableArithmeticCount_ = ctx_->tableCount;
    }
    TableArithmetic& t = tableArithmetic_[static_cast<uint32_t>(index) % kTableArithmeticCache];
    if (t.index != index) {
        const FunctionTableEntry* e = getTableEntryByIndex(ctx_, index);
        t.index = index;
        t.opcode = e != nullptr && entryKind(*e) == EntryKind::Function && e->classField <= 0
                       ? scalarArithmeticOpcode(e->function)
                       : -1;
        t.anywhere = t.opcode >= 0 && checkSandboxAccess(ctx_, index) == kOk;
    }
    if (t.opcode < 0 || t.anywhere) return t.opcode;
    const CallFrame* frame = currentFrame(ctx_);
    return frame != nullptr && frame->sandbox != 0 ? -1 : t.opcode;
}

// What each engine opcode is to scalarStatement (dense, for one jump table).
enum ScalarStep : uint8_t {
    kStepOther, kStepGetvar, kStepPushrealint, kStepPush01, kStepPushreal, kStepArithmetic, kStepUminus,
    kStepCompare, kStepJumpAndOr, kStepJumpIf, kStepSetvar, kStepIndexedRead, kStepIndexedStore,
};
struct ScalarSteps {
    uint8_t step[kEngineOpcodeCount] = {};
    constexpr ScalarSteps() {
        step[kOpGetvar] = kStepGetvar;
        step[kOpPushrealint] = kStepPushrealint;
        step[kOpPush0] = step[kOpPush1] = kStepPush01;
        step[kOpPushreal] = kStepPushreal;
        for (int32_t op : {kOpPlus, kOpMinus, kOpTimes, kOpMtimes, kOpRdivide, kOpMrdivide, kOpLdivide, kOpMldivide})
            step[op] = kStepArithmetic;
        step[kOpUminus] = kStepUminus;
        for (int32_t op : {kOpLt, kOpGt, kOpLe, kOpGe, kOpEq, kOpNe}) step[op] = kStepCompare;
        step[kOpJumpand] = step[kOpJumpor] = kStepJumpAndOr;
        step[kOpJumpiftrue] = step[kOpJumpiffalse] = kStepJumpIf;
        step[kOpSetvar] = kStepSetvar;
        step[kOpPushvarrefget] = kStepIndexedRead;
        step[kOpPushvarrefset] = kStepIndexedStore;
    }
};
constexpr ScalarSteps kScalarSteps;

// A statement of real-scalar arithmetic as one step, from the instructions
// after its stmtinfo: variables holding real scalars, constants, elements
// v(i) of real matrices, the arithmetic and comparison operators, && and ||,
// ending in a store to a variable whose block holds a real scalar, to an
// element v(i) that exists, or in a forward conditional jump. Nothing is written before that end, so at any other instruction or
// operand it gives null with everything as it was, and the statement runs
// instruction by instruction. Otherwise it gives the program counter after
// the statement and in `counted` the cancel-poll dispatches those
// instructions count one by one (a push of 0 or 1 counts none), which stay
// below `countdown` so that the poll falls where it always did.
const uint16_t* Run::scalarStatement(const uint16_t* pc, int32_t countdown, int32_t* counted) {
    {
        const uint32_t first = static_cast<uint16_t>(pc[0]);
        if (first < kEngineOpcodeCount && kScalarSteps.step[first] == kStepOther) return nullptr;
    }
    // Statements that are no such arithmetic by their instructions alone
    // (a call, an indexed read...) are remembered, so that each later run
    // of them costs one comparison here.
    const uint16_t*& known = notScalar_[(reinterpret_cast<uintptr_t>(pc) >> 1) % kNotScalarMemo];
    if (known == pc) return nullptr;
    const uint16_t* const start = pc;
    auto refuse = [&]() -> const uint16_t* {
        known = start;
        return nullptr;
    };
    if (slotsStale_) findSlots();
    int32_t* const slots = slots_;
    const uint32_t slotLimit = slotLimit_;
    uint64_t* const heap = ctx_->heap();
    // The scalar in a variable slot, or null.
    auto scalarAt = [&](int32_t variable) -> const uint64_t* {
        if (static_cast<uint32_t>(variable) >= slotLimit) return nullptr;
        const int32_t block = slots[variable];
        if (block <= 0) return nullptr;
        const auto* rec = reinterpret_cast<const ElementRecord*>(heap + block);
        return isRealScalarRecord(rec) ? rec->data() : nullptr;  // a global's link is no scalar
    };
    auto slotAt = [&](int32_t variable) -> int32_t* {
        return static_cast<uint32_t>(variable) < slotLimit ? slots + variable : nullptr;
    };
    auto storeAt = [&](int32_t variable, double x) { return storeScalarInPlace(ctx_, slotAt(variable), x); };

    constexpr int32_t kDepth = 8;
    double value[kDepth];
    uint32_t logical = 0;  // bit d: the value at depth d is a logical
    int32_t depth = 0;
    int32_t count = 0;

    // The usual short forms first, without the step loop: v = a, v = a OP b
    // and a jump on a CMP b, where a and b are variables or small constants.
    // A longer statement goes on in the loop with the operands read here.
    {
        const uint16_t* p = pc;
        int32_t n = 0;
        // One operand: 1 when it was read, 0 when the words are something
        // else, -1 when a variable holds no real scalar.
        auto operand = [&](double* x) -> int32_t {
            switch (p[0]) {
                case kOpGetvar: {
                    const uint64_t* cell = scalarAt(static_cast<int16_t>(p[1]));
                    if (cell == nullptr) return -1;
                    std::memcpy(x, cell, 8);
                    p += 2;
                    ++n;
                    return 1;
                }
                case kOpPushrealint:
                    *x = static_cast<int16_t>(p[1]);
                    p += 2;
                    ++n;
                    return 1;
                case kOpPush0: case kOpPush1:
                    *x = p[0] == kOpPush1 ? 1.0 : 0.0;
                    p += 1;
                    return 1;
                default:
                    return 0;
            }
        };
        double x, y;
        int32_t got = operand(&x);
        if (got < 0) return nullptr;
        if (got > 0 && p[0] == kOpSetvar) {
            if (n >= countdown || !storeAt(static_cast<int16_t>(p[1]), x)) return nullptr;
            *counted = n + 1;
            return p + 2;
        }
        if (got > 0 && (got = operand(&y)) != 0) {
            if (got < 0) return nullptr;
            const uint32_t op = p[0];
            const int32_t step = op < kEngineOpcodeCount ? kScalarSteps.step[op] : int32_t{kStepOther};
            if (step == kStepArithmetic && p[1] == kOpSetvar) {
                if (n + 1 >= countdown || !storeAt(static_cast<int16_t>(p[2]), scalarArithmetic(op, x, y))) return nullptr;
                *counted = n + 2;
                return p + 3;
            }
            if (step == kStepCompare && (p[1] == kOpJumpiffalse || p[1] == kOpJumpiftrue) &&
                static_cast<int16_t>(p[2]) >= 0) {
                if (n + 1 >= countdown) return nullptr;
                const bool r = scalarComparison(op, x, y);
                *counted = n + 2;
                return p + 3 + (r == (p[1] == kOpJumpiftrue) ? static_cast<int16_t>(p[2]) : 0);
            }
            value[depth++] = x;
            value[depth++] = y;
        } else if (got > 0) {
            value[depth++] = x;
        }
        pc = p;
        count = n;
    }
    for (;;) {
        const int32_t op = static_cast<int16_t>(pc[0]);
        const int32_t step = static_cast<uint32_t>(op) < kEngineOpcodeCount ? kScalarSteps.step[op] : int32_t{kStepOther};
        switch (step) {
            case kStepGetvar: {
                const uint64_t* cell = scalarAt(static_cast<int16_t>(pc[1]));
                if (depth == kDepth) return refuse();
                if (cell == nullptr) return nullptr;
                std::memcpy(&value[depth++], cell, 8);
                pc += 2;
                ++count;
                continue;
            }
            case kStepPushrealint:
                if (depth == kDepth) return refuse();
                value[depth++] = static_cast<int16_t>(pc[1]);
                pc += 2;
                ++count;
                continue;
            case kStepPush01:
                if (depth == kDepth) return refuse();
                value[depth++] = op == kOpPush1 ? 1.0 : 0.0;
                pc += 1;
                continue;
            case kStepPushreal:
                if (depth == kDepth) return refuse();
                std::memcpy(&value[depth++], pc + 1, 8);
                pc += 5;
                ++count;
                continue;
            case kStepArithmetic:
                if (depth < 2 || (logical >> (depth - 2)) != 0) return refuse();
                --depth;
                value[depth - 1] = scalarArithmetic(op, value[depth - 1], value[depth]);
                pc += 1;
                ++count;
                continue;
            case kStepUminus:
                if (depth < 1 || (logical >> (depth - 1)) != 0) return refuse();
                value[depth - 1] = -value[depth - 1];
                pc += 1;
                ++count;
                continue;
            case kStepCompare: {
                if (depth < 2 || (logical >> (depth - 2)) != 0) return refuse();
                --depth;
                const double x = value[depth - 1], y = value[depth];
                const bool r = scalarComparison(op, x, y);
                value[depth - 1] = r ? 1.0 : 0.0;
                logical |= 1u << (depth - 1);
                pc += 1;
                ++count;
                continue;
            }
            case kStepJumpAndOr: {
                const int32_t offset = static_cast<int16_t>(pc[1]);
                if (depth < 1 || offset < 0) return refuse();
                pc += 2;
                ++count;
                if ((value[depth - 1] != 0) == (op == kOpJumpor)) {
                    pc += offset;  // the value stays
                } else {
                    --depth;
                    logical &= ~(1u << depth);
                }
                continue;
            }
            case kStepJumpIf: {
                const int32_t offset = static_cast<int16_t>(pc[1]);
                if (depth != 1 || offset < 0) return refuse();
                if (count >= countdown) return nullptr;
                pc += 2;
                if ((value[0] != 0) == (op == kOpJumpiftrue)) pc += offset;
                *counted = count + 1;
                return pc;
            }
            case kStepSetvar: {
                if (depth != 1 || logical != 0) return refuse();
                if (count >= countdown || !storeAt(static_cast<int16_t>(pc[1]), value[0])) return nullptr;
                *counted = count + 1;
                return pc + 2;
            }
            case kStepIndexedRead: {
                // v(i): pushvarrefget v; getvar i; getvarindfromref 1 0 1; getvarfromref (four
                // dispatches), on a real matrix and a whole index in range. Compared word by word:
                // no word past a mismatch is read.
                if (depth == kDepth || pc[2] != kOpGetvar || pc[4] != kOpGetvarindfromref || pc[5] != 1 ||
                    pc[6] != 0 || pc[7] != 1 || pc[8] != kOpGetvarfromref)
                    return refuse();
                const double* element = scalarElement(ctx_, slotAt(static_cast<int16_t>(pc[1])),
                                                      slotAt(static_cast<int16_t>(pc[3])));
                if (element == nullptr) return nullptr;
                value[depth++] = *element;
                pc += 9;
                count += 4;
                continue;
            }
            case kStepIndexedStore: {
                // v(i) = x: pushvarrefset v; getvar i; setvarindfromref 1 0; setvarfromref (four
                // dispatches), into an element that exists.
                if (depth != 1 || logical != 0 || pc[2] != kOpGetvar || pc[4] != kOpSetvarindfromref || pc[5] != 1 ||
                    pc[6] != 0 || pc[7] != kOpSetvarfromref)
                    return refuse();
                if (count + 3 >= countdown) return nullptr;
                double* element = scalarElement(ctx_, slotAt(static_cast<int16_t>(pc[1])),
                                                slotAt(static_cast<int16_t>(pc[3])));
                if (element == nullptr) return nullptr;
                *element = value[0];
                *counted = count + 4;
                return pc + 8;
            }
            default: {
                // A product or quotient through the built-in tables.
                if (op < kFirstTableOpcode || pc[1] != 2 || pc[2] != 1 || depth < 2 || (logical >> (depth - 2)) != 0)
                    return refuse();
                const int32_t arithmetic = tableArithmetic(op - kFirstTableOpcode);
                if (arithmetic < 0) return nullptr;
                --depth;
                value[depth - 1] = scalarArithmetic(arithmetic, value[depth - 1], value[depth]);
                pc += 3;
                ++count;
                continue;
            }
        }
    }
}

constexpr double kPauseSeconds = 0.010;

bool Run::pauseDue() {
    if (ctx_->clock != nullptr) {
        if (pauseChecks_++ == 0) ctx_->clock(&pauseStamp_, 0, 1, ctx_->clockUser);
        return ctx_->clock(&pauseStamp_, 0, 0, ctx_->clockUser) >= kPauseSeconds;
    }
    // The steady clock is read on every 64th pause point only.
    if ((++pauseChecks_ & 63) != 0) return false;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - entered_).count() >= kPauseSeconds;
}

int32_t Run::endOfCode() {
    ctx_->location.segment = kSegmentNone;
    if (ctx_->currentTask != 0 && !dataRun_) {
        switchTask(0, ctx_);
        return ctx_->location.segment != kSegmentNone ? kSuspended : kOk;
    }
    return kOk;
}

// Ends the run after an uncaught error or a stop: a task other than main is removed.
int32_t Run::stop(int32_t status) {
    if (ctx_->currentTask != 0) removeTask(ctx_, ctx_->currentTask);
    return status;
}

int32_t Run::suspend() {
    const int32_t status = checkBreakOnSuspend(ctx_);
    if (status == kSuspended) {
        storeProgramCounter(pc_, ctx_);
        if (ctx_->currentTask != 0) {
            saveTaskRegisters(ctx_, getCurrentTaskRecord(ctx_));
            switchTask(0, ctx_);
        }
        return kSuspended;
    }
    return status;  // 501: handled by the caller as a stop
}

// The time-slice check; true when the run must end (result_ holds the status).
bool Run::timeSlice() {
    framesChanged();
    bool yieldNow = false;
    if (ctx_->yieldTest != nullptr) {
        yieldNow = ctx_->yieldTest(ctx_->yieldUser);
    } else if (ctx_->clock != nullptr) {
        const double t = ctx_->clock(ctx_->clockStamps, 0, 1, ctx_->clockUser);
        TaskRecord* record = ctx_->currentTask != 0 ? getCurrentTaskRecord(ctx_) : mainTaskRecord(ctx_);
        if (record != nullptr) {
            record->sliceSeconds += t;
            if (ctx_->currentTask != 0) record->totalSeconds += t;
            yieldNow = record->sliceSeconds > ctx_->sliceSeconds;
        }
    } else {
        yieldNow = ctx_->yieldUser != nullptr;
    }
    if (!yieldNow) return false;
    if (yieldToNextTask(ctx_, &pc_)) {
        result_ = kOk;
        return true;
    }
    return false;
}

int32_t Run::registeredCall(const uint16_t* start) {
    framesChanged();
    const int32_t nargin = static_cast<int16_t>(start[1]);
    const int32_t nargout = static_cast<int16_t>(start[2]);
    if (!frameHoldsValues(ctx_, nargin)) {
        pc_ = start + 1;
        return kBadContext;
    }
    pc_ = start + 3;
    storeProgramCounter(pc_, ctx_);
    CallFrame* frame = currentFrame(ctx_);
    const bool sandboxed = frame != nullptr && frame->sandbox != 0;
    const int32_t status = callTableEntry(ctx_, start[0] - kFirstTableOpcode, nargin, nargout, sandboxed);
    if (status == kOk || status == kSuspended || status == kDebugging) pc_ = loadProgramCounter(ctx_);
    else pc_ = start + 1;
    return status;
}

int32_t Run::runBound(int32_t op, const uint16_t* start) {
    if (InstructionHandler handler = gInstructionHandlers[op]) {
        framesChanged();
        storeProgramCounter(start + getInstructionLength(start), ctx_);
        const int32_t status = handler(ctx_, start + 1);
        if (status == kOk) {
            pc_ = loadProgramCounter(ctx_);
            return kOk;
        }
        pc_ = start + 1;
        return status;
    }
    return coreOrBound(op, start);
}

int32_t Run::coreOrBound(int32_t op, const uint16_t* start) {
    if (!pureCore(op)) framesChanged();
    CoreOpcodeFunction function = gCoreFunctions[op];
    if (function == nullptr) {
        pc_ = start + 1;
        return kNotSupported;
    }
    const OpcodeInfo& info = kOpcodeInfo[op];
    int32_t nargin = 0, nargout = 0;
    instructionCounts(info, start + 1, &nargin, &nargout);
    if (!frameHoldsValues(ctx_, nargin)) {
        pc_ = start + 1;
        return kBadContext;
    }
    if (op == kOpHorzcat || op == kOpMakelist) {
        // Comma-separated sequences (c{:}, s.f) join as their elements.
        const int32_t spliced = vm::spliceSequences(ctx_, &nargin);
        if (spliced != kOk) {
            pc_ = start + 1;
            return spliced;
        }
    }
    const int32_t status = function(ctx_, nargin, nargout);
    pc_ = status == kOk ? start + 1 + info.operandCount : start + 1;
    return status;
}

// The object-method fallback (vm_fallback.cpp); on success the current
// error record goes and execution continues where the fallback says.
int32_t Run::objectFallback(int32_t status, const uint16_t* start, bool* resumed) {
    FallbackOutcome outcome = FallbackOutcome::Stands;
    const int32_t result = runObjectMethodFallback(ctx_, status, start, &outcome);
    *resumed = outcome != FallbackOutcome::Stands;
    if (outcome == FallbackOutcome::Retry) {
        pc_ = start;
    } else if (outcome == FallbackOutcome::Resumed) {
        releaseCurrentError(ctx_);
        pc_ = loadProgramCounter(ctx_);
    }
    return result;
}

// The error path; true when execution goes on (at a handler or after a
// successful fallback), false when the run ends with result_.
bool Run::errorPath(int32_t s, const uint16_t* start) {
    framesChanged();
    if (ctx_->errorFunction < 0 && ctx_->errorLine <= 0) recordErrorLocation(ctx_, s, 0);
    if (ctx_->throwerName[0] == '\0' && s != kUser && s != kHalted && start != nullptr) {
        char name[32];
        getOpcodeName(start[0], ctx_, name, true);
        std::memcpy(ctx_->throwerName, name, sizeof name);
    }
    if (dataRun_) {
        ctx_->location = CodeLocation{};
        result_ = s;
        return false;
    }
    if (start != nullptr && (s == 35 || s == 37 || s == 38 || s == 39 || s == 42 || s == 47)) {
        bool resumed = false;
        const int32_t fallback = objectFallback(s, start, &resumed);
        if (resumed) return true;
        s = fallback;
    }
    // Without a message of its own, the error gets its code's table message.
    if (ctx_->currentErrorRecord < 0) setCurrentError(ctx_, s, nullptr, 0, false);
    promoteCurrentError(ctx_);
    if (s != kHalted) {
        CodeLocation handler{};
        if (unwindToCatch(ctx_, s == kSecViolation || s == kSecViolationGlobal, &handler)) {
            ctx_->location = handler;
            pc_ = loadProgramCounter(ctx_);
            return true;
        }
    }
    ctx_->location = CodeLocation{};
    if (s != kStatusSilentEnd) reportErrorWithCallStack(ctx_, s);
    result_ = stop(s);
    return false;
}

int32_t Run::execute() {
    EngineContext* const ctx = ctx_;
    pc_ = loadProgramCounter(ctx);
    const uint16_t* pc = pc_;
    int32_t status = kOk;
    const uint16_t* start = nullptr;

// Keeps the member copy of the program counter in step with the local one.
#define SYNC_OUT() (pc_ = pc)
#define SYNC_IN() (pc = pc_)

    // Dispatches left until the cancel test is polled.
    int32_t countdown = kPollEvery;
    // True while no event is queued and no task exists: then the loop's own
    // fast paths (which call nothing outside) go straight to the next
    // dispatch, as the full loop head and the time-slice check would find
    // nothing to do.
    bool calm = false;

#if defined(__GNUC__)
    // Threaded dispatch for the opcodes the loop runs itself most often;
    // every other opcode goes through the switch. The table is filled per
    // run (label addresses exist only inside this function), which costs
    // less than one call of a KVX function.
    void* threaded[kEngineOpcodeCount + 1];
    {
        for (void*& label : threaded) label = &&dispatch_switch;
        threaded[kOpNop] = &&op_nop;
        threaded[kOpPush0] = threaded[kOpPush1] = &&op_push01;
        threaded[kOpPop] = &&op_pop;
        threaded[kOpPushrealint] = &&op_pushrealint;
        threaded[kOpJump] = &&op_jump;
        threaded[kOpDonotjump] = &&op_donotjump;
        threaded[kOpStmtinfo] = &&op_stmtinfo;
        threaded[kOpGetvar] = &&op_getvar;
        threaded[kOpSetvar] = &&op_setvar;
        for (int32_t op : {kOpPlus, kOpMinus, kOpTimes, kOpMtimes, kOpRdivide, kOpMrdivide, kOpLdivide, kOpMldivide})
            threaded[op] = &&op_arith;
        for (int32_t op : {kOpLt, kOpGt, kOpLe, kOpGe, kOpEq, kOpNe}) threaded[op] = &&op_compare;
        threaded[kOpUminus] = &&op_uminus;
        threaded[kOpJumpiftrue] = threaded[kOpJumpiffalse] = &&op_jumpif;
        threaded[kOpJumpor] = threaded[kOpJumpand] = &&op_jumpandor;
        threaded[kOpGetcount] = threaded[kOpGetfor] = &&op_getcount;
        threaded[kOpCall] = &&op_call;
        threaded[kOpPushvarrefget] = &&op_pushvarrefget;
        threaded[kOpPushvarrefset] = &&op_pushvarrefset;
        threaded[kOpRet] = threaded[kOpRetexpr] = &&op_ret;
    }
#define DISPATCH(op) goto* threaded[static_cast<uint32_t>(op) < static_cast<uint32_t>(kEngineOpcodeCount) ? (op) : kEngineOpcodeCount]
#define LABEL(name) name:
#else
#define DISPATCH(op) goto dispatch_switch
#define LABEL(name)
#endif
// After a fast path that succeeded: straight to the next dispatch when calm.
#define NEXT_FAST() \
    if (calm) goto fast_head; \
    break

    for (;;) {
        // --- loop head, after any instruction that may have called outside ---
        if (pc == nullptr) return endOfCode();
        framesChanged();
        clearErrorState(ctx);
        if (ctx->eventCount > 0) {
            SYNC_OUT();
            deliverPostedEvent(ctx, &pc_);
            SYNC_IN();
            if (pc == nullptr) continue;
        }
        calm = ctx->eventCount == 0 && ctx->taskListHead == 0;

    fast_head:
        if (--countdown == 0) {
            countdown = kPollEvery;
            if (ctx->cancelTest != nullptr) {
                framesChanged();
                const bool cancel = ctx->cancelTest(ctx->cancelUser);
                calm = calm && ctx->eventCount == 0;
                if (cancel) {
                    runAbortHandlers(ctx);
                    SYNC_OUT();
                    if (!errorPath(kHalted, nullptr)) return result_;
                    SYNC_IN();
                    continue;
                }
            }
        }

    chain:
        start = pc;
        {
            const int32_t op = static_cast<int16_t>(*pc++);
            DISPATCH(op);
        dispatch_switch:
            switch (op) {
                // --- chaining instructions ---
                case kOpNop:
                LABEL(op_nop)
                    goto chain;
                case kOpPush0:
                case kOpPush1:
                LABEL(op_push01)
                    if (isScalarArithmetic(*pc) && vm::isRealScalar(descriptorAt(ctx, 0))) {
                        // x OP 1 (or 0): the arithmetic it chains to, in place.
                        double* x = vm::topDoubles(ctx);
                        *x = scalarArithmetic(*pc++, *x, op == kOpPush1 ? 1.0 : 0.0);
                        NEXT_FAST();
                    }
                    status = vm::pushScalar(ctx, op == kOpPush1 ? 1.0 : 0.0);
                    if (status != kOk) break;
                    goto chain;
                case kOpPop:
                LABEL(op_pop)
                    vm::popTop(ctx);
                    goto chain;
                case kOpPushrealint:
                LABEL(op_pushrealint)
                    if (calm && countdown > 1 && isScalarArithmetic(pc[1]) && vm::isRealScalar(descriptorAt(ctx, 0))) {
                        // x OP k: the arithmetic that follows, fused.
                        double* x = vm::topDoubles(ctx);
                        *x = scalarArithmetic(pc[1], *x, static_cast<int16_t>(pc[0]));
                        pc += 2;
                        --countdown;
                        goto fast_head;
                    }
                    status = vm::pushScalar(ctx, static_cast<int16_t>(*pc));
                    if (status != kOk) break;
                    ++pc;
                    NEXT_FAST();
                case kOpJump:
                LABEL(op_jump) {
                op_jump_operand:
                    const int32_t offset = static_cast<int16_t>(*pc);
                    pc += 1 + offset;
                    if (offset >= 0) goto chain;
                    // A backward jump closes a loop: it counts as a dispatch so
                    // that every loop reaches the cancel test, and pauses in
                    // yield mode.
                    if (yield_ && pauseDue()) {
                        SYNC_OUT();
                        const int32_t s = suspend();
                        if (s == kSuspended) return kSuspended;
                        if (!errorPath(s, nullptr)) return result_;
                        SYNC_IN();
                        continue;
                    }
                    if (calm) goto fast_head;
                    continue;
                }
                case kOpDonotjump:
                LABEL(op_donotjump)
                    ++pc;
                    goto chain;
                case kOpStmtinfo:
                LABEL(op_stmtinfo) {
                    CallFrame* frame = currentFrame(ctx);
                    if (frame != nullptr) {
                        const int16_t function = static_cast<int16_t>(pc[0]);
                        frame->function =
                            function == -1 && frame->inlineFlag == kFrameRunsInline ? int16_t{-2} : function;
                        frame->line = static_cast<int16_t>(pc[1]);
                    }
                    pc += 2;
                    if (*pc == kOpJump) {
                        // The last statement of a loop body: its jump back.
                        ++pc;
                        goto op_jump_operand;
                    }
                    if (calm) {
                        int32_t counted = 0;
                        if (const uint16_t* after = scalarStatement(pc, countdown, &counted)) {
                            pc = after;
                            countdown -= counted - 1;
                            goto fast_head;
                        }
                    }
                    goto chain;
                }

                // --- variables ---
                case kOpGetvar:
                LABEL(op_getvar) {
                    const int32_t variable = static_cast<int16_t>(*pc);
                    const int32_t* slot = this->slot(variable);
                    if (slot != nullptr && *slot > 0 && !(vm::record(ctx, *slot)->flags & kFlagLink)) {
                        const ElementRecord* rec = vm::record(ctx, *slot);
                        // x OP v (and a store of the result) fused, when no
                        // poll, event or time slice can fall between them.
                        if (calm && countdown > 2 && isScalarArithmetic(pc[1]) && isRealScalarRecord(rec) &&
                            vm::isRealScalar(descriptorAt(ctx, 0))) {
                            double* x = vm::topDoubles(ctx);
                            double y;
                            std::memcpy(&y, rec->data(), 8);
                            const double r = scalarArithmetic(pc[1], *x, y);
                            pc += 2;
                            --countdown;
                            if (*pc == kOpSetvar && storeScalarInPlace(ctx, this->slot(static_cast<int16_t>(pc[1])), r)) {
                                vm::popTop(ctx);
                                pc += 2;
                                --countdown;
                            } else {
                                *x = r;
                            }
                            goto fast_head;
                        }
                        int32_t pushes = 0;
                        const uint16_t* call = nullptr;
                        if (rec->size >= vm::kMovedArgumentCells && calm && !dataRun_ &&
                            vm::findMovedCall(ctx, pc, &pushes, &call)) {
                            // v = f(..., v, ...): the array moves into the call. A
                            // poll due meanwhile comes right after the call is entered.
                            framesChanged();
                            countdown = countdown > pushes + 2 ? countdown - pushes - 1 : 1;
                            start = call;
                            status = vm::runMovedCall(ctx, pc, pushes, call);
                            pc = call + 1;
                            if (status == kOk && (pc = loadProgramCounter(ctx)) == nullptr) {
                                SYNC_OUT();
                                return endOfCode();
                            }
                            break;
                        }
                        if (rec->size >= vm::kWrappedValueCells && calm && !dataRun_ &&
                            vm::findWrappedStore(ctx, pc, const_cast<int32_t*>(slot))) {
                            // v = @(...) ...v...: the old value stays in its block. A
                            // poll due meanwhile comes right after the store.
                            framesChanged();
                            countdown = countdown > 4 ? countdown - 3 : 1;
                            const uint16_t* failed = nullptr;
                            status = vm::runWrappedStore(ctx, pc, const_cast<int32_t*>(slot), &failed);
                            if (status != kOk) {
                                start = failed;
                                pc = failed + 1;
                                break;
                            }
                            pc += vm::kWrappedStoreWords - 1;
                            NEXT_FAST();
                        }
                        if (vm::pushRecordValue(ctx, *slot) == kOk) {
                            ++pc;
                            NEXT_FAST();
                        }
                    }
                    status = opGetvar(ctx, variable);
                    if (status == kOk) ++pc;
                    break;
                }
                case kOpSetvar:
                LABEL(op_setvar) {
                    const int32_t variable = static_cast<int16_t>(*pc);
                    int32_t* slot = this->slot(variable);
                    if (slot != nullptr && *slot == -1 && vm::isRealScalar(descriptorAt(ctx, 0))) {
                        int32_t block = 0;
                        if (vm::storeValueInNewBlock(ctx, 0, &block) == kOk) {
                            *slot = block;
                            vm::popTop(ctx);
                            ++pc;
                            NEXT_FAST();
                        }
                    }
                    if (slot != nullptr && *slot > 0 && vm::isRealScalar(descriptorAt(ctx, 0)) &&
                        vm::blockCells(ctx, *slot) == 3) {
                        ElementRecord* rec = vm::record(ctx, *slot);
                        if (!(rec->flags & kFlagLink)) {
                            rec->flags = 0;
                            rec->size = 1;
                            rec->third = 1;
                            rec->data()[0] = ctx->dataCells()[ctx->dataTop - 1];
                            vm::popTop(ctx);
                            ++pc;
                            NEXT_FAST();
                        }
                    }
                    if (slot != nullptr && *slot != 0 && isComplexScalar(*descriptorAt(ctx, 0)) &&
                        storeComplexScalar(ctx, slot)) {
                        ++pc;
                        NEXT_FAST();
                    }
                    status = opSetvar(ctx, variable);
                    if (status == kOk) ++pc;
                    break;
                }
                case kOpShowvar: status = opShowvar(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpSetshowvar: status = opSetshowvar(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpShowwithvarname: status = opShowwithvarname(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpInc: status = opIncrement(ctx, static_cast<int16_t>(*pc), 1.0); if (status == kOk) ++pc; break;
                case kOpDec: status = opIncrement(ctx, static_cast<int16_t>(*pc), -1.0); if (status == kOk) ++pc; break;
                case kOpClearop: status = opClearop(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpIsdefined: status = opIsdefined(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpGlobal:
                    status = opGlobal(ctx, static_cast<int16_t>(pc[0]), static_cast<int16_t>(pc[1]));
                    if (status == kOk) pc += 2;
                    break;
                case kOpClear: status = opClear(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpVar2struct: status = opVar2struct(ctx); break;
                case kOpNargin: status = opNargin(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpNargout: status = opNargout(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;

                // --- arithmetic and comparisons on real scalars ---
                case kOpPlus: case kOpMinus: case kOpTimes: case kOpMtimes: case kOpRdivide: case kOpMrdivide:
                case kOpLdivide: case kOpMldivide:
                LABEL(op_arith) {
                    const ValueDescriptor* b = descriptorAt(ctx, 0);
                    if (vm::isRealScalar(b) && vm::isRealScalar(b - 1)) {
                        double* cells = reinterpret_cast<double*>(ctx->dataCells() + ctx->dataTop - 2);
                        const double r = scalarArithmetic(op, cells[0], cells[1]);
                        ctx->descTop -= 3;
                        ctx->dataTop -= 1;
                        if (calm && countdown > 1 && *pc == kOpSetvar &&
                            storeScalarInPlace(ctx, this->slot(static_cast<int16_t>(pc[1])), r)) {
                            // The store that follows, fused.
                            vm::popTop(ctx);
                            pc += 2;
                            --countdown;
                            goto fast_head;
                        }
                        cells[0] = r;
                        NEXT_FAST();
                    }
                    if (((b->flags | (b - 1)->flags) & kFlagComplex) != 0) {
                        const char selector = coreElementwiseSelector(op);
                        if (selector != 0 && core::complexScalarArithmetic(ctx, selector)) {
                            NEXT_FAST();
                        }
                    }
                    SYNC_OUT();
                    status = coreOrBound(op, start);
                    SYNC_IN();
                    if (status == kOk && pureCore(op) && pureCallDone()) {
                        NEXT_FAST();
                    }
                    break;
                }
                case kOpLt: case kOpGt: case kOpLe: case kOpGe: case kOpEq: case kOpNe:
                LABEL(op_compare) {
                    const ValueDescriptor* b = descriptorAt(ctx, 0);
                    if (vm::isRealScalar(b) && vm::isRealScalar(b - 1)) {
                        const double* cells = reinterpret_cast<const double*>(ctx->dataCells() + ctx->dataTop - 2);
                        const double x = cells[0], y = cells[1];
                        const bool r = scalarComparison(op, x, y);
                        const int32_t next = *pc;
                        if (calm && countdown > 1 && (next == kOpJumpiffalse || next == kOpJumpiftrue) &&
                            static_cast<int16_t>(pc[1]) >= 0) {
                            // The forward conditional jump that follows, fused.
                            ctx->descTop -= 6;
                            ctx->dataTop -= 2;
                            const int32_t offset = static_cast<int16_t>(pc[1]);
                            pc += 2;
                            if (r == (next == kOpJumpiftrue)) pc += offset;
                            --countdown;
                            goto fast_head;
                        }
                        if (compareScalarsInPlace(ctx, r)) {
                            NEXT_FAST();
                        }
                    }
                    SYNC_OUT();
                    status = coreOrBound(op, start);
                    SYNC_IN();
                    if (status == kOk && pureCore(op) && pureCallDone()) {
                        NEXT_FAST();
                    }
                    break;
                }
                case kOpUminus:
                LABEL(op_uminus) {
                    if (vm::isRealScalar(descriptorAt(ctx, 0))) {
                        double* x = vm::topDoubles(ctx);
                        x[0] = -x[0];
                        NEXT_FAST();
                    }
                    SYNC_OUT();
                    status = coreOrBound(op, start);
                    SYNC_IN();
                    if (status == kOk && pureCore(op) && pureCallDone()) {
                        NEXT_FAST();
                    }
                    break;
                }

                // --- jumps ---
                case kOpJumpiftrue:
                case kOpJumpiffalse:
                LABEL(op_jumpif) {
                    int32_t truth = quickCondition(ctx);
                    if (truth >= 0) {
                        vm::popTop(ctx);
                    } else {
                        uint8_t value = 0;
                        status = popCondition(ctx, &value);
                        if (status != kOk) break;
                        truth = value;
                    }
                    const int32_t offset = static_cast<int16_t>(*pc);
                    ++pc;
                    if ((truth != 0) == (op == kOpJumpiftrue)) {
                        pc += offset;
                        if (yield_ && offset < 0 && op == kOpJumpiffalse && pauseDue()) {
                            SYNC_OUT();
                            const int32_t s = suspend();
                            if (s == kSuspended) return kSuspended;
                            if (!errorPath(s, nullptr)) return result_;
                            SYNC_IN();
                            continue;
                        }
                    }
                    NEXT_FAST();
                }
                case kOpJumpor:
                case kOpJumpand:
                LABEL(op_jumpandor) {
                    int32_t truth = quickCondition(ctx);
                    if (truth < 0) {
                        uint8_t value = 0;
                        status = testCondition(ctx, 0, &value);
                        if (status != kOk) break;
                        truth = value;
                    }
                    const int32_t offset = static_cast<int16_t>(*pc);
                    ++pc;
                    if ((truth != 0) == (op == kOpJumpor)) pc += offset;
                    else vm::popTop(ctx);
                    NEXT_FAST();
                }

                // --- loops and switch ---
                case kOpGetcount:
                case kOpGetfor:
                LABEL(op_getcount) {
                    // Real double range [c, e] of a counting loop, in place.
                    const ValueDescriptor* d = descriptorAt(ctx, 0);
                    if (op == kOpGetcount && d->flags == 0 && d->size == 2 && d->third == 2) {
                        double* state = vm::topDoubles(ctx);
                        const double c = state[0];
                        if (!(c <= state[1])) {
                            pc += 1 + static_cast<int16_t>(*pc);
                            NEXT_FAST();
                        }
                        if (calm && countdown > 1 && pc[1] == kOpSetvar &&
                            storeScalarInPlace(ctx, this->slot(static_cast<int16_t>(pc[2])), c)) {
                            // The loop variable's store that follows, fused.
                            state[0] = c + 1.0;
                            pc += 3;
                            --countdown;
                            goto fast_head;
                        }
                        if (vm::dataRoom(ctx, 1) && vm::descriptorRoom(ctx, 3)) {
                            state[0] = c + 1.0;
                            vm::pushScalar(ctx, c);
                            ++pc;
                            NEXT_FAST();
                        }
                    }
                    status = op == kOpGetcount ? opGetcount(ctx) : opGetfor(ctx);
                    const int32_t offset = static_cast<int16_t>(*pc);
                    ++pc;
                    if (status == kLoopEnd) {
                        status = kOk;
                        pc += offset;
                    } else if (status != kOk) {
                        pc = start + 1;
                    }
                    break;
                }
                case kOpMakevec: status = opMakevec(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpDiscardcount: status = opDiscardcount(ctx); break;
                case kOpJumpifdiff: {
                    bool differ = false;
                    status = opJumpifdiff(ctx, &differ);
                    if (status != kOk) break;
                    const int32_t offset = static_cast<int16_t>(*pc);
                    ++pc;
                    if (differ) pc += offset;
                    break;
                }

                // --- v(i) read as one step: pushvarrefget v; getvar i; getvarindfromref 1 0 1; getvarfromref ---
                case kOpPushvarrefget:
                LABEL(op_pushvarrefget) {
                    if (calm && countdown > 3 && pc[1] == kOpGetvar && pc[3] == kOpGetvarindfromref && pc[4] == 1 &&
                        pc[5] == 0 && pc[6] == 1 && pc[7] == kOpGetvarfromref) {
                        const double* element = scalarElement(ctx, this->slot(static_cast<int16_t>(pc[0])),
                                                              this->slot(static_cast<int16_t>(pc[2])));
                        if (element != nullptr && vm::pushScalar(ctx, *element) == kOk) {
                            pc += 8;
                            countdown -= 3;
                            goto fast_head;
                        }
                    }
                    SYNC_OUT();
                    status = runBound(op, start);
                    SYNC_IN();
                    break;
                }

                // --- a(end+1) = x, c{end+1} = x, s(end+1).f = x in one step ---
                case kOpPushvarrefset:
                LABEL(op_pushvarrefset) {
                    // v(i) = x as one step: pushvarrefset v; getvar i; setvarindfromref 1 0; setvarfromref
                    if (calm && countdown > 3 && pc[1] == kOpGetvar && pc[3] == kOpSetvarindfromref && pc[4] == 1 &&
                        pc[5] == 0 && pc[6] == kOpSetvarfromref && vm::isRealScalar(descriptorAt(ctx, 0))) {
                        double* element = scalarElement(ctx, this->slot(static_cast<int16_t>(pc[0])),
                                                        this->slot(static_cast<int16_t>(pc[2])));
                        if (element != nullptr) {
                            *element = vm::topDoubles(ctx)[0];
                            vm::popTop(ctx);
                            pc += 7;
                            countdown -= 3;
                            goto fast_head;
                        }
                    }
                    AppendKind kind;
                    int32_t field = 0;
                    if (calm) {
                        // The append straight on the variable's record, without a reference.
                        if (const int32_t length = matchAppendSequence(pc + 1, &kind, &field)) {
                            const int32_t* slot = this->slot(static_cast<int16_t>(pc[0]));
                            if (slot != nullptr &&
                                appendToVariable(ctx, static_cast<int32_t>(slot - ctx->descriptorWords()),
                                                 static_cast<int16_t>(pc[0]), kind, field)) {
                                pc += 1 + length;
                                NEXT_FAST();
                            }
                        }
                    }
                    SYNC_OUT();
                    status = runBound(op, start);
                    SYNC_IN();
                    if (status == kOk && pc != nullptr) {
                        if (const int32_t length = matchAppendSequence(pc, &kind, &field))
                            if (appendThroughReference(ctx, kind, field)) pc += length;
                    }
                    break;
                }

                // --- calls and returns ---
                case kOpCall:
                LABEL(op_call) {
                    if (const uint16_t* entered = vm::enterCallDirect(ctx, pc)) {
                        pc = entered;
                        findSlots();
                        NEXT_FAST();
                    }
                    framesChanged();
                    const int32_t nameId = static_cast<int16_t>(pc[0]);
                    const int32_t nargin = static_cast<int16_t>(pc[1]);
                    const int32_t nargout = static_cast<int16_t>(pc[2]);
                    storeProgramCounter(pc + 3, ctx);
                    CallFrame* frame = currentFrame(ctx);
                    status = callFunctionById(ctx, nameId, frame ? frame->library : 0, nargin, nargout, true, true);
                    if (status == kOk) {
                        pc = loadProgramCounter(ctx);
                        if (pc == nullptr) {
                            SYNC_OUT();
                            return endOfCode();
                        }
                    }
                    break;
                }
                case kOpFevalfreelistargs: {
                    framesChanged();
                    const int32_t n = static_cast<int16_t>(pc[0]);
                    const int32_t nargout = static_cast<int16_t>(pc[1]);
                    storeProgramCounter(pc + 2, ctx);
                    status = callWithFreeListArguments(ctx, n, nargout);
                    if (status == kOk) {
                        pc = loadProgramCounter(ctx);
                        if (pc == nullptr) {
                            SYNC_OUT();
                            return endOfCode();
                        }
                    }
                    break;
                }
                case kOpCalllocal:
                    status = kNotSupported;
                    break;
                case kOpRet:
                case kOpRetexpr:
                LABEL(op_ret) {
                    const uint16_t* returned = op == kOpRet ? vm::returnDirect(ctx) : nullptr;
                    if (returned != nullptr) {
                        pc = returned;
                        findSlots();
                        if (yield_) goto return_pause;
                        NEXT_FAST();
                    }
                    framesChanged();
                    status = op == kOpRet ? returnFromFunction(ctx) : returnExpressionResults(ctx);
                    if (status != kOk) break;
                    pc = loadProgramCounter(ctx);
                    if (pc == nullptr) {
                        // No caller code: the run (or the task) has finished.
                        if (ctx->currentTask != 0 && !dataRun_) {
                            removeTask(ctx, ctx->currentTask);
                            pc_ = loadProgramCounter(ctx);
                            SYNC_IN();
                            if (pc == nullptr) return kOk;
                            continue;
                        }
                        ctx->location.segment = kSegmentNone;
                        return kOk;
                    }
                return_pause:
                    if (yield_ && pauseDue()) {
                        SYNC_OUT();
                        const int32_t s = suspend();
                        if (s == kSuspended) return kSuspended;
                        if (!errorPath(s, nullptr)) return result_;
                        SYNC_IN();
                        continue;
                    }
                    break;
                }

                // --- errors ---
                case kOpError: case kOpWarning: {
                    const int32_t nargin = static_cast<int16_t>(*pc);
                    status = errorOrWarning(ctx, nargin, op == kOpError ? 0 : 1);
                    if (status == kOk) ++pc;
                    break;
                }
                case kOpRethrow: status = rethrowError(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpLasterr: status = lastErrorText(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpLasterror:
                case kOpPusherror: status = lastErrorStruct(ctx); break;
                case kOpAssert: status = assertCondition(ctx, static_cast<int16_t>(*pc)); if (status == kOk) ++pc; break;
                case kOpSetcatch:
                    opSetcatch(ctx, pc + 2, static_cast<int16_t>(pc[0]), static_cast<int16_t>(pc[1]));
                    pc += 2;
                    break;
                case kOpAbort:
                    if (ctx->currentTask != 0) {
                        removeTask(ctx, ctx->currentTask);
                        pc_ = loadProgramCounter(ctx);
                        SYNC_IN();
                        if (pc == nullptr) return kOk;
                        continue;
                    }
                    ctx->location = CodeLocation{};
                    return kOk;

                default:
                    if (op < 0) {
                        status = kNotSupported;
                    } else if (op >= kFirstTableOpcode) {
                        int32_t arithmetic = -1;
                        if (start[1] == 2 && start[2] == 1 && countFrameValues(ctx) >= 2 &&
                            (arithmetic = tableArithmetic(op - kFirstTableOpcode)) >= 0) {
                            const ValueDescriptor* b = descriptorAt(ctx, 0);
                            if (vm::isRealScalar(b) && vm::isRealScalar(b - 1)) {
                                // A product or division of two real scalars: the
                                // bridge function would compute just this.
                                double* cells = reinterpret_cast<double*>(ctx->dataCells() + ctx->dataTop - 2);
                                cells[0] = scalarArithmetic(arithmetic, cells[0], cells[1]);
                                ctx->descTop -= 3;
                                ctx->dataTop -= 1;
                                pc = start + 3;
                                NEXT_FAST();
                            }
                            const int32_t elementwise = vm::elementwiseHandOff(ctx, arithmetic);
                            if (elementwise >= 0) {
                                SYNC_OUT();
                                bool chain = false;
                                const bool ran = elementwiseCall(elementwise, start, &status, &chain);
                                SYNC_IN();
                                if (chain) {
                                    NEXT_FAST();
                                }
                                if (ran) break;
                            }
                        }
                        SYNC_OUT();
                        status = registeredCall(start);
                        SYNC_IN();
                    } else if (isConstantOpcode(op)) {
                        status = runConstantInstruction(ctx, op, pc);
                        if (status == kOk) pc = start + getInstructionLength(start);
                    } else {
                        SYNC_OUT();
                        status = runBound(op, start);
                        SYNC_IN();
                        if (status == kOk && pureCore(op) && pureCallDone()) {
                            NEXT_FAST();
                        }
                    }
                    break;
            }
        }

        if (status == kOk) {
            if (ctx->taskListHead != 0 && !dataRun_) {
                SYNC_OUT();
                if (timeSlice()) return result_;
                SYNC_IN();
            }
            continue;
        }

        // --- protocol statuses ---
        const int32_t s = status;
        status = kOk;
        SYNC_OUT();
        switch (s) {
            case kSuspended: {
                // After a registered call: the program counter was reloaded.
                const int32_t r = suspend();
                if (r == kSuspended) return kSuspended;
                if (!errorPath(r, nullptr)) return result_;
                break;
            }
            case kStatusSkip:
            case kStatusNoInput: {
                pc_ = s == kStatusSkip ? start + getInstructionLength(start) : start;
                if (s == kStatusNoInput && ctx->currentTask != 0) {
                    storeProgramCounter(pc_, ctx);
                    saveTaskRegisters(ctx, getCurrentTaskRecord(ctx));
                    switchTask(0, ctx);
                    return kSuspended;
                }
                if (ctx->taskListHead != 0 && yieldToNextTask(ctx, &pc_)) return kOk;
                if (ctx->currentTask == 0) {
                    const int32_t r = suspend();
                    if (r == kSuspended) return kSuspended;
                    if (!errorPath(r, nullptr)) return result_;
                }
                break;
            }
            case kStatusRetryEnd:
                pc_ = start;
                storeProgramCounter(pc_, ctx);
                return stop(kStatusRetryEnd);
            case kDebugging: {
                CallFrame* frame = currentFrame(ctx);
                storeProgramCounter(start, ctx);
                if (frame != nullptr && frame->stopMode) {
                    frame->stopSegment = ctx->location.segment;
                    frame->stopOffset = ctx->location.offset;
                }
                return stop(kDebugging);
            }
            default:
                if (pc_ == start) pc_ = start + 1;
                if (!errorPath(s, start)) return result_;
                break;
        }
        SYNC_IN();
    }
#undef SYNC_OUT
#undef SYNC_IN
#undef DISPATCH
#undef LABEL
#undef NEXT_FAST
}

}  // namespace

bool bindCoreOpcodes(const CoreOpcodeBinding* bindings, int32_t count) {
    bool all = true;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t op = bindings[i].opcode;
        if (op < 0 || op >= kEngineOpcodeCount || isLoopOpcode(op) || kOpcodeInfo[op].arity == kArityNotFunction) {
            all = false;
            continue;
        }
        gCoreFunctions[op] = bindings[i].function;
    }
    return all;
}

CoreOpcodeFunction boundCoreOpcode(int32_t opcode) {
    return opcode >= 0 && opcode < kEngineOpcodeCount ? gCoreFunctions[opcode] : nullptr;
}

bool bindInstruction(int32_t opcode, InstructionHandler handler) {
    if (opcode < 0 || opcode >= kEngineOpcodeCount || isLoopOpcode(opcode)) return false;
    gInstructionHandlers[opcode] = handler;
    return true;
}

int32_t runInterpreter(EngineContext* ctx, uint8_t yieldMode) {
    const bool nested = ctx->location.nested != 0;
    // A second run while one is under way is refused with an error code.
    if (ctx->running && !nested) return kBadContext;
    if (ctx->errorCode == kDebugging) return kDebugging;
    if (!ctx->running) setNativeStackFull(false);
    // Every nested run takes native frames of its own: recursion through
    // built-ins that run code (hxcall calling itself) ends here.
    if (!nativeStackHasRoom()) {
        setNativeStackFull(true);
        return kStackOverflow;
    }
    deliverPostedEvent(ctx, nullptr);
    if (ctx->location.segment == kSegmentNone) {
        if (ctx->taskListHead == 0) return kOk;
        switchTask(-1, ctx);
    }
    if (ctx->clock != nullptr && ctx->taskListHead != 0) ctx->clock(ctx->clockStamps, 0, 1, ctx->clockUser);
    const uint8_t wasRunning = ctx->running;
    ctx->running = 1;
    Run run(ctx, yieldMode != 0, nested);
    const int32_t result = run.execute();
    ctx->running = nested ? wasRunning : 0;
    return result;
}

}  // namespace kvx
