// Error tables, raised messages, the current and last error records, error
// locations and the uncaught-error report.
#include "engine/context/errors.h"

#include <cstring>

#include "engine/context/heap.h"
#include "engine/context/symbols.h"
#include "engine/services/function_entries.h"
#include "engine/services/tables.h"
#include "engine/textio/numtext.h"
#include "engine/textio/printf.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/frames.h"

namespace kvx {

namespace {

// Base rows first, so that a variant row can repeat its base row's
// identifier.
struct BaseRow {
    // Code of a plain row, which baseIdentifier matches against the code of a variant row.
    int32_t code;
    const char* identifier;
};
// Built from the KVX_ERROR rows of the table file alone, so that each variant row can look up the
// identifier of its base row while the tables are still being built.
constexpr BaseRow kBaseRows[] = {
#define KVX_ERROR(code, name, identifier, message) {code, identifier},
#include "engine/context/error_table.inc"
#undef KVX_ERROR
#undef KVX_ERROR_FORMAT
};

// Runs at compile time as a linear scan in which the first row with the code wins. A code with no
// base row gives nullptr, and findErrorCode then never matches that variant row.
constexpr const char* baseIdentifier(int32_t code) {
    for (const BaseRow& row : kBaseRows) {
        if (row.code == code) return row.identifier;
    }
    return nullptr;
}

// The terminating row with a null message ends every scan in getErrorEntry and findErrorCode.
// getErrorEntry finds a formatted variant only when it comes after the plain row of the same code.
constexpr ErrorTableEntry kKvxErrorTable[] = {
#define KVX_ERROR(code, name, identifier, message) {code, identifier, message},
#define KVX_ERROR_FORMAT(code, message) {code, baseIdentifier(code), message},
#include "engine/context/error_table.inc"
#undef KVX_ERROR
#undef KVX_ERROR_FORMAT
    {0, nullptr, nullptr},
};

// These fallbacks are used only when no "+errmsgtable" entry is registered. The formatted one ends
// in %e, which fillPlaceholder fills with the code, so code 12 reads "Error 12".
constexpr ErrorTableEntry kFallbackPlain = {kUnknown, "error", "Error"};
constexpr ErrorTableEntry kFallbackFormatted = {kUnknown, "error", "Error %e"};

// The address may be null; each caller skips such a table.
const ErrorTableEntry* errorTableOf(const FunctionTableEntry* entry) {
    return static_cast<const ErrorTableEntry*>(entryAddress(*entry));
}

// Only ASCII letters, digits and underscore count; readIdentifierArgument also allows ':' on top
// of these.
bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A bounded text under construction: appends stop one byte short of the
// size, keeping room for the final NUL.
struct TextBuilder {
    // Not owned; the caller supplies it and keeps it alive.
    char* buffer;
    // Total bytes, the NUL included; append never fills the last byte.
    int32_t size;
    // Characters written so far. Callers may shorten it directly, as raiseErrorByCode and
    // getErrorMessage do.
    int32_t length = 0;

