// The compiler's second pass: the statement records in order to bytecode,
// with the control structures, the display of results, assignments and the
// global and persistent declarations. Forward jumps are chained through
// their operand words and patched when their target is reached.
#pragma once
#include <cstdint>

#include "engine/compiler/compile_expr.h"
#include "engine/compiler/statements.h"

namespace kvx {

struct EngineContext;

struct StatementInput {
    EngineContext* ctx = nullptr;
    const RecordBuffer* records = nullptr;
    const VariableTable* variables = nullptr;
    int32_t scope = 0;
    int32_t functionIndex = kCommandTextIndex;
    bool constantDefinition = false;
    int32_t wanted = 0;                  // results wanted in expression mode
    int32_t* expressionCount = nullptr;  // a list of expressions, one value each
    bool libraryCode = false;
    bool ansRule = false;
    void* scratch = nullptr;             // room for the block stack and the pending entries
    int32_t scratchBytes = 0;
};

// Writes the code of all records and the final ret or retexpr at
// code->position. On an error the context's errorLine is the line of the
// record being compiled.
int32_t compileStatements(const StatementInput& input, CodeBuffer* code);

// True when every instruction of code[0, length) only consumes and pushes
// values (OpcodeInfo flag bit 0); registered calls count as side effects.
bool isPureCode(const uint16_t* code, int32_t length);

// True when the code only pushes double or logical scalar literals and
// combines them with operations that cannot fail on such scalars: a silent
// statement of this code may be dropped without changing what a program
// does (x(99); or sqrt('a'); still raise their errors).
bool cannotFail(const uint16_t* code, int32_t length);

}  // namespace kvx
