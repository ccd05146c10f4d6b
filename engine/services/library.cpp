// The function-entry table: libraries, declarations, lookup with use lists
// and privacy, table growth, removal of compiled code, class precedence.
#include "engine/services/library.h"

#include <cstring>

#include "engine/compiler/scanner.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"

namespace kvx {

namespace {

// Units of code memory below the identifier area.
int32_t identifierAreaStart(const EngineContext* ctx) {
    // Code memory is counted in 16-bit units and the identifier area in bytes, so the byte count
    // is rounded up to whole units. For example, 10000 code units and 301 area bytes give 151
    // units and a start of 9849.
    return ctx->codeUnits - (ctx->symbolAreaBytes() + 1) / 2;
}

// These positions must be moved whenever code is shifted. Every non-variable entry with a positive
// word2 counts, including libraries' use records and class precedence lists.
bool holdsCodePosition(const FunctionEntry& e) {
    return e.kind != kEntryVariable && e.word2 > 0;
}

// Stops at the first non-identifier character, so "math.kv" with length 7 gives 4.
int32_t identifierPrefix(const char* name, int32_t length) {
    int32_t n = 0;
    while (n < length && isIdentifierChar(name[n])) ++n;
    return n;
}

// A use record: {header length h, capacity k, file name..., k slots}.
struct UseRecord {
    // Points at units[0] of the record inside code memory; the record is read in place, not
    // copied.
    uint16_t* units;
    // Units before the slots: the two counters plus the zero-terminated file name packed two bytes
    // per unit.
    int32_t header() const { return units[0]; }
    int32_t capacity() const { return units[1]; }
    // Slots are signed, and -1 marks an empty slot.
    int16_t* slots() const { return reinterpret_cast<int16_t*>(units + header()); }
    int32_t totalUnits() const { return header() + capacity(); }
};

// Accepts only a library entry whose word2 is a positive position with both counters, a header of
// at least 3 and all slots below nextCode. On false, `out` is left unchanged.
bool useRecordOf(EngineContext* ctx, int32_t library, UseRecord* out) {
    const FunctionEntry* lib = functionEntryAt(ctx, library);
    if (lib == nullptr || lib->kind != kEntryLibrary || lib->word2 <= 0) return false;
    const int64_t position = lib->word2;
    if (position + 2 > ctx->nextCode) return false;
    UseRecord record{ctx->code() + position};
    if (record.header() < 3 || position + record.totalUnits() > ctx->nextCode) return false;
    *out = record;
    return true;
}

// Writes a new use record of capacity k at the code top with the given file
// name and the slots of `old` (may be null).
int32_t buildUseRecord(EngineContext* ctx, int32_t library, const char* fileName, int32_t nameLength, int32_t k,
                       const UseRecord* old) {
    // The terminating zero is counted, so length 5 gives 6 bytes and a header of 3 + 3 = 6 units.
    // Length 0 gives a header of 3 with one zero unit for the empty name.
    const int32_t nameBytes = nameLength + 1;
    const int32_t header = 3 + nameBytes / 2;
    const int64_t top = ctx->nextCode;
    // A margin of 17 units is kept free below the identifier area.
    if (top + header + k + 17 >= identifierAreaStart(ctx)) return kCodeOverflow;
    uint16_t* units = ctx->code() + top;
    // The old record lies below the code top, so the new one never overlaps it.
    const int32_t oldCount = old != nullptr ? old->capacity() : 0;
    const int16_t* oldSlots = old != nullptr ? old->slots() : nullptr;
    units[0] = static_cast<uint16_t>(header);
    units[1] = static_cast<uint16_t>(k);
    // Zeroing all name units first leaves the name terminated and any padding byte zero, since
    // only nameLength bytes are copied after.
    std::memset(units + 2, 0, static_cast<size_t>(header - 2) * 2);
    if (nameLength > 0) std::memcpy(units + 2, fileName, static_cast<size_t>(nameLength));
    int16_t* slots = reinterpret_cast<int16_t*>(units + header);
    // Slots past the old capacity start empty (-1).
    for (int32_t s = 0; s < k; ++s) slots[s] = s < oldCount ? oldSlots[s] : -1;
    // The record takes the units from the old top, and the library's word2 is pointed at it. A
    // previous record stays below as unused units.
    ctx->nextCode = static_cast<int32_t>(top + header + k);
    functionEntryAt(ctx, library)->word2 = static_cast<int32_t>(top);
    return kOk;
}

// Gives the use list of a library room for one more slot.
int32_t growUseList(EngineContext* ctx, int32_t library, UseRecord* record) {
    const int32_t k = record->capacity();
    // Growth is by 16 while the capacity is under 16, then doubling: 0 becomes 16, 16 becomes 32,
    // 32 becomes 64.
    const int32_t grown = k < 16 ? k + 16 : 2 * k;
    // Capacity is capped at 0x7FFF slots so that it fits the record's counter.
    if (grown > 0x7FFF) return kCodeOverflow;
    const int32_t position = functionEntryAt(ctx, library)->word2;
    // When the record ends exactly at the code top, it is extended in place. The new slots are
    // filled with -1 and the top is raised, so no copy is needed.
    if (position + record->totalUnits() == ctx->nextCode) {
        const int64_t end = int64_t{position} + record->header() + grown;
        if (end + 17 >= identifierAreaStart(ctx)) return kCodeOverflow;
        for (int32_t s = k; s < grown; ++s) record->slots()[s] = -1;
        record->units[1] = static_cast<uint16_t>(grown);
        ctx->nextCode = static_cast<int32_t>(end);
        return kOk;
    }
    // Otherwise a new record is built at the top. The stored name is read with strnlen bounded by
    // the name units, then copied into a local buffer of at most 79 bytes, which is the limit on
    // what the new record carries.
    const char* name = reinterpret_cast<const char*>(record->units + 2);
    const int32_t nameLength = static_cast<int32_t>(strnlen(name, static_cast<size_t>(record->header() - 2) * 2));
    char nameCopy[80] = {};
    const int32_t kept = nameLength < 79 ? nameLength : 79;
    std::memcpy(nameCopy, name, static_cast<size_t>(kept));
    const UseRecord old = *record;
    int32_t status = buildUseRecord(ctx, library, nameCopy, kept, grown, &old);
    if (status != kOk) return status;
    // Rereading the record leaves the caller's `record` pointing at the new location, so its slots
    // can be written right away.
    return useRecordOf(ctx, library, record) ? kOk : kCodeOverflow;
}

}  // namespace

// Returns null for any index outside the used part of the table.
FunctionEntry* functionEntryAt(EngineContext* ctx, int32_t index) {
    if (index < 0 || index >= ctx->entryCount) return nullptr;
    return functionEntryTable(ctx) + index;
}

// --- entry table ----------------------------------------------------------------

int32_t growFunctionTable(EngineContext* ctx) {
    // The table is never grown while ctx->running is set, because growing it moves all code.
    if (ctx->running) return kTooManyUserFun;
    // Growth scales with the free room: one entry per 256 free units, with at least 2 when more
    // than 16 are free. For example, 1000 free units give 3 entries, 100 give 2 and 10 give none.
    const int64_t freeUnits = int64_t{identifierAreaStart(ctx)} - ctx->nextCode - 1;
    int64_t b = freeUnits / 256;
    if (b < 2 && freeUnits > 16) b = 2;
    if (b < 1) return kTooManyUserFun;
    // Code starts right after the table's capacity. Growing moves all code up by the new entries'
    // size, with memmove because the ranges overlap.
    const int32_t shift = static_cast<int32_t>(b * kFunctionEntryUnits);
    const int32_t codeStart = ctx->entryCapacity * kFunctionEntryUnits;
    uint16_t* code = ctx->code();
    std::memmove(code + codeStart + shift, code + codeStart, static_cast<size_t>(ctx->nextCode - codeStart) * 2);
    FunctionEntry* entries = functionEntryTable(ctx);
    for (int32_t i = 0; i < ctx->entryCount; ++i)
        if (holdsCodePosition(entries[i])) entries[i].word2 += shift;
    // The units freed for the new entries are zeroed before the capacity is raised.
    std::memset(code + codeStart, 0, static_cast<size_t>(shift) * 2);
    ctx->nextCode += shift;
    ctx->entryCapacity += static_cast<int32_t>(b);
    return kOk;
}

void clearFunctionTable(EngineContext* ctx) {
    // Only entry 0 remains, zeroed. The code top goes back to the start of code, so all stored
    // code is dropped at once.
    ctx->entryCount = 1;
    functionEntryTable(ctx)[0] = FunctionEntry{0, 0, 0, 0};
    ctx->nextCode = ctx->entryCapacity * kFunctionEntryUnits;
}

void dropLastFunctionEntry(EngineContext* ctx) {
    if (ctx->entryCount <= 1) return;
    FunctionEntry& last = functionEntryTable(ctx)[ctx->entryCount - 1];
    // Only an entry with a negative kind is removed; function entries use their negative name id
    // as kind.
    if (last.kind >= 0) return;
    // Pulling the code top back to the entry's code position discards that code and everything
    // stored after it.
    if (last.word2 > 0 && last.word2 <= ctx->nextCode) ctx->nextCode = last.word2;
    last = FunctionEntry{0, 0, 0, 0};
    --ctx->entryCount;
}

int32_t appendFunctionEntry(EngineContext* ctx, const FunctionEntry& entry, int32_t* index) {
    // The growth result is ignored; the second capacity check decides the outcome.
    if (ctx->entryCount >= ctx->entryCapacity) growFunctionTable(ctx);
    if (ctx->entryCount >= ctx->entryCapacity) return kTooManyUserFun;
    functionEntryTable(ctx)[ctx->entryCount] = entry;
    *index = ctx->entryCount++;
    return kOk;
}

int32_t discardFunctionCode(int32_t index, EngineContext* ctx) {
    FunctionEntry* target = functionEntryAt(ctx, index);
    if (target == nullptr || target->kind >= 0) return kUndefFunOrVar;
    // The end of this code block is found as the nearest code position of any entry above `a`, or
    // nextCode if there is none.
    const int32_t a = target->word2;
    if (a <= 0) {
        target->word2 = 0;
        return kOk;
    }
    FunctionEntry* entries = functionEntryTable(ctx);
    int32_t end = ctx->nextCode;
    for (int32_t i = 0; i < ctx->entryCount; ++i)
        if (holdsCodePosition(entries[i]) && entries[i].word2 > a && entries[i].word2 < end) end = entries[i].word2;
    // For example, with a=100, the next position 160 and nextCode 300, the gap is 60. Units
    // 160..299 move to 100..239, positions from 160 up drop by 60, and nextCode becomes 240.
    const int32_t gap = end - a;
    uint16_t* code = ctx->code();
    std::memmove(code + a, code + end, static_cast<size_t>(ctx->nextCode - end) * 2);
    for (int32_t i = 0; i < ctx->entryCount; ++i)
        if (holdsCodePosition(entries[i]) && entries[i].word2 >= end) entries[i].word2 -= gap;
    ctx->nextCode -= gap;
    target->word2 = 0;
    return kOk;
}

// --- libraries ---------------------------------------------------------------------

int32_t findLibraryEntry(EngineContext* ctx, int32_t nameId) {
    const FunctionEntry* entries = functionEntryTable(ctx);
    // Name id 0 stands for entry 0. Other libraries are found by a linear search from entry 1.
    if (nameId == 0) return 0;
    for (int32_t i = 1; i < ctx->entryCount; ++i)
        if (entries[i].kind == kEntryLibrary && entries[i].word1 == nameId) return i;
    return -1;
}

int32_t findOrCreateLibrary(const char* name, int32_t length, EngineContext* ctx, bool loaded, int32_t* index) {
    // A negative length means the name is zero-terminated. The name is then cut to its identifier
    // prefix before it is interned.
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    length = identifierPrefix(name, length);
    int32_t nameId = 0;
    int32_t status = internSymbol(ctx, name, length, kMaxLibraryName, &nameId);
    if (status != kOk) return status;
    *index = findLibraryEntry(ctx, nameId);
    if (*index >= 0) return kOk;
    // A full table gives kTooManyUserFun here without any attempt to grow it. A new library gets
    // word2 0 when `loaded` is set and -1 otherwise.
    if (ctx->entryCount >= ctx->entryCapacity) return kTooManyUserFun;
    FunctionEntry* entries = functionEntryTable(ctx);
    entries[ctx->entryCount] = FunctionEntry{kEntryLibrary, nameId, loaded ? 0 : -1, 0};
    *index = ctx->entryCount++;
    return kOk;
}

// --- lookup ----------------------------------------------------------------------------

namespace {

// Returns the first entry in table order whose kind is the name id and whose library is
// `candidate`. A private entry only matches when the search comes from its own library (`from`).
int32_t scanLibrary(EngineContext* ctx, int32_t nameId, int32_t qualifierId, int32_t candidate, int32_t from,
                    int32_t* foundQualifier) {
    const FunctionEntry* entries = functionEntryTable(ctx);
    for (int32_t i = 0; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = entries[i];
        if (e.kind != nameId) continue;
        const bool qualifierMatches =
            qualifierId == kAnyQualifier || e.word3 == qualifierId || (qualifierId == 0 && e.word3 == e.kind);
        if (!qualifierMatches || entryLibrary(e) != candidate) continue;
        if ((static_cast<uint32_t>(e.word1) & kEntryPrivate) && candidate != from) continue;
        if (foundQualifier != nullptr) *foundQualifier = e.word3;
        return i;
    }
    return -1;
}

}  // namespace

int32_t findFunctionById(EngineContext* ctx, int32_t nameId, int32_t qualifierId, int32_t library, bool useLists,
                         int32_t* foundQualifier) {
    // Only negative name ids denote functions, and the library must be a valid entry index.
    if (nameId >= 0 || library < 0 || library >= ctx->entryCount) return -1;
    int32_t found = scanLibrary(ctx, nameId, qualifierId, library, library, foundQualifier);
    if (found >= 0 || !useLists) return found;
    UseRecord record{};
    if (!useRecordOf(ctx, library, &record)) return -1;
    // The library itself is searched first, then its use list from the last slot down.
    // addLibraryUse moves a re-added library to the last used slot, so the latest use wins.
    for (int32_t s = record.capacity() - 1; s >= 0; --s) {
        const int32_t used = record.slots()[s];
        if (used < 0 || used >= ctx->entryCount) continue;
        found = scanLibrary(ctx, nameId, qualifierId, used, library, foundQualifier);
        if (found >= 0) return found;
    }
    return -1;
}

int32_t findFunction(const char* qualifier, const char* name, int32_t length, EngineContext* ctx,
                     int32_t qualifierLength, int32_t library, bool useLists, int32_t* qualifierId) {
    if (length <= 0 || length > kMaxLibraryName) return -1;
    const int32_t nameId = findSymbol(ctx, name, length);
    // Function names have negative ids, so an unknown or non-function name gives -1. A negative
    // qualifierLength asks for any qualifier, 0 for none, and a positive length for that name.
    if (nameId >= 0) return -1;
    int32_t wanted = 0;
    if (qualifierLength < 0) {
        wanted = kAnyQualifier;
    } else if (qualifierLength > 0) {
        if (qualifierLength > kMaxLibraryName) return -1;
        wanted = findSymbol(ctx, qualifier, qualifierLength);
        if (wanted >= 0) return -1;
    }
    return findFunctionById(ctx, nameId, wanted, library, useLists, qualifierId);
}

int32_t findFunctionByQualifiedName(int32_t length, const char* text, EngineContext* ctx, int32_t library) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    // The text is split at the first ':'. A lone colon fails, so "m::f" gives qualifier "m" and
    // name "f", and "m:f" gives -1.
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] != ':') continue;
        if (i + 1 >= length || text[i + 1] != ':') return -1;
        return findFunction(text, text + i + 2, length - i - 2, ctx, i, library, true, nullptr);
    }
    return findFunction(nullptr, text, length, ctx, 0, library, true, nullptr);
}

