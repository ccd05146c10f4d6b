// The variable-name table in region 3: the integer id of every variable
// name. Persisted byte for byte by packages (little-endian): int32 capacity,
// int32 count, then from byte 8 entries of 32 bytes {int32 id; 28 name
// characters, zero-terminated unless 28 long}.
//
// Names compare over at most 28 characters; a length below 1 means the name
// is zero-terminated, and with an explicit length the name must end there.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvx {

constexpr int32_t kVariableNameChars = 28;
constexpr int32_t kFirstUserVariableId = 109;
constexpr int32_t kMinVariableId = -(1 << 30);
constexpr int32_t kMaxVariableId = (1 << 30) - 1;

struct VariableNameEntry {
    int32_t id;
    char name[kVariableNameChars];
};
static_assert(sizeof(VariableNameEntry) == 32, "variable name entry layout");

struct VariableNameTable {
    int32_t capacity;
    int32_t count;

    VariableNameEntry* entries() { return reinterpret_cast<VariableNameEntry*>(this + 1); }
    const VariableNameEntry* entries() const { return reinterpret_cast<const VariableNameEntry*>(this + 1); }
};
static_assert(sizeof(VariableNameTable) == 8, "variable name table layout");

// The standard variables entered at reset, in table order.
struct StandardVariable {
    int32_t id;
    const char* name;
};
extern const StandardVariable kStandardVariables[];
extern const int32_t kStandardVariableCount;

// Entries that fit in a region of `bytes` bytes: ((bytes - 40) / 32) + 1.
constexpr int32_t nameTableCapacity(int32_t bytes) { return (bytes - 40) / 32 + 1; }
// An empty table over a region of `bytes` bytes.
void initVariableNameTable(VariableNameTable* table, int32_t bytes);
// Enters the standard variables in table order; the first failure.
int32_t addStandardNames(VariableNameTable* table);

// 10003 when full; 10011 for an id outside the id range, a duplicate id or
// a duplicate name.
int32_t addStandardName(VariableNameTable* table, const char* name, int32_t id);
// A new name gets one more than the largest id in the table. 10011 with the
// existing id for a duplicate name; 10003 when full.
int32_t addVariableName(const char* name, VariableNameTable* table, int32_t length, int32_t* id);
// 10010 when the name is unknown.
int32_t findVariableId(const char* name, const VariableNameTable* table, int32_t length, int32_t* id);
// The name of an id (not always zero-terminated) and its length; 10010 when
// the id is unknown.
int32_t getVariableName(const char** name, int32_t* length, const VariableNameTable* table, int32_t id);

}  // namespace kvx