    // Excess characters are dropped silently: with size 8 at most 7 characters go in, whatever n
    // is.
    void append(const char* text, int64_t n) {
        for (int64_t i = 0; i < n && length + 1 < size; ++i) buffer[length++] = text[i];
    }
    void append(const char* text) { append(text, static_cast<int64_t>(std::strlen(text))); }
    void append(char c) { append(&c, 1); }
    // 24 bytes hold any int64 in decimal with its sign.
    void appendDecimal(int64_t value) {
        char digits[24];
        int32_t position = 0;
        formatInt64(digits, &position, value, false, 0, false, false, false, 1, sizeof digits);
        append(digits, position);
    }
    // With size 0 the buffer has no byte for the NUL, so nothing is written.
    void finish() {
        if (size > 0) buffer[length < size ? length : size - 1] = '\0';
    }
};

// Text stored in an error record: the code as a double in the first cell,
// the NUL-terminated message from the second.
const char* recordText(EngineContext* ctx, int32_t record) {
    // Skips the first cell, which holds the code.
    return reinterpret_cast<const char*>(heapPayload(ctx, record) + 1);
}
// memcpy reads the double without any alignment or aliasing assumption; the cast then truncates
// toward zero.
int32_t recordCode(EngineContext* ctx, int32_t record) {
    double code = 0;
    std::memcpy(&code, heapPayload(ctx, record), sizeof code);
    return static_cast<int32_t>(code);
}

// Indices of 0 or less mean no record. Setting -1 makes a second call harmless and keeps later ">
// 0" checks false.
void freeRecord(EngineContext* ctx, int32_t* record) {
    if (*record > 0) freeHeapBlock(ctx, *record);
    *record = -1;
}

// The code area is viewed as an array of entries. An out-of-range index gives nullptr, which
// composeFunctionLocation shows as "(none)" and getFunctionName reports as kUndefFun.
const FunctionEntry* functionEntry(const EngineContext* ctx, int32_t index) {
    if (index < 0 || index >= ctx->entryCount) return nullptr;
    return reinterpret_cast<const FunctionEntry*>(ctx->code()) + index;
}

// Appends an identifier's text while the text stays below `limit` characters.
void appendSymbol(EngineContext* ctx, int32_t id, TextBuilder* text, int32_t limit) {
    const char* name = nullptr;
    int32_t length = 0;
    if (id == 0 || getSymbolName(ctx, id, &name, &length) != kOk) return;
    for (int32_t i = 0; i < length && text->length < limit; ++i) text->append(name[i]);
}

// Stops at the NUL or once the whole text reaches the limit, whichever comes first.
void appendLimited(TextBuilder* text, const char* piece, int32_t limit) {
    for (; *piece != '\0' && text->length < limit; ++piece) text->append(*piece);
}

// The function location text of one entry: library "/", "." when private,
// qualifier "::", name. Each part stops at its own length limit.
void composeFunctionLocation(EngineContext* ctx, int32_t index, TextBuilder* text, int32_t libraryLimit,
                             int32_t qualifierLimit, int32_t nameLimit) {
    // -2 marks inline code, as it does in recordErrorLocation and getErrorLocation.
    if (index == -2) {
        appendLimited(text, "(inline)", nameLimit);
        return;
    }
    const FunctionEntry* entry = functionEntry(ctx, index);
    if (entry == nullptr) {
        appendLimited(text, "(none)", nameLimit);
        return;
    }
    // For a non-negative kind, word1 is the symbol id of the name, and 0 there stands for the base
    // workspace; such an entry has no library or qualifier.
    if (entry->kind >= 0) {
        if (entry->word1 == 0) appendLimited(text, "(base)", nameLimit);
        else appendSymbol(ctx, entry->word1, text, nameLimit);
        return;
    }
    // The low 29 bits of word1 index the library entry; its top bit, tested below, adds the "."
    // mark.
    const int32_t library = entry->word1 & 0x1FFFFFFF;
    const FunctionEntry* libraryEntry = functionEntry(ctx, library);
    if (libraryEntry != nullptr && libraryEntry->kind == kEntryLibrary && libraryEntry->word1 != 0) {
        appendSymbol(ctx, libraryEntry->word1, text, libraryLimit);
        // libraryLimit + 1 leaves room for the slash even after the library name used its full
        // limit. With a 64-byte location buffer the limits are 62 for the library, 61 for the
        // qualifier and 63 for the name.
        appendLimited(text, "/", libraryLimit + 1);
    }
    if (static_cast<uint32_t>(entry->word1) & 0x80000000u) appendLimited(text, ".", qualifierLimit);
    if (entry->word3 != 0) {
        appendSymbol(ctx, entry->word3, text, qualifierLimit);
        appendLimited(text, "::", qualifierLimit);
    }
    // For these entries the kind itself is the symbol id of the function name.
    appendSymbol(ctx, entry->kind, text, nameLimit);
}

// Steps outward from a frame over frames that run no function.
int32_t skipFunctionlessFrames(EngineContext* ctx, int32_t frame) {
    // All frames running no function leads to the outermost frame rather than -1; a negative start
    // is returned as it is.
    while (frame >= 0 && frameAt(ctx, frame)->function == -1) {
        const int32_t previous = previousFrameIndex(ctx, frame);
        if (previous < 0) break;
        frame = previous;
    }
    return frame;
}

void keepThrowerName(EngineContext* ctx, const char* name, int32_t length) {
    // Cleared first so that a shorter name leaves no tail of an older one. A name that fills the
    // buffer has no NUL, and readers bound it with strnlen.
    std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
    if (length > static_cast<int32_t>(sizeof ctx->throwerName)) length = sizeof ctx->throwerName;
    if (length > 0) std::memcpy(ctx->throwerName, name, static_cast<size_t>(length));
}

// Fills one placeholder; returns whether anything was written.
bool fillPlaceholder(EngineContext* ctx, char letter, TextBuilder* text, int32_t code, int32_t variable,
                     int32_t functionNameId, int32_t number, const char* name) {
    // Success is measured against the starting length, so a placeholder whose text the full buffer
    // cut away also counts as empty.
    const int32_t start = text->length;
    switch (letter) {
        case 'v': {
            const char* variableName = variable >= 0 ? getFrameVariableName(variable, ctx) : nullptr;
            if (variableName == nullptr || variableName[0] == '\0') break;
            text->append('\'');
            // Variable names are cut at 32 bytes.
            text->append(variableName, static_cast<int64_t>(strnlen(variableName, 32)));
            text->append('\'');
            break;
        }
        case 'f': {
            const char* symbol = nullptr;
            int32_t length = 0;
            if (functionNameId == 0 || getSymbolName(ctx, functionNameId, &symbol, &length) != kOk) break;
            text->append('\'');
            text->append(symbol, length);
            text->append('\'');
            break;
        }
        case 'n': {
            // Only the leading run of identifier characters is used, up to 32, so "abc def" yields
            // 'abc'.
            if (name == nullptr || !isIdentifierChar(name[0])) break;
            int32_t length = 0;
            while (length < 32 && isIdentifierChar(name[length])) ++length;
            text->append('\'');
            text->append(name, length);
            text->append('\'');
            break;
        }
        case 's':
            if (name == nullptr) break;
            text->append('\'');
            text->append(name);
            text->append('\'');
            break;
        case 'S':
            // Here number is the byte count of name, so name needs no NUL.
            if (name == nullptr || number <= 0) break;
            text->append('\'');
            text->append(name, number);
            text->append('\'');
            break;
        case 'i':
            // A negative number means "no value" for both 'i' and 'c'.
            if (number < 0) break;
            text->appendDecimal(number);
            break;
        case 'c': {
            if (number < 0) break;
            // Printable ASCII is shown quoted. Any other value is shown in hex, with the 0x prefix
            // left off only for zero, so 10 shows as 0x followed by its hex digits.
            if (number >= 32 && number <= 126) {
                const char quoted[3] = {'\'', static_cast<char>(number), '\''};
                text->append(quoted, 3);
                break;
            }
            char digits[16];
            int32_t position = 0;
            formatHex(2, &position, digits, static_cast<uint64_t>(number), 0, false, false, false, sizeof digits);
            if (number != 0) text->append("0x");
            text->append(digits, position);
            break;
        }
        case 'e':
            // Always writes, so %e never counts as empty.
            text->appendDecimal(code);
            break;
        default:
            break;
    }
    return text->length > start;
}

}  // namespace

// Exposes the built-in rows, terminator included.
const ErrorTableEntry* kvxErrorTable() { return kKvxErrorTable; }

// Scans every "+errmsgtable" entry in registration order, and the first table holding a row with
// the code wins. When formatted is set, a later row with the same code in that same table is
// preferred. Code 0 with no table registered gives nullptr, and so does a code no table holds.
const ErrorTableEntry* getErrorEntry(EngineContext* ctx, int32_t code, bool formatted) {
    const FunctionTableEntry* hook = findTableEntry(ctx, "+errmsgtable", nullptr, 0, nullptr);
    if (hook == nullptr) {
        if (code == 0) return nullptr;
        return formatted ? &kFallbackFormatted : &kFallbackPlain;
    }
    for (; hook != nullptr; hook = findTableEntry(ctx, "+errmsgtable", hook, 0, nullptr)) {
        const ErrorTableEntry* row = errorTableOf(hook);
        if (row == nullptr) continue;
        for (; row->message != nullptr; ++row) {
            if (row->code != code) continue;
            if (formatted) {
                for (const ErrorTableEntry* variant = row + 1; variant->message != nullptr; ++variant) {
                    if (variant->code == code) return variant;
                }
            }
            return row;
        }
    }
    return nullptr;
}

// A negative length means identifier is NUL-terminated. The whole row identifier must match, so
// "a:b" of length 3 matches "a:b" but not "a:bc". A result of 0 means unknown, which is why
// callers intern the identifier on 0.
int32_t findErrorCode(EngineContext* ctx, const char* identifier, int32_t length) {
    if (identifier == nullptr) return 0;
    const size_t n = length < 0 ? std::strlen(identifier) : static_cast<size_t>(length);
    for (const FunctionTableEntry* hook = findTableEntry(ctx, "+errmsgtable", nullptr, 0, nullptr); hook != nullptr;
         hook = findTableEntry(ctx, "+errmsgtable", hook, 0, nullptr)) {
        const ErrorTableEntry* row = errorTableOf(hook);
        if (row == nullptr) continue;
        for (; row->message != nullptr; ++row) {
            if (row->identifier != nullptr && std::strncmp(row->identifier, identifier, n) == 0 &&
                row->identifier[n] == '\0')
                return row->code;
        }
    }
    return 0;
}

// The code is always returned, even when no text could be built or stored.
int32_t raiseErrorByCode(EngineContext* ctx, int32_t code, int32_t variable, int32_t functionNameId, int32_t number,
                         const char* name) {
    // The text is built in the upper half of the free data-stack cells.
    const int64_t freeCells = int64_t{ctx->dataCapacity} - ctx->dataTop;
    // For example, capacity 1000 and top 600 leave 400 free cells, so half is 200, the text may
    // take 1600 bytes and it starts at cell 800. Pushes from the top therefore do not reach it at
    // once.
    const int64_t half = freeCells > 0 ? freeCells / 2 : 0;
    const int64_t bytes = half * 8 > INT32_MAX ? INT32_MAX : half * 8;
    // With no free cells no record is set, and the previous current error stays.
    if (bytes < 1) return code;
    TextBuilder text{reinterpret_cast<char*>(ctx->dataCells() + ctx->dataCapacity - half), static_cast<int32_t>(bytes)};

    // Formatted variants are chosen only outside hidden functions.
    const bool formatted = !isInsideHiddenFunction(ctx);
    const ErrorTableEntry* row = getErrorEntry(ctx, code, formatted);
    if (row == nullptr) {
        text.append("Error ");
        text.appendDecimal(code);
    } else {
        const char* m = row->message;
        while (*m != '\0') {
            if (*m != '%') {
                text.append(*m++);
                continue;
            }
            const char letter = m[1];
            // A lone trailing % is dropped.
            if (letter == '\0') break;
            m += 2;
            const bool written = fillPlaceholder(ctx, letter, &text, code, variable, functionNameId, number, name);
            // Unknown letters vanish without further cleanup; empty %c and %e likewise leave their
            // surroundings alone.
            if (written || letter == 'c' || letter == 'e') continue;
            if (letter != 'v' && letter != 'f' && letter != 'n' && letter != 's' && letter != 'S' && letter != 'i')
                continue;
            // An empty "(%i)" loses its parentheses; one space after an
            // empty placeholder goes too.
            if (letter == 'i' && text.length > 0 && text.buffer[text.length - 1] == '(' && *m == ')') {
                --text.length;
                ++m;
            }
            if (*m == ' ') ++m;
        }
    }
    text.finish();
    // The text lives in unreserved stack space, so setCurrentError copies it into a heap record.
    // The status of that call is not passed on.
    setCurrentError(ctx, code, text.buffer, text.length, false);
    return code;
}

int32_t raiseErrorById(EngineContext* ctx, const char* identifier, int32_t identifierLength, const char* message,
                       int32_t messageLength) {
    // With no identifier the code is kUser. An unknown identifier is interned and its symbol id
    // becomes the code; a failed intern returns that status instead of a code.
    int32_t code = kUser;
    if (identifier != nullptr) {
        code = findErrorCode(ctx, identifier, identifierLength);
        if (code == 0) {
            const int32_t status =
                internSymbol(ctx, identifier, identifierLength, kMaxInternedIdentifier, &code);
            if (status != kOk) return status;
        }
    }
    if (message != nullptr) {
        const int32_t length = messageLength < 0 ? static_cast<int32_t>(std::strlen(message)) : messageLength;
        // A null or empty message sets no record, so any current error record stays as it was.
        if (length > 0) setCurrentError(ctx, code, message, length, false);
    }
    return code;
}

int32_t setCurrentError(EngineContext* ctx, int32_t code, const char* text, int32_t length, bool withLocation) {
    freeRecord(ctx, &ctx->currentErrorRecord);
    if (code == 0 && text == nullptr) return kOk;
    if (text == nullptr) {
        const ErrorTableEntry* row = getErrorEntry(ctx, code, false);
        text = row != nullptr ? row->message : "Error";
        length = -1;
    }
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    recordErrorLocation(ctx, code, 0);

    char suffixBuffer[kLocationTextBytes + 32];
    TextBuilder suffix{suffixBuffer, sizeof suffixBuffer};
    if (withLocation) {
        char location[kLocationTextBytes];
        const int32_t line = getErrorLocation(ctx, location, sizeof location, nullptr, 0);
        // The " (location;line)" suffix appears only for lines above 1, and without a location it
        // reads " (line)".
        if (line > 1) {
            suffix.append(" (");
            if (location[0] != '\0') {
                suffix.append(location);
                suffix.append(';');
            }
            suffix.appendDecimal(line);
            suffix.append(')');
        }
    }

    // One cell holds the code, and the rest hold text, suffix and NUL rounded up. A 5-byte text
    // with no suffix gives (5+0+11)/8+1 = 3 cells: one for the code and 16 bytes for 6 bytes of
    // text.
    const int64_t cells = (int64_t{length} + suffix.length + 11) / 8 + 1;
    if (cells > INT32_MAX) return kVarOverflow;
    int32_t record = 0;
    const int32_t status = allocateHeapBlock(ctx, static_cast<int32_t>(cells), false, &record);
    if (status != kOk) return status;
    // The text may lie in heap space just freed: move it before the code
    // cell is written.
    char* out = reinterpret_cast<char*>(heapPayload(ctx, record) + 1);
    // memmove rather than memcpy, because source and destination may overlap.
    std::memmove(out, text, static_cast<size_t>(length));
    std::memcpy(out + length, suffixBuffer, static_cast<size_t>(suffix.length));
    out[length + suffix.length] = '\0';
    const double codeValue = code;
    std::memcpy(heapPayload(ctx, record), &codeValue, sizeof codeValue);
    ctx->currentErrorRecord = record;
    return kOk;
}

// Ownership of the current record passes to the last one. With no current record, the last record
// is dropped as well.
void promoteCurrentError(EngineContext* ctx) {
    freeRecord(ctx, &ctx->lastErrorRecord);
    ctx->lastErrorRecord = ctx->currentErrorRecord;
    ctx->currentErrorRecord = -1;
}

// The length is 0 whenever buffer is null or size is not positive, even when a record was
// promoted.
void getErrorMessage(EngineContext* ctx, int32_t code, char* buffer, bool promote, int32_t size, int32_t* length) {
    *length = 0;
    const char* text = nullptr;
    // A positive code with a current record first promotes it. Otherwise the last record is used,
    // unless promoting with a code of 0 or more other than kUser. Otherwise the plain table
    // message of a non-zero code is used.
    if (promote && code > 0 && ctx->currentErrorRecord > 0) {
        promoteCurrentError(ctx);
        text = recordText(ctx, ctx->lastErrorRecord);
    } else if (!(promote && code >= 0 && code != kUser) && ctx->lastErrorRecord > 0) {
        text = recordText(ctx, ctx->lastErrorRecord);
    } else if (code != 0) {
        const ErrorTableEntry* row = getErrorEntry(ctx, code, false);
        if (row != nullptr) text = row->message;
    }
    if (buffer == nullptr || size <= 0) return;
    TextBuilder out{buffer, size};
    if (text != nullptr) {
        out.append(text);
        // A cut text ends before the character it would split.
        if (text[out.length] != '\0') {
            while (out.length > 0 && (static_cast<uint8_t>(text[out.length]) & 0xC0) == 0x80) --out.length;
        }
    }
    out.finish();
    *length = out.length;
}

namespace {

// With command-text lines on, an error that lands in the base workspace is
// placed at the line of the command text running there: the outermost frame
// that runs no function above the base workspace.
int32_t commandTextLine(EngineContext* ctx, int32_t frame) {
    // Returns -1 when the feature is off or the frame is not the base workspace. Otherwise it
    // walks from the current frame outward, and above ends as the frame directly inside frame; its
    // line is used only when that frame runs no function.
    if (!ctx->commandTextLines || frame < 0 || !frameAt(ctx, frame)->isBase()) return -1;
    int32_t above = -1;
    // Assumes outer frames carry smaller indices, since the walk stops once at is no longer above
    // frame.
    for (int32_t at = ctx->frameIndex; at > frame && at >= 0; at = previousFrameIndex(ctx, at)) above = at;
    if (above < 0 || frameAt(ctx, above)->function != -1) return -1;
    return frameAt(ctx, above)->line;
}

}  // namespace

// A line given as 1 or more wins. Otherwise the command-text line is tried, and failing that the
// line of the chosen frame is used.
void recordErrorLocation(EngineContext* ctx, int32_t code, int32_t line) {
    int32_t frame = skipFunctionlessFrames(ctx, ctx->frameIndex);
    if (line < 1) line = commandTextLine(ctx, frame);
    // With throwAsCaller the report moves one function outward. The thrower's name is kept only
    // when none is kept yet and the code is not kHalted, so the innermost thrower survives
    // repeated calls.
    if (ctx->throwAsCaller && frame >= 0) {
        if (ctx->throwerName[0] == '\0' && code != kHalted) {
            const int32_t function = frameAt(ctx, frame)->function;
            const char* name = nullptr;
            int32_t length = 0;
            if (function == -2) keepThrowerName(ctx, "(inline)", 8);
            else if (function >= 0 && getFunctionName(ctx, function, &length, &name) == kOk)
                keepThrowerName(ctx, name, length);
        }
        const int32_t caller = previousFrameIndex(ctx, frame);
        if (caller >= 0) frame = skipFunctionlessFrames(ctx, caller);
    }
    ctx->errorCode = code;
    ctx->errorFunction = frame >= 0 ? frameAt(ctx, frame)->function : -1;
    // -1 is left only when neither a line nor a frame is available.
    ctx->errorLine = line >= 1 ? line : frame >= 0 ? frameAt(ctx, frame)->line : -1;
}

// Resets the line to 0, not -1, and blanks the kept thrower, which lets the next throwAsCaller
// record its own name.
void clearErrorLocation(EngineContext* ctx) {
    ctx->errorCode = 0;
    ctx->errorFunction = -1;
    ctx->errorLine = 0;
    std::memset(ctx->throwerName, 0, sizeof ctx->throwerName);
}

// The location stays empty for an error function of -1 or any other negative value but -2. The
// line is returned even when both buffers are null.
int32_t getErrorLocation(EngineContext* ctx, char* location, int32_t locationSize, char* name, int32_t nameSize) {
    if (location != nullptr && locationSize > 0) {
        TextBuilder text{location, locationSize};
        if (ctx->errorFunction == -2) {
            text.append("(inline)");
        } else if (ctx->errorFunction >= 0) {
            composeFunctionLocation(ctx, ctx->errorFunction, &text, locationSize - 2, locationSize - 3,
                                    locationSize - 1);
        }
        text.finish();
    }
    if (name != nullptr && nameSize > 0) {
        TextBuilder text{name, nameSize};
        // As a signed char the test rejects the blank kept by keepNoThrower, control bytes, and
        // any byte of 0x80 or above.
        if (static_cast<signed char>(ctx->throwerName[0]) > 32)
            text.append(ctx->throwerName, static_cast<int64_t>(strnlen(ctx->throwerName, sizeof ctx->throwerName)));
        text.finish();
    }
    return ctx->errorLine;
}

// Only the bare name is given, without library or qualifier. On failure *text and *length are left
// unset.
int32_t getFunctionName(EngineContext* ctx, int32_t index, int32_t* length, const char** text) {
    const FunctionEntry* entry = functionEntry(ctx, index);
    if (entry == nullptr) return kUndefFun;
    int32_t id = entry->kind;
    if (entry->kind >= 0) {
        if (entry->word1 == 0) {
            *text = "(base)";
            *length = 6;
            return kOk;
        }
        id = entry->word1;
    }
    return getSymbolName(ctx, id, text, length) == kOk ? kOk : kUndefFun;
}

// buffer must hold kFunctionLocationBytes bytes.
void formatFunctionLocation(EngineContext* ctx, int32_t* length, int32_t index, char* buffer) {
    TextBuilder text{buffer, kFunctionLocationBytes};
    composeFunctionLocation(ctx, index, &text, kFunctionLocationBytes - 2, kFunctionLocationBytes - 3,
                            kFunctionLocationBytes - 1);
    text.finish();
    *length = text.length;
}

// Positive codes take the identifier of the plain table row, and negative codes the name of an
// interned symbol. Code 0, a row without an identifier or a failed lookup all push an empty
// string.
int32_t pushErrorIdentifier(EngineContext* ctx, int32_t code) {
    const char* text = "";
    int32_t length = 0;
    if (code > 0) {
        const ErrorTableEntry* row = getErrorEntry(ctx, code, false);
        if (row != nullptr && row->identifier != nullptr) {
            text = row->identifier;
            length = static_cast<int32_t>(std::strlen(text));
        }
    } else if (code < 0 && getSymbolName(ctx, code, &text, &length) != kOk) {
        text = "";
        length = 0;
    }
    return pushString(ctx, length, text);
}

namespace {

// Pushes the last error's text, or the plain message of the recorded code,
// as a char array. Messages are UTF-8, so text that is not ASCII comes back
// as it was raised.
int32_t pushLastErrorMessage(EngineContext* ctx) {
    // With neither a record nor a code, an empty string is pushed.
    const char* text = "";
    if (ctx->lastErrorRecord > 0) {
        text = recordText(ctx, ctx->lastErrorRecord);
    } else if (ctx->errorCode != 0) {
        const ErrorTableEntry* row = getErrorEntry(ctx, ctx->errorCode, false);
        if (row != nullptr) text = row->message;
    }
    return pushUtf8String(ctx, static_cast<int32_t>(std::strlen(text)), text);
}

// Output of error and warning: the printf engine's text (UTF-8, in the free
// part of the data stack) and stream 2.
int32_t formatErrorText(EngineContext* ctx, int32_t n, int32_t precision, char** text, int32_t* length) {
    // The 1 is passed straight to the printf engine.
    return formatWithPrintf(ctx, n, precision, 1, text, length);
}
// The newline follows only when the text was written.
int32_t writeWarning(EngineContext* ctx, const char* text, int32_t length) {
    const int32_t status = writeText(ctx, 2, text, length);
    return status != kOk ? status : writeNewline(ctx, 2);
}

// Takes the named argument `nameId` from the top *n values: its value's
// depth, or -1 when absent. The caller reads the value and then calls
// dropNamedArgument.
int32_t findNamed(EngineContext* ctx, int32_t n, int32_t nameId) {
    // A nameId of 0, which findSymbol gives for an unknown name, counts as absent.
    if (nameId == 0) return -1;
    return findNamedArgument(ctx, n, nameId);
}
int32_t dropNamedArgument(EngineContext* ctx, int32_t* n, int32_t depth) {
    // Removes the key and its value, which sit as a pair at depth.
    const int32_t status = dropValues(ctx, depth, 2);
    if (status == kOk) *n -= 2;
    return status;
}

// flag is left untouched when the argument is absent, so callers start it at 0.
int32_t takeThrowAsCaller(EngineContext* ctx, int32_t* n, uint8_t* flag) {
    const int32_t depth = findNamed(ctx, *n, ctx->idThrowAsCaller);
    if (depth < 0) return kOk;
    const int32_t status = getBooleanScalar(ctx, depth, flag);
    if (status != kOk) return status;
    return dropNamedArgument(ctx, n, depth);
}

// An error identifier: a char array of at most 66 characters, letters,
// digits, "_" and ":" only, with at least one ":". Its bytes go to `out`.
bool readIdentifierArgument(EngineContext* ctx, int32_t depth, char* out, int32_t* length) {
    if (!isCharValue(ctx, depth)) return false;
    char16_t* text = nullptr;
    int32_t units = 0;
    if (getCharArrayText(ctx, depth, &text, &units) != kOk || units < 1 || units > kMaxErrorIdentifier) return false;
    bool colon = false;
    for (int32_t i = 0; i < units; ++i) {
        const char16_t c = text[i];
        if (c > 127 || !(isIdentifierChar(static_cast<char>(c)) || c == ':')) return false;
        colon = colon || c == ':';
        out[i] = static_cast<char>(c);
    }
    *length = units;
    return colon;
}

}  // namespace

namespace {

// An error the program raises itself names no built-in in its report: the
// thrower is kept as a blank, which the report leaves out and which keeps
// the interpreter from naming `error` instead. A caller's name kept for
// throwAsCaller stays.
void keepNoThrower(EngineContext* ctx) {
    // An existing name, such as one kept by recordErrorLocation for throwAsCaller, is left in
    // place.
    if (ctx->throwerName[0] == '\0') keepThrowerName(ctx, " ", 1);
}

}  // namespace

// Selector 0 means error; anything else means warning. Named arguments are taken in order,
// throwAsCaller first, then NPrec, and any other named argument is refused. The first positional
// argument sits deepest, at depth n-1.
int32_t errorOrWarning(EngineContext* ctx, int32_t nargin, int32_t selector) {
    const bool isError = selector == 0;
    int32_t n = nargin;
    int32_t code = isError ? kUser : 0;
    int32_t precision = kDefaultPrintfPrecision;
    uint8_t flag = 0;

    int32_t status = takeThrowAsCaller(ctx, &n, &flag);
    if (status != kOk) return status;
    const int32_t depth = findNamed(ctx, n, findSymbol(ctx, "NPrec", -1));
    if (depth >= 0) {
        status = getIntegerScalar(ctx, depth, 1, &precision);
        if (status != kOk) return status;
        status = dropNamedArgument(ctx, &n, depth);
        if (status != kOk) return status;
    }
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n < 1) return kTooFewArgin;

