// The compiler's entry point: one function, a piece of command text or an
// inline expression from source text to bytecode, with the first pass
// (header, variables, statement records), the second pass (statements and
// expressions) and the jump optimisation. Literal folding runs inside the
// expression compiler.
#pragma once
#include <cstdint>

#include "engine/compiler/statements.h"

namespace kvx {

struct EngineContext;

struct CompileRequest {
    int32_t scope = 0;             // library whose functions are visible by name
    const char* text = nullptr;
    int32_t length = 0;
    int32_t startLine = 1;
    uint16_t* code = nullptr;      // the code (with its header) is written from here
    int32_t capacity = 0;          // in 16-bit words
    VariableTable* variables = nullptr;  // command text: the workspace's; else optional
    int32_t functionIndex = kCommandTextIndex;  // >= 0 a function, -1 command text, -3 inline code
    int32_t wanted = 0;            // results wanted (expression mode above 0)
    int32_t* expressionCount = nullptr;  // asks for a list of expressions, one value each
    bool stopAtNextFunction = false;
    bool skipFunctionDefinitions = false;
    bool libraryCode = false;      // unknown names become calls by name
    bool ansRule = false;          // command text run in a workspace whose variable 0 is ans
};

struct CompileResult {
    int32_t length = 0;        // words of code, header included
    int32_t headerWords = 0;
    int32_t endPosition = 0;   // where the first pass stopped in the text
    int32_t nameStart = -1;    // the function's name in the text
    int32_t nameLength = 0;
};

// Compiles as requested. The caller sets the context's errorFunction to the
// function index (-1 command text, -2 inline code) first. On success
// errorFunction is reset to -1, errorLine to 0 and throwAsCaller to 0; on an
// error errorFunction and errorLine tell where and the code is undefined.
// Scratch space: records in the free data stack, the block stack and the
// pending entries in the free descriptor stack; nothing is left there.
int32_t compileFunction(EngineContext* ctx, const CompileRequest& request, CompileResult* result);

// Rewrites the instructions of one expression, code[start, *end), in place
// (constant folding of literals); *end becomes the new end.
void foldLiterals(uint16_t* code, int32_t start, int32_t* end);

// Threads jumps through jumps, nops and statement markers; `aggressive`
// also rewrites empty counting loops over integer literal ranges.
void optimizeJumps(uint16_t* code, int32_t length, bool aggressive);

}  // namespace kvx
