// The registry of built-in function tables.
#include "engine/services/tables.h"

#include <atomic>
#include <cstring>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

// Whole-name comparison; an entry name takes at most 31 characters.
bool nameEquals(const FunctionTableEntry& entry, const char* name) {
    // The length is capped by strnlen, so only a name that leaves room for its terminator can
    // match; comparing length + 1 bytes takes in the terminator, so "abc" does not match an entry
    // "abcd" or the other way round.
    const size_t length = strnlen(name, sizeof entry.name);
    return length < sizeof entry.name && std::memcmp(entry.name, name, length + 1) == 0;
}

// ASCII letters only; the result does not depend on the locale.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Offsets are in bytes and the count is in 8-byte cells; memmove is used because the areas shifted
// upward overlap their old place. A count of zero or less, or no shift, does nothing.
void moveCells(EngineContext* ctx, int64_t to, int64_t from, int64_t cells) {
    if (cells > 0 && to != from)
        std::memmove(ctx->bytes() + to, ctx->bytes() + from, static_cast<size_t>(cells * 8));
}

// Process-wide: table functions are the same in every context.
std::atomic<ScalarArithmeticQuery> scalarArithmeticQuery{nullptr};

}  // namespace

// This store pairs with the relaxed load in scalarArithmeticOpcode, which needs only the pointer
// value itself.
void installScalarArithmeticQuery(ScalarArithmeticQuery query) { scalarArithmeticQuery.store(query); }

int32_t scalarArithmeticOpcode(TableFunction function) {
    const ScalarArithmeticQuery query = scalarArithmeticQuery.load(std::memory_order_relaxed);
    // With no query installed, or for a null function, -1 tells the caller to go through the
    // table.
    return query != nullptr && function != nullptr ? query(function) : -1;
}

// The terminator's empty name falls to the default case and gives Other.
EntryKind entryKind(const FunctionTableEntry& entry) {
    const char c = entry.name[0];
    if (isLetter(c) || c == '_') return EntryKind::Function;
    switch (c) {
        case '!': return EntryKind::Library;
        case '@': return EntryKind::Group;
        case '^': return EntryKind::ClassName;
        case '=': return EntryKind::Feature;
        case '+': return EntryKind::Hook;
        default: return EntryKind::Other;
    }
}

// A null table or an empty first name succeeds without adding a record.
int32_t registerFunctionTable(EngineContext* ctx, const FunctionTableEntry* table) {
    if (table == nullptr || table[0].name[0] == '\0') return kOk;
    RegisteredTable* records = ctx->tables();
    for (int32_t i = 0; i < ctx->tableCount; ++i) {
        // The same table address may be registered only once.
        if (records[i].entries == table) return kInit;
    }
    int32_t n = 0;
    for (; table[n].name[0] != '\0'; ++n) {
        // tableClassId gives each table a band of 128 ids, so a field of at most 127 in magnitude
        // keeps ids from spilling into the next table's band. For example, table 1 with field 127
        // gives 9 + 128 + 127 = 264. The n limit keeps n + 1, the count with the terminator,
        // within int32.
        if (table[n].classField > kMaxClassField || table[n].classField < -kMaxClassField) return kInit;
        if (n == INT32_MAX - 1) return kInit;
    }

    // Cells gained by the record array and, when tables are copied, by the
    // copied-entries area (the new table and its terminator).
    const int64_t recordGrowth = tableRecordCells(ctx->tableCount + 1) - tableRecordCells(ctx->tableCount);
    const bool copy = ctx->copyTables != 0;
    int64_t copiedGrowth = 0;
    if (copy) {
        // Copied tables keep their terminators, so the total counts n + 1. It is summed in 64 bits
        // and checked before it is narrowed.
        const int64_t total = int64_t{ctx->copiedCount} + n + 1;
        if (total > INT32_MAX) return kDataOverflow;
        copiedGrowth = copiedEntryCells(static_cast<int32_t>(total)) - copiedEntryCells(ctx->copiedCount);
    }
    const int64_t needed = recordGrowth + copiedGrowth;
    // After the growth, at least kRegistryReserveCells must stay free. For example, with capacity
    // 1000, top 850 and needed 60: 1000 - 850 - 100 = 50 < 60, so the result is kDataOverflow
    // before anything moves.
    if (int64_t{ctx->dataCapacity} - ctx->dataTop - kRegistryReserveCells < needed) return kDataOverflow;

    // Move everything above the record array up, highest area first: the
    // data stack and the named blocks by all the cells gained, the copied
    // entries by the record array's growth.
    moveCells(ctx, ctx->dataOffset + needed * 8, ctx->dataOffset, ctx->dataTop);
    ctx->dataOffset += needed * 8;
    ctx->dataCapacity -= static_cast<int32_t>(needed);
    moveCells(ctx, ctx->namedBlocksOffset + needed * 8, ctx->namedBlocksOffset, ctx->namedBlockCells);
    ctx->namedBlocksOffset += needed * 8;
    // The copied entries move only by the record array's growth; the copiedGrowth cells stay free
    // at their end for the new table.
    moveCells(ctx, ctx->copiedOffset + recordGrowth * 8, ctx->copiedOffset, copiedEntryCells(ctx->copiedCount));
    ctx->copiedOffset += recordGrowth * 8;
    records = ctx->tables();
    // Records that point into the copied area were left recordGrowth * 8 bytes below their data,
    // so each one is rebased.
    for (int32_t i = 0; i < ctx->tableCount; ++i) {
        if (records[i].copied)
            records[i].entries = reinterpret_cast<const FunctionTableEntry*>(
                reinterpret_cast<const char*>(records[i].entries) + recordGrowth * 8);
    }

    const FunctionTableEntry* entries = table;
    if (copy) {
        // The new copy goes right after the existing copied entries, in the space freed above. Its
        // terminator is copied as well.
        FunctionTableEntry* target = ctx->copiedEntries() + ctx->copiedCount;
        std::memcpy(static_cast<void*>(target), table, sizeof(FunctionTableEntry) * static_cast<size_t>(n + 1));
        ctx->copiedCount += n + 1;
        entries = target;
    }
    // Shifting the records to put the new table at search position 0 raises every older table's
    // position by one. That changes their class ids, which depend on the position, and their
    // global indices.
    std::memmove(static_cast<void*>(records + 1), records, sizeof(RegisteredTable) * static_cast<size_t>(ctx->tableCount));
    records[0] = RegisteredTable{entries, n, static_cast<uint8_t>(copy ? 1 : 0), {0, 0, 0}};
    ctx->tableCount += 1;
    return kOk;
}

