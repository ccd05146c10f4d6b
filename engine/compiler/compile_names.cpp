// Name lookups of the compiler: user functions in the function table and
// functions of the registered built-in tables, generic-function hooks.
#include <cstring>

#include "engine/compiler/compile_internal.h"
#include "engine/context/context.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"

namespace kvx {

namespace {

// The scope argument findBaseFunction passes to findFunction, where findVisibleFunction passes the
// caller's scope.
constexpr int32_t kBaseLibrary = 0;  // stand-alone function files

}  // namespace

// Returns 0 without a lookup for a null context or a zero or negative length; otherwise returns
// what findSymbol gives.
int32_t knownNameId(EngineContext* ctx, const char* name, int32_t length) {
    if (ctx == nullptr || length <= 0) return 0;
    return findSymbol(ctx, name, length);
}

// Out-of-range indexes give 0; otherwise the result is the kind field of that function-table
// entry.
int32_t functionNameId(EngineContext* ctx, int32_t index) {
    if (index < 0 || index >= ctx->entryCount) return 0;
    return functionEntryTable(ctx)[index].kind;
}

// Both lookups reach findFunction only when knownNameId gives a negative result. A name it reports
// as known gives -1, and here so does a scope outside the entry table.
int32_t findVisibleFunction(EngineContext* ctx, int32_t scope, const char* name, int32_t length) {
    if (knownNameId(ctx, name, length) >= 0 || scope < 0 || scope >= ctx->entryCount) return -1;
    return findFunction(nullptr, name, length, ctx, 0, scope, true, nullptr);
}

int32_t findBaseFunction(EngineContext* ctx, const char* name, int32_t length) {
    if (knownNameId(ctx, name, length) >= 0) return -1;
    return findFunction(nullptr, name, length, ctx, 0, kBaseLibrary, true, nullptr);
}

// Sets word2 to -1 only for an entry with a negative kind whose word2 is still 0, so repeated
// calls leave a marked entry unchanged.
void markFunctionWanted(EngineContext* ctx, int32_t index) {
    if (index < 0 || index >= ctx->entryCount) return;
    FunctionEntry& e = functionEntryTable(ctx)[index];
    if (e.kind < 0 && e.word2 == 0) e.word2 = -1;
}

// The name is copied into a zeroed 32-byte key, so names of 32 or more characters are rejected
// rather than cut. Entries with a positive classField are skipped, and only the first of them is
// reported through method and methodIndex. The first other entry is returned with its global
// index. methodIndex is written only when such a method entry exists.
const FunctionTableEntry* findTableFunction(EngineContext* ctx, const char* name, int32_t length, int32_t* index,
                                            const FunctionTableEntry** method, int32_t* methodIndex) {
    *method = nullptr;
    if (ctx == nullptr || length <= 0 || length >= 32) return nullptr;
    char key[32] = {};
    std::memcpy(key, name, static_cast<size_t>(length));
    const FunctionTableEntry* entry = nullptr;
    int32_t global = 0;
    while ((entry = findTableEntry(ctx, key, entry, 0, &global)) != nullptr) {
        if (entry->classField > 0) {
            if (*method == nullptr) {
                *method = entry;
                *methodIndex = global;
            }
            continue;
        }
        *index = global;
        return entry;
    }
    return nullptr;
}

// Tries the two hooks in kHooks order, and each registration of a hook in turn. The first hook
// that returns 0 claims the name, and general tells whether it was the second hook. Registrations
// without a function pointer are skipped.
const FunctionTableEntry* claimGenericName(EngineContext* ctx, int32_t scope, const char* name, int32_t length,
                                           int32_t* index, bool* general) {
    if (ctx == nullptr) return nullptr;
    static const char* const kHooks[2] = {"+genericFun0", "+genericFun"};
    for (int32_t h = 0; h < 2; ++h) {
        const FunctionTableEntry* entry = nullptr;
        int32_t global = 0;
        while ((entry = findTableEntry(ctx, kHooks[h], entry, 0, &global)) != nullptr) {
            if (entry->function == nullptr) continue;
            // Hooks are registered as table functions and called with their own signature.
            auto hook = reinterpret_cast<GenericFunctionHook>(reinterpret_cast<void*>(entry->function));
            if (hook(ctx, name, length, scope, 0, 0, 0, entryDataWord(ctx, *entry)) == 0) {
                *index = global;
                *general = h == 1;
                return entry;
            }
        }
    }
    return nullptr;
}

}  // namespace kvx
