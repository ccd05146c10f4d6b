// Files opened by KVX code: `fopen` and the stream hooks "+read", "+write",
// "+fclose" and "+iocontrol" over one process-wide table of 32 open files
// (POSIX descriptors, no toolkit).
//
// Descriptors: the first `fopen` reserves a block of 1024 numbers from the
// engine's descriptor counter (reserveFileIds) and keeps the first as the
// table's base; slot i is base + i. The hooks answer 302 for any other
// descriptor, so the engine asks the next owner.
//
// Modes, by the first letter: none, "" or "r" read; "a" read and write an
// existing file from its end; "w" create or truncate, read and write. At
// most one letter may follow: "t", "T" or "q" selects text mode, "b" and
// "+" change nothing. Any other mode is 109. Text mode: writing turns LF,
// CR and CR LF into LF (also when the CR and the LF arrive in separate
// writes); reading turns CR LF and a lone CR into LF. A file that cannot be
// opened gives -1, not an error. Names and modes are read as UTF-8.
//
// Reading goes through a read-ahead buffer of each open file; writes,
// seeks, tell and the end-of-file test see the reader's position. The
// "+read" hook reads lines itself (kReadModeLines). A FIFO opened for
// reading does not block: fopen and every read wait for its data in slices
// that ask the host's cancel test, and answer 501 on a request.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

constexpr int32_t kFileTableSlots = 32;
constexpr int32_t kFileDescriptorBlock = 1024;

// fd = fopen(name) or fopen(name, mode). 305 when all 32 slots are in use.
int32_t builtinFopen(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The stream hooks (signatures of engine/textio/streams.h).
// 0, 302 (not ours) or 303 (the system refused the write).
int32_t fileTableWrite(EngineContext* ctx, int32_t fd, const char* text, int32_t length, intptr_t data);
// 0, 302, 303, 501 (cancelled while waiting for a pipe), or 306 when
// nothing at all was read. A negative size asks for one line of at most
// -size bytes.
int32_t fileTableRead(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t data);
// 0 or 302; descriptor -1 closes every open file of the table.
int32_t fileTableClose(EngineContext* ctx, int32_t fd, intptr_t data);
// Operations 0 end-of-file test, 1/2/3 seek from start/current/end, 4 tell
// (low 32 bits), 5 flush; 12 for any other; 303 when the system refuses.
int32_t fileTableControl(EngineContext* ctx, int32_t fd, int32_t op, int32_t* value, intptr_t data);

// Start-up and shutdown of a host: close every open file, free the slots.
void closeAllTableFiles();

}  // namespace kvx