const FunctionTableEntry* findTableEntry(EngineContext* ctx, const char* name, const FunctionTableEntry* after,
                                         int32_t classId, int32_t* globalIndex) {
    if (name == nullptr) return nullptr;
    const RegisteredTable* records = ctx->tables();
    // With a non-null `after`, matching entries are skipped up to and including `after`. The
    // pointer is compared only on entries that pass the name and class tests, so an `after` that
    // is not itself a match yields null.
    bool passed = after == nullptr;
    int32_t index = 0;
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        const FunctionTableEntry* entries = records[t].entries;
        // index advances over every entry, matching or not, so it is the global index.
        for (int32_t i = 0; i < records[t].count; ++i, ++index) {
            const FunctionTableEntry& entry = entries[i];
            if (!nameEquals(entry, name)) continue;
            if (classId != 0) {
                if (entry.classField == 0) continue;
                const int32_t id = tableClassId(t, entry.classField);
                if (id != classId && id != -classId) continue;
            }
            if (!passed) {
                passed = &entry == after;
                continue;
            }
            if (globalIndex != nullptr) *globalIndex = index;
            return &entry;
        }
    }
    return nullptr;
}

// Each table's count is subtracted until the index falls inside a table. For example, with counts
// 3 and 5, index 4 becomes 1 in table 1.
bool locateTableEntry(EngineContext* ctx, int32_t index, int32_t* table, int32_t* position) {
    if (index < 0) return false;
    const RegisteredTable* records = ctx->tables();
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        if (index < records[t].count) {
            *table = t;
            *position = index;
            return true;
        }
        index -= records[t].count;
    }
    return false;
}

const FunctionTableEntry* getTableEntryByIndex(EngineContext* ctx, int32_t index) {
    int32_t table = 0;
    int32_t position = 0;
    if (!locateTableEntry(ctx, index, &table, &position)) return nullptr;
    return ctx->tables()[table].entries + position;
}

int32_t countTableEntries(EngineContext* ctx) {
    int64_t total = 0;
    for (int32_t t = 0; t < ctx->tableCount; ++t) total += ctx->tables()[t].count;
    // The total is summed in 64 bits and clamped at INT32_MAX.
    return total > INT32_MAX ? INT32_MAX : static_cast<int32_t>(total);
}

const char* findNativeClassName(EngineContext* ctx, int32_t classId) {
    // tableClassId never returns less than kBlockFirstNativeClass, so a lower id matches nothing.
    // Entries with class field 0 are skipped below.
    if (classId < kBlockFirstNativeClass) return nullptr;
    const RegisteredTable* records = ctx->tables();
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        for (int32_t i = 0; i < records[t].count; ++i) {
            const FunctionTableEntry& entry = records[t].entries[i];
            if (entry.classField == 0 || tableClassId(t, entry.classField) != classId) continue;
            // Only a leading '^' is dropped; an entry of any other kind that carries the class
            // gives its whole name.
            return entry.name[0] == '^' ? entry.name + 1 : entry.name;
        }
    }
    return nullptr;
}

int32_t checkSandboxAccess(EngineContext* ctx, int32_t index) {
    int32_t table = 0;
    int32_t position = 0;
    if (!locateTableEntry(ctx, index, &table, &position)) return kNotSupported;
    const FunctionTableEntry* entries = ctx->tables()[table].entries;
    // The scan starts just before the entry and stays within its table. For example, in "!lib",
    // "f", "@grp", "g", f passes and g fails. An entry with no marker before it fails.
    for (int32_t i = position - 1; i >= 0; --i) {
        const char c = entries[i].name[0];
        if (c == '!') return kOk;
        if (c == '@') return kSecViolation;
    }
    return kSecViolation;
}

