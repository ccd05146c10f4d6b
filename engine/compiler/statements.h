// The compiler's first pass: the function header, the variable table and
// the statement records. One record per statement holds its kind, its line
// and its normalised text; the second pass compiles the records in order.
// Because every assignment target enters the variable table here, the
// expression compiler tells variables from functions by a table lookup.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Statement kinds of the records.
enum RecordKind : int32_t {
    kRecordSilent = 0,     // expression or assignment followed by ";"
    kRecordDisplayed = 1,  // the same, result shown
    kRecordIf = 3,
    kRecordElseif = 4,
    kRecordElse = 5,
    kRecordEnd = 6,
    kRecordSwitch = 7,
    kRecordCase = 8,
    kRecordOtherwise = 9,
    kRecordFor = 10,
    kRecordWhile = 11,
    kRecordRepeat = 12,
    kRecordUntil = 13,
    kRecordBreak = 14,
    kRecordContinue = 15,
    kRecordParfor = 16,
    kRecordSpmd = 17,
    kRecordReturn = 18,
    kRecordTry = 20,
    kRecordCatch = 21,
    kRecordGlobal = 22,
    kRecordPersistent = 23,
};

// Function index of the code being compiled, besides table indices >= 0.
constexpr int32_t kCommandTextIndex = -1;
constexpr int32_t kInlineCodeIndex = -3;

// A variable table: `capacity` names of 32 bytes each (NUL-padded; a name
// of 32 characters has no terminator).
// An optional hash index over the names makes lookups take constant time:
// `slots` (slotMask + 1 of them, a power of two) hold a variable's index + 1
// or 0 for none; addVariable keeps it up to date.
struct VariableTable {
    char* names = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* slots = nullptr;
    int32_t slotMask = 0;

    const char* name(int32_t index) const { return names + 32 * static_cast<int64_t>(index); }
};

// Variable indices travel as signed 16-bit operands.
constexpr int32_t kMaxVariables = 32767;

// Words of index space for a table of `capacity` names (at least twice as
// many slots, a power of two).
int64_t variableIndexWords(int32_t capacity);
// Builds the index over the table's names in `space` (variableIndexWords).
void indexVariables(VariableTable* table, int32_t* space);

// Index of the name text[0, length) in the table, or -1.
int32_t findVariable(const VariableTable& table, const char* text, int32_t length);

// Special names reported by addVariable.
enum SpecialName : int32_t { kPlainName = 0, kVarargin = 1, kNamedargin = 2, kVarargout = 3 };

// Enters the identifier at the position (or "~" when allowed: index -1).
// Codes: 169, 188, 196, 205, 213.
int32_t addVariable(const char* text, int32_t length, int32_t* position, VariableTable* table, bool reuseIsError,
                    bool tildeAllowed, int32_t* index, int32_t* special, EngineContext* ctx);

// Records in 32-bit words: kind, line, count, length 1, length 2, then text
// 1 and text 2, each padded to a multiple of 4 bytes.
constexpr int32_t kRecordHeaderWords = 5;

struct RecordBuffer {
    uint32_t* words = nullptr;
    int32_t capacity = 0;  // in words
    int32_t used = 0;      // in words
};

struct StatementRecord {
    int32_t kind;
    int32_t line;
    int32_t count;
    const char* text1;
    int32_t length1;
    const char* text2;
    int32_t length2;
};

// Reads the record at *offset (in words) and moves past it; false at the
// end of the records or on a malformed record.
bool readRecord(const RecordBuffer& records, int32_t* offset, StatementRecord* out);

// Appends a record with the given texts. Codes: 186.
int32_t appendRecord(RecordBuffer* records, int32_t kind, int32_t line, int32_t count, const char* text1,
                     int32_t length1, const char* text2, int32_t length2);

// The header of a compiled function under construction, in 16-bit words.
struct HeaderBuffer {
    uint16_t* words = nullptr;
    int32_t capacity = 0;  // in words
    int32_t length = 0;    // out: 5 + inputs + 16 x variables
};

struct SplitOptions {
    int32_t functionIndex = kCommandTextIndex;  // >= 0 a function; -1 command text; -3 inline code
    bool stopAtNextFunction = false;            // a second header ends the pass (else 216)
    bool skipFunctionDefinitions = false;       // function definitions in command text are skipped
    int32_t startLine = 1;
};

struct SplitResult {
    int32_t endPosition = 0;         // where the pass stopped
    int32_t line = 0;                // line counter at the end
    bool constantDefinition = false;
    int32_t nameStart = -1;          // the function's name in the text ("a::b" allowed)
    int32_t nameLength = 0;
};

// The first pass over one function or one piece of command text: fills the
// header (for a function), the variable table and the records. For a
// function the variable capacity is also bounded by the header buffer (its
// size in words / 17 - 5). On an error the context's errorLine holds the
// line of the statement being read.
int32_t splitFunctionSource(EngineContext* ctx, RecordBuffer* records, const char* text, int32_t length,
                            HeaderBuffer* header, VariableTable* variables, const SplitOptions& options,
                            SplitResult* result);

}  // namespace kvx
