// info, inmem and memory: reports on the engine's functions, libraries,
// variables, built-ins, operators, errors, tables, tasks and memory.
#include "engine/services/info_builtins.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/library.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

// Tested by isKeyword for which and iskeyword, and returned in this order by iskeyword with no
// input; its size is kKeywordCount.
const char* const kKeywords[kKeywordCount] = {
    "break", "case", "catch", "classdef", "continue", "else",
    "elseif", "end", "endfunction", "for", "function", "global",
    "goto", "hideimplementation", "if", "include", "includeifexists", "otherwise",
    "parfor", "persistent", "private", "public", "repeat", "return",
    "spmd", "switch", "try", "until", "use", "useifexists",
    "while", "_pragma",
};

namespace {

// The view points into the engine's symbol storage. Id 0 and any id the lookup rejects give an
// empty view, so callers print or store nothing for them.
std::string_view symbolText(const EngineContext* ctx, int32_t id) {
    const char* text = nullptr;
    int32_t length = 0;
    if (id == 0 || getSymbolName(ctx, id, &text, &length) != kOk) return {};
    return {text, static_cast<size_t>(length)};
}

// Names sit in fixed NUL-padded fields that a full-length name fills without a terminator, so the
// length is bounded by the field size.
std::string_view fixedText(const char* text, size_t size) { return {text, strnlen(text, size)}; }

// Name of library entry `library` ("" for the base library).
std::string_view libraryName(EngineContext* ctx, int32_t library) {
    const FunctionEntry* entry = functionEntryAt(ctx, library);
    // Entries of any other kind, and indices the lookup rejects, also give "".
    if (library == 0 || entry == nullptr || entry->kind != kEntryLibrary) return {};
    return symbolText(ctx, entry->word1);
}

// One call of info: either a report written piece by piece to a stream, or
// the value that stands for it. The first failure stops everything after it.
class InfoCall {
public:
    // With value true (info called with an output) the calls below build a value on the stack;
    // otherwise they write text to stream fd. Each method does nothing once status_ holds an
    // error, so the listers chain calls and check status() only to end loops early.
    InfoCall(EngineContext* ctx, int32_t fd, bool value) : ctx_(ctx), fd_(fd), value_(value) {}
    EngineContext* ctx() const { return ctx_; }
    bool value() const { return value_; }
    int32_t status() const { return status_; }
    // Keeps the first error; later ones are ignored.
    void fail(int32_t status) {
        if (status_ == kOk) status_ = status;
    }

    // --- report ---
    void text(std::string_view t) {
        if (status_ == kOk && !t.empty()) status_ = writeText(ctx_, fd_, t.data(), static_cast<int32_t>(t.size()));
    }
    void number(double x) {
        if (status_ == kOk) status_ = writeNumber(ctx_, fd_, x);
    }
    void byteSize(int64_t n) {
        if (status_ == kOk) status_ = formatByteSize(ctx_, fd_, n);
    }
    void newline() {
        if (status_ == kOk) status_ = writeNewline(ctx_, fd_);
    }
    void line(std::string_view t) {
        text(t);
        newline();
    }