bool acceptsArgumentCounts(const FunctionTableEntry& entry, int32_t nargin, int32_t nargout, bool fixedOut) {
    if (nargin < entry.minIn) return false;
    // Minimums are always checked; a maximum of kUnlimitedCount or more drops the upper bound. For
    // example, maxIn 65 with nargin 10 passes.
    if (entry.maxIn < kUnlimitedCount && nargin > entry.maxIn) return false;
    if (!fixedOut) return true;
    if (nargout < entry.minOut) return false;
    return entry.maxOut >= kUnlimitedCount || nargout <= entry.maxOut;
}

bool hasFeature(EngineContext* ctx, const char* name, int32_t length) {
    if (name == nullptr) return false;
    // A negative length means the name is NUL-terminated.
    if (length < 0) length = static_cast<int32_t>(std::strlen(name));
    if (length == 0 || length > 30) return false;
    const RegisteredTable* records = ctx->tables();
    for (int32_t t = 0; t < ctx->tableCount; ++t) {
        for (int32_t i = 0; i < records[t].count; ++i) {
            const char* entryName = records[t].entries[i].name;
            // strncmp covers the given length, and the terminator check at length + 1 makes the
            // match whole rather than a prefix.
            if (entryName[0] == '=' && std::strncmp(entryName + 1, name, static_cast<size_t>(length)) == 0 &&
                entryName[length + 1] == '\0')
                return true;
        }
    }
    return false;
}

int32_t callTableEntry(EngineContext* ctx, int32_t index, int32_t nargin, int32_t nargout, bool sandboxed) {
    int32_t table = 0;
    int32_t position = 0;
    if (!locateTableEntry(ctx, index, &table, &position)) return kNotSupported;
    if (sandboxed) {
        // The sandbox check comes before the kind and class checks.
        const int32_t status = checkSandboxAccess(ctx, index);
        if (status != kOk) return status;
    }
    const FunctionTableEntry& entry = ctx->tables()[table].entries[position];
    // Only a positive class field is refused; a negative field still dispatches.
    if (entry.classField > 0) return kWrongType47;
    // currentClassId is set before any further check, so it changes even when the call then fails.
    ctx->currentClassId = tableClassId(table, entry.classField);
    const intptr_t data = entryDataWord(ctx, entry);
    if (entryKind(entry) == EntryKind::Function) {
        if (entry.function == nullptr) return kIllegal;
        return entry.function(ctx, nargin, nargout, data);
    }
    const bool generic = std::strcmp(entry.name, "+genericFun") == 0 || std::strcmp(entry.name, "+genericFun0") == 0;
    if (!generic || entry.function == nullptr) return kIllegal;

    // The first input names the function the hook serves; it names the
    // failing function in the error report.
    if (nargin < 1) return kWrongType;
    char name[kGenericNameMax + 1];
    // The name buffer holds kGenericNameMax characters plus the terminator.
    int32_t status = copyStringArgument(ctx, nargin - 1, name, sizeof name, nullptr);
    if (status != kOk) return status;
    auto hook = entryHook<GenericFunctionHook>(entry);
    // For the run call the name is null, the length 0, the scope 0 and the run flag 1.
    status = hook(ctx, nullptr, 0, 0, 1, nargin, nargout, data);
    // The name is recorded only on a real failure, not on suspension or debugging, and never over
    // a thrower name already set. It is truncated so that the last byte stays zero.
    if (status != kOk && status != kSuspended && status != kDebugging && ctx->throwerName[0] == '\0') {
        const size_t length = strnlen(name, sizeof ctx->throwerName - 1);
        std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
        std::memcpy(ctx->throwerName, name, length);
    }
    return status;
}

int32_t builtinHasfeature(EngineContext* ctx, int32_t nargin, int32_t /*nargout*/, intptr_t /*data*/) {
    if (nargin != 1) return kIncorrectNargin;
    char16_t* text = nullptr;
    int32_t length = 0;
    int32_t status = getCharArrayText(ctx, 0, &text, &length);
    if (status != kOk) return status;
    // Feature names are 8-bit text: a unit above 255 matches none.
    char name[32];
    // The name is not NUL-terminated; it is passed with its length, so hasFeature does not measure
    // it. A zero unit or a length over 31 gives false.
    bool found = length > 0 && length < static_cast<int32_t>(sizeof name);
    for (int32_t i = 0; found && i < length; ++i) {
        if (text[i] == 0 || text[i] > 255) found = false;
        else name[i] = static_cast<char>(text[i]);
    }
    found = found && hasFeature(ctx, name, length);
    // The input is dropped before the logical result is pushed, so the result takes its place.
    status = dropValues(ctx, 0, 1);
    if (status != kOk) return status;
    return pushLogical(ctx, found ? 1 : 0);
}

}  // namespace kvx