    char identifier[kMaxErrorIdentifier + 1];
    int32_t identifierLength = 0;
    // A first argument shaped like an identifier is always taken as one, even for warnings, which
    // then drop it unused.
    if (readIdentifierArgument(ctx, n - 1, identifier, &identifierLength)) {
        code = findErrorCode(ctx, identifier, identifierLength);
        const bool known = code != 0;
        if (!known) {
            status = internSymbol(ctx, identifier, identifierLength, kMaxInternedIdentifier, &code);
            if (status != kOk) return status;
        }
        status = dropValues(ctx, n - 1, 1);
        if (status != kOk) return status;
        n -= 1;
        if (n == 0) {
            // An identifier with no message makes a warning print "Warning".
            if (!isError) return writeWarning(ctx, "Warning", 7);
            ctx->throwAsCaller = flag;
            // An unknown identifier stores a message, from the table or "Error". A known one
            // records only the location and leaves the current record as it was.
            if (!known) setCurrentError(ctx, code, nullptr, 0, false);
            else recordErrorLocation(ctx, code, 0);
            keepNoThrower(ctx);
            return code;
        }
    }

    char* text = nullptr;
    int32_t length = 0;
    status = formatErrorText(ctx, n, precision, &text, &length);
    if (status != kOk) return status;
    // An empty formatted text raises nothing, and kOk is returned once the values are dropped.
    if (length > 0) {
        if (isError) {
            ctx->throwAsCaller = flag;
            setCurrentError(ctx, code, text, length, false);
            keepNoThrower(ctx);
        } else {
            status = writeWarning(ctx, text, length);
        }
    }
    // The values are dropped even after a failed write, and the write's status wins over the
    // drop's.
    const int32_t dropped = dropValues(ctx, 0, n);
    if (status != kOk) return status;
    if (dropped != kOk) return dropped;
    return isError && length > 0 ? code : kOk;
}