    // --- value ---
    void pushText(std::string_view t) {
        if (status_ == kOk) status_ = pushString(ctx_, static_cast<int32_t>(t.size()), t.data());
    }
    // The value methods nest: beginList pushes a list, beginRow a struct, field attaches the top
    // value to the struct beneath it, and endRow appends the finished struct to the list beneath
    // it, until endStructArray turns the list into a struct array.
    void beginList() {
        if (status_ == kOk) status_ = pushEmptyList(ctx_);
    }
    void beginRow() {
        if (status_ == kOk) status_ = pushEmptyStruct(ctx_);
    }
    void endRow() {
        if (status_ == kOk) status_ = appendToList(ctx_);
    }
    // Appends one text element to the list beneath; after beginList this builds a plain list of
    // texts.
    void item(std::string_view t) {
        pushText(t);
        endRow();
    }
    void endStructArray() {
        if (status_ == kOk) status_ = listToStructArray(ctx_);
    }
    // Fields of the struct below the value just pushed.
    void field(const char* name) {
        int32_t id = 0;
        // The field name is interned to a symbol id on each call before the value is attached
        // under it.
        if (status_ == kOk) status_ = internSymbol(ctx_, name, -1, 32, &id);
        if (status_ == kOk) status_ = appendNamedField(ctx_, id);
    }
    void textField(const char* name, std::string_view t) {
        pushText(t);
        field(name);
    }
    void numberField(const char* name, double x) {
        if (status_ == kOk) status_ = pushDouble(ctx_, x);
        field(name);
    }
    void logicalField(const char* name, bool b) {
        if (status_ == kOk) status_ = pushLogical(ctx_, b ? 1 : 0);
        field(name);
    }
    void emptyField(const char* name) {
        if (status_ == kOk) status_ = pushEmpty(ctx_);
        field(name);
    }

private:
    EngineContext* ctx_;
    int32_t fd_;
    bool value_;
    int32_t status_ = kOk;
};

// --- memory -------------------------------------------------------------------

void reportMemory(InfoCall& call, bool details) {
    EngineContext* ctx = call.ctx();
    const int64_t heapUsed = countUsedHeapCells(ctx);
    // Descriptor words count 4 bytes each, heap cells and data-stack words 8. Example: descTop
    // 1000, 200 used heap cells and dataTop 300 give 1000*4 + (200+300)*8 = 8000 bytes.
    const int64_t used = int64_t{ctx->descTop} * 4 + (heapUsed + ctx->dataTop) * 8;
    const int64_t max = int64_t{ctx->descCapacity} * 4 + (int64_t{ctx->heapCells} + ctx->dataCapacity) * 8;
    const struct {
        const char* field;
        const char* label;
        int64_t bytes;
    } rows[] = {
        {"used", "Used: ", used},
        {"max", "Max: ", max},
        {"data", "Data: ", int64_t{ctx->dataTop} * 8},
        {"descr", "Descr: ", int64_t{ctx->descTop} * 4},
        {"variables", "Variables: ", heapUsed * 8},
    };
    // Without details only the first two rows, used and max, are shown.
    const int32_t count = details ? 5 : 2;
    // As a value the report is one struct whose fields are the rows; it stays on the stack without
    // endRow.
    if (call.value()) call.beginRow();
    for (int32_t i = 0; i < count; ++i) {
        if (call.value()) {
            call.numberField(rows[i].field, static_cast<double>(rows[i].bytes));
        } else {
            call.text(rows[i].label);
            call.byteSize(rows[i].bytes);
            call.newline();
        }
    }
}

// --- option v: the variables of the current workspace ---------------------------

// Elements of a container record, a cell array's dims record not counted.
int64_t containerElementCount(const ElementRecord* rec) {
    // Each element is a two-word header followed by size words. Example: a record of 7 words
    // holding elements of 1 and 2 words is walked as 3 + 4 words and counts 2. A negative size, or
    // a header that would pass the end, stops the walk.
    int64_t count = 0;
    const uint64_t* p = rec->data();
    const uint64_t* end = p + rec->size;
    while (p + 2 <= end) {
        const auto* element = reinterpret_cast<const ElementRecord*>(p);
        if (element->size < 0) break;
        p += int64_t{element->size} + 2;
        ++count;
    }
    if (rec->third == kContainerCell && count > 0) --count;
    return count;
}

void describeVariable(InfoCall& call, int32_t slot) {
    EngineContext* ctx = call.ctx();
    if (slot <= 0) {
        call.text("not defined");
        return;
    }
    const ElementRecord* rec = vm::record(ctx, slot);
    const double cells = rec->size;
    // Linked records are checked first, so a global is reported as "global" whatever it holds.
    if (rec->flags & kFlagLink) {
        call.text("global");
    } else if (isContainerFlags(rec->flags)) {
        if (rec->third == kContainerStruct || rec->third == kContainerStructArray) {
            call.text("struct size=");
        } else if (rec->third >= kContainerList && rec->third <= kContainerSequence) {
            call.text("list length=");
            call.number(static_cast<double>(containerElementCount(rec)));
            call.text(" size=");
        } else {
            call.text("object class=");
            call.text(symbolText(ctx, rec->third));
            call.text(" size=");
        }
        call.number(cells);
    } else if (isBlockFlags(rec->flags)) {
        const auto* header = reinterpret_cast<const TypedArrayHeader*>(rec->data());
        // The array header is read only when the subtype is typed and the record has at least one
        // word; other blocks fall through to "binary data".
        const bool typed = isTypedSubtype(rec->third) && rec->size >= 1;
        if (rec->third == kBlockInlineFunction) {
            call.text("inline function size=");
            call.number(cells);
        } else if (typed && rec->third == kBlockTypedArray) {
            call.text("array ndim=");
            call.number(header->ndims);
            if (header->code == kCodeDoubleComplex) call.text(" complex");
        } else if (typed && rec->third == kBlockCharArray) {
            call.text("char array ndim=");
            call.number(header->ndims);
        } else if (typed && rec->third == kBlockLogicalArray) {
            call.text("logical array ndim=");
            call.number(header->ndims);
        } else {
            call.text("binary data size=");
            call.number(cells);
        }
    } else if (isPlainMatrixFlags(rec->flags)) {
        const bool complex = (rec->flags & kFlagComplex) != 0;
        // For plain matrices third holds the column count and size the number of doubles, two per
        // complex element. Example: a complex record with size 12 and third 3 has 6 elements and
        // prints "2x3 complex"; zero columns give 0 rows instead of a division.
        const int64_t cols = rec->third;
        const int64_t elements = complex ? rec->size / 2 : rec->size;
        const int64_t rows = cols > 0 ? elements / cols : 0;
        char text[48];
        const int n = std::snprintf(text, sizeof text, "%lldx%lld%s", static_cast<long long>(rows),
                                    static_cast<long long>(cols), complex ? " complex" : "");
        call.text({text, static_cast<size_t>(n)});
    } else {
        call.text("binary data size=");
        call.number(cells);
    }
}

void listVariables(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    // A negative index means no workspace is active.
    const int32_t index = variableFrameIndex(ctx);
    if (call.value()) call.beginList();
    if (index < 0) {
        if (!call.value()) call.line("No variable");
    } else {
        const int32_t count = frameAt(ctx, index)->slotCount;
        // Text mode prints "name (description)" per slot; value mode gives a struct array with
        // fields name and defined, where defined is slot > 0.
        for (int32_t i = 0; i < count && call.status() == kOk; ++i) {
            const char* name = getFrameVariableName(i, ctx);
            // A slot with no name yields an empty text.
            const std::string_view text = name != nullptr ? fixedText(name, kVariableNameBytes) : std::string_view{};
            const int32_t slot = frameAt(ctx, index)->slots()[i];
            if (call.value()) {
                call.beginRow();
                call.textField("name", text);
                call.logicalField("defined", slot > 0);
                call.endRow();
            } else {
                call.text(text);
                call.text(" (");
                describeVariable(call, slot);
                call.line(")");
            }
        }
    }
    if (call.value()) call.endStructArray();
}

// --- options l, u, f, m, I, g, p: the function-entry table -------------------------

void listLibraries(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    const FunctionEntry* entries = functionEntryTable(ctx);
    if (call.value()) call.beginList();
    bool any = false;
    // Each library entry lists the entries it uses; indices outside the table are skipped. Text
    // lines read "name: used1, used2".
    for (int32_t i = 0; i < ctx->entryCount && call.status() == kOk; ++i) {
        if (entries[i].kind != kEntryLibrary) continue;
        any = true;
        const int16_t* slots = nullptr;
        const int32_t count = getLibraryUseList(ctx, i, &slots);
        if (call.value()) {
            call.beginRow();
            call.textField("library", libraryName(ctx, i));
            // The inner list of used library names is built on top of the row and attached as its
            // sublibraries field below.
            call.beginList();
        } else {
            call.text(libraryName(ctx, i));
            call.text(": ");
        }
        bool first = true;
        for (int32_t s = 0; s < count; ++s) {
            if (slots[s] < 0 || slots[s] >= ctx->entryCount) continue;
            if (call.value()) {
                call.item(libraryName(ctx, slots[s]));
            } else {
                if (!first) call.text(", ");
                call.text(libraryName(ctx, slots[s]));
            }
            first = false;
        }
        if (call.value()) {
            call.field("sublibraries");
            call.endRow();
        } else {
            call.newline();
        }
    }
    if (call.value()) call.endStructArray();
    else if (!any) call.line("No library");
}

void listUsedLibraries(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    const int16_t* slots = nullptr;
    // Only the current library's use list; as a value it stays a plain list of names, and text
    // mode prints nothing when the list is empty.
    const int32_t count = getLibraryUseList(ctx, currentLibrary(ctx), &slots);
    if (call.value()) call.beginList();
    for (int32_t s = 0; s < count; ++s) {
        if (slots[s] < 0 || slots[s] >= ctx->entryCount) continue;
        if (call.value()) call.item(libraryName(ctx, slots[s]));
        else call.line(libraryName(ctx, slots[s]));
    }
}

// Options f (plain functions), m (methods) and I (compiled functions).
void listFunctions(InfoCall& call, char option) {
    EngineContext* ctx = call.ctx();
    if (call.value()) call.beginList();
    bool any = false;
    // Entry 0 is not searched. Negative kinds are functions; word3 holds a class qualifier symbol
    // (0 for a plain function) and word2, when between 0 and nextCode exclusive, the offset of the
    // compiled function in code memory.
    for (int32_t i = 1; i < ctx->entryCount && call.status() == kOk; ++i) {
        const FunctionEntry e = functionEntryTable(ctx)[i];
        if (e.kind >= 0) continue;  // libraries, variables, class precedence
        const bool compiled = e.word2 > 0 && e.word2 < ctx->nextCode;
        if ((option == 'f' && e.word3 != 0) || (option == 'm' && e.word3 == 0) || (option == 'I' && !compiled))
            continue;
        any = true;
        const int32_t library = entryLibrary(e);
        const std::string_view libName = libraryName(ctx, library);
        const std::string_view qualifier = symbolText(ctx, e.word3);
        const std::string_view name = symbolText(ctx, e.kind);
        // The source line is read from compiled functions only; others print no line and get an
        // empty line field as a value.
        const int32_t line = compiled ? reinterpret_cast<const CompiledFunction*>(ctx->code() + e.word2)->line : 0;
        if (call.value()) {
            call.beginRow();
            call.textField("library", libName);
            if (option != 'f') call.textField("class", qualifier);
            call.textField("name", name);
            if (option != 'I') call.logicalField("loaded", compiled);
            if (compiled) call.numberField("line", line);
            else call.emptyField("line");
            call.endRow();
            continue;
        }
        if (!compiled) call.text("(");
        if (library != 0) {
            call.text(libName);
            call.text(":");
            if (compiled) {
                char digits[16];
                const int n = std::snprintf(digits, sizeof digits, "%d", line);
                call.text({digits, static_cast<size_t>(n)});
            }
            call.text((static_cast<uint32_t>(e.word1) & kEntryPrivate) ? "/." : "/");
        }
        if (!qualifier.empty()) {
            call.text(qualifier);
            call.text("::");
        }
        call.text(name);
        if (!compiled) call.text(")");
        call.newline();
    }
    if (call.value()) call.endStructArray();
    else if (!any) call.line(option == 'f' ? "No user function" : "No library");
}

// Options g (globals) and p (persistent variables).
void listVariableRecords(InfoCall& call, bool persistent) {
    EngineContext* ctx = call.ctx();
    if (call.value()) call.beginList();
    bool any = false;
    for (int32_t i = 1; i < ctx->entryCount && call.status() == kOk; ++i) {
        const FunctionEntry e = functionEntryTable(ctx)[i];
        // A word3 of -1 marks a global record, any other value a persistent one; the comparison
        // keeps the records matching the persistent flag.
        if (e.kind != kEntryVariable || (e.word3 != -1) != persistent) continue;
        any = true;
        // Word1 holds the variable's name id; as a value the result is a plain list of names.
        if (call.value()) call.item(symbolText(ctx, e.word1));
        else call.line(symbolText(ctx, e.word1));
    }
    if (!call.value() && !any) call.line("No library");
}

// --- options b, o, e, internal: built-ins, operators, errors, tables -------------------

void listBuiltins(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    if (call.value()) call.beginList();
    const char* library = nullptr;
    bool trusted = false;
    // Built-ins are read by index until the lookup returns null; each call also sets the module
    // name and the flag that fills the trusted field.
    for (int32_t i = 0; call.status() == kOk; ++i) {
        const char* name = getBuiltinFunctionName(ctx, &library, i, &trusted);
        if (name == nullptr) break;
        // Core names fill 12 bytes, table names 32.
        const std::string_view text = fixedText(name, i < kCoreFunctionCount ? 12 : 32);
        const std::string_view module = fixedText(library, 31);
        if (call.value()) {
            call.beginRow();
            call.textField("name", text);
            call.textField("module", module);
            call.logicalField("trusted", trusted);
            call.endRow();
        } else {
            call.text(module);
            call.text("/");
            call.text(text);
            // Built-ins whose flag is false get " u" after the name.
            call.line(trusted ? "" : " u");
        }
    }
    if (call.value()) call.endStructArray();
}

void listOperators(InfoCall& call) {
    static const char* const kKinds[] = {"prefix", "infix", "postfix", "special"};
    if (call.value()) call.beginList();
    int32_t kind = 0, precedence = 0;
    const char* name = nullptr;
    for (int32_t i = 0; call.status() == kOk; ++i) {
        const char* symbol = getOperatorInfo(i, &kind, &name, &precedence);
        if (symbol == nullptr) break;
        const std::string_view symbolView = fixedText(symbol, 4);
        const std::string_view function = name != nullptr ? fixedText(name, 12) : std::string_view{};
        if (call.value()) {
            call.beginRow();
            call.textField("name", symbolView);
            call.textField("function", function);
            // Kinds 1 to 4 map to the names above; any other kind is reported as special.
            call.textField("kind", kKinds[kind >= 1 && kind <= 4 ? kind - 1 : 3]);
            call.numberField("priority", precedence);
            call.endRow();
        } else {
            call.text(symbolView);
            if (!function.empty()) {
                call.text(" (");
                call.text(function);
                call.text(")");
            }
            call.newline();
        }
    }
    if (call.value()) call.endStructArray();
}

void listErrors(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    if (call.value()) call.beginList();
    // Every table entry named "+errmsgtable" is found in turn, each search resuming after the
    // previous hit; its address is an error table, read row by row until a row with no message.
    for (const FunctionTableEntry* hook = findTableEntry(ctx, "+errmsgtable", nullptr, 0, nullptr); hook != nullptr;
         hook = findTableEntry(ctx, "+errmsgtable", hook, 0, nullptr)) {
        const auto* row = static_cast<const ErrorTableEntry*>(entryAddress(*hook));
        for (; row != nullptr && row->message != nullptr && call.status() == kOk; ++row) {
            // Messages containing '%' are left out of the listing.
            if (std::strchr(row->message, '%') != nullptr) continue;
            const std::string_view id = row->identifier != nullptr ? row->identifier : "";
            if (call.value()) {
                call.beginRow();
                call.textField("id", id);
                call.textField("msg", row->message);
                call.endRow();
            } else {
                call.text(id);
                call.text(" ");
                call.line(row->message);
            }
        }
    }
    if (call.value()) call.endStructArray();
}

void listTableEntries(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    if (call.value()) call.beginList();
    for (int32_t t = 0; t < ctx->tableCount && call.status() == kOk; ++t) {
        // A "-" line or item separates consecutive tables, which appear in search order, newest
        // first.
        if (t > 0) {
            if (call.value()) call.item("-");
            else call.line("-");
        }
        const RegisteredTable& table = ctx->tables()[t];
        for (int32_t i = 0; i < table.count; ++i) {
            // Only the entries before each table's terminator are listed, marker entries included.
            const std::string_view name = fixedText(table.entries[i].name, sizeof table.entries[i].name);
            if (call.value()) call.item(name);
            else call.line(name);
        }
    }
}

// --- options t and s ------------------------------------------------------------------

void listTasks(InfoCall& call) {
    EngineContext* ctx = call.ctx();
    if (call.value()) call.beginList();
    // A damaged list cannot loop: it holds at most one task per heap cell.
    int64_t guard = ctx->heapCells;
    // Follows the next links from the list head until a zero link, an unknown task or the guard
    // runs out.
    for (int32_t task = ctx->taskListHead; task != 0 && guard-- > 0 && call.status() == kOk;) {
        const TaskRecord* record = taskRecord(ctx, task);
        if (record == nullptr) break;
        if (call.value()) {
            call.beginRow();
            call.numberField("id", record->identifier);
            call.numberField("totaltime", record->totalSeconds);
            call.endRow();
        } else {
            // Text mode prints only identifiers; the value also carries each task's total time.
            call.number(record->identifier);
            call.newline();
        }
        task = record->next;
    }
    if (call.value()) call.endStructArray();
}

// The data sizes of this build.
void reportSizes(InfoCall& call) {
    const struct {
        const char* name;
        const char* label;
        double bytes;
    } sizes[] = {
        {"int", "int: ", sizeof(int32_t)},
        {"double", "double: ", sizeof(double)},
        {"single", "single: ", sizeof(float)},
        {"ptr", "ptr: ", sizeof(void*)},
    };
    // The value form gives the same sizes plus two logical fields, both false, for the byte order
    // and array layout that text mode names.
    if (call.value()) {
        call.beginRow();
        for (const auto& s : sizes) call.numberField(s.name, s.bytes);
        call.logicalField("be", false);
        call.logicalField("columnwise", false);
        return;
    }
    for (const auto& s : sizes) {
        call.text(s.label);
        call.number(s.bytes);
        call.line(" bytes");
    }
    call.line("little-endian");
    call.line("array layout: row-wise");
}

// Option letters of info and their listers ('V' the version, 'M' and 'D'
// memory without and with details, 'N' the internal tables).
void runOption(InfoCall& call, char option) {
    switch (option) {
        case 'V':
            if (call.value()) call.pushText(kEngineVersionText);
            else call.line(kEngineVersionText);
            break;
        case 'M': reportMemory(call, false); break;
        case 'D': reportMemory(call, true); break;
        case 'v': listVariables(call); break;
        case 'l': listLibraries(call); break;
        case 'f': case 'm': case 'I': listFunctions(call, option); break;
        case 'g': listVariableRecords(call, false); break;
        case 'p': listVariableRecords(call, true); break;
        case 'u': listUsedLibraries(call); break;
        case 'b': listBuiltins(call); break;
        case 'o': listOperators(call); break;
        case 'e': listErrors(call); break;
        case 'N': listTableEntries(call); break;
        case 't': listTasks(call); break;
        case 's': reportSizes(call); break;
        // An unknown letter sets kUnknownOpt, which builtinInfo returns after buffering has been
        // reset.
        default: call.fail(kUnknownOpt); break;
    }
}

// Compares UTF-16 units with ASCII text unit by unit; lengths must match, so a prefix never
// matches.
bool unitsEqual(const char16_t* units, int32_t length, const char* text) {
    const size_t n = std::strlen(text);
    if (static_cast<size_t>(length) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (units[i] != static_cast<unsigned char>(text[i])) return false;
    return true;
}

// The option chosen by the positional inputs, or an error.
int32_t chooseOption(EngineContext* ctx, intptr_t data, int32_t positional, char* option) {
    // data selects the behaviour: 'm' takes no positional input and defaults to option I, 'M'
    // defaults to M and accepts only "details", any other value defaults to V.
    const int32_t maxInputs = data == 'm' ? 0 : 1;
    if (positional > maxInputs) return kBadArg;
    if (positional == 0) {
        *option = data == 'm' ? 'I' : data == 'M' ? 'M' : 'V';
        return kOk;
    }
    if (!isCharValue(ctx, 0)) return kWrongType;
    char16_t* units = nullptr;
    int32_t length = 0;
    const int32_t status = getCharArrayText(ctx, 0, &units, &length);
    if (status != kOk) return status;
    if (data == 'M') {
        if (!unitsEqual(units, length, "details")) return kUnknownOpt;
        *option = 'D';
        return kOk;
    }
    // Apart from "internal", only the first unit counts: "variables" selects v just as "v" does,
    // and a first unit outside the letter list or above 127 is an unknown option.
    if (unitsEqual(units, length, "internal")) {
        *option = 'N';
        return kOk;
    }
    // inmem alone lists option I.
    if (length == 0 || units[0] > 127 || std::strchr("vlfmgpuboets", static_cast<char>(units[0])) == nullptr)
        return kUnknownOpt;
    *option = static_cast<char>(units[0]);
    return kOk;
}

// The name at depth 0 as 8-bit text: false when the value is no char array
// or holds anything but a name's characters (so that no other text can
// alias a name).
bool readName(EngineContext* ctx, char* out, int32_t size, int32_t* length) {
    // Example: with size 32 a name of up to 31 characters fits, leaving room for the NUL written
    // after it; an empty text, a NUL unit or a unit above 127 fails.
    if (!isCharValue(ctx, 0)) return false;
    char16_t* units = nullptr;
    int32_t n = 0;
    if (getCharArrayText(ctx, 0, &units, &n) != kOk || n <= 0 || n >= size) return false;
    for (int32_t i = 0; i < n; ++i) {
        if (units[i] == 0 || units[i] > 127) return false;
        out[i] = static_cast<char>(units[i]);
    }
    out[n] = '\0';
    *length = n;
    return true;
}

// The slot of the current workspace's variable of that name, or null.
int32_t* namedVariableSlot(EngineContext* ctx, const char* name, int32_t length) {
    int32_t count = 0;
    const char* names = nullptr;
    getCurrentVariableNames(ctx, &count, &names);
    // Names are packed in fields kVariableNameBytes wide; a longer name cannot match any of them.
    if (names == nullptr || length > kVariableNameBytes) return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        const char* v = names + int64_t{kVariableNameBytes} * i;
        // A field matches only when it holds exactly length characters, so "ab" does not match a
        // field holding "abc".
        if (strnlen(v, kVariableNameBytes) == static_cast<size_t>(length) &&
            std::memcmp(v, name, static_cast<size_t>(length)) == 0)
            return findVariableSlot(ctx, i);
    }
    return nullptr;
}

bool isKeyword(const char* name) {
    for (const char* keyword : kKeywords)
        if (std::strcmp(keyword, name) == 0) return true;
    return false;
}

}  // namespace

