// The virtual machine: one loop that runs KVX bytecode from the context's
// code location until the code ends, suspends or fails. Calls of KVX
// functions open call frames and move the program counter; the loop never
// recurses, so it can stop after any instruction and resume later.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Code segments of a code location.
constexpr int32_t kSegmentNone = 0;
constexpr int32_t kSegmentCode = 1;    // code memory
constexpr int32_t kSegmentUnused = 2;
constexpr int32_t kSegmentData = 3;    // fragments on the data stack
constexpr int32_t kSegmentHeap = 4;    // code held in a heap block
constexpr int32_t kSegmentStatic = 5;  // code compiled into the engine's constant data

// Statuses that steer the loop (besides 0 and the error codes).
constexpr int32_t kLoopEnd = 29;  // getfor/getcount: the loop is finished (not an error)

// Runs from the code location. Result: 0 finished, 500 suspended, 501
// halted, 503 and 505 as returned by the code, else an uncaught error code.
int32_t runInterpreter(EngineContext* ctx, uint8_t yieldMode);

// The code location as a pointer (null for segment 0 or an unknown segment),
// and back (the segment is kept; nothing is stored for segments 0 and 2).
const uint16_t* loadProgramCounter(EngineContext* ctx);
void storeProgramCounter(const uint16_t* pc, EngineContext* ctx);
// Points the code location at `pc` inside the given segment.
void setProgramCounter(EngineContext* ctx, int32_t segment, const uint16_t* pc);

// Delivers the oldest posted event (the program counter slot may be null).
void deliverPostedEvent(EngineContext* ctx, const uint16_t** pc);
// Stores the program counter and lets the scheduler pick the next ready
// task; true when nothing is left to run.
bool yieldToNextTask(EngineContext* ctx, const uint16_t** pc);
// Calls registered function (opcode - 360) the way the loop does, without
// the sandbox and method checks; 12 when the opcode names no entry.
int32_t callRegisteredByOpcode(EngineContext* ctx, int32_t opcode, int32_t nargin, int32_t nargout);

// Core functions run by opcode: (context, nargin, nargout). The loop reads
// the counts from the instruction as the opcode's arity says.
using CoreOpcodeFunction = int32_t (*)(EngineContext*, int32_t nargin, int32_t nargout);
struct CoreOpcodeBinding {
    int32_t opcode;
    CoreOpcodeFunction function;
};
// Installs the functions that run core-function opcodes (process-wide; the
// core library supplies them). Opcodes the loop runs itself are refused
// (false). A core opcode without a function reports 1000.
bool bindCoreOpcodes(const CoreOpcodeBinding* bindings, int32_t count);
CoreOpcodeFunction boundCoreOpcode(int32_t opcode);

// Instructions whose operands are not plain counts (indexing, field access,
// eval and the function-value opcodes) are run by handlers that receive the
// operand words; on success the loop moves past the whole instruction.
using InstructionHandler = int32_t (*)(EngineContext*, const uint16_t* operands);
bool bindInstruction(int32_t opcode, InstructionHandler handler);

// Static code area (segment 5): the engine's compiled constant code.
const uint16_t* staticCodeBase();

}  // namespace kvx