// Takes one struct and pushes its identifier and message fields, in that order, as the arguments
// of errorOrWarning. The message thus becomes printf format text.
int32_t rethrowError(EngineContext* ctx, int32_t nargin) {
    int32_t n = nargin;
    uint8_t flag = 0;
    int32_t status = takeThrowAsCaller(ctx, &n, &flag);
    if (status != kOk) return status;
    if (countNamedArguments(ctx, n) > 0) return kUnknownNamedArg;
    if (n < 1) return kTooFewArgin;
    if (n > 1) return kTooManyArgin;

    int32_t pushed = 0;
    static const char* const kFields[] = {"identifier", "message"};
    for (const char* field : kFields) {
        const int32_t id = findSymbol(ctx, field, -1);
        // The struct sits at depth pushed, because each pushed field moves it one deeper.
        status = id != 0 ? pushStructField(ctx, pushed, id) : kUndefField;
        if (status == kUndefField) {
            // A value that is no struct at all is refused, not skipped.
            if (id == 0 && !isStructValue(ctx, pushed)) return kWrongType;
            continue;
        }
        if (status != kOk) {
            dropValues(ctx, 0, pushed);
            return status;
        }
        ++pushed;
    }
    if (pushed == 0) return kUndefField;
    // Removes the struct itself from beneath the pushed fields.
    status = dropValues(ctx, pushed, 1);
    if (status != kOk) return status;
    if (flag) {
        status = pushKey(ctx, ctx->idThrowAsCaller);
        if (status == kOk) status = pushLogical(ctx, 1);
        if (status != kOk) return status;
        pushed += 2;
    }
    return errorOrWarning(ctx, pushed, 0);
}

