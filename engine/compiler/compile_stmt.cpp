// The statement compiler: control structures, display, assignments and
// declarations.
#include "engine/compiler/compile_stmt.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compile_internal.h"
#include "engine/compiler/scanner.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/library.h"

namespace kvx {

namespace {

// One kind for each open construct. kBlockRepeat and kBlockSpmd have no case in blockName, so an
// unclosed one is reported with an empty name.
enum BlockKind : int32_t { kBlockIf, kBlockSwitch, kBlockWhile, kBlockFor, kBlockParfor, kBlockRepeat, kBlockSpmd, kBlockTry };

// kNoChain ends a jump chain or marks a missing operand. kClosed marks an if branch that has
// already been patched; else sets it, so a later else or elseif is rejected.
constexpr int32_t kNoChain = -1;
constexpr int32_t kClosed = -2;

// One entry on the stack of open control structures, stored in the scratch room.
struct Block {
    int32_t kind;
    int32_t line;
    int32_t pending;       // a jump operand to patch, kNoChain when none, kClosed once closed
    // Code position at pushBlock, where loops jump back to; for and parfor reset it to their
    // getfor or getcount instruction.
    int32_t head;          // a loop's head
    // Chain of jump operands that get patched with the position after the construct.
    int32_t exitChain;
    int32_t secondChain;   // repeat: continue jumps; try: handler operands
    // Set at catch. A second catch is then rejected, and rearmEnclosingTry skips a try that is
    // already in its handler.
    bool catchSeen;
};

const char* blockName(int32_t kind) {
    switch (kind) {
    case kBlockIf: return "if";
    case kBlockSwitch: return "switch";
    case kBlockWhile: return "while";
    case kBlockFor: return "for";
    case kBlockParfor: return "parfor";
    case kBlockTry: return "try";
    default: return "";
    }
}

// The kinds break and continue may target; if, switch and try blocks are passed over.
bool isLoop(int32_t kind) {
    return kind == kBlockWhile || kind == kBlockFor || kind == kBlockParfor || kind == kBlockRepeat ||
           kind == kBlockSpmd;
}

class StatementCompiler {
public:
    StatementCompiler(const StatementInput& input, CodeBuffer* code) : in_(input), ctx_(input.ctx), code_(code) {
        // The scratch room: blocks from its start, pending entries after them.
        char* base = static_cast<char*>(input.scratch);
        int32_t bytes = input.scratchBytes > 0 ? input.scratchBytes : 0;
        // A quarter of the scratch bytes holds blocks. The rest, rounded up to an 8-byte boundary,
        // holds pending entries for the expression compiler. For example, 4096 bytes with a
        // 28-byte Block give 36 blocks.
        blockCapacity_ = bytes / 4 / static_cast<int32_t>(sizeof(Block));
        blocks_ = reinterpret_cast<Block*>(base);
        char* rest = base + blockCapacity_ * sizeof(Block);
        // Rounds rest up to a multiple of 8; an already aligned rest gets (8 - 0) % 8 = 0.
        rest += (8 - reinterpret_cast<uintptr_t>(rest) % 8) % 8;
        int64_t left = base + bytes - rest;
        pending_ = reinterpret_cast<PendingEntry*>(rest);
        // With no scratch bytes blockCapacity_ is 0, so any pushBlock returns
        // kTooManyNestedBlocks.
        pendingCapacity_ = left > 0 ? static_cast<int32_t>(left / static_cast<int64_t>(sizeof(PendingEntry))) : 0;
    }

    int32_t run();
    int32_t line() const { return line_; }

private:
    int32_t statement(const StatementRecord& r);
    int32_t expressionStatement(const StatementRecord& r);
    int32_t assignTargets(const StatementRecord& r);
    int32_t expressionMode();
    int32_t compileText(const char* text, int32_t length, int32_t wanted, int32_t flags, int32_t* produced,
                        int32_t* targetPosition = nullptr);
    int32_t condition(const StatementRecord& r, const char* what, int32_t* operand);
    int32_t conditionJump(int32_t start, int32_t* operand);
    int32_t end();
    int32_t breakOrContinue(bool isBreak);
    int32_t rearmEnclosingTry(int32_t below);
    int32_t declare(const StatementRecord& r);
    int32_t marker(int32_t line);
    int32_t variableOf(const char* text, int32_t length, int32_t notFound, int32_t* variable);

    // Jumps.
    int32_t jumpTo(int32_t opcode, int32_t target);
    int32_t chainJump(int32_t opcode, int32_t* chain);
    int32_t link(int32_t operand, int32_t* chain);
    int32_t patchChain(int32_t chain, int32_t target, int32_t keep = -1);
    int32_t patch(int32_t operand, int32_t target, int32_t instructionEnd);

    int32_t pushBlock(int32_t kind);
    Block* topBlock() { return blockCount_ > 0 ? &blocks_[blockCount_ - 1] : nullptr; }
    int32_t enclosingValues(int32_t below) const;
    bool room(int32_t words) const { return code_->has(words); }

