// Errors: codes, identifiers and messages from the error tables that
// libraries register, the message of an error being raised (placeholders
// filled), the current and the last error kept in the variable heap, the
// place where an error happened, the report of an uncaught error, and the
// built-ins error, warning, assert, rethrow, lasterr, lasterror and the
// value a catch clause receives.
//
// A negative code is the interned identifier of an error identifier that no
// table knows; its text is the identifier.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// One row of an error table. A table ends with a row whose message is null.
// The first row of a code is its base row (identifier, plain message); a
// later row of the same code is its formatted variant. The text fields are
// pointers, so a row takes 24 bytes on 64-bit.
struct ErrorTableEntry {
    int32_t code;
    const char* identifier;
    const char* message;
};
static_assert(sizeof(ErrorTableEntry) == 8 + 2 * sizeof(void*), "error table row layout");

// The engine's own table ("KVX:" identifiers), registered through the
// "+errmsgtable" entry of the main built-in table.
const ErrorTableEntry* kvxErrorTable();

// Sizes of the texts the error system keeps or cuts.
constexpr int32_t kLocationTextBytes = 66;
constexpr int32_t kUncaughtMessageBytes = 124;
constexpr int32_t kFunctionLocationBytes = 100;
constexpr int32_t kMaxErrorIdentifier = 66;  // longer first arguments of error are formats
constexpr int32_t kMaxInternedIdentifier = 127;

// The row that gives the code's plain or formatted message; the fallback
// row {11, "error", "Error"} / "Error %e" when no error table is registered
// at all (null for code 0); null when no table has the code.
const ErrorTableEntry* getErrorEntry(EngineContext* ctx, int32_t code, bool formatted);
// Identifier to code (length -1: NUL-terminated); 0 when no table knows it.
int32_t findErrorCode(EngineContext* ctx, const char* identifier, int32_t length);

// Builds the message of `code` with its placeholders filled (variable index
// -1, function name id 0, number -1 and name null mean "not given"), stores
// it as the current error and returns the code.
int32_t raiseErrorByCode(EngineContext* ctx, int32_t code, int32_t variable, int32_t functionNameId, int32_t number,
                         const char* name);
// Identifier (null: "KVX:user") to code, interning unknown identifiers; the
// message, when one is given, becomes the current error. Returns the code or
// the interning error.
int32_t raiseErrorById(EngineContext* ctx, const char* identifier, int32_t identifierLength, const char* message,
                       int32_t messageLength);
// Records the location and stores the text (null: the code's plain message)
// as the current error, with " (location;line)" when asked.
int32_t setCurrentError(EngineContext* ctx, int32_t code, const char* text, int32_t length, bool withLocation);
// The current error becomes the last error.
void promoteCurrentError(EngineContext* ctx);
// Copies the last error's text or the code's plain message (at most size - 1
// bytes, then NUL); *length 0 when nothing is copied.
void getErrorMessage(EngineContext* ctx, int32_t code, char* buffer, bool promote, int32_t size, int32_t* length);
// Pushes the code's identifier as a char array.
int32_t pushErrorIdentifier(EngineContext* ctx, int32_t code);

// Stores code, function and line (line below 1: the frame's line).
void recordErrorLocation(EngineContext* ctx, int32_t code, int32_t line);
void clearErrorLocation(EngineContext* ctx);
// Location text and thrower name (either buffer may be null); returns the
// recorded line.
int32_t getErrorLocation(EngineContext* ctx, char* location, int32_t locationSize, char* name, int32_t nameSize);
// Name of one function-table entry (not NUL-terminated); 121 for an index
// outside the table.
int32_t getFunctionName(EngineContext* ctx, int32_t index, int32_t* length, const char** text);
// Location text of one entry into a 100-byte buffer.
void formatFunctionLocation(EngineContext* ctx, int32_t* length, int32_t index, char* buffer);
// Writes an error that nobody caught to stream 2.
void reportUncaughtError(EngineContext* ctx, int32_t code, bool keep);

// Core functions (run by opcode). selector 0: error, 1: warning.
int32_t errorOrWarning(EngineContext* ctx, int32_t nargin, int32_t selector);
int32_t rethrowError(EngineContext* ctx, int32_t nargin);
int32_t lastErrorText(EngineContext* ctx, int32_t nargout);  // lasterr
int32_t lastErrorStruct(EngineContext* ctx);                 // lasterror and the catch value
int32_t assertCondition(EngineContext* ctx, int32_t nargin);

}  // namespace kvx
