// Formatted input and binary I/O: the scanf engine behind sscanf and
// fscanf, line reading (fgetl, fgets) and the binary readers and writers of
// numeric arrays with a precision name and a byte order (fread, sread,
// fwrite, swrite, bwrite). All reading goes through readStream, so input
// comes from whatever "+read" hook claims the descriptor; a line read that
// has to wait for input (502) leaves the text read so far and a resume
// marker on the stack and is finished when the interpreter runs the
// built-in again.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// One row of the precision table (20 bytes): "int8" ... "double", then the
// same names with ";l" (little-endian, as the base rows) and ";b"
// (big-endian for the names whose elements take more than one byte).
struct PrecisionRow {
    char name[12];  // NUL-terminated
    int32_t bytes;
    uint8_t isUnsigned;
    uint8_t bigEndian;
    uint8_t isChar;
    uint8_t isFloat;
};
static_assert(sizeof(PrecisionRow) == 20, "precision row layout");
constexpr int32_t kPrecisionRows = 36;
const PrecisionRow* precisionTable();

// A parsed precision argument.
struct Precision {
    int32_t bytes = 1;
    bool isUnsigned = true;
    bool bigEndian = false;
    bool isChar = false;
    bool isFloat = false;
};
// The precision argument at depth: a char array of at most 11 characters
// (longer: 110; another class: 46) naming a row exactly (else 109). With
// keepClass given, a leading "*" is taken off first and sets it.
int32_t parsePrecision(EngineContext* ctx, int32_t depth, Precision* out, bool* keepClass);

// Scans input[0 .. length) with the format on top of the stack and pushes
// the outputs above it (output 1 on top): the stored values (a column of
// doubles, or a char row when only %c and %s stored values), the conversion
// count and the number of input units consumed, as nargout asks (1 to 3).
// The stored values grow above the data-stack top (3 when they outgrow the
// free space); input lying in the free space above them is never
// overwritten before it is scanned. A cancel request stops a long scan
// (501).
int32_t scanText(EngineContext* ctx, const char16_t* input, int32_t length, int32_t nargout);

// Reads one line (line mode) from the descriptor into buffer (size units),
// after the resumeOffset units already there; *length receives the whole
// line's units. With a host decoder the bytes are read into the buffer's
// second half and decoded, so a line holds at most half the buffer. End of
// file counts as success with what arrived; strip removes a final unit 10.
// On success *full (when given) tells whether the line filled the buffer
// without its end, the rest left unread.
// 502 when the hook has nothing yet (*length then counts what arrived).
int32_t readLine(EngineContext* ctx, int32_t resumeOffset, int32_t fd, bool strip, char16_t* buffer, int32_t size,
                 int32_t* length, bool* full = nullptr);

// The descriptor argument at depth: a finite real scalar (else 47) within
// the int32 range (else 302).
int32_t descriptorArgument(EngineContext* ctx, int32_t depth, int32_t* fd);

// Core functions (opcodes 49 to 57).
namespace core {
int32_t sscanf(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t fscanf(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t fgetl(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t fgets(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t fread(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t sread(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t fwrite(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t swrite(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t bwrite(EngineContext* ctx, int32_t nargin, int32_t nargout);
}  // namespace core

}  // namespace kvx
