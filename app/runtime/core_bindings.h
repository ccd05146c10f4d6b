// The functions that run the core-function opcodes. Hosts (the console
// runner, tests and benchmarks that run KVX code, the application) install
// them once, before running code, with bindKvxCoreFunctions().
#pragma once
#include <cstdint>

#include "engine/vm/vm.h"

namespace kvx {

struct NamedCoreFunction {
    const char* name;
    CoreOpcodeFunction function;
};

// The one list of core functions by their core-table name.
const NamedCoreFunction* kvxCoreFunctionList(int32_t* count);

// Binds every listed function to its opcode and the list builders that have
// no core-table name, then installs the instruction handlers of the core
// functions that take operand words (feval, builtin, eval, str2funincontext)
// and of indexing; returns how many listed functions were bound.
int32_t bindKvxCoreFunctions();

}  // namespace kvx
