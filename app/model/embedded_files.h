// Embedded data files: `efopen` opens an instance's embeddedfile record
// (code 48: a name, then the text) as a read-only file of the engine, and
// the stream hooks "+write", "+read", "+fclose" and "+iocontrol" serve it,
// as text (CR and CR LF read as LF) or as Base64 decoded while reading.
//
// A table of 32 descriptors lives outside the block; its numbers are a range
// taken from the engine's descriptor numbering on the first open (base + k).
// A descriptor names its owner instance and the record's offset from the
// owner's section record: every access finds that section again, so a read
// from another instance's handler or after the section moved reads the right
// text, and one after the owner's section went away answers 302.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

constexpr int32_t kEmbeddedFileCount = 32;

// Closes every descriptor and forgets the range (a new block was created).
void resetEmbeddedFiles();

// efopen(name, mode): mode "text" (default) or "base64". 400 without a
// section for the running instance, 300 for an unknown name, 305 when all
// 32 descriptors are open, 109 for another mode.
int32_t builtinEfopen(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The stream hooks (rows of the main built-in table); 302 for descriptors
// outside the range.
int32_t embeddedFileWriteHook(EngineContext* ctx, int32_t fd, const char* text, int32_t length, intptr_t data);
int32_t embeddedFileReadHook(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, int32_t* count,
                             intptr_t data);
int32_t embeddedFileCloseHook(EngineContext* ctx, int32_t fd, intptr_t data);
int32_t embeddedFileControlHook(EngineContext* ctx, int32_t fd, int32_t op, int32_t* value, intptr_t data);

}  // namespace kvx
