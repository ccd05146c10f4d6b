// The expression compiler's main loop, its pending entries and the
// emission of calls, subscripts, references and anonymous functions.
#include "engine/compiler/compile_expr.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/compiler/compile_internal.h"
#include "engine/compiler/compiler.h"
#include "engine/compiler/scanner.h"
#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"

namespace kvx {

namespace {

// Kinds of pending entries on the compiler's stack. Order matters: isStopper treats kGrouping and
// every later kind as a stopper, and isCall treats the contiguous span kCoreCall through
// kIsDefined as calls. Inserting a kind in the wrong place silently changes both tests.
enum PendingKind : int32_t {
    kBinary,
    kPrefix,
    kRange,
    kShortCircuit,
    kConditional,
    kRefRead,
    kRefWrite,
    kAnonymous,
    kMatrixRow,
    kListRow,
    // Entries below stop a reduction without being removed.
    kGrouping,
    kMatrix,
    kList,
    kCoreCall,
    kTableCall,
    kNamedTableCall,
    kCallByName,
    kRuntimeCountCall,
    kIsDefined,
    kSubscriptParen,
    kSubscriptBrace,
    kDynamicField,
    kDynamicFieldIndexed,
};

// What a ()-subscript compiles to.
enum SubscriptTarget : int32_t { kPlainValue = 0, kReferenceGet = 1, kReferenceSet = 2 };

// Row indices into kOperators for the matrix/list row separators and the range operator.
// afterOperand skips these rows in its table search because ';', ',' and ':' get their own
// handling. reduceTop and the ';' case use these rows directly to emit vertical joins, horizontal
// joins and ranges.
constexpr int32_t kRowSemicolon = 0;
constexpr int32_t kRowComma = 1;
constexpr int32_t kRowColon = 2;
// Caps the parameters_ stack, which nested anonymous functions share. at() fails with
// kTooManyNestedSubexpr once the stack is full.
constexpr int32_t kMaxAnonymousParameters = 64;
// Caps the distinct enclosing variables one anonymous body may read. finishAnonymous fails past
// this limit.
constexpr int32_t kMaxCaptured = 256;
// Sentinel for wholeNargout_ meaning no call formed the whole expression. run then reports one
// value. The value -1 is different: it means a displayed call with a varying result count, which
// run also counts as one.
constexpr int32_t kNoWholeCall = -100;

// Stoppers are container or call entries that reduce() never pops. They are removed only by their
// closing token.
bool isStopper(int32_t kind) { return kind >= kGrouping; }
bool isCall(int32_t kind) { return kind >= kCoreCall && kind <= kIsDefined; }
bool isSubscript(int32_t kind) { return kind == kSubscriptParen || kind == kSubscriptBrace; }

// Length of a variable name stored in a fixed field that may lack a terminator. It is bounded by
// `limit`.
int32_t nameLength(const char* name, int32_t limit) { return static_cast<int32_t>(strnlen(name, static_cast<size_t>(limit))); }

// Patches the offset word at `operand` of a jump whose next instruction
// follows it directly. 186 when the offset does not fit in 16 bits.
int32_t patchJump(CodeBuffer* code, int32_t operand, int32_t target) {
    // Offsets are relative to the word after the operand. For example, operand 10 and target 15
    // give offset 4.
    int32_t offset = target - (operand + 1);
    if (offset < -32768 || offset > 32767) return kCompOutOfMemory;
    code->code[operand] = static_cast<uint16_t>(offset);
    return kOk;
}

// Compiles one expression text into code_ with an operator-precedence scheme. operandExpected_
// alternates between operand() and afterOperand(). Operators, containers, calls and subscripts
// wait as entries on in_.pending until a lower-precedence or closing token reduces them. depth_
// tracks how many values the emitted code leaves on the value stack so far. Pending entries record
// that depth, so closings can restore it.
class ExpressionCompiler {
public:
    ExpressionCompiler(const ExpressionInput& input, CodeBuffer* code)
        : in_(input), ctx_(input.ctx), text_(input.text), length_(input.length), code_(code),
          start_(code->position) {}

    // Returns a status. On success it stores the number of values the expression yields and, if
    // asked, the code position where it starts.
    int32_t run(int32_t* produced, int32_t* targetPosition);

private:
    // Tokens.
    int32_t operand(char c);
    int32_t afterOperand(char c);
    int32_t name();
    int32_t at();
    int32_t colonAfterOperand();
    int32_t openAfterOperand();
    int32_t closeParenthesis();
    int32_t field();
    int32_t indexWord(int32_t opcode, int32_t missingCode);

    // Pending entries.
    int32_t push(int32_t kind, int32_t precedence, int32_t value = 0);
    PendingEntry& top() { return in_.pending[top_ - 1]; }
    bool hasTop(int32_t kind) const { return top_ > 0 && in_.pending[top_ - 1].kind == kind; }
    int32_t reduce(int32_t precedence);
    int32_t reduceTop(int32_t precedence);
    int32_t finishAnonymous(const PendingEntry& e);

    // Calls.
    int32_t outputsFor(int32_t kind, const void* callee, bool whole) const;  // nargout of a call
    int32_t closeCall(const PendingEntry& e, int32_t n);
    int32_t emitCoreCall(const CoreFunctionEntry& core, int32_t n, int32_t nargout);
    int32_t emitTableCall(int32_t index, int32_t n, int32_t nargout, const char* name, int32_t length);
    int32_t emitCallByName(int32_t id, int32_t n, int32_t nargout);
    int32_t callByName(int32_t id, int32_t after);
    int32_t tableFunction(const FunctionTableEntry& entry, int32_t index, int32_t after);
    int32_t coreFunction(const CoreFunctionEntry& core, int32_t after);
    bool wholeAt(int32_t position, int32_t pendingBelow);
    void noteWhole(int32_t nargout) {
        if (!anonymousWhole_) wholeNargout_ = nargout;
    }
    int32_t intern(const char* name, int32_t length, int32_t* id);
    int32_t emitOperator(const OperatorEntry& row, int32_t nargin);

    bool room(int32_t words) const { return code_->has(words); }
    char charAt(int32_t p) const { return p < length_ ? text_[p] : '\0'; }
    int32_t findParameter(const char* name, int32_t length) const;
    int32_t unrecognized(int32_t p) {
        return raiseCompileError(ctx_, kUnrecognizedToken, static_cast<uint8_t>(charAt(p)), nullptr);
    }

