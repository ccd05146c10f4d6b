// Name lookups of the compiler: user functions in the function table and
// functions of the registered built-in tables, generic-function hooks.
#include <cstring>

#include "engine/compile_internal.h"
#include "engine/context.h"
#include "engine/function_entries.h"
#include "engine/symbols.h"
#include "engine/tables.h"

namespace kvx {

namespace {

// Bit 31 of an entry's word1 marks a private function, one that can only be found from its own
// library.
constexpr uint32_t kPrivateBit = 0x80000000u;
// The low 29 bits of word1 hold the owning library, which findInLibrary compares with a library
// entry index. Bits 29 and 30 are not part of the owner.
constexpr uint32_t kLibraryMask = 0x1FFFFFFFu;

// The code words begin with the function entries, ctx->entryCount of them, and every index in this
// file points into that array.
FunctionEntry* functionEntries(EngineContext* ctx) { return reinterpret_cast<FunctionEntry*>(ctx->code()); }

// A function entry of that name (no qualifier, or its own name as
// qualifier) in library `library`; private ones only from their own library.
int32_t findInLibrary(EngineContext* ctx, int32_t id, int32_t library, int32_t from) {
    FunctionEntry* entries = functionEntries(ctx);
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = entries[i];
        // kind holds the entry's name id. A nonzero word3 that differs from id qualifies the entry
        // with another name, so the entry is skipped.
        if (e.kind != id || (e.word3 != 0 && e.word3 != id)) continue;
        int32_t owner = static_cast<int32_t>(static_cast<uint32_t>(e.word1) & kLibraryMask);
        if (owner != library) continue;
        // Example: with word1 = 0x80000005 the owner is 5. A search of library 5 from library 7
        // skips the entry, while the same search from library 5 returns it.
        if ((static_cast<uint32_t>(e.word1) & kPrivateBit) && library != from) continue;
        return i;
    }
    // The scan is linear, so the first matching entry in table order wins.
    return -1;
}

}  // namespace

int32_t knownNameId(EngineContext* ctx, const char* name, int32_t length) {
    // A null context or a non-positive length gives 0 without calling findSymbol.
    if (ctx == nullptr || length <= 0) return 0;
    return findSymbol(ctx, name, length);
}

int32_t functionNameId(EngineContext* ctx, int32_t index) {
    // Out-of-range indexes give 0 instead of reading past the entries.
    if (index < 0 || index >= ctx->entryCount) return 0;
    return functionEntries(ctx)[index].kind;
}

int32_t findVisibleFunction(EngineContext* ctx, int32_t scope, const char* name, int32_t length) {
    int32_t id = knownNameId(ctx, name, length);
    // Only a negative id can match a function entry here. Zero, a positive id, or a scope outside
    // the entry table all give -1.
    if (id >= 0 || scope < 0 || scope >= ctx->entryCount) return -1;
    // The scope searches itself first, with itself as origin, so its own private functions are
    // found.
    int32_t found = findInLibrary(ctx, id, scope, scope);
    if (found >= 0) return found;
    // The libraries of the use list, from the last slot to the first.
    const FunctionEntry& library = functionEntries(ctx)[scope];
    // word2 of a library entry is the code offset of its use-list record. Any other kind, or an
    // offset of 0 or less, means there is no use list to search.
    if (library.kind != kEntryLibrary || library.word2 <= 0) return -1;
    const int64_t codeUnits = ctx->codeUnits;
    // Both header words of the record must lie inside the code before they are read.
    if (library.word2 + 2 > codeUnits) return -1;
    const uint16_t* record = ctx->code() + library.word2;
    // record[0] is the header length in words, and the slot words follow it. Example: headerUnits
    // 2 and slots 3 read record[2..4], which the next line bounds-checks.
    int32_t headerUnits = record[0], slots = record[1];
    if (library.word2 + int64_t{headerUnits} + slots > codeUnits) return -1;
    for (int32_t s = slots - 1; s >= 0; --s) {
        // Slots are signed 16-bit library indexes, and a negative slot is empty. The origin stays
        // scope, so private functions of used libraries remain hidden.
        int32_t used = static_cast<int16_t>(record[headerUnits + s]);
        if (used < 0) continue;
        found = findInLibrary(ctx, id, used, scope);
        if (found >= 0) return found;
    }
    return -1;
}

// Every library is searched but private functions are skipped. The first public entry with the
// name, in table order, is returned.
int32_t findAnyFunction(EngineContext* ctx, const char* name, int32_t length) {
    int32_t id = knownNameId(ctx, name, length);
    if (id >= 0) return -1;
    FunctionEntry* entries = functionEntries(ctx);
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        if (entries[i].kind == id && !(static_cast<uint32_t>(entries[i].word1) & kPrivateBit)) return i;
    }
    return -1;
}

void markFunctionWanted(EngineContext* ctx, int32_t index) {
    if (index < 0 || index >= ctx->entryCount) return;
    FunctionEntry& e = functionEntries(ctx)[index];
    // A negative kind marks a function entry. word2 moves from 0 to -1 only once, and a nonzero
    // word2 is left as it is, so repeated calls change nothing.
    if (e.kind < 0 && e.word2 == 0) e.word2 = -1;
}

const FunctionTableEntry* findTableFunction(EngineContext* ctx, const char* name, int32_t length, int32_t* index,
                                            const FunctionTableEntry** method, int32_t* methodIndex) {
    *method = nullptr;
    // Names of 32 characters or more are refused, so key always keeps a terminating zero inside
    // its 32 bytes. method is already null on this path.
    if (ctx == nullptr || length <= 0 || length >= 32) return nullptr;
    char key[32] = {};
    std::memcpy(key, name, static_cast<size_t>(length));
    const FunctionTableEntry* entry = nullptr;
    int32_t global = 0;
    while ((entry = findTableEntry(ctx, key, entry, 0, &global)) != nullptr) {
        // An entry with classField > 0 is a class method. Only the first one is remembered in
        // method/methodIndex, and the search goes on for a plain function. The result is null when
        // only methods match.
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

const FunctionTableEntry* claimGenericName(EngineContext* ctx, int32_t scope, const char* name, int32_t length,
                                           int32_t* index, bool* general) {
    if (ctx == nullptr) return nullptr;
    static const char* const kHooks[2] = {"+genericFun0", "+genericFun"};
    // The '+genericFun0' hooks are all offered the name before any '+genericFun' hook. The first
    // hook that returns 0 claims the name, and general records which of the two sets it came from.
    for (int32_t h = 0; h < 2; ++h) {
        const FunctionTableEntry* entry = nullptr;
        int32_t global = 0;
        while ((entry = findTableEntry(ctx, kHooks[h], entry, 0, &global)) != nullptr) {
            // An entry without a function pointer cannot be called as a hook.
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