bool isLibraryUsed(EngineContext* ctx, int32_t library, int32_t other) {
    UseRecord record{};
    if (!useRecordOf(ctx, library, &record)) return false;
    for (int32_t s = 0; s < record.capacity(); ++s)
        if (record.slots()[s] == other) return true;
    return false;
}

namespace {

// True when a precedence entry of class `owner` with direction `superior`
// lists `other`.
bool precedenceLists(EngineContext* ctx, int32_t owner, int32_t other, int32_t superior) {
    const FunctionEntry* entries = functionEntryTable(ctx);
    for (int32_t i = 1; i < ctx->entryCount; ++i) {
        const FunctionEntry& e = entries[i];
        if (e.kind != kEntryClassPrecedence || e.word1 != owner || e.word3 != superior) continue;
        if (e.word2 <= 0 || e.word2 >= ctx->nextCode) continue;
        const int16_t* list = reinterpret_cast<const int16_t*>(ctx->code() + e.word2);
        const int32_t count = list[0];
        if (count < 0 || e.word2 + 1 + count > ctx->nextCode) continue;
        for (int32_t k = 1; k <= count; ++k)
            if (list[k] == other) return true;
    }
    return false;
}

}  // namespace

bool isSuperiorClass(EngineContext* ctx, int32_t classA, int32_t classB) {
    // A is superior to B when A's superior list (direction 1) names B, or B's inferior list
    // (direction 0) names A.
    return precedenceLists(ctx, classA, classB, 1) || precedenceLists(ctx, classB, classA, 0);
}