int32_t lastErrorText(EngineContext* ctx, int32_t nargout) {
    // For two outputs the identifier is pushed first, taken from errorCode rather than the code
    // stored in the record.
    if (nargout >= 2) {
        const int32_t status = pushErrorIdentifier(ctx, ctx->errorCode);
        if (status != kOk) return status;
    }
    return pushLastErrorMessage(ctx);
}

// Builds a struct of message and identifier. Unlike lastErrorText, it reads the code from the last
// record when one exists.
int32_t lastErrorStruct(EngineContext* ctx) {
    int32_t status = pushLastErrorMessage(ctx);
    if (status == kOk) status = packValues(ctx, 1, 0, "message", 7);
    if (status != kOk) return status;
    const int32_t code = ctx->lastErrorRecord > 0 ? recordCode(ctx, ctx->lastErrorRecord) : ctx->errorCode;
    status = pushErrorIdentifier(ctx, code);
    if (status != kOk) return status;
    return packValues(ctx, 1, 1, "identifier", 10);
}

// The condition is the first argument, at depth nargin-1. The remaining arguments go to
// errorOrWarning, which drops them, and a raised error's code is returned at once with the
// condition still in place.
int32_t assertCondition(EngineContext* ctx, int32_t nargin) {
    if (nargin < 1) return kTooFewArgin;
    uint8_t holds = 0;
    int32_t status = testCondition(ctx, nargin - 1, &holds);
    if (status != kOk) return status;
    if (holds) return dropValues(ctx, 0, nargin);
    if (nargin == 1) return kAssert;
    status = errorOrWarning(ctx, nargin - 1, 0);
    if (status != kOk) return status;
    return dropValues(ctx, 0, 1);
}

