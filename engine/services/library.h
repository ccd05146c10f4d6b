// The library manager: user functions, libraries, global/persistent records
// and class-precedence records in the function-entry table at the start of
// code memory; library sources read through the "+readlib" and "+readfn"
// hooks, `include` files spliced into them, `use` lists, lazy compilation,
// and the removal of compiled code.
//
// A function entry is {name id, library index | bits, code position, qualifier
// id}: code position -1 waiting to be compiled, 0 compiled on first use,
// above 0 the position of its compiled code. A library entry is {0, name id,
// -1 not loaded / 0 loaded / position of its use record, 0}.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/services/function_entries.h"

namespace kvx {

// Bits of word 1 of a function entry.
constexpr uint32_t kEntryPrivate = 0x80000000u;
constexpr uint32_t kEntrySandboxed = 0x40000000u;
constexpr uint32_t kEntryHidden = 0x20000000u;
constexpr uint32_t kEntryLibraryMask = 0x1FFFFFFFu;

// Longest function, qualifier and library name.
constexpr int32_t kMaxLibraryName = 32;
// Include nesting under a library or function source.
constexpr int32_t kLibraryIncludeDepth = 4;

// The source hooks "+readlib" (libraries) and "+readfn" (stand-alone
// function files): (context, name, extension or null, path or null, buffer,
// size, out length, start offset, out first line, out sandbox flag, data
// word). 0 when the text was delivered, 300 when the source is not the
// hook's own, 3 when it does not fit, any other code as an error.
using SourceReadHook = int32_t (*)(EngineContext* ctx, const char* name, const char* extension, const char* path,
                                   char* buffer, int32_t size, int32_t* length, int32_t start, int32_t* firstLine,
                                   uint8_t* sandboxed, intptr_t data);

// The table at the start of code memory.
inline FunctionEntry* functionEntryTable(EngineContext* ctx) { return reinterpret_cast<FunctionEntry*>(ctx->code()); }
FunctionEntry* functionEntryAt(EngineContext* ctx, int32_t index);  // null outside the table
inline int32_t entryLibrary(const FunctionEntry& e) {
    return static_cast<int32_t>(static_cast<uint32_t>(e.word1) & kEntryLibraryMask);
}
// The class a function runs as: a method's qualifier (which may be a parent
// of the class that dispatched to it: its field accesses reach that part);
// 0 for a plain function, whatever its inputs.
inline int32_t entryMethodClass(const FunctionEntry& e) { return e.word3 < 0 ? e.word3 : 0; }

// --- entry table and libraries ----------------------------------------------
// The name is cut at its first character that is not a letter, digit or
// "_"; finds its library entry or appends one (word 2: 0 when `loaded`,
// else -1). 206 when the table is full.
int32_t findOrCreateLibrary(const char* name, int32_t length, EngineContext* ctx, bool loaded, int32_t* index);
int32_t findLibraryEntry(EngineContext* ctx, int32_t nameId);
// Declares one function of a library; the table grows when full (206 when
// it cannot). `adoptLibrary` (-1 none): a public function first declared
// there moves to `library`.
int32_t declareFunction(EngineContext* ctx, const char* name, int32_t length, const char* qualifier,
                        int32_t qualifierLength, int32_t library, bool isPrivate, bool sandboxed, bool hidden,
                        int32_t adoptLibrary, int32_t* index);
// Makes room for more entries by moving the compiled code up: 0 when the
// table grew; 206 when there is no room, or while code runs.
int32_t growFunctionTable(EngineContext* ctx);
void clearFunctionTable(EngineContext* ctx);
void dropLastFunctionEntry(EngineContext* ctx);
// Removes the compiled code of one function and closes the gap.
int32_t discardFunctionCode(int32_t index, EngineContext* ctx);
// Appends an entry (growing the table when full); 206 when no room.
int32_t appendFunctionEntry(EngineContext* ctx, const FunctionEntry& entry, int32_t* index);

// --- lookup -------------------------------------------------------------------
// Index of the function visible from `library`, or -1. A qualifier length
// below 0 accepts any qualifier; `qualifierId` (may be null) receives the
// qualifier of the match.
int32_t findFunction(const char* qualifier, const char* name, int32_t length, EngineContext* ctx,
                     int32_t qualifierLength, int32_t library, bool useLists, int32_t* qualifierId);
// The same for an interned name and qualifier (0: none; kAnyQualifier: any).
constexpr int32_t kAnyQualifier = 1;
int32_t findFunctionById(EngineContext* ctx, int32_t nameId, int32_t qualifierId, int32_t library, bool useLists,
                         int32_t* foundQualifier);
// "qualifier::name" or a plain name.
int32_t findFunctionByQualifiedName(int32_t length, const char* text, EngineContext* ctx, int32_t library);
bool isLibraryUsed(EngineContext* ctx, int32_t library, int32_t other);
bool isSuperiorClass(EngineContext* ctx, int32_t classA, int32_t classB);

// --- use lists ----------------------------------------------------------------
// Puts `used` into the use list of `library` (at the end, or moved there).
int32_t addLibraryUse(EngineContext* ctx, int32_t library, int32_t used);
// The slots of a library's use list (-1 free, else a library index, in the
// order they were added); their number, 0 when the library has no list.
int32_t getLibraryUseList(EngineContext* ctx, int32_t library, const int16_t** slots);
// Gives a library a use record (capacity 16) holding its file name when it
// has none; the stored file name, or null.
int32_t ensureUseRecord(EngineContext* ctx, int32_t library, const char* fileName);
const char* libraryFileName(EngineContext* ctx, int32_t library);
// Processes the `use` and `useifexists` statements of a library text.
int32_t processUseStatements(EngineContext* ctx, int32_t library, const char* text, int32_t length, bool reload,
                             const char* fileName);

// --- header scanning ----------------------------------------------------------
struct FunctionHeaderScan {
    int32_t position = 0;        // start of the "function" or "define" keyword
    int32_t line = 0;            // its line
    int32_t nameStart = 0, nameLength = 0;
    int32_t qualifierStart = 0, qualifierLength = 0;  // length 0: no qualifier
    bool isDefinition = false;   // "define"
    bool isPrivate = false;      // visibility and hidden state in force at the header
    bool hidden = false;
};
// State carried from header to header: the position, line, visibility.
struct HeaderScanState {
    int32_t position = 0;
    int32_t line = 1;
    bool isPrivate = false;
    bool hidden = false;
    bool inFunction = false;
};
// Finds the next `function` or `define` header; 306 at the end of the
// text; 154, 155, 213 for a malformed header, 161 for an `include` left in
// the text, 219 in strict mode for a statement outside every function.
int32_t scanFunctionHeader(EngineContext* ctx, const char* text, int32_t length, HeaderScanState* state, bool strict,
                           FunctionHeaderScan* out);

// --- reading sources -------------------------------------------------------------
struct SourceRequest {
    const char* name = nullptr;
    int32_t length = 0;
    const char* const* extensions = nullptr;  // null-terminated list, or null
    bool library = false;                     // "+readlib" (else "+readfn")
    const char* path = nullptr;
    int32_t includeDepth = -1;                // below 0: no include processing
    bool convert = false;                     // character-set conversion
    bool quiet = false;                       // a missing source raises nothing
};
struct SourceText {
    int32_t length = 0;
    int32_t firstLine = 1;
    bool sandboxed = false;
};
// Reads a source through the hooks into buffer[0, size). 224 (library) or
// 223 when no hook has it; 3 when the buffer is too small; hook errors as
// they come.
int32_t readSourceText(EngineContext* ctx, const SourceRequest& request, char* buffer, int32_t size, SourceText* out);
// The text of one function from its header on; 122 for an index outside
// the table, 223 when its source has no such header.
int32_t getFunctionSource(int32_t index, EngineContext* ctx, char* buffer, int32_t size, int32_t* length,
                          int32_t* line);

// --- declaring and compiling ------------------------------------------------------
// Declares the functions of a library text and loads every library it needs.
int32_t declareLibraryFunctions(int32_t length, EngineContext* ctx, int32_t library, const char* text,
                                const char* fileName, int32_t firstLine, bool reload, bool strict,
                                bool sandboxed = false);

struct LibraryText {
    int32_t library = 0;
    const char* text = nullptr;
    int32_t length = 0;  // below 0: only the pending functions are compiled
    int32_t firstLine = 1;
    bool sandboxed = false;
    bool strict = false;
};
// Declares and at once compiles every function of a library text, then the
// pending ones.
int32_t compileLibraryText(const LibraryText& request, EngineContext* ctx, const char* fileName);

struct FunctionSourceRequest {
    int32_t index = 0;
    const char* text = nullptr;  // null: fetched with getFunctionSource
    int32_t length = 0;
    int32_t line = 1;
};
// Compiles one function into code memory (lazy compilation).
int32_t compileFunctionEntry(EngineContext* ctx, const FunctionSourceRequest& request);
// Compiles every function whose code position is -1; 208 when a source was
// missing.
int32_t compilePendingFunctions(EngineContext* ctx);
// Compiles the function when it has no code yet; 0 when it has code after.
int32_t ensureFunctionCompiled(EngineContext* ctx, int32_t index);

}  // namespace kvx