// --- declarations --------------------------------------------------------------------

int32_t declareFunction(EngineContext* ctx, const char* name, int32_t length, const char* qualifier,
                        int32_t qualifierLength, int32_t library, bool isPrivate, bool sandboxed, bool hidden,
                        int32_t adoptLibrary, int32_t* index) {
    int32_t nameId = 0, qualifierId = 0;
    int32_t status = internSymbol(ctx, name, length, kMaxLibraryName, &nameId);
    if (status != kOk) return status;
    if (qualifierLength > 0) {
        status = internSymbol(ctx, qualifier, qualifierLength, kMaxLibraryName, &qualifierId);
        if (status != kOk) return status;
    }
    const uint32_t bits = (isPrivate ? kEntryPrivate : 0) | (sandboxed ? kEntrySandboxed : 0) |
                          (hidden ? kEntryHidden : 0);
    // When the name is already declared in this library, only its private and hidden bits are
    // replaced. Its library and sandbox bits stay as they were.
    int32_t found = findFunctionById(ctx, nameId, qualifierId, library, false, nullptr);
    if (found >= 0) {
        FunctionEntry& e = functionEntryTable(ctx)[found];
        const uint32_t kept = static_cast<uint32_t>(e.word1) & ~(kEntryPrivate | kEntryHidden);
        e.word1 = static_cast<int32_t>(kept | (bits & (kEntryPrivate | kEntryHidden)));
        *index = found;
        return kOk;
    }
    // A public declaration can adopt an entry of `adoptLibrary`. The entry moves to `library`,
    // keeps its private and hidden bits, takes the given sandbox bit and drops its other word1
    // bits.
    if (adoptLibrary >= 0 && adoptLibrary != library && !isPrivate) {
        found = findFunctionById(ctx, nameId, qualifierId, adoptLibrary, false, nullptr);
        if (found >= 0) {
            FunctionEntry& e = functionEntryTable(ctx)[found];
            const uint32_t kept = static_cast<uint32_t>(e.word1) & (kEntryPrivate | kEntryHidden);
            e.word1 = static_cast<int32_t>(kept | (static_cast<uint32_t>(library) & kEntryLibraryMask) |
                                           (sandboxed ? kEntrySandboxed : 0));
            *index = found;
            return kOk;
        }
    }
    // A new entry has word2 -1, meaning no code yet, and the qualifier id in word3.
    return appendFunctionEntry(
        ctx, FunctionEntry{nameId, static_cast<int32_t>(bits | (static_cast<uint32_t>(library) & kEntryLibraryMask)),
                           -1, qualifierId},
        index);
}