    const StatementInput& in_;
    EngineContext* ctx_;
    CodeBuffer* code_;
    // Points into the caller's scratch room.
    Block* blocks_;
    int32_t blockCapacity_;
    int32_t blockCount_ = 0;
    PendingEntry* pending_;
    int32_t pendingCapacity_;
    int32_t line_ = 0;
};

// A new block has no pending operand, empty chains, and head at the current position.
int32_t StatementCompiler::pushBlock(int32_t kind) {
    if (blockCount_ >= blockCapacity_) return kTooManyNestedBlocks;
    blocks_[blockCount_++] = Block{kind, line_, kNoChain, code_->position, kNoChain, kNoChain, false};
    return kOk;
}

// Writes `operand` (a jump's offset word) for a jump whose instruction ends
// at instructionEnd. 186 when the offset does not fit in 16 bits.
int32_t StatementCompiler::patch(int32_t operand, int32_t target, int32_t instructionEnd) {
    int32_t offset = target - instructionEnd;
    if (offset < -32768 || offset > 32767) return kCompOutOfMemory;
    code_->code[operand] = static_cast<uint16_t>(offset);
    return kOk;
}

// A jump chain links each pending operand to the previous one by its
// distance back (-1 ends the chain); links are checked to fit in 16 bits.
int32_t StatementCompiler::link(int32_t operand, int32_t* chain) {
    // The first link stores 0xFFFF, which is -1 as signed 16 bits and is the end marker patchChain
    // stops at.
    if (*chain == kNoChain) {
        code_->code[operand] = 0xFFFF;
    } else {
        int32_t distance = operand - *chain;
        // Operands must join in increasing code order. For example, operands at 40 then 55 store
        // 15 at 55, and the chain head moves to 55.
        if (distance <= 0 || distance > 32767) return kCompOutOfMemory;
        code_->code[operand] = static_cast<uint16_t>(distance);
    }
    *chain = operand;
    return kOk;
}

// Walks a chain from its last operand backward, reading each link before patch overwrites it with
// the offset to target. With keep >= 0 the operands are setcatch offsets, and keep is written into
// the word after each.
int32_t StatementCompiler::patchChain(int32_t chain, int32_t target, int32_t keep) {
    while (chain >= 0) {
        int32_t distance = static_cast<int16_t>(code_->code[chain]);
        int32_t next = distance == -1 ? kNoChain : chain - distance;
        // A setcatch (with its keep word) ends one word after its offset.
        int32_t status = patch(chain, target, keep >= 0 ? chain + 2 : chain + 1);
        if (status != kOk) return status;
        if (keep >= 0) code_->code[chain + 1] = static_cast<uint16_t>(keep);
        chain = next;
    }
    return kOk;
}

// Emits a jump to a known, already emitted target, such as a loop head.
int32_t StatementCompiler::jumpTo(int32_t opcode, int32_t target) {
    if (!room(2)) return kCodeOverflow;
    code_->word(opcode);
    code_->word(0);
    return patch(code_->position - 1, target, code_->position);
}

// Emits a forward jump whose operand joins chain until patchChain resolves it.
int32_t StatementCompiler::chainJump(int32_t opcode, int32_t* chain) {
    if (!room(2)) return kCodeOverflow;
    code_->word(opcode);
    code_->word(0);
    return link(code_->position - 1, chain);
}

// Emits nothing when statement info is off; otherwise a three-word stmtinfo with the low 16 bits
// of errorFunction and the line.
int32_t StatementCompiler::marker(int32_t line) {
    if (!ctx_ || !emitStatementInfo(ctx_)) return kOk;
    if (!room(3)) return kCodeOverflow;
    code_->word(kOpStmtinfo);
    code_->word(ctx_->errorFunction & 0xFFFF);
    code_->word(line);
    return kOk;
}

// Fills an ExpressionInput from the statement input and the shared pending room, adding
// kExprLibraryCode for library code. A count overflow in the buffer turns an otherwise successful
// result into kCompOutOfMemory.
int32_t StatementCompiler::compileText(const char* text, int32_t length, int32_t wanted, int32_t flags,
                                       int32_t* produced, int32_t* targetPosition) {
    ExpressionInput e;
    e.ctx = ctx_;
    e.scope = in_.scope;
    e.text = text;
    e.length = length;
    e.variables = in_.variables;
    e.pending = pending_;
    e.pendingCapacity = pendingCapacity_;
    e.wanted = wanted;
    e.flags = flags | (in_.libraryCode ? kExprLibraryCode : 0);
    const int32_t status = compileExpression(e, code_, produced, targetPosition);
    return status == kOk && code_->countOverflow ? kCompOutOfMemory : status;
}

// A condition with one value, then its jump: constant conditions become
// jump (always false) or donotjump (always true) from level 1 on.
int32_t StatementCompiler::condition(const StatementRecord& r, const char* what, int32_t* operand) {
    int32_t start = code_->position, produced = 0;
    int32_t status = compileText(r.text1, r.length1, 1, 0, &produced);
    // A condition must give exactly one value. Both kIncorrectNargout from the expression compiler
    // and any other value count raise the error that names the construct.
    if (status == kIncorrectNargout || (status == kOk && produced != 1))
        return raiseCompileError(ctx_, kIncorrectNargout, produced, what);
    if (status != kOk) return status;
    return conditionJump(start, operand);
}

int32_t StatementCompiler::conditionJump(int32_t start, int32_t* operand) {
    int32_t opcode = kOpJumpiffalse;
    if (ctx_ && optimizationLevel(ctx_) >= 1) {
        const uint16_t* c = code_->code + start;
        int32_t words = code_->position - start;
        // Detects a condition compiled to nothing but a literal: push0, or pushfalse with a zero
        // operand, for false, and the matching pushes for true.
        bool isFalse = (words == 1 && c[0] == kOpPush0) || (words == 2 && c[0] == kOpPushfalse && c[1] == 0);
        bool isTrue = (words == 1 && c[0] == kOpPush1) || (words == 2 && c[0] == kOpPushtrue && c[1] == 0);
        if (isFalse || isTrue) {
            // The literal is erased. jump then always skips the body and donotjump always falls
            // through, and both keep the two-word layout that patching expects.
            code_->position = start;
            opcode = isFalse ? kOpJump : kOpDonotjump;
        }
    }
    if (!room(2)) return kCodeOverflow;
    code_->word(opcode);
    // 0xFFFF lets the operand start a jump chain directly, as while does, or be patched by itself.
    code_->word(0xFFFF);
    *operand = code_->position - 1;
    return kOk;
}

int32_t StatementCompiler::variableOf(const char* text, int32_t length, int32_t notFound, int32_t* variable) {
    // Only text that is one whole identifier counts as a variable; anything else returns notFound
    // without raising. A name that is too long or not found raises an error.
    int32_t n = identifierLength(text, length, 0);
    if (n == 0 || n != length) return notFound;
    if (n > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, n, text);
    int32_t v = in_.variables ? findVariable(*in_.variables, text, n) : -1;
    if (v < 0) return raiseCompileError(ctx_, kVarNotFound, n, text);
    *variable = v;
    return kOk;
}

// Values kept on the stack by the switch and for blocks below `below`.
int32_t StatementCompiler::enclosingValues(int32_t below) const {
    int32_t n = 0;
    // Switch values and for ranges stay on the stack while their blocks are open. For example, a
    // try inside a for inside a switch counts 2.
    for (int32_t i = 0; i < below; ++i) {
        int32_t k = blocks_[i].kind;
        if (k == kBlockSwitch || k == kBlockFor || k == kBlockParfor) ++n;
    }
    return n;
}

// setcatch re-arming the nearest try below `below` whose body is open, or
// setcatch 0 0 when there is none.
int32_t StatementCompiler::rearmEnclosingTry(int32_t below) {
    if (!room(3)) return kCodeOverflow;
    for (int32_t i = below - 1; i >= 0; --i) {
        Block& b = blocks_[i];
        if (b.kind == kBlockTry && !b.catchSeen) {
            code_->word(kOpSetcatch);
            code_->word(0);
            code_->word(0);
            // The operand joins that try's secondChain, which its catch or end patches with the
            // handler position.
            return link(code_->position - 2, &b.secondChain);
        }
    }
    code_->word(kOpSetcatch);
    code_->word(0);
    code_->word(0);
    return kOk;
}

int32_t StatementCompiler::run() {
    // Expression mode is chosen for inline code, for a wanted output count, for a constant
    // definition, or when the caller asks for an expression count.
    bool expression = in_.functionIndex == kInlineCodeIndex || in_.wanted > 0 || in_.constantDefinition ||
                      in_.expressionCount != nullptr;
    int32_t status = expression ? expressionMode() : kOk;
    if (status != kOk) return status;
    if (!expression) {
        int32_t offset = 0;
        StatementRecord r;
        while (readRecord(*in_.records, &offset, &r)) {
            line_ = r.line;
            if (ctx_) ctx_->errorLine = r.line;
            status = statement(r);
            // Checked after each statement, so an overflowed count stops compilation at that
            // statement's line.
            if (status == kOk && code_->countOverflow) status = kCompOutOfMemory;
            if (status != kOk) return status;
        }
        // A block still open at the end is reported at the line of the innermost one.
        if (blockCount_ > 0) {
            const Block& open = blocks_[blockCount_ - 1];
            line_ = open.line;
            if (ctx_) ctx_->errorLine = open.line;
            return raiseCompileError(ctx_, kUnboundedConstruct, -1, blockName(open.kind));
        }
    }
    if (!room(1)) return kCodeOverflow;
    // Function bodies compiled as statements end in ret; everything else, expression mode
    // included, ends in retexpr.
    code_->word(in_.functionIndex >= 0 && !expression ? kOpRet : kOpRetexpr);
    return kOk;
}

int32_t StatementCompiler::expressionMode() {
    if (ctx_ && emitStatementInfo(ctx_)) {
        if (!room(3)) return kCodeOverflow;
        code_->word(kOpStmtinfo);
        code_->word(in_.constantDefinition ? in_.functionIndex : -1);
        code_->word(0);
    }
    int32_t offset = 0, count = 0;
    StatementRecord r;
    while (readRecord(*in_.records, &offset, &r)) {
        line_ = r.line;
        if (ctx_) ctx_->errorLine = r.line;
        // Each record must be a displayed expression without assignment targets.
        if (r.kind != kRecordDisplayed || r.count != 0) return kUnexpectedStatement;
        int32_t produced = 0;
        // Counting mode compiles every record to one value and reports how many. For example,
        // three records give *expressionCount = 3.
        if (in_.expressionCount) {
            int32_t status = compileText(r.text1, r.length1, 1, 0, &produced);
            if (status == kIncorrectNargout || (status == kOk && produced != 1)) return kTooManyArgout;
            if (status != kOk) return status;
            ++count;
            continue;
        }
        // The other modes compile only the first record and return; a constant definition always
        // wants one value.
        int32_t wanted = in_.constantDefinition ? 1 : in_.wanted;
        int32_t status = compileText(r.text1, r.length1, wanted, 0, &produced);
        if (status == kIncorrectNargout && produced < wanted) return kTooFewArgout;
        if (status != kOk) return status;
        // For example, 3 values produced with 1 wanted emit deal 3 1.
        if (produced > wanted) {
            // deal keeps the first `wanted` values.
            if (!room(3)) return kCodeOverflow;
            code_->word(kOpDeal);
            code_->count(produced);
            code_->count(wanted);
        }
        return kOk;
    }
    if (in_.expressionCount) {
        *in_.expressionCount = count;
        return kOk;
    }
    // With no record at all, the call fails when values were wanted.
    return in_.wanted > 0 ? kTooFewArgout : kOk;
}

int32_t StatementCompiler::statement(const StatementRecord& r) {
    // elseif and case emit their marker after the jump that closes the previous branch. while
    // emits it after pushBlock, so the jump back re-runs it. repeat emits none.
    bool ownMarker = r.kind == kRecordElseif || r.kind == kRecordCase || r.kind == kRecordWhile ||
                     r.kind == kRecordRepeat;
    if (!ownMarker) {
        int32_t status = marker(r.line);
        if (status != kOk) return status;
    }
    Block* b = topBlock();
    int32_t status = kOk;
    switch (r.kind) {
    case kRecordSilent:
    case kRecordDisplayed:
        return expressionStatement(r);
    case kRecordIf: {
        int32_t operand = 0;
        status = condition(r, "if", &operand);
        // The block keeps the jumpiffalse operand for the next elseif, else or end to patch.
        if (status == kOk) status = pushBlock(kBlockIf);
        if (status == kOk) topBlock()->pending = operand;
        return status;
    }
    case kRecordElseif:
    case kRecordElse: {
        if (!b || b->kind != kBlockIf || b->pending == kClosed) return kUnexpectedElse;
        // Ends the previous branch with a jump to the end of the if, then points the previous
        // condition's false jump here.
        status = chainJump(kOpJump, &b->exitChain);
        if (status == kOk) status = patch(b->pending, code_->position, b->pending + 1);
        if (status != kOk) return status;
        b->pending = kClosed;
        if (r.kind == kRecordElse) return kOk;
        status = marker(r.line);
        int32_t operand = 0;
        if (status == kOk) status = condition(r, "if", &operand);
        // An elseif's condition becomes the new pending operand; after else, pending stays
        // kClosed.
        if (status == kOk) b->pending = operand;
        return status;
    }
    case kRecordSwitch: {
        int32_t produced = 0;
        status = compileText(r.text1, r.length1, 1, 0, &produced);
        if (status == kIncorrectNargout || (status == kOk && produced != 1))
            return raiseCompileError(ctx_, kIncorrectNargout, produced, "switch");
        if (status != kOk) return status;
        if (!room(2)) return kCodeOverflow;
        // This jump passes over the exit jump that the first case emits before its test; the first
        // case patches it.
        code_->word(kOpJump);
        code_->word(0xFFFF);
        status = pushBlock(kBlockSwitch);
        if (status == kOk) topBlock()->pending = code_->position - 1;
        return status;
    }
    case kRecordCase:
    case kRecordOtherwise: {
        if (!b || b->kind != kBlockSwitch) return kUnexpectedCase;
        status = chainJump(kOpJump, &b->exitChain);
        // pending is the previous case's jumpifdiff operand, or the switch's own jump, so a
        // mismatch lands at this case's test.
        if (status == kOk && b->pending >= 0) status = patch(b->pending, code_->position, b->pending + 1);
        if (status != kOk) return status;
        b->pending = kClosed;
        if (r.kind == kRecordOtherwise) return kOk;
        status = marker(r.line);
        int32_t produced = 0;
        if (status == kOk) status = compileText(r.text1, r.length1, 1, 0, &produced);
        if (status == kIncorrectNargout || (status == kOk && produced != 1))
            return raiseCompileError(ctx_, kIncorrectNargout, produced, "case");
        if (status != kOk) return status;
        if (!room(2)) return kCodeOverflow;
        // The switch value stays on the stack for every case test until the pop emitted at end.
        code_->word(kOpJumpifdiff);
        code_->word(0xFFFF);
        b->pending = code_->position - 1;
        return kOk;
    }
    case kRecordWhile: {
        status = pushBlock(kBlockWhile);
        if (status != kOk) return status;
        status = marker(r.line);
        int32_t operand = 0;
        if (status == kOk) status = condition(r, "while", &operand);
        if (status != kOk) return status;
        b = topBlock();
        // The false jump becomes the first link of the exit chain, so break jumps join it and end
        // patches them all together.
        code_->code[operand] = 0xFFFF;
        b->exitChain = operand;
        return kOk;
    }
    case kRecordFor:
    case kRecordParfor: {
        int32_t start = code_->position, produced = 0;
        status = compileText(r.text2, r.length2, 1, kExprLoopRange, &produced);
        if (status == kIncorrectNargout || (status == kOk && produced != 1))
            return raiseCompileError(ctx_, kIncorrectNargout, produced, "for");
        if (status != kOk) return status;
        int32_t last = -1;
        // Finds the last instruction of the range expression. A range ending in makevec uses
        // getcount instead of getfor, which optimizeJumps can later reduce.
        for (int32_t at = start; at < code_->position; at += getInstructionLength(code_->code + at)) last = at;
        bool range = last >= 0 && code_->code[last] == kOpMakevec;
        int32_t variable = 0;
        status = variableOf(r.text1, r.length1, kBadForVar, &variable);
        if (status != kOk) return status;
        status = pushBlock(r.kind == kRecordFor ? kBlockFor : kBlockParfor);
        if (status != kOk) return status;
        b = topBlock();
        // head is the fetch instruction, so continue and the jump back at end both fetch the next
        // value.
        b->head = code_->position;
        if (!room(4)) return kCodeOverflow;
        code_->word(range ? kOpGetcount : kOpGetfor);
        code_->word(0xFFFF);
        // The fetch operand starts the exit chain, which end patches to the pop after the jump
        // back.
        b->exitChain = code_->position - 1;
        code_->word(kOpSetvar);
        code_->word(variable);
        return kOk;
    }
    case kRecordRepeat:
        return pushBlock(kBlockRepeat);
    case kRecordUntil: {
        if (!b || b->kind != kBlockRepeat) return kUnexpectedUntil;
        // continue jumps inside a repeat are patched to the start of the until condition.
        status = patchChain(b->secondChain, code_->position);
        int32_t start = code_->position, produced = 0;
        if (status == kOk) status = compileText(r.text1, r.length1, 1, 0, &produced);
        if (status == kIncorrectNargout || (status == kOk && produced != 1))
            return raiseCompileError(ctx_, kIncorrectNargout, produced, "until");
        if (status != kOk) return status;
        int32_t operand = 0;
        status = conditionJump(start, &operand);
        // The condition jumps back to head when it is false. From level 1 on, a constant false
        // becomes an unconditional jump back and a constant true falls through.
        if (status == kOk) status = patch(operand, b->head, operand + 1);
        if (status == kOk) status = patchChain(b->exitChain, code_->position);
        // until closes the repeat itself, which is why end on a repeat is rejected.
        --blockCount_;
        return status;
    }
    case kRecordSpmd:
        return pushBlock(kBlockSpmd);
    case kRecordEnd:
        return end();
    case kRecordBreak:
    case kRecordContinue:
        return breakOrContinue(r.kind == kRecordBreak);
    case kRecordReturn:
        if (!room(1)) return kCodeOverflow;
        code_->word(in_.functionIndex >= 0 ? kOpRet : kOpRetexpr);
        return kOk;
    case kRecordTry: {
        if (!room(3)) return kCodeOverflow;
        status = pushBlock(kBlockTry);
        if (status != kOk) return status;
        code_->word(kOpSetcatch);
        code_->word(0);
        code_->word(0);
        // The setcatch offset starts secondChain; catch or end patches it with the handler
        // position and the stack depth to keep.
        return link(code_->position - 2, &topBlock()->secondChain);
    }
    case kRecordCatch: {
        if (!b || b->kind != kBlockTry || b->catchSeen) return kUnexpectedCatch;
        const int32_t self = blockCount_ - 1;
        // On leaving the body normally, the enclosing try is re-armed first, then a jump passes
        // over the handler.
        status = rearmEnclosingTry(self);
        if (status == kOk) status = chainJump(kOpJump, &b->exitChain);
        // The body's setcatch operands now point here, and each keep word holds the count of
        // values left by enclosing switch and for blocks.
        if (status == kOk) status = patchChain(b->secondChain, code_->position, enclosingValues(self));
        if (status != kOk) return status;
        b->secondChain = kNoChain;
        b->catchSeen = true;
        // The handler itself runs under the enclosing try, or under none.
        status = rearmEnclosingTry(self);
        if (status != kOk || r.count == 0) return status;
        int32_t variable = 0;
        status = variableOf(r.text1, r.length1, kBadCatchVar, &variable);
        if (status != kOk) return status;
        if (!room(3)) return kCodeOverflow;
        // pusherror followed by setvar stores the caught error in the catch variable.
        code_->word(kOpPusherror);
        code_->word(kOpSetvar);
        code_->word(variable);
        return kOk;
    }
    case kRecordGlobal:
    case kRecordPersistent:
        return declare(r);
    default:
        return kNotSupported;
    }
}

int32_t StatementCompiler::end() {
    Block* b = topBlock();
    if (!b) return kUnexpectedEnd;
    int32_t status = kOk;
    switch (b->kind) {
    case kBlockIf:
        // pending is negative after else, so only a condition jump that is still open gets
        // patched.
        if (b->pending >= 0) status = patch(b->pending, code_->position, b->pending + 1);
        if (status == kOk) status = patchChain(b->exitChain, code_->position);
        break;
    case kBlockSwitch:
        if (b->pending >= 0) status = patch(b->pending, code_->position, b->pending + 1);
        if (status == kOk) status = patchChain(b->exitChain, code_->position);
        // Removes the switch value kept on the stack for the case tests.
        if (status == kOk && !room(1)) status = kCodeOverflow;
        if (status == kOk) code_->word(kOpPop);
        break;
    case kBlockWhile:
        status = jumpTo(kOpJump, b->head);
        if (status == kOk) status = patchChain(b->exitChain, code_->position);
        break;
    case kBlockFor:
    case kBlockParfor:
        status = jumpTo(kOpJump, b->head);
        if (status == kOk) status = patchChain(b->exitChain, code_->position);
        if (status == kOk && !room(1)) status = kCodeOverflow;
        // Removes the loop's value kept on the stack, as counted by enclosingValues.
        if (status == kOk) code_->word(kOpPop);
        break;
    case kBlockSpmd:
        break;
    case kBlockTry:
        if (b->catchSeen) {
            status = patchChain(b->exitChain, code_->position);
        } else {
            // Without catch, an error in the body is dropped.
            status = patchChain(b->secondChain, code_->position, enclosingValues(blockCount_ - 1));
            if (status == kOk) status = rearmEnclosingTry(blockCount_ - 1);
        }
        break;
    case kBlockRepeat:
        // A repeat can close only with until.
        return kUnexpectedEnd;
    default:
        break;
    }
    --blockCount_;
    return status;
}

int32_t StatementCompiler::breakOrContinue(bool isBreak) {
    // Finds the innermost loop; the blocks between it and the top can only be if, switch or try.
    int32_t loop = blockCount_ - 1;
    while (loop >= 0 && !isLoop(blocks_[loop].kind)) --loop;
    if (loop < 0) return kUnexpectedBreak;
    Block& target = blocks_[loop];
    if (target.kind == kBlockParfor || target.kind == kBlockSpmd) return kIllegalParBreak;
    bool tryBetween = false;
    for (int32_t i = blockCount_ - 1; i > loop; --i) {
        // Each switch crossed leaves its value on the stack, so it is popped before the jump
        // leaves it.
        if (blocks_[i].kind == kBlockSwitch) {
            if (!room(1)) return kCodeOverflow;
            code_->word(kOpPop);
        }
        if (blocks_[i].kind == kBlockTry && !blocks_[i].catchSeen) tryBetween = true;
    }
    // Leaving an open try body must restore the handler of the try around the loop, or none.
    if (tryBetween) {
        int32_t status = rearmEnclosingTry(loop);
        if (status != kOk) return status;
    }
    if (isBreak) return chainJump(kOpJump, &target.exitChain);
    // continue in a repeat joins the chain patched to the until condition; other loops jump back
    // to head.
    if (target.kind == kBlockRepeat) return chainJump(kOpJump, &target.secondChain);
    return jumpTo(kOpJump, target.head);
}

int32_t StatementCompiler::declare(const StatementRecord& r) {
    // Each listed name emits global with its variable and 1 for persistent, and adds a variable
    // entry to the function table once for each symbol and owner.
    bool persistent = r.kind == kRecordPersistent;
    int32_t p = 0;
    while (p < r.length1) {
        int32_t n = identifierLength(r.text1, r.length1, p);
        if (n == 0) return kBadVarName;
        int32_t variable = 0;
        int32_t status = variableOf(r.text1 + p, n, kBadVarName, &variable);
        if (status != kOk) return status;
        if (!room(3)) return kCodeOverflow;
        code_->word(kOpGlobal);
        code_->word(variable);
        code_->word(persistent ? 1 : 0);
        if (ctx_) {
            int32_t id = 0;
            status = internSymbol(ctx_, r.text1 + p, n, kMaxNameLength, &id);
            if (status != kOk) return status;
            // Persistent entries belong to the current function; global entries use owner -1.
            int32_t owner = persistent ? in_.functionIndex : -1;
            const FunctionEntry* entries = functionEntryTable(ctx_);
            bool known = false;
            for (int32_t i = 0; i < ctx_->entryCount && !known; ++i) {
                known = entries[i].kind == kEntryVariable && entries[i].word1 == id && entries[i].word3 == owner;
            }
            int32_t index = 0;
            // A new entry holds kind, symbol id, -1 and owner; a matching existing entry is not
            // added again.
            if (!known) status = appendFunctionEntry(ctx_, FunctionEntry{kEntryVariable, id, -1, owner}, &index);
            if (status != kOk) return status;
        }
        p += n;
        // Names may be separated by single commas.
        if (p < r.length1 && r.text1[p] == ',') ++p;
    }
    return kOk;
}

int32_t StatementCompiler::expressionStatement(const StatementRecord& r) {
    const bool displayed = r.kind == kRecordDisplayed;
    // The ans rule applies when variable 0 is named ans. strncmp over 4 bytes also compares the
    // terminator, so only the exact name matches.
    const bool ans = in_.ansRule && in_.variables && in_.variables->count > 0 &&
                     std::strncmp(in_.variables->name(0), "ans", 4) == 0;
    const int32_t targets = r.count;
    // With assignment targets, text1 holds the targets and text2 the right-hand side.
    const char* text = targets > 0 ? r.text2 : r.text1;
    const int32_t length = targets > 0 ? r.length2 : r.length1;
    const int32_t start = code_->position;
    int32_t produced = 0;
    int32_t flags = (displayed || ans) ? kExprDisplay : 0;
    int32_t status = compileText(text, length, targets, flags, &produced);
    if (status != kOk) return status;
    if (targets > 0) {
        // An assignment whose right-hand side produces nothing is an error.
        if (produced == 0) return kIncorrectNargout;
        return assignTargets(r);
    }
    if (produced == 0) return kOk;
    if (!room(2)) return kCodeOverflow;
    if (displayed) {
        // A displayed expression that is a single getvar is shown with the variable's name.
        if (code_->position - start == 2 && code_->code[start] == kOpGetvar) {
            code_->word(kOpShowwithvarname);
            code_->word(code_->code[start + 1]);
        } else if (ans) {
            code_->word(kOpSetshowvar);
            code_->word(0);
        } else {
            code_->word(kOpShow);
            code_->word(1);
        }
        return kOk;
    }
    // A silent value goes to ans under the ans rule. Above optimization level 3, code that is pure
    // and cannot fail is removed. Otherwise the value is popped.
    if (ans) {
        code_->word(kOpSetvar);
        code_->word(0);
    } else if (ctx_ && optimizationLevel(ctx_) > 3 && isPureCode(code_->code + start, code_->position - start) &&
               cannotFail(code_->code + start, code_->position - start)) {
        code_->position = start;  // a statement without effect
    } else {
        code_->word(kOpPop);
    }
    return kOk;
}

int32_t StatementCompiler::assignTargets(const StatementRecord& r) {
    const char* text = r.text1;
    int32_t length = r.length1;
    // A list of targets in [] or ().
    if (length >= 2 && (text[0] == '[' || text[0] == '(')) {
        char close = text[0] == '[' ? ']' : ')';
        int32_t depth = 0, p = 0;
        for (; p < length; ++p) {
            if (text[p] == '(' || text[p] == '[' || text[p] == '{') ++depth;
            if (text[p] == ')' || text[p] == ']' || text[p] == '}') {
                if (--depth == 0) break;
            }
        }
        // The brackets are stripped only when the first one closes at the last character. For
        // example, "[a,b]" gives "a,b", but "(a)(1)" is kept as it is.
        if (p == length - 1 && text[p] == close) {
            ++text;
            length -= 2;
        }
    }
    const bool displayed = r.kind == kRecordDisplayed;
    int32_t p = 0;
    while (p <= length) {
        // The next target runs to a "," at depth 0.
        int32_t end = p, depth = 0;
        char previous = '\0';
        while (end < length) {
            char c = text[end];
            // Skips quoted text so commas inside it do not split targets, and a backslash skips
            // the next character. A quote after an identifier character, ')', ']' or '.' is not
            // treated as a string start.
            if (c == '"' || (c == '\'' && !(isIdentifierChar(previous) || previous == ')' || previous == ']' ||
                                            previous == '.'))) {
                ++end;
                while (end < length && text[end] != c) end += text[end] == '\\' ? 2 : 1;
                ++end;
                previous = c;
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if (c == ')' || c == ']' || c == '}') --depth;
            if (c == ',' && depth == 0) break;
            previous = c;
            ++end;
        }
        if (end > length) end = length;
        // A lone ~ discards its value with a pop.
        if (end - p == 1 && text[p] == '~') {
            if (!room(1)) return kCodeOverflow;
            code_->word(kOpPop);
        } else {
            int32_t produced = 0, target = 0;
            int32_t status = compileText(text + p, end - p, 0, kExprAssignTarget, &produced, &target);
            if (status != kOk) return status;
            int32_t op = code_->code[target];
            int32_t variable = static_cast<int16_t>(code_->code[target + 1]);
            // A plain variable compiled as getvar is turned into setvar; a varref push is accepted
            // as it is; anything else cannot be assigned.
            if (op == kOpGetvar && code_->position - target == 2) {
                code_->code[target] = kOpSetvar;
            } else if (op != kOpPushvarrefget && op != kOpPushvarrefset) {
                return kBadAsgnVar;
            }
            if (displayed) {
                if (!room(2)) return kCodeOverflow;
                code_->word(kOpShowvar);
                code_->word(variable);
            }
        }
        if (end >= length) break;
        p = end + 1;
    }
    return kOk;
}

}  // namespace

int32_t compileStatements(const StatementInput& input, CodeBuffer* code) {
    StatementCompiler compiler(input, code);
    int32_t status = compiler.run();
    if (status == kOk && code->countOverflow) status = kCompOutOfMemory;
    // The failure is reported at the line that was being compiled when it occurred.
    if (status != kOk && input.ctx) input.ctx->errorLine = compiler.line();
    return status;
}

// True only when every instruction has an opcode in range, is flagged pure in kOpcodeInfo, and is
// whole within length; empty code counts as pure.
bool isPureCode(const uint16_t* code, int32_t length) {
    for (int32_t at = 0; at < length;) {
        int32_t op = static_cast<int16_t>(code[at]);
        if (op < 0 || op >= kEngineOpcodeCount) return false;
        if (!(kOpcodeInfo[op].flags & kOpcodeFlagPure)) return false;
        int32_t n = getInstructionLengthWithin(code + at, length - at);
        if (n < 0) return false;
        at += n;
    }
    return true;
}

// Any opcode not listed here, or an instruction cut off by length, makes the result false.
bool cannotFail(const uint16_t* code, int32_t length) {
    for (int32_t at = 0; at < length;) {
        int32_t op = static_cast<int16_t>(code[at]);
        int32_t n = getInstructionLengthWithin(code + at, length - at);
        if (n < 0) return false;
        switch (op) {
        // Scalar literals of class double, single or logical.
        case kOpNop: case kOpPush0: case kOpPush1: case kOpPushj: case kOpPushpi: case kOpPushgoldenratio:
        case kOpPushrealint: case kOpPushintimag: case kOpPushreal: case kOpPushimag: case kOpPushsinglereal:
        case kOpPushsingleimag:
            break;
        case kOpPushinf: case kOpPushnan: case kOpPushtrue: case kOpPushfalse: case kOpEps:
            if (code[at + 1] != 0) return false;  // with arguments they build arrays
            break;
        // Operations that map such scalars to such scalars without failing.
        case kOpPlus: case kOpMinus: case kOpTimes: case kOpMtimes: case kOpRdivide: case kOpLdivide:
        case kOpMrdivide: case kOpMldivide: case kOpPower: case kOpMpower: case kOpUplus: case kOpUminus:
        case kOpConj: case kOpReal: case kOpImag: case kOpAbs: case kOpAngle: case kOpSign: case kOpFix:
        case kOpFloor: case kOpCeil: case kOpRound: case kOpExp: case kOpExpm1: case kOpLog: case kOpLog10:
        case kOpLog1p: case kOpLog2: case kOpSin: case kOpCos: case kOpTan: case kOpSinh: case kOpCosh:
        case kOpTanh: case kOpAsin: case kOpAcos: case kOpAtan: case kOpAtan2: case kOpSqrt: case kOpEq:
        case kOpNe: case kOpLt: case kOpGt: case kOpLe: case kOpGe: case kOpAnd: case kOpOr: case kOpXor:
        case kOpNot: case kOpCtranspose: case kOpTranspose:
            break;
        default:
            return false;
        }
        at += n;
    }
    return true;
}

}  // namespace kvx