// keep promotes the current record when reading the message, then stores the message, possibly
// cut, again as current and promotes it, so the last record holds what was printed.
void reportUncaughtError(EngineContext* ctx, int32_t code, bool keep) {
    char message[kUncaughtMessageBytes];
    int32_t length = 0;
    getErrorMessage(ctx, code, message, keep, sizeof message, &length);
    if (keep) {
        setCurrentError(ctx, code, message, length, false);
        promoteCurrentError(ctx);
    }
    if (length == 0) return;

    char location[kLocationTextBytes];
    char thrower[kLocationTextBytes];
    const int32_t line = getErrorLocation(ctx, location, sizeof location, thrower, sizeof thrower);
    char suffixBuffer[121];
    TextBuilder suffix{suffixBuffer, sizeof suffixBuffer};
    if (location[0] != '\0' || line > 1 || (line == 1 && ctx->commandTextLines)) {
        const int32_t open = suffix.length;
        suffix.append(" (");
        bool semicolon = false;
        if (location[0] != '\0' && std::strcmp(location, "(base)") != 0) {
            suffix.append(location);
            if (line > 0) {
                suffix.append(';');
                semicolon = true;
            }
        }
        if (line > 1 || (line == 1 && (semicolon || ctx->commandTextLines))) suffix.appendDecimal(line);
        if (suffix.length == open + 2) suffix.length = open;
        else suffix.append(')');
    }
    if (thrower[0] != '\0') {
        suffix.append(" '");
        suffix.append(thrower);
        suffix.append('\'');
    }
    suffix.finish();
    // All three writes go to stream 2, and their statuses are ignored.
    writeText(ctx, 2, message, length);
    if (suffix.length > 0) writeText(ctx, 2, suffixBuffer, suffix.length);
    writeNewline(ctx, 2);
}

}  // namespace kvx
