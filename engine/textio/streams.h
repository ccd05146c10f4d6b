// Output streams and stream hooks. The engine owns no files and no console:
// every byte passes through small integer descriptors and, behind them,
// through the hooks "+write", "+read", "+fclose", "+iocontrol" and
// "+iocbuffering" that hosts and libraries register in their built-in
// tables. For each request the hooks of one name are asked in search order
// until one claims the descriptor (any status but 302).
//
// Descriptors: 0 standard input, 1 standard output, 2 standard error, 3 a
// third standard stream, 6 the capture stream (appended to the context's
// capture buffer), 1024 and up handed out by reserveFileIds. Only 1 and 2
// can be redirected.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Hook signatures (the entry's function field holds one of these; its data
// word, or the context's host data when that is 0, is the last argument).
using StreamWriteHook = int32_t (*)(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t data);
using StreamReadHook = int32_t (*)(EngineContext*, int32_t fd, char* buffer, int32_t size, int32_t* count,
                                   intptr_t data);
using StreamCloseHook = int32_t (*)(EngineContext*, int32_t fd, intptr_t data);
using StreamControlHook = int32_t (*)(EngineContext*, int32_t fd, int32_t op, int32_t* value, intptr_t data);
using StreamBufferingHook = int32_t (*)(EngineContext*, int32_t fd, int32_t on, intptr_t data);

// Stores a hook into a table entry's function field.
template <typename Hook>
inline TableFunction asTableFunction(Hook hook) {
    return reinterpret_cast<TableFunction>(reinterpret_cast<void (*)()>(hook));
}

// Mode byte (the entry's minIn) of "+write" hooks: 2 writes CR LF for a
// newline, any other value LF. Of "+read" hooks: 0 lets the engine read a
// line byte by byte; kReadModeLines lets the hook read lines itself; another
// value hands the whole request to the hook.
constexpr int32_t kWriteModeCrLf = 2;
// A "+read" hook of this mode is given line-mode requests with the size
// negated: it then delivers at most -size bytes up to and including the
// line's end, stored as one byte 10 (LF, CR, or CR LF as one end: the LF
// after a line that ended at a CR is skipped by the next line read). Count
// 0 means nothing available yet. Other requests are whole, as for mode 1.
constexpr int32_t kReadModeLines = 2;

// I/O control operations.
enum StreamControlOp : int32_t {
    kStreamEof = 0,
    kStreamSeekStart = 1,
    kStreamSeekCurrent = 2,
    kStreamSeekEnd = 3,
    kStreamTell = 4,
    kStreamFlush = 5,
    kStreamClear = 6,
    kStreamBeforeDigest = 7,
    kStreamBytesAvailable = 8,
};

constexpr int32_t kCaptureStream = 6;
constexpr int32_t kFirstReservedFileId = 1024;

// Redirection of descriptors 1 and 2.
int32_t redirectTarget(const EngineContext* ctx, int32_t fd);
bool redirectCopies(const EngineContext* ctx, int32_t fd);
void setRedirection(EngineContext* ctx, int32_t fd, int32_t target, bool copy);

// Print services. Length -1: NUL-terminated.
int32_t writeText(EngineContext* ctx, int32_t fd, const char* text, int32_t length);
int32_t writeWideText(EngineContext* ctx, int32_t fd, const char16_t* text, int32_t units);
int32_t writeNumber(EngineContext* ctx, int32_t fd, double x);
int32_t writeNewline(EngineContext* ctx, int32_t fd);
int32_t setStreamBuffering(EngineContext* ctx, int32_t fd, int32_t on);
int32_t controlStream(EngineContext* ctx, int32_t fd, int32_t op, int32_t value, int32_t* result, uint8_t* flag);
// Line mode: a line ends at LF or CR (stored as 10); a CR LF pair is one
// line end. 502 when a mode-0 hook has nothing available yet. Bytes held
// back for the descriptor come first.
int32_t readStream(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, uint8_t lineMode, int32_t* count);
// Keeps n bytes (at most 8, neither LF nor CR) read from fd for its next
// read, after any already kept; false when there is no room (the caller
// then delivers them itself).
bool holdBackBytes(EngineContext* ctx, int32_t fd, const uint8_t* bytes, int32_t n);
// The number of bytes held back for fd.
int32_t heldBackCount(const EngineContext* ctx, int32_t fd);
int32_t reserveFileIds(EngineContext* ctx, int32_t n);
int32_t closeStream(EngineContext* ctx, int32_t fd);  // -1: all
// 0 when output to the descriptor can be shown, else the hooks' status.
int32_t checkStreamWritable(EngineContext* ctx, int32_t fd);
// The newline of standard output's hook, NUL-padded to 3 bytes (LF when no
// hook answers).
void getStdoutNewline(EngineContext* ctx, char out[3]);

// Built-ins (table-function signature).
int32_t builtinFclose(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinRedirect(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFflush(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFseek(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFrewind(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFtell(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFeof(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinClc(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFionread(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