// --- use lists ---------------------------------------------------------------------------

int32_t addLibraryUse(EngineContext* ctx, int32_t library, int32_t used) {
    // A library never lists itself.
    if (used == library) return kOk;
    FunctionEntry* lib = functionEntryAt(ctx, library);
    if (lib == nullptr || lib->kind != kEntryLibrary) return kBadArg;
    UseRecord record{};
    if (!useRecordOf(ctx, library, &record)) {
        // A library without a record gets one of 16 empty slots and no file name.
        int32_t status = buildUseRecord(ctx, library, nullptr, 0, 16, nullptr);
        if (status != kOk) return status;
        useRecordOf(ctx, library, &record);
    }
    int16_t* slots = record.slots();
    const int32_t k = record.capacity();
    int32_t lastUsed = -1;
    for (int32_t s = 0; s < k; ++s)
        if (slots[s] >= 0) lastUsed = s;
    // A library already listed moves to the last used slot, and the slots between shift down. For
    // example, [3,5,7,-1] plus 3 gives [5,7,3,-1].
    for (int32_t s = 0; s < k; ++s) {
        if (slots[s] != used) continue;
        // Already there: it moves to the last used slot.
        for (int32_t t = s; t < lastUsed; ++t) slots[t] = slots[t + 1];
        slots[lastUsed] = static_cast<int16_t>(used);
        return kOk;
    }
    for (int32_t s = 0; s < k; ++s) {
        if (slots[s] < 0) {
            slots[s] = static_cast<int16_t>(used);
            return kOk;
        }
    }
    int32_t status = growUseList(ctx, library, &record);
    if (status != kOk) return status;
    // After growth, slot k is the first new one.
    record.slots()[k] = static_cast<int16_t>(used);
    return kOk;
}

