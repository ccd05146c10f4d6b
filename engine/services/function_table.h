// Built-in function table entries and the registry records that name them.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// A table function: (context, nargin, nargout, data word) -> status.
using TableFunction = int32_t (*)(EngineContext*, int32_t nargin, int32_t nargout, intptr_t data);

// One entry of a built-in function table. The data word and the function
// address are pointer-sized on this platform, so an entry takes 56 bytes.
struct FunctionTableEntry {
    TableFunction function;  // null in marker entries; error table address in "+errmsgtable"
    intptr_t data;           // 0: the context's host data is handed over instead
    int32_t classField;      // -127..127
    char name[32];           // NUL-terminated, at most 31 characters, NUL-padded
    int8_t minIn;
    int8_t maxIn;            // >= 64 unlimited; 65 unlimited with name=value arguments
    int8_t minOut;
    int8_t maxOut;           // >= 64 unlimited
};
static_assert(sizeof(FunctionTableEntry) == 56, "function table entry layout");

// One registered table, kept in search order (index 0 is the newest).
struct RegisteredTable {
    const FunctionTableEntry* entries;
    int32_t count;   // entries before the terminator
    uint8_t copied;  // entries were copied into the context
    uint8_t pad[3];
};
static_assert(sizeof(RegisteredTable) == 16, "registered table record layout");

}  // namespace kvx
