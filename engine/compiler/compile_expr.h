// The expression compiler: one normalised expression text straight to
// bytecode, in a single left-to-right pass with operator precedence.
// Operands are compiled as soon as they are read; operators, brackets and
// calls wait on a stack of pending entries until an operator of lower
// precedence or a closing token forces them out.
#pragma once
#include <cstdint>

#include "engine/compiler/statements.h"

namespace kvx {

struct EngineContext;
struct OperatorEntry;

// Flags of one expression compilation.
enum ExpressionFlag : int32_t {
    kExprDisplay = 1,        // a displayed statement: a whole-expression call may give nargout -1
    kExprLibraryCode = 2,    // unknown names become calls by name, resolved when they run
    kExprAssignTarget = 4,   // the left side of an assignment
    kExprLoopRange = 8,      // a whole-expression range compiles to makevec
};

// One pending entry: an operator, bracket, call, subscript or reference
// waiting to be emitted. The room for them is shared with the statement
// compiler's block stack.
struct PendingEntry {
    int32_t kind;
    int32_t precedence;
    int32_t value;        // operator row, core entry, table index, name id, variable, ...
    int32_t position;     // a code position (jump operand, start of the entry's code)
    int32_t mask;         // colon mask of a subscript
    int32_t count;        // arguments or indices completed
    int32_t subscripts;   // indices counted in advance
    int32_t depth;        // values on the stack when the entry was made
    int32_t nameStart;    // text of the called name (run-time-count calls)
    int32_t nameLength;
    int32_t extra;        // kind-specific
};

// Code being written, with its limit (all in 16-bit words).
struct CodeBuffer {
    uint16_t* code;
    int32_t position;
    int32_t limit;

    bool countOverflow = false;  // a count did not fit its operand

    bool has(int32_t words) const { return position + words <= limit; }
    void word(int32_t value) { code[position++] = static_cast<uint16_t>(value); }
    // A count operand: signed 16 bits; one beyond them marks the buffer, and
    // the statement compiler then fails with "Compilation overflow".
    void count(int32_t value) {
        if (value < -32768 || value > 32767) countOverflow = true;
        word(value);
    }
};

struct ExpressionInput {
    EngineContext* ctx = nullptr;
    int32_t scope = 0;                        // library whose functions are visible by name
    const char* text = nullptr;
    int32_t length = 0;
    const VariableTable* variables = nullptr;
    PendingEntry* pending = nullptr;          // room for pending entries
    int32_t pendingCapacity = 0;
    int32_t wanted = 0;                       // number of values wanted
    int32_t flags = 0;
    bool insideAnonymous = false;             // compiling the body of an anonymous function
};

// Compiles the expression into code at code->position. `produced` receives
// the number of values the code leaves; `targetPosition` (with
// kExprAssignTarget, may be null) the position of the target's first
// instruction. Fewer values than wanted: 193.
int32_t compileExpression(const ExpressionInput& input, CodeBuffer* code, int32_t* produced, int32_t* targetPosition);

// The call of an operator's function with nargin inputs and one output.
int32_t emitOperatorCall(const OperatorEntry& row, EngineContext* ctx, int32_t scope, CodeBuffer* code,
                         int32_t nargin);

// pushstring (or pushwstring with the wideStrings setting) of raw bytes.
int32_t emitStringLiteral(CodeBuffer* code, int32_t length, EngineContext* ctx, const char* text);

// Items separated by commas at depth 0 before the bracket that closes the
// current one (strings skipped); 1 when no closing bracket follows.
int32_t countSubscripts(const char* text, int32_t length);

// Index of the variable named by the whole identifier at text, or -1;
// `matched` receives the identifier's length.
int32_t lookupVariableName(const VariableTable& variables, const char* text, int32_t length, int32_t* matched);

// Writes nop words until the word after the next opcode is 8-byte aligned
// (relative to an 8-aligned code base). False when the code is full.
bool alignForDouble(CodeBuffer* code);

}  // namespace kvx