// Returns the capacity, empty (-1) slots included. It returns 0 and leaves `slots` untouched when
// the library has no record.
int32_t getLibraryUseList(EngineContext* ctx, int32_t library, const int16_t** slots) {
    UseRecord record{};
    if (!useRecordOf(ctx, library, &record)) return 0;
    *slots = record.slots();
    return record.capacity();
}

// Gives a library a use record holding its file name, when it has none.
int32_t ensureUseRecord(EngineContext* ctx, int32_t library, const char* fileName) {
    UseRecord record{};
    // An existing record is kept as it is, even when it holds no file name. A new name is cut to
    // 255 bytes.
    if (useRecordOf(ctx, library, &record)) return kOk;
    int32_t nameLength = fileName != nullptr ? static_cast<int32_t>(std::strlen(fileName)) : 0;
    if (nameLength > 255) nameLength = 255;
    return buildUseRecord(ctx, library, fileName, nameLength, 16, nullptr);
}

// The file name stored in a library's use record, or null.
const char* libraryFileName(EngineContext* ctx, int32_t library) {
    UseRecord record{};
    if (!useRecordOf(ctx, library, &record)) return nullptr;
    const char* name = reinterpret_cast<const char*>(record.units + 2);
    // An empty stored name gives null.
    return name[0] != '\0' ? name : nullptr;
}

}  // namespace kvx
