// The registry of built-in function tables: registration, search by name and
// by global index, the kinds of entries (functions, library and group
// markers, class names, features, hooks), the sandbox rule and the class ids
// of native classes.
//
// Tables are kept in one search order, newest first. The global index of an
// entry is its position in the concatenation of all registered tables in
// that order (terminators not counted); compiled code calls table function k
// as opcode 360 + k, so registering a table shifts the indices of every older
// table.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/services/function_table.h"
#include "engine/values/value.h"

namespace kvx {

// Opcode of the call of table function 0.
constexpr int32_t kFirstTableOpcode = 360;
// Class field range of table entries.
constexpr int32_t kMaxClassField = 127;
// Counts of 64 and above in maxIn/maxOut mean "unlimited"; maxIn 65 also
// accepts name=value arguments.
constexpr int32_t kUnlimitedCount = 64;
constexpr int32_t kNamedArgumentsAccepted = 65;
// Longest function name a generic-function hook is called for at run time.
constexpr int32_t kGenericNameMax = 68;
// Free data-stack cells that registration and named blocks always leave.
constexpr int32_t kRegistryReserveCells = 100;

// Kinds of entries, by the first character of the name.
enum class EntryKind { Function, Library, Group, ClassName, Feature, Hook, Other };
EntryKind entryKind(const FunctionTableEntry& entry);

// Signature of the generic-function hooks "+genericFun0" and "+genericFun":
// (context, name text, name length, scope, run flag, nargin, nargout, data).
using GenericFunctionHook = int32_t (*)(EngineContext*, const char* name, int32_t length, int32_t scope,
                                        int32_t run, int32_t nargin, int32_t nargout, intptr_t data);

// The function field of a hook entry, as the hook's own signature.
template <typename Hook>
inline Hook entryHook(const FunctionTableEntry& entry) {
    return reinterpret_cast<Hook>(reinterpret_cast<void (*)()>(entry.function));
}

// A "+errmsgtable" entry keeps the address of its library's error table in
// the function field.
inline TableFunction entryFunctionFromAddress(const void* address) {
    return reinterpret_cast<TableFunction>(reinterpret_cast<uintptr_t>(address));
}
inline const void* entryAddress(const FunctionTableEntry& entry) {
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(entry.function));
}

// Puts the table first in the search order. 0 (also for a null table or an
// empty first name, with nothing registered); 600 for an address already
// registered or a class field outside -127..127; 3 when the data stack
// cannot give up the registry's cells plus 100 more. Nothing changes on an
// error.
int32_t registerFunctionTable(EngineContext* ctx, const FunctionTableEntry* table);

// Table functions that compute an arithmetic opcode exactly on two real
// double scalars (the linear-algebra library's products and divisions,
// which shadow the core operators): the interpreter runs such calls on
// scalars in place, as it runs the operator opcodes. The layer that
// assembles the tables names them once for the process, before it hands
// out a table; without it every call goes through its table.
using ScalarArithmeticQuery = int32_t (*)(TableFunction function);
void installScalarArithmeticQuery(ScalarArithmeticQuery query);
// The arithmetic opcode `function` computes on two real scalars, or -1.
int32_t scalarArithmeticOpcode(TableFunction function);

// The next entry named exactly `name` after `after` (null: from the start),
// over all tables in search order. With a nonzero classId only entries of
// that class (id or its negation) count. `globalIndex` (may be null)
// receives the returned entry's global index. Null when none.
const FunctionTableEntry* findTableEntry(EngineContext* ctx, const char* name, const FunctionTableEntry* after,
                                         int32_t classId, int32_t* globalIndex);

// The entry with that global index, or null.
const FunctionTableEntry* getTableEntryByIndex(EngineContext* ctx, int32_t index);

// Where a global index lies: its table's position in search order and the
// entry's position in that table. False for an index beyond the last entry.
bool locateTableEntry(EngineContext* ctx, int32_t index, int32_t* table, int32_t* position);

// Total number of registered entries (terminators not counted).
int32_t countTableEntries(EngineContext* ctx);

// Class id of an entry of the table at search position `table`:
// 9 + 128 x table + |class field|.
inline int32_t tableClassId(int32_t table, int32_t classField) {
    return kBlockFirstNativeClass + 128 * table + (classField < 0 ? -classField : classField);
}

// Name of the native class with that id: the first entry (search order,
// table order) of that class, without a leading "^". Null when no entry has
// the id.
const char* findNativeClassName(EngineContext* ctx, int32_t classId);

// The sandbox rule: an entry may be called from sandboxed code only when the
// last "!" or "@" marker before it in its own table is a "!" library marker.
// 0, or 403 for an entry outside every "!" library.
int32_t checkSandboxAccess(EngineContext* ctx, int32_t index);

// The data word a table function or hook receives: the entry's own, or the
// context's host data when the entry has none.
inline intptr_t entryDataWord(const EngineContext* ctx, const FunctionTableEntry& entry) {
    return entry.data != 0 ? entry.data : reinterpret_cast<intptr_t>(ctx->hostData);
}

// Argument-count check of a table entry; `fixedOut` is false when the number
// of outputs is not fixed (one optional output) and is then not checked.
bool acceptsArgumentCounts(const FunctionTableEntry& entry, int32_t nargin, int32_t nargout, bool fixedOut);

// Calls table function `index` the way compiled code does: 1000 beyond the
// last entry; 403 for a sandboxed call outside every "!" library; 47 for a
// method entry (reached only through the object fallback); 12 for a marker
// or a hook other than the generic-function hooks. Sets currentClassId to
// the entry's class id. The generic-function hooks are called with their run
// signature (name null, run 1). Recording the code location and naming the
// failing function are the interpreter's part.
int32_t callTableEntry(EngineContext* ctx, int32_t index, int32_t nargin, int32_t nargout, bool sandboxed);

// True when a registered table has the feature marker "=" + name.
bool hasFeature(EngineContext* ctx, const char* name, int32_t length);

// The built-in hasfeature(name): one char-array input, one logical output.
int32_t builtinHasfeature(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