// Shown as whole units by shifting: under 65536 bytes in bytes, under 67108864 in KB, else in MB.
// Example: 100000 prints "97 KB", 65535 prints "65535 bytes".
int32_t formatByteSize(EngineContext* ctx, int32_t fd, int64_t n) {
    const char* unit = " KB";
    double shown = static_cast<double>(n >> 10);
    if (n >= 67108864) {
        unit = " MB";
        shown = static_cast<double>(n >> 20);
    } else if (n < 65536) {
        unit = " bytes";
        shown = static_cast<double>(n);
    }
    const int32_t status = writeNumber(ctx, fd, shown);
    return status != kOk ? status : writeText(ctx, fd, unit, -1);
}

int32_t builtinInfo(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    int32_t n = nargin;
    int32_t fd = 1;
    // The named argument whose symbol is ctx->idFd picks the output stream, default 1; n is passed
    // by address for takeNamedInteger to update. kUnknownNamedArg means the name was absent and is
    // accepted, but any named argument still left is rejected.
    int32_t status = takeNamedInteger(ctx, &n, ctx->idFd, 0, &fd);
    if (status != kOk && status != kUnknownNamedArg) return status;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    char option = 0;
    status = chooseOption(ctx, data, n, &option);
    if (status != kOk) return status;
    // Inputs are dropped before the report, so a value result is built on the stack as it was
    // before the call.
    status = dropValues(ctx, 0, n);
    if (status != kOk) return status;

    InfoCall call(ctx, fd, nargout >= 1);
    // Buffering is set around the text report and reset afterwards even if the report failed,
    // since the status is checked only after.
    if (!call.value()) setStreamBuffering(ctx, fd, 1);
    runOption(call, option);
    if (!call.value()) setStreamBuffering(ctx, fd, 0);
    if (call.status() != kOk) return call.status();
    // A negative nargout gets a void value pushed.
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

int32_t builtinPlatform(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    if (nargin != 0) return kTooManyArgin;
    // Data word 't' makes the answer true; any other data word false.
    return pushLogical(ctx, data == 't' ? 1 : 0);
}

int32_t builtinWhich(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    if (!isCharValue(ctx, 0)) return kWrongType;
    char name[kFunctionLocationBytes] = {};
    int32_t length = 0;
    char text[kFunctionLocationBytes + 16] = {};
    int32_t n = 0;
    // A text that is not a plain name, or is 64 characters or longer, leaves n at 0 and the result
    // is an empty string.
    if (readName(ctx, name, 64, &length)) {
        const int32_t* slot = namedVariableSlot(ctx, name, length);
        const int32_t function = findFunctionByQualifiedName(length, name, ctx, currentLibrary(ctx));
        const char* origin = nullptr;
        // Search order: a defined variable, then a user function (its location formatted by
        // formatFunctionLocation), then a table entry of kind Function or a core function, then a
        // keyword. Example: a variable x gives "(var)/x", a keyword "(keyword)/while".
        if (slot != nullptr && resolveVariableBlock(ctx, *slot) > 0) {
            origin = "(var)";
        } else if (function >= 0) {
            formatFunctionLocation(ctx, &n, function, text);
        } else {
            const FunctionTableEntry* entry = findTableEntry(ctx, name, nullptr, 0, nullptr);
            // Table hits of other kinds, such as markers, are skipped and the search resumes after
            // them.
            while (entry != nullptr && entryKind(*entry) != EntryKind::Function)
                entry = findTableEntry(ctx, name, entry, 0, nullptr);
            if (entry != nullptr || findCoreFunction(name, length) != nullptr) origin = "(native)";
            else if (isKeyword(name)) origin = "(keyword)";
        }
        if (origin != nullptr) n = std::snprintf(text, sizeof text, "%s/%s", origin, name);
    }
    // The input goes before the answer is pushed, so the stack ends with just the result.
    vm::popTop(ctx);
    return pushString(ctx, n, text);
}

int32_t builtinIsglobal(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    char name[kVariableNameBytes + 1] = {};
    int32_t length = 0;
    bool linked = false;
    if (readName(ctx, name, sizeof name, &length)) {
        const int32_t* slot = namedVariableSlot(ctx, name, length);
        // True only for a defined slot whose record carries the link flag; an invalid name or an
        // unknown variable gives false.
        linked = slot != nullptr && *slot > 0 && (vm::record(ctx, *slot)->flags & kFlagLink) != 0;
    }
    vm::popTop(ctx);
    return pushLogical(ctx, linked ? 1 : 0);
}

int32_t builtinIskeyword(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin > 1) return kTooManyArgin;
    if (nargin == 1) {
        // Texts of 32 characters or more fail readName and answer false.
        char name[32] = {};
        int32_t length = 0;
        const bool keyword = readName(ctx, name, sizeof name, &length) && isKeyword(name);
        vm::popTop(ctx);
        return pushLogical(ctx, keyword ? 1 : 0);
    }
    // Without input the result is a list of every keyword in table order; the first failing push
    // or append stops the rest.
    int32_t status = pushEmptyList(ctx);
    for (const char* keyword : kKeywords) {
        if (status == kOk) status = pushString(ctx, -1, keyword);
        if (status == kOk) status = appendToList(ctx);
    }
    return status;
}

}  // namespace kvx