    // The caller owns the pending array, its capacity, the variable table and the flags. All are
    // read through this reference.
    const ExpressionInput& in_;
    EngineContext* ctx_;
    const char* text_;
    int32_t length_;
    CodeBuffer* code_;
    // Code position before this expression. run hands it back as targetPosition and literal
    // folding starts there. name() compares against it to detect an assignment target's first
    // token.
    int32_t start_;
    // Index of the next unread character in text_.
    int32_t pos_ = 0;
    // Number of live entries in in_.pending.
    int32_t top_ = 0;
    // Value-stack depth produced so far. Each operand adds one, and each reduction or closing
    // removes the values it consumed.
    int32_t depth_ = 0;
    bool operandExpected_ = true;
    // Result count of a call that makes up the whole expression, set through noteWhole. run uses
    // it to check in_.wanted.
    int32_t wholeNargout_ = kNoWholeCall;
    bool anonymousWhole_ = false;  // the call ends the body of an anonymous function
    // Code position of the last emitted operator call. finishAnonymous uses it so that a body
    // ending in an operator is never treated as a call with several results.
    int32_t lastOperatorAt_ = -1;
    // Number of @( ) bodies currently being compiled. Inside any of them, wholeAt judges wholeness
    // against the innermost anonymous entry instead of the end of the text.
    int32_t anonymousOpen_ = 0;
    // A parameter name as a span of text_. Nested anonymous functions stack their parameters here,
    // and each kAnonymous entry stores its base index.
    struct Parameter {
        int32_t start, length;
    };
    Parameter parameters_[kMaxAnonymousParameters];
    int32_t parameterCount_ = 0;
};

int32_t ExpressionCompiler::push(int32_t kind, int32_t precedence, int32_t value) {
    // The pending array is caller-sized, so deep nesting fails with kTooManyNestedSubexpr rather
    // than overflowing.
    if (top_ >= in_.pendingCapacity) return kTooManyNestedSubexpr;
    PendingEntry& e = in_.pending[top_++];
    // Clears count, mask, extra and the name fields so no stale data from an earlier entry leaks
    // in.
    e = PendingEntry{};
    e.kind = kind;
    e.precedence = precedence;
    e.value = value;
    // Records the code position and depth at push time. Closings use them to restore depth_, to
    // rewind a discarded assert, and as the start of an anonymous body.
    e.position = code_->position;
    e.depth = depth_;
    return kOk;
}

int32_t ExpressionCompiler::intern(const char* name, int32_t length, int32_t* id) {
    // Interning needs a context. Without one, any name that must become an id fails with
    // kNotSupported.
    if (ctx_ == nullptr) return kNotSupported;
    return internSymbol(ctx_, name, length, kMaxNameLength, id);
}

int32_t ExpressionCompiler::emitOperator(const OperatorEntry& row, int32_t nargin) {
    // Records the position before emitting, so finishAnonymous can compare it with the body's last
    // instruction.
    lastOperatorAt_ = code_->position;
    return emitOperatorCall(row, ctx_, in_.scope, code_, nargin);
}

int32_t ExpressionCompiler::findParameter(const char* name, int32_t length) const {
    // Searches newest first, so a parameter of an inner anonymous function shadows an outer one
    // with the same name.
    for (int32_t k = parameterCount_ - 1; k >= 0; --k) {
        const Parameter& p = parameters_[k];
        if (p.length == length && std::memcmp(text_ + p.start, name, static_cast<size_t>(length)) == 0) return k;
    }
    return -1;
}

int32_t ExpressionCompiler::run(int32_t* produced, int32_t* targetPosition) {
    while (true) {
        while (pos_ < length_ && isBlank(text_[pos_])) ++pos_;
        if (pos_ >= length_) break;
        char c = text_[pos_];
        int32_t status = operandExpected_ ? operand(c) : afterOperand(c);
        if (status != kOk) return status;
    }
    // A trailing operator, such as "a +", leaves an operand expected.
    if (operandExpected_) return kIncompleteExpr;
    // Precedence 0 reduces every non-stopper entry. Any entry still left is an unclosed bracket,
    // call or subscript.
    int32_t status = reduce(0);
    if (status != kOk) return status;
    if (top_ > 0) return kIncompleteExpr;
    int32_t values = 1;
    // A whole call's result count replaces the default of one. The varying count -1 is reported as
    // one.
    if (wholeNargout_ != kNoWholeCall) values = wholeNargout_ == -1 ? 1 : wholeNargout_;
    if (values < in_.wanted) return kIncorrectNargout;
    *produced = values;
    if (targetPosition) *targetPosition = start_;
    // Literal folding rewrites code from start_ onward. It runs only at optimization level 4 or
    // higher, and never for an assignment target.
    if (ctx_ && optimizationLevel(ctx_) >= 4 && !(in_.flags & kExprAssignTarget)) {
        foldLiterals(code_->code, start_, &code_->position);
    }
    return kOk;
}

int32_t ExpressionCompiler::operand(char c) {
    char next = charAt(pos_ + 1);
    // Numbers may start with a digit or with a '.' followed by a digit, as in ".5".
    if (isDigit(c) || (c == '.' && isDigit(next))) {
        int32_t status = compileNumberLiteral(text_, length_, &pos_, code_);
        if (status == kUnrecognizedToken) return unrecognized(pos_);
        if (status != kOk) return status;
        ++depth_;
        operandExpected_ = false;
        return kOk;
    }
    if (c == '"' || c == '\'') {
        int32_t status = compileStringLiteral(ctx_, text_, length_, &pos_, code_);
        if (status != kOk) return status;
        ++depth_;
        operandExpected_ = false;
        return kOk;
    }
    if (c == '(') {
        ++pos_;
        // The grouping entry is a stopper. Only closeParenthesis removes it, after reduce(4) has
        // emitted its contents.
        return push(kGrouping, 4);
    }
    if (c == '[' || c == '{') {
        ++pos_;
        // A container entry (a stopper) plus a row entry at precedence 9. Commas count the row's
        // items, and ';' reduces the row and starts another.
        int32_t status = push(c == '[' ? kMatrix : kList, c == '[' ? 6 : 5);
        if (status != kOk) return status;
        return push(c == '[' ? kMatrixRow : kListRow, 9);
    }
    if (c == ']' || c == '}') {
        // An empty matrix or list.
        bool square = c == ']';
        // The empty form needs the two entries just pushed, a row with no commas, and the opening
        // bracket immediately before this character. Both entries are dropped and a single empty
        // value is emitted in their place.
        if (top_ >= 2 && hasTop(square ? kMatrixRow : kListRow) && top().count == 0 && pos_ > 0 &&
            text_[pos_ - 1] == (square ? '[' : '{') && in_.pending[top_ - 2].kind == (square ? kMatrix : kList)) {
            top_ -= 2;
            if (!room(3)) return kCodeOverflow;
            if (square) {
                code_->word(kOpPushemptya);
            } else {
                code_->word(kOpMakelist);
                code_->word(0);
            }
            ++depth_;
            ++pos_;
            operandExpected_ = false;
            return kOk;
        }
        return square ? kUnexpectedRightBracket : kUnexpectedRightBrace;
    }
    // A ')' where an operand belongs, as in "f(1,)" or "()", is an error. The code differs only by
    // whether anything is pending.
    if (c == ')') return top_ == 0 ? kUnexpectedExprEnd : kUnexpectedRightPar;
    if (c == ':') {
        // A colon subscript: all elements, nothing pushed.
        if (top_ > 0 && isSubscript(top().kind) && pos_ + 1 < length_) {
            char after = text_[pos_ + 1];
            if (after == ',' || after == ')' || after == '}') {
                if (top().count > 15) return kUnexpectedColon;
                top().mask |= 1 << top().count;
                ++pos_;
                operandExpected_ = false;
                return kOk;
            }
        }
        return kUnexpectedColon;
    }
    if (c == '@') return at();
    // Prefix operators are matched on the first character of their symbol only. The table row is
    // stored so reduceTop can emit the operator with one argument.
    for (int32_t row = 0; kOperators[row].kind != kOperatorTableEnd; ++row) {
        const OperatorEntry& op = kOperators[row];
        if (op.kind == kOperatorPrefix && op.symbol[0] == c) {
            ++pos_;
            return push(kPrefix, op.precedence, row);
        }
    }
    if (isIdentifierStart(c)) return name();
    return unrecognized(pos_);
}

int32_t ExpressionCompiler::afterOperand(char c) {
    char next = charAt(pos_ + 1);
    switch (c) {
    case ')':
        return closeParenthesis();
    case ']': {
        // Reduces the last row and any pending ';' joins down to the matrix entry. The joins
        // themselves emit the value, so removing the kMatrix entry emits nothing.
        int32_t status = reduce(6);
        if (status != kOk) return status;
        if (!hasTop(kMatrix)) return kUnexpectedRightBracket;
        --top_;
        ++pos_;
        return kOk;
    }
    case '}': {
        int32_t status = reduce(5);
        if (status != kOk) return status;
        if (hasTop(kList)) {
            --top_;
            ++pos_;
            return kOk;
        }
        if (!hasTop(kSubscriptBrace)) return kUnexpectedRightBrace;
        // The entry is copied before popping, because top() refers to storage that later pushes
        // may reuse.
        PendingEntry e = top();
        --top_;
        int32_t n = e.count + 1;
        if (!room(3)) return kCodeOverflow;
        code_->word(kOpExtractlistel);
        code_->count(n);
        code_->word(e.mask);
        // The subscripts are consumed, and the element list takes the place of the indexed value
        // at the depth recorded when '{' was pushed.
        depth_ = e.depth;
        ++pos_;
        return kOk;
    }
    case ',': {
        // Precedence 10 reduces operators inside the current item but not the row entries
        // (precedence 9). The comma then only counts one more item on the enclosing call,
        // subscript or row.
        int32_t status = reduce(10);
        if (status != kOk) return status;
        if (top_ == 0) return kUnexpectedComma;
        int32_t kind = top().kind;
        if (!(isCall(kind) || isSubscript(kind) || kind == kMatrixRow || kind == kListRow)) return kUnexpectedComma;
        ++top().count;
        ++pos_;
        operandExpected_ = true;
        return kOk;
    }
    case ';': {
        // Precedence 8 also reduces the current row entry (precedence 9) into one value. The new
        // row is then joined to the previous ones by a pending ';' operator.
        int32_t status = reduce(8);
        if (status != kOk) return status;
        if (!hasTop(kMatrix) && !hasTop(kList)) return kUnexpectedSemicolon;
        bool matrix = hasTop(kMatrix);
        status = push(kBinary, kOperators[kRowSemicolon].precedence, kRowSemicolon);
        if (status == kOk) status = push(matrix ? kMatrixRow : kListRow, 9);
        ++pos_;
        operandExpected_ = true;
        return status;
    }
    case ':':
        return colonAfterOperand();
    case '(':
        return openAfterOperand();
    case '{': {
        int32_t status = push(kSubscriptBrace, 2, kPlainValue);
        if (status != kOk) return status;
        // The subscript count is read ahead from the text. indexWord needs it before the
        // subscripts are compiled, to place "end" and the other index words.
        top().subscripts = countSubscripts(text_ + pos_ + 1, length_ - pos_ - 1);
        ++pos_;
        operandExpected_ = true;
        return kOk;
    }
    case '.':
        if (isIdentifierStart(next)) return field();
        // ".(" begins a dynamic field name. The expression inside is compiled as an operand and
        // closed by closeParenthesis.
        if (next == '(') {
            int32_t status = push(kDynamicField, 2);
            if (status != kOk) return status;
            pos_ += 2;
            operandExpected_ = true;
            return kOk;
        }
        break;
    default:
        break;
    }
    // Binary, postfix and special operators, first whole match in table order.
    for (int32_t row = 0; kOperators[row].kind != kOperatorTableEnd; ++row) {
        const OperatorEntry& op = kOperators[row];
        if (op.kind == kOperatorPrefix) continue;
        int32_t n = static_cast<int32_t>(std::strlen(op.symbol));
        // Symbols are compared as whole strings in table order, so a longer symbol must appear
        // before any shorter one that is its prefix.
        if (pos_ + n > length_ || std::memcmp(text_ + pos_, op.symbol, static_cast<size_t>(n)) != 0) continue;
        if (row == kRowSemicolon || row == kRowComma || row == kRowColon) continue;
        if (op.kind == kOperatorPostfix) {
            // Postfix operators bind tighter than everything except references (25), so only those
            // are reduced before the one-argument call.
            int32_t status = reduce(24);
            if (status == kOk) status = emitOperator(op, 1);
            pos_ += n;
            return status;
        }
        if (op.kind == kOperatorSpecial) {
            // '?' reduces at 13 so the whole condition is emitted before the jump. '&' and '|'
            // reduce at their own precedence.
            int32_t status = reduce(op.symbol[0] == '?' ? 13 : op.precedence);
            if (status != kOk) return status;
            if (!room(3)) return kCodeOverflow;
            if (op.symbol[0] == '?') {
                code_->word(kOpJumpiffalse);
                // Placeholder offsets. They are patched by colonAfterOperand or by reduceTop once
                // the branch end is known.
                code_->word(2);
                status = push(kConditional, 12);
            } else {
                code_->word(op.symbol[0] == '&' ? kOpJumpand : kOpJumpor);
                code_->word(-1);
                status = push(kShortCircuit, op.precedence);
            }
            if (status != kOk) return status;
            // The entry keeps the address of the jump's offset word, not the code position at push
            // time.
            top().position = code_->position - 1;
            // The jump consumes or replaces the left value, so the two branches together count as
            // one value.
            --depth_;
            pos_ += n;
            operandExpected_ = true;
            return kOk;
        }
        // Entries of equal precedence are reduced first, which makes binary operators
        // left-associative. For example, in "a-b-c" the first '-' is emitted before the second is
        // pushed.
        int32_t status = reduce(op.precedence);
        if (status == kOk) status = push(kBinary, op.precedence, row);
        pos_ += n;
        operandExpected_ = true;
        return status;
    }
    return unrecognized(pos_);
}

int32_t ExpressionCompiler::colonAfterOperand() {
    // Precedence 13 emits the operand before ':' but stops at pending ranges and conditionals
    // (12). This lets the colon extend a range or split a conditional.
    int32_t status = reduce(13);
    if (status != kOk) return status;
    ++pos_;
    operandExpected_ = true;
    if (hasTop(kRange)) {
        // A fourth operand after "a:b:c" closes that three-part range and starts a new one with it
        // as the first operand. For example, "a:b:c:d" compiles as (a:b:c):d.
        if (top().count == 2) {
            status = reduceTop(12);
            if (status != kOk) return status;
            status = push(kRange, 12);
            if (status == kOk) top().count = 1;
            return status;
        }
        top().count = 2;
        return kOk;
    }
    // The first ':' after a '?' separates the branches. extra marks that the false branch has
    // started, so a later ':' begins a range instead.
    if (hasTop(kConditional) && top().extra == 0) {
        // The false branch starts: jump over it from the end of the true branch.
        if (!room(2)) return kCodeOverflow;
        code_->word(kOpJump);
        code_->word(2);
        // Sends a false condition past the new jump to the false branch. For example, with the
        // conditional offset word at 20 and the new jump at 22 and 23, the target 24 gives offset
        // 24 - 21 = 3.
        status = patchJump(code_, top().position, code_->position);
        if (status != kOk) return status;
        top().position = code_->position - 1;
        top().extra = 1;
        --depth_;
        return kOk;
    }
    status = push(kRange, 12);
    if (status == kOk) top().count = 1;
    return status;
}

int32_t ExpressionCompiler::openAfterOperand() {
    char next = charAt(pos_ + 1);
    // A variable followed by '(' arrives here with its reference entry on top. That entry does not
    // count as another pending item for the test that follows.
    bool reference = hasTop(kRefRead) || hasTop(kRefWrite);
    int32_t othersPending = top_ - (reference ? 1 : 0);
    // The value is called through feval when "()" follows, or when it alone must give several
    // values. Otherwise it is indexed.
    if (next == ')' || (othersPending == 0 && in_.wanted > 1 && !(in_.flags & kExprAssignTarget))) {
        // The value is called: v() or [a, b] = v(x).
        int32_t status = reduce(25);
        if (status != kOk) return status;
        const CoreFunctionEntry* feval = findCoreFunction("feval", 5);
        if (next == ')') {
            pos_ += 2;
            bool whole = wholeAt(pos_, 0);
            int32_t nargout = whole ? outputsFor(kCoreCall, feval, true) : 1;
            if (whole) noteWhole(nargout);
            return emitCoreCall(*feval, 1, nargout);
        }
        status = push(kCoreCall, 2, static_cast<int32_t>(feval - kCoreFunctions));
        if (status != kOk) return status;
        top().count = 1;  // the value is the first argument
        // The value is already on the stack as an argument, so the call's recorded depth excludes
        // it. closeCall then leaves depth_ unchanged, with the result in its place.
        top().depth = depth_ - 1;
        // No name text: closeCall pushes an empty array instead of a name string if this call
        // becomes a run-time count call.
        top().nameStart = -1;
        ++pos_;
        operandExpected_ = true;
        return kOk;
    }
    // The target is taken from the reference entry below. A subscript on any other value indexes
    // that value directly.
    int32_t target = hasTop(kRefRead) ? kReferenceGet : hasTop(kRefWrite) ? kReferenceSet : kPlainValue;
    int32_t status = push(kSubscriptParen, 2, target);
    if (status != kOk) return status;
    top().subscripts = countSubscripts(text_ + pos_ + 1, length_ - pos_ - 1);
    ++pos_;
    operandExpected_ = true;
    return kOk;
}

int32_t ExpressionCompiler::field() {
    int32_t n = identifierLength(text_, length_, pos_ + 1);
    // Field names follow the same length limit as other names and are stored as interned ids.
    if (n > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, n, text_ + pos_ + 1);
    int32_t id = 0;
    int32_t status = intern(text_ + pos_ + 1, n, &id);
    if (status != kOk) return status;
    if (!room(3)) return kCodeOverflow;
    code_->word(kOpExtractfield);
    code_->word(id);
    pos_ += 1 + n;
    return kOk;
}

int32_t ExpressionCompiler::closeParenthesis() {
    // Emits every operator inside the parentheses. The stopper that the ')' closes is then on top.
    int32_t status = reduce(4);
    if (status != kOk) return status;
    if (top_ == 0) return kUnexpectedExprEnd;
    PendingEntry e = top();
    ++pos_;
    if (e.kind == kGrouping) {
        --top_;
        return kOk;
    }
    if (isCall(e.kind)) {
        --top_;
        // count holds the commas seen, so a call with k commas received k + 1 arguments.
        return closeCall(e, e.count + 1);
    }
    if (e.kind == kDynamicField) {
        --top_;
        if (!room(3)) return kCodeOverflow;
        code_->word(kOpExtractindfield);
        // Restores the depth recorded at ".(", so the field name is consumed and the value keeps
        // its place.
        depth_ = e.depth;
        return kOk;
    }
    if (e.kind == kDynamicFieldIndexed) {
        --top_;
        if (!room(3)) return kCodeOverflow;
        code_->word(kOpExtractstructarrayelind);
        code_->count(e.count);
        code_->word(e.mask);
        depth_ = e.depth;
        return kOk;
    }
    if (e.kind != kSubscriptParen) return kUnexpectedRightPar;
    --top_;
    int32_t n = e.count + 1;
    depth_ = e.depth;
    if (!room(4)) return kCodeOverflow;
    // The mask and subscript count are folded into one instruction together with the field access
    // that follows.
    if (e.value != kPlainValue && charAt(pos_) == '.') {
        // v(i).f and v(i).(e) select within an indexed element.
        if (isIdentifierStart(charAt(pos_ + 1))) {
            int32_t length = identifierLength(text_, length_, pos_ + 1);
            if (length > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, length, text_ + pos_ + 1);
            int32_t id = 0;
            status = intern(text_ + pos_ + 1, length, &id);
            if (status != kOk) return status;
            code_->word(kOpExtractstructarrayel);
            code_->count(n);
            code_->word(e.mask);
            code_->word(id);
            pos_ += 1 + length;
            return kOk;
        }
        if (charAt(pos_ + 1) == '(') {
            // The dynamic field name is compiled next. The entry carries the subscript count and
            // mask to its own closing.
            status = push(kDynamicFieldIndexed, 2);
            if (status != kOk) return status;
            top().count = n;
            top().mask = e.mask;
            top().depth = depth_;
            pos_ += 2;
            operandExpected_ = true;
            return kOk;
        }
    }
    if (e.value == kReferenceSet) {
        code_->word(kOpSetvarindfromref);
        code_->count(n);
        code_->word(e.mask);
        return kOk;
    }
    // A variable subscript is whole when only its reference entry remains below it. In that case,
    // as for a call, the result count can follow the expected output count.
    bool whole = wholeAt(pos_, (top_ == 1 && (hasTop(kRefRead))) ? 1 : 0);
    int32_t nargout = whole ? outputsFor(kCallByName, nullptr, true) : 1;
    if (whole) noteWhole(nargout);
    code_->word(e.value == kReferenceGet ? kOpGetvarindfromref : kOpExtractmat);
    code_->count(n);
    code_->word(e.mask);
    code_->count(nargout);
    return kOk;
}

// True when a call ending at `position` makes up the whole expression.
bool ExpressionCompiler::wholeAt(int32_t position, int32_t pendingBelow) {
    // Reset on every check, so noteWhole and outputsFor see only the call being closed now.
    anonymousWhole_ = false;
    if (anonymousOpen_ > 0) {
        // The call that ends an anonymous function's body counts as its whole
        // expression (it may give several results).
        int32_t below = top_ - pendingBelow - 1;
        char c = charAt(position);
        bool ends = c == '\0' || c == ',' || c == ';' || c == ')' || c == ']' || c == '}';
        anonymousWhole_ = below >= 0 && in_.pending[below].kind == kAnonymous && ends;
        return anonymousWhole_;
    }
    // Outside anonymous functions, a call is whole only at the end of the text with nothing else
    // pending. For example, "f(x)" qualifies but "f(x)+1" does not.
    return position >= length_ && top_ == pendingBelow;
}

int32_t ExpressionCompiler::outputsFor(int32_t kind, const void* callee, bool whole) const {
    // A call inside a larger expression always gives one value.
    if (!whole) return 1;
    // An expected output count from the caller wins, except for an anonymous body, whose count is
    // decided when it runs.
    if (in_.wanted >= 1 && !anonymousWhole_) return in_.wanted;
    bool display = (in_.flags & kExprDisplay) != 0 && !anonymousWhole_;
    if (kind == kCoreCall) {
        int32_t spec = static_cast<const CoreFunctionEntry*>(callee)->nargoutSpec;
        // A function that must return a value gives exactly one. Otherwise it gives none unless
        // the result is displayed, and -1 then asks for a count that varies when it runs.
        if (countMinimum(spec) > 0) return 1;
        if (!display) return 0;
        return (isCountRange(spec) && (isUnlimitedCount(spec) || countMaximum(spec) > 0)) ? -1 : 0;
    }
    if (kind == kTableCall) {
        const FunctionTableEntry* entry = static_cast<const FunctionTableEntry*>(callee);
        if (entry->minOut > 0) return 1;
        if (!display) return 0;
        return entry->maxOut < 1 ? 0 : -1;
    }
    return display ? -1 : 0;
}

int32_t ExpressionCompiler::emitCoreCall(const CoreFunctionEntry& core, int32_t n, int32_t nargout) {
    // The varying count -1 is checked as one output but written as -1.
    int32_t checked = nargout == -1 ? 1 : nargout;
    // The named-arguments flag is masked off, so the argument count is checked against the plain
    // range.
    if (!countAccepts(core.narginSpec & ~kNamedArguments, n))
        return raiseCompileError(ctx_, kIncorrectNargin, n, core.name);
    if (!countAccepts(core.nargoutSpec, checked)) return raiseCompileError(ctx_, kIncorrectNargout, checked, core.name);
    if (!room(3)) return kCodeOverflow;
    code_->word(core.opcode);
    // Count words follow the opcode only when a count is a range. A fixed count is implied by the
    // opcode itself.
    if (isCountRange(core.narginSpec)) code_->count(n);
    if (isCountRange(core.nargoutSpec)) code_->count(nargout);
    return kOk;
}

int32_t ExpressionCompiler::emitCallByName(int32_t id, int32_t n, int32_t nargout) {
    if (!room(4)) return kCodeOverflow;
    code_->word(kOpCall);
    code_->word(id);
    code_->count(n);
    code_->count(nargout);
    return kOk;
}

int32_t ExpressionCompiler::emitTableCall(int32_t index, int32_t n, int32_t nargout, const char* name,
                                          int32_t length) {
    const FunctionTableEntry* entry = ctx_ ? getTableEntryByIndex(ctx_, index) : nullptr;
    if (entry == nullptr) return kUndefFun;
    // When the counts fall outside the table entry's ranges, the function cannot be bound to the
    // table opcode.
    if (!acceptsArgumentCounts(*entry, n, nargout, nargout >= 0)) {
        // Counts outside the entry's ranges: a user function of that name
        // takes the call, resolved when it runs.
        if (!(in_.flags & kExprLibraryCode)) {
            int32_t f = findVisibleFunction(ctx_, in_.scope, name, length);
            if (f < 0) {
                // Without a user function to take the call, the error names whichever count is out
                // of range, checking inputs first.
                bool inputsOk = n >= entry->minIn && (entry->maxIn >= kUnlimitedCount || n <= entry->maxIn);
                return inputsOk ? raiseCompileError(ctx_, kIncorrectNargout, nargout, entry->name)
                                : raiseCompileError(ctx_, kIncorrectNargin, n, entry->name);
            }
            markFunctionWanted(ctx_, f);
            return emitCallByName(functionNameId(ctx_, f), n, nargout);
        }
        // Library code leaves the name to be resolved when it runs, with the counts as given.
        int32_t id = 0;
        int32_t status = intern(name, length, &id);
        if (status != kOk) return status;
        return emitCallByName(id, n, nargout);
    }
    if (!room(3)) return kCodeOverflow;
    // A table function's opcode is its index offset from kFirstTableOpcode.
    code_->word(kFirstTableOpcode + index);
    code_->count(n);
    code_->count(nargout);
    return kOk;
}

int32_t ExpressionCompiler::closeCall(const PendingEntry& e, int32_t n) {
    bool whole = wholeAt(pos_, 0);
    const char* name = e.nameStart >= 0 ? text_ + e.nameStart : nullptr;
    int32_t status = kOk;
    switch (e.kind) {
    case kIsDefined:
        // isdefined accepts exactly one argument, and it must be a bare variable that name()
        // compiled with extra set.
        if (e.extra != 1 || n != 1) return kBadIsDefArg;
        depth_ = e.depth + 1;
        return kOk;
    case kCoreCall: {
        const CoreFunctionEntry& core = kCoreFunctions[e.value];
        int32_t nargout = outputsFor(kCoreCall, &core, whole);
        // A discarded assertion at the outermost level rewinds the code to where the call began.
        // This removes its arguments too, and the call leaves no value.
        if (core.opcode == kOpAssert && ctx_ && discardAssertions(ctx_) && top_ == 0) {
            code_->position = e.position;
            if (whole) noteWhole(0);
            depth_ = e.depth;
            return kOk;
        }
        status = emitCoreCall(core, n, nargout);
        if (whole) noteWhole(nargout);
        break;
    }
    case kTableCall:
    case kNamedTableCall: {
        const FunctionTableEntry* entry = getTableEntryByIndex(ctx_, e.value);
        int32_t nargout = entry ? outputsFor(kTableCall, entry, whole) : 1;
        status = emitTableCall(e.value, n, nargout, name, e.nameLength);
        if (whole) noteWhole(nargout);
        break;
    }
    case kCallByName: {
        int32_t nargout = outputsFor(kCallByName, nullptr, whole);
        status = emitCallByName(e.value, n, nargout);
        if (whole) noteWhole(nargout);
        break;
    }
    case kRuntimeCountCall: {
        int32_t nargout = outputsFor(kCallByName, nullptr, whole);
        if (e.nameStart < 0) {
            if (!room(1)) return kCodeOverflow;
            code_->word(kOpPushemptya);  // feval: the function is the first argument
        } else {
            status = emitStringLiteral(code_, e.nameLength, ctx_, name);
            if (status != kOk) return status;
        }
        if (!room(3)) return kCodeOverflow;
        code_->word(kOpFevalfreelistargs);
        code_->count(n + 1);
        code_->count(nargout);
        if (whole) noteWhole(nargout);
        break;
    }
    default:
        return kUnexpectedRightPar;
    }
    // The arguments are consumed and the call's one value replaces them at the depth the entry
    // recorded.
    depth_ = e.depth + 1;
    return status;
}

int32_t ExpressionCompiler::callByName(int32_t id, int32_t after) {
    // Any text after '(' other than an immediate ')' opens an argument list. The call is emitted
    // when it closes.
    if (charAt(after) == '(' && charAt(after + 1) != ')') {
        int32_t status = push(kCallByName, 2, id);
        // The name span is kept in case a chained subscript later turns this call into a run-time
        // count call.
        if (status == kOk) top().nameStart = pos_, top().nameLength = after - pos_;  // for a run-time count
        pos_ = after + 1;
        operandExpected_ = true;
        return status;
    }
    // "f()" and a bare "f" both compile to a call with no arguments, and pos_ steps over the empty
    // parentheses.
    pos_ = charAt(after) == '(' ? after + 2 : after;
    bool whole = wholeAt(pos_, 0);
    int32_t nargout = outputsFor(kCallByName, nullptr, whole);
    if (whole) noteWhole(nargout);
    ++depth_;
    operandExpected_ = false;
    return emitCallByName(id, 0, nargout);
}

int32_t ExpressionCompiler::tableFunction(const FunctionTableEntry& entry, int32_t index, int32_t after) {
    int32_t nameStart = pos_, length = after - pos_;
    if (charAt(after) == '(' && charAt(after + 1) != ')') {
        // Functions that accept named arguments get their own kind, so name() accepts "key=value"
        // inside them.
        int32_t status = push(entry.maxIn == kNamedArgumentsAccepted ? kNamedTableCall : kTableCall, 2, index);
        if (status != kOk) return status;
        top().nameStart = nameStart;
        top().nameLength = length;
        pos_ = after + 1;
        operandExpected_ = true;
        return kOk;
    }
    // Calling without arguments is rejected at once when the entry requires inputs.
    if (entry.minIn > 0) return raiseCompileError(ctx_, kIncorrectNargin, 0, entry.name);
    pos_ = charAt(after) == '(' ? after + 2 : after;
    bool whole = wholeAt(pos_, 0);
    int32_t nargout = outputsFor(kTableCall, &entry, whole);
    if (whole) noteWhole(nargout);
    ++depth_;
    operandExpected_ = false;
    return emitTableCall(index, 0, nargout, text_ + nameStart, length);
}

int32_t ExpressionCompiler::coreFunction(const CoreFunctionEntry& core, int32_t after) {
    int32_t nameStart = pos_, length = after - pos_;
    if (charAt(after) == '(' && charAt(after + 1) != ')') {
        // isdefined gets its own kind, so its single variable argument is compiled as an existence
        // test.
        int32_t status = push(core.opcode == kOpIsdefined ? kIsDefined : kCoreCall, 2,
                              static_cast<int32_t>(&core - kCoreFunctions));
        if (status != kOk) return status;
        top().nameStart = nameStart;
        top().nameLength = length;
        pos_ = after + 1;
        operandExpected_ = true;
        return kOk;
    }
    pos_ = charAt(after) == '(' ? after + 2 : after;
    bool whole = wholeAt(pos_, 0);
    int32_t nargout = outputsFor(kCoreCall, &core, whole);
    if (whole) noteWhole(nargout);
    ++depth_;
    operandExpected_ = false;
    return emitCoreCall(core, 0, nargout);
}

int32_t ExpressionCompiler::indexWord(int32_t opcode, int32_t missingCode) {
    int32_t n = identifierLength(text_, length_, pos_);
    // Searches from the innermost subscript outward, so "end" refers to the closest enclosing
    // index.
    for (int32_t i = top_ - 1; i >= 0; --i) {
        const PendingEntry& e = in_.pending[i];
        if (!isSubscript(e.kind)) continue;
        // The 1-based position of the subscript being compiled. For example, in "a(1,end)" the
        // word is in position 2.
        int32_t position = e.count + 1;
        if (opcode == kOpGetexprmatrixrow && e.subscripts != 1 && position != 1) return kWrongIndex;
        if (opcode == kOpGetexprmatrixcol && e.subscripts != 1 && position != 2) return kWrongIndex;
        if (!room(4)) return kCodeOverflow;
        code_->word(opcode);
        // The number of values pushed since the subscript began, which lets the instruction locate
        // the indexed value. For example, in "a(1,end)" only the 1 has been pushed, giving 1.
        code_->count(depth_ - e.depth);
        code_->word(position);
        code_->count(e.subscripts);
        ++depth_;
        pos_ += n;
        operandExpected_ = false;
        return kOk;
    }
    // Outside any subscript, each index word fails with its own misplaced-word error.
    return missingCode;
}

int32_t ExpressionCompiler::name() {
    const int32_t n = identifierLength(text_, length_, pos_);
    const char* name = text_ + pos_;
    if (n > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, n, name);
    const int32_t after = pos_ + n;
    const char next = charAt(after);

    // A named argument: name=value inside a call that accepts them.
    if (next == '=' && charAt(after + 1) != '=' && top_ > 0) {
        PendingEntry& inner = top();
        bool accepts = inner.kind == kCallByName || inner.kind == kNamedTableCall ||
                       inner.kind == kRuntimeCountCall || inner.kind == kListRow ||
                       (inner.kind == kCoreCall && (kCoreFunctions[inner.value].narginSpec & kCountRange) &&
                        (kCoreFunctions[inner.value].narginSpec & kNamedArguments));
        if (accepts) {
            int32_t id = 0;
            int32_t status = intern(name, n, &id);
            if (status != kOk) return status;
            if (!room(2)) return kCodeOverflow;
            code_->word(kOpPushkey);
            code_->word(id);
            ++depth_;
            // The key is one argument and the value that follows is another. For example, "f(k=1)"
            // closes with two arguments.
            ++inner.count;
            pos_ = after + 1;
            return kOk;
        }
        // Calls that cannot take named arguments report the callee by name rather than compiling
        // the '=' as anything else.
        if (inner.kind == kTableCall || inner.kind == kCoreCall) {
            const char* callee = inner.kind == kCoreCall ? kCoreFunctions[inner.value].name : text_ + inner.nameStart;
            return raiseCompileError(ctx_, kNamedArg, -1, callee);
        }
    }

    // A variable, or a parameter of an anonymous function being compiled.
    int32_t variable = -1;
    int32_t parameter = findParameter(name, n);
    if (parameter >= 0) {
        // Parameters are encoded as negative numbers, with parameter k becoming -(k + 1).
        // finishAnonymous skips negative numbers when collecting captured variables.
        variable = -(parameter + 1);
    } else if (in_.variables) {
        int32_t matched = 0;
        variable = lookupVariableName(*in_.variables, name, n, &matched);
    }
    if (parameter >= 0 || variable >= 0) {
        char after1 = charAt(after + 1);
        // A subscript, a field or a dynamic field after the name makes the variable a reference,
        // so indexing and assignment act on the variable itself.
        bool chain = next == '(' || next == '{' || (next == '.' && (isIdentifierStart(after1) || after1 == '('));
        pos_ = after;
        operandExpected_ = false;
        if (!room(2)) return kCodeOverflow;
        if (chain) {
            if ((next == '{' || next == '.') && top_ > 0) {
                int32_t kind = top().kind;
                if (kind == kCoreCall || kind == kTableCall || kind == kNamedTableCall || kind == kCallByName) {
                    // The subscript may give several values: the count is known when it runs.
                    top().kind = kRuntimeCountCall;
                    if (kind == kCoreCall && kCoreFunctions[top().value].opcode == kOpFeval) top().nameStart = -1;
                }
            }
            // Only the very first token of an assignment target, with nothing pending, becomes a
            // writable reference.
            bool assign = (in_.flags & kExprAssignTarget) && code_->position == start_ && top_ == 0;
            code_->word(assign ? kOpPushvarrefset : kOpPushvarrefget);
            code_->word(variable);
            ++depth_;
            // Precedence 25 is the highest used here, so any operator after the chain reduces the
            // reference to a plain read first.
            return push(assign ? kRefWrite : kRefRead, 25, variable);
        }
        // A variable as the complete argument of isdefined is tested for existence instead of
        // being read. The entry is marked so closeCall accepts it.
        if (hasTop(kIsDefined) && top().count == 0 && next == ')') {
            code_->word(kOpIsdefined);
            code_->word(variable);
            top().extra = 1;
        } else {
            code_->word(kOpGetvar);
            code_->word(variable);
        }
        ++depth_;
        return kOk;
    }

    // Names claimed by a generic-function hook.
    int32_t index = 0;
    bool general = false;
    if (const FunctionTableEntry* hook = claimGenericName(ctx_, in_.scope, name, n, &index, &general)) {
        if (hook->minIn > 1) return raiseCompileError(ctx_, kIncorrectNargin, 1, hook->name);
        // The claimed name is passed as a string and is the first argument of the hook function.
        int32_t status = emitStringLiteral(code_, n, ctx_, name);
        if (status != kOk) return status;
        ++depth_;
        if (general && next == '(' && charAt(after + 1) != ')') {
            status = push(kNamedTableCall, 2, index);
            if (status != kOk) return status;
            // The name already counts as one argument, so a call like "g(a)" closes with two.
            top().count = 1;
            top().depth = depth_ - 1;
            top().nameStart = pos_;
            top().nameLength = n;
            pos_ = after + 1;
            operandExpected_ = true;
            return kOk;
        }
        pos_ = next == '(' && charAt(after + 1) == ')' ? after + 2 : after;
        bool whole = wholeAt(pos_, 0);
        int32_t nargout = outputsFor(kTableCall, hook, whole);
        if (whole) noteWhole(nargout);
        operandExpected_ = false;
        // Without an argument list, the hook receives only the name, which is why inputs above one
        // were rejected.
        return emitTableCall(index, 1, nargout, name, n);
    }

    // A function of the compiled library or of the libraries it uses.
    if (ctx_) {
        int32_t f = findVisibleFunction(ctx_, in_.scope, name, n);
        if (f >= 0) {
            markFunctionWanted(ctx_, f);
            // A function visible from the current scope takes precedence over the built-in tables.
            return callByName(functionNameId(ctx_, f), after);
        }
    }

    // Index words inside subscripts.
    struct IndexWord {
        const char* word;
        int32_t opcode, missing;
    };
    static const IndexWord kIndexWords[] = {
        {"beginning", kOpGetexprbeg, kMisplacedBeginning},
        {"end", kOpGetexprend, kMisplacedEnd},
        {"matrixrow", kOpGetexprmatrixrow, kMisplacedMatrixrow},
        {"matrixcol", kOpGetexprmatrixcol, kMisplacedMatrixcol},
    };
    for (const IndexWord& w : kIndexWords) {
        if (static_cast<int32_t>(std::strlen(w.word)) == n && std::memcmp(w.word, name, static_cast<size_t>(n)) == 0)
            return indexWord(w.opcode, w.missing);
    }

    // Registered tables, then the core table, then a method entry.
    const FunctionTableEntry* method = nullptr;
    int32_t methodIndex = 0;
    // A method entry found during the table lookup is used only when neither a table nor a core
    // function has the name.
    if (const FunctionTableEntry* entry = findTableFunction(ctx_, name, n, &index, &method, &methodIndex))
        return tableFunction(*entry, index, after);
    if (const CoreFunctionEntry* core = findCoreFunction(name, n)) return coreFunction(*core, after);
    if (method) return tableFunction(*method, methodIndex, after);

    if (!(in_.flags & kExprLibraryCode)) {
        // Inside anonymous functions, unknown names are compiled as a call with id 0.
        if (in_.insideAnonymous || anonymousOpen_ > 0) return callByName(0, after);
        int32_t f = ctx_ ? findBaseFunction(ctx_, name, n) : -1;
        if (f < 0) return raiseCompileError(ctx_, kUnknownFun, n, name);
        markFunctionWanted(ctx_, f);
        return callByName(functionNameId(ctx_, f), after);
    }
    // A name exactly at the length limit that is followed by another identifier character is too
    // long.
    if (n == kMaxNameLength && isIdentifierChar(charAt(after))) return raiseCompileError(ctx_, kNameTooLong, n, name);
    int32_t id = 0;
    int32_t status = intern(name, n, &id);
    if (status != kOk) return status;
    return callByName(id, after);
}

int32_t ExpressionCompiler::at() {
    char next = charAt(pos_ + 1);
    if (isIdentifierStart(next)) {
        // @name: a function reference resolved in the library's scope.
        int32_t n = identifierLength(text_, length_, pos_ + 1);
        // The reference is built from the name string when it runs, in this library's scope.
        int32_t status = emitStringLiteral(code_, n, ctx_, text_ + pos_ + 1);
        if (status != kOk) return status;
        if (!room(2)) return kCodeOverflow;
        code_->word(kOpStr2funincontext);
        code_->word(in_.scope);
        pos_ += 1 + n;
        ++depth_;
        operandExpected_ = false;
        return kOk;
    }
    if (next == '/') {
        // The scanner joined the word and the data: "@/base64" then the characters.
        if (pos_ + 8 > length_ || std::memcmp(text_ + pos_ + 2, "base64", 6) != 0) return kBadInlineDataType;
        int32_t status = compileBase64Literal(text_, length_, &pos_, code_);
        if (status != kOk) return status;
        ++depth_;
        operandExpected_ = false;
        return kOk;
    }
    if (next != '(') return raiseCompileError(ctx_, kBadFunRef, static_cast<uint8_t>(next), nullptr);
    // @(params) body: the parameter list must reach ")" before any "=".
    int32_t close = pos_ + 2;
    while (close < length_ && text_[close] != ')' && text_[close] != '=') ++close;
    if (close >= length_ || text_[close] != ')') return kBadAnonFun;
    const int32_t base = parameterCount_;
    int32_t p = pos_ + 2;
    if (p < close) {
        while (true) {
            // Each parameter must be an identifier running exactly to the next ',' or to ')'.
            // Blanks or other characters inside the list are rejected.
            int32_t n = identifierLength(text_, close, p);
            if (n == 0) return kBadAnonFun;
            if (n > kMaxNameLength) return raiseCompileError(ctx_, kNameTooLong, n, text_ + p);
            if (parameterCount_ >= kMaxAnonymousParameters) return kTooManyNestedSubexpr;
            parameters_[parameterCount_++] = {p, n};
            p += n;
            if (p == close) break;
            if (text_[p] != ',') return kBadAnonFun;
            ++p;
        }
    }
    // value holds the base index of this function's parameters, and nameStart the start of its
    // body text. reduceTop calls finishAnonymous once precedence 11 or lower reduces the entry.
    int32_t status = push(kAnonymous, 11, base);
    if (status != kOk) return status;
    top().count = parameterCount_ - base;
    top().nameStart = close + 1;
    ++anonymousOpen_;
    pos_ = close + 1;
    operandExpected_ = true;
    return kOk;
}

int32_t ExpressionCompiler::finishAnonymous(const PendingEntry& e) {
    --anonymousOpen_;
    const int32_t bodyStart = e.position, bodyEnd = code_->position;
    // Variables of the enclosing code that the body reads, in order of first use.
    int32_t captured[kMaxCaptured];
    int32_t capturedCount = 0;
    int32_t last = -1;
    // Steps through the body instruction by instruction, remembering the last one for the
    // result-count check below.
    for (int32_t at = bodyStart; at < bodyEnd; at += getInstructionLength(code_->code + at)) {
        last = at;
        int32_t op = static_cast<int16_t>(code_->code[at]);
        if (op != kOpGetvar && op != kOpPushvarrefget) continue;
        int32_t v = static_cast<int16_t>(code_->code[at + 1]);
        if (v < 0) continue;
        bool seen = false;
        for (int32_t i = 0; i < capturedCount && !seen; ++i) seen = captured[i] == v;
        if (seen) continue;
        if (capturedCount >= kMaxCaptured) return kTooManyNestedSubexpr;
        captured[capturedCount++] = v;
    }
    // Does the body end with a call that may give other than one result?
    bool several = false;
    // A body that ends with an operator is never treated as giving several results.
    if (last >= 0 && last != lastOperatorAt_) {
        const uint16_t* instruction = code_->code + last;
        int32_t op = static_cast<int16_t>(instruction[0]);
        int32_t nargin = 0, nargout = 1;
        if (op == kOpCall) {
            nargout = static_cast<int16_t>(instruction[3]);
        } else if (op == kOpFevalfreelistargs) {
            nargout = static_cast<int16_t>(instruction[2]);
        } else if (op >= kFirstTableOpcode ||
                   (op >= 0 && kOpcodeInfo[op].arity != kArityNotFunction && op != kOpCall)) {
            getInstructionArity(instruction, &nargin, &nargout);
        }
        several = nargout != 1;
    }
    // The compiled body is discarded and the function is rebuilt from its source text when it
    // runs.
    code_->position = bodyStart;
    // At reduction time pos_ is the end of the body, so this string is the body text as written.
    int32_t status = emitStringLiteral(code_, pos_ - e.nameStart, ctx_, text_ + e.nameStart);
    for (int32_t k = e.value; k < e.value + e.count && status == kOk; ++k) {
        status = emitStringLiteral(code_, parameters_[k].length, ctx_, text_ + parameters_[k].start);
    }
    for (int32_t i = 0; i < capturedCount && status == kOk; ++i) {
        // Each captured variable becomes a name string followed by its current value, read when
        // the function is created.
        const char* varName = in_.variables->name(captured[i]);
        status = emitStringLiteral(code_, nameLength(varName, kVariableNameBytes), ctx_, varName);
        if (status == kOk && !room(2)) status = kCodeOverflow;
        if (status == kOk) {
            code_->word(kOpGetvar);
            code_->word(captured[i]);
        }
    }
    if (status != kOk) return status;
    if (!room(6)) return kCodeOverflow;
    // Values passed to the inline instruction: the body text and one string per parameter, plus
    // the capture struct and the several-results flag when present. For example, "@(x) x+y" with y
    // a variable gives 3.
    int32_t values = 1 + e.count;
    if (capturedCount > 0) {
        code_->word(kOpStruct);
        code_->count(2 * capturedCount);
        ++values;
    }
    if (several) {
        code_->word(kOpPushtrue);
        code_->word(0);
        ++values;
    }
    code_->word(kOpInline);
    code_->count(values);
    // Drops this function's parameters so the enclosing code no longer resolves them.
    parameterCount_ = e.value;
    depth_ = e.depth + 1;
    return kOk;
}

// Emits and removes the top entry (not a stopper).
int32_t ExpressionCompiler::reduceTop(int32_t precedence) {
    PendingEntry e = top();
    --top_;
    switch (e.kind) {
    case kBinary:
        // Two operands become one result.
        --depth_;
        return emitOperator(kOperators[e.value], 2);
    case kPrefix:
        return emitOperator(kOperators[e.value], 1);
    case kRange: {
        // A range with k colons consumes k + 1 operands and leaves one.
        depth_ -= e.count;
        // A loop range that is the entire expression becomes a vector constructor instead of a
        // range operator call.
        if ((in_.flags & kExprLoopRange) && precedence == 0 && top_ == 0) {
            if (!room(3)) return kCodeOverflow;
            code_->word(kOpMakevec);
            code_->count(e.count + 1);
            return kOk;
        }
        return emitOperator(kOperators[kRowColon], e.count + 1);
    }
    case kShortCircuit:
        return patchJump(code_, e.position, code_->position);
    case kConditional:
        // A '?' without its ':' leaves the conditional incomplete.
        if (e.extra == 0) return raiseCompileError(ctx_, kIncorrectNargin, 2, "?");
        return patchJump(code_, e.position, code_->position);
    case kRefRead:
    case kRefWrite:
        if (!room(3)) return kCodeOverflow;
        code_->word(e.kind == kRefRead ? kOpGetvarfromref : kOpSetvarfromref);
        return kOk;
    case kMatrixRow:
        depth_ -= e.count;
        // A matrix row is emitted as the comma operator over all of its items, which joins them
        // side by side.
        return emitOperator(kOperators[kRowComma], e.count + 1);
    case kListRow:
        if (!room(3)) return kCodeOverflow;
        depth_ -= e.count;
        code_->word(kOpMakelist);
        code_->count(e.count + 1);
        return kOk;
    case kAnonymous:
        return finishAnonymous(e);
    default:
        return kIncompleteExpr;
    }
}

int32_t ExpressionCompiler::reduce(int32_t precedence) {
    // Stops at the first stopper or lower precedence. Entries of equal precedence are reduced,
    // which gives left associativity.
    while (top_ > 0 && !isStopper(top().kind) && top().precedence >= precedence) {
        int32_t status = reduceTop(precedence);
        if (status != kOk) return status;
    }
    return kOk;
}

}  // namespace

// Writes the produced count even when compilation fails. In that case it stays 0 unless run set it
// first.
int32_t compileExpression(const ExpressionInput& input, CodeBuffer* code, int32_t* produced, int32_t* targetPosition) {
    ExpressionCompiler compiler(input, code);
    int32_t values = 0;
    int32_t status = compiler.run(&values, targetPosition);
    if (produced) *produced = values;
    return status;
}

int32_t emitOperatorCall(const OperatorEntry& row, EngineContext* ctx, int32_t scope, CodeBuffer* code,
                         int32_t nargin) {
    // Checks room for the largest form, the five-word call, before choosing among the forms.
    if (!code->has(5)) return kCodeOverflow;
    const int32_t length = static_cast<int32_t>(std::strlen(row.name));
    if (ctx) {
        // A visible user function named after the operator takes the call, always with one result.
        int32_t f = findVisibleFunction(ctx, scope, row.name, length);
        if (f >= 0) {
            markFunctionWanted(ctx, f);
            code->word(kOpCall);
            code->word(functionNameId(ctx, f));
            code->count(nargin);
            code->word(1);
            return kOk;
        }
        const FunctionTableEntry* entry = nullptr;
        int32_t index = 0;
        while ((entry = findTableEntry(ctx, row.name, entry, 0, &index)) != nullptr) {
            // Table entries bound to a class or unable to accept these counts are skipped, and the
            // first that fits is used.
            if (entry->classField > 0 || !acceptsArgumentCounts(*entry, nargin, 1, true)) continue;
            code->word(kFirstTableOpcode + index);
            code->count(nargin);
            code->word(1);
            return kOk;
        }
    }
    const CoreFunctionEntry* core = findCoreFunction(row.name, length);
    if (core == nullptr) return raiseCompileError(ctx, kUndefFun, -1, row.name);
    if (!countAccepts(core->narginSpec & ~kNamedArguments, nargin))
        return raiseCompileError(ctx, kIncorrectNargin, nargin, row.name);
    // A core function that cannot give one result is reported as undefined for operator use.
    if (!countAccepts(core->nargoutSpec, 1)) return raiseCompileError(ctx, kUndefFun, -1, row.name);
    code->word(core->opcode);
    if (isCountRange(core->narginSpec)) code->count(nargin);
    if (isCountRange(core->nargoutSpec)) code->word(1);
    return kOk;
}

// Counts the top-level comma-separated items between an opening bracket and its match, skipping
// quoted strings. For example, "1,f(2,3))" gives 2. If no closing bracket is found, it returns 1.
int32_t countSubscripts(const char* text, int32_t length) {
    int32_t depth = 0, items = 1;
    char previous = '\0';
    for (int32_t p = 0; p < length; ++p) {
        char c = text[p];
        // A single quote after an identifier, '.', ')', ']' or '"' is treated as a transpose, not
        // as the start of a string.
        if (c == '"' || (c == '\'' && !(isIdentifierChar(previous) || previous == '.' || previous == ')' ||
                                        previous == ']' || previous == '"'))) {
            ++p;
            while (p < length && text[p] != c) p += text[p] == '\\' ? 2 : 1;
            previous = c;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (depth == 0) return items;
            --depth;
        } else if (c == ',' && depth == 0) {
            ++items;
        }
        previous = c;
    }
    return 1;
}

int32_t lookupVariableName(const VariableTable& variables, const char* text, int32_t length, int32_t* matched) {
    // Only the leading identifier is matched. Its length is reported through `matched` so callers
    // know where the name ends.
    int32_t n = identifierLength(text, length, 0);
    if (matched) *matched = n;
    return findVariable(variables, text, n);
}

}  // namespace kvx
