// The manifest of every built-in table this project registers: one ordered
// list of rows per table (functions, library and group markers, class
// names, features, hooks, with their argument counts), kept in this one
// place.
//
// Compiled code calls table functions by global index, and registration
// order decides which table shadows which, so the order of these rows and
// tables is part of the engine's binary contract: a change here must be a
// deliberate, visible diff (the manifest test compares the registered set
// with a checked-in list).
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/services/function_table.h"

namespace kvx {

struct ManifestTable {
    const char* name;                   // what registers it: "main", "host", "file", "dialog"
    const FunctionTableEntry* entries;  // ended by an entry with an empty name
};

// The tables in registration order: the main table (registered when the
// application model creates the context), then the shell's host table, file
// table and dialog-group table. The search order is the reverse.
const ManifestTable* builtinManifest(int32_t* count);

const FunctionTableEntry* mainBuiltinTable();
const FunctionTableEntry* hostBuiltinTable();
const FunctionTableEntry* fileBuiltinTable();
const FunctionTableEntry* dialogBuiltinTable();

// Registers every table of the manifest in registration order; the first
// failure is returned.
int32_t registerManifestTables(EngineContext* ctx);

}  // namespace kvx
