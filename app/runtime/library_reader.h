// The file table's "+readlib" hook: library sources for `use` and `include`
// from the folder of the including source, then the current directory, or
// from a URL.
//
// The search: with the path of the including source, its folder (up to the
// last "/") is the first candidate; then each entry of the library path
// list, which is one empty entry (the current directory). A candidate
// directory that begins with two or more ASCII letters and ":" is a URL.
// The candidate is the directory, "/", the name and "." with the extension;
// one longer than 254 bytes is skipped. The reader stored as the row's data
// word is asked for each candidate until one answers 0.
//
// Names beginning with "_HX_" are refused (300): they are the sources of
// the running instances, which the instance hook serves.
//
// The reader `readLibraryData`: files by read(2) (regular files only);
// URLs by libcurl, http and https only (also after redirects), with TLS
// verification, the agent "Morvena KVX", "Cache-Control: no-cache", proxies
// from the environment and connect and transfer time-outs. A source larger
// than the capacity answers 3, a missing one 300.
//
// Text from a URL runs sandboxed: the hook reports it through the source's
// sandbox flag.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The reader behind the hook: (path as UTF-8, is-URL, buffer or null,
// capacity, &length, offset) -> 0, 3 or 300. Without a buffer the length is 0.
using LibraryDataReader = int32_t (*)(const char* path, bool isUrl, char* buffer, int32_t capacity, int32_t* length,
                                      int32_t offset);

int32_t readLibraryData(const char* path, bool isUrl, char* buffer, int32_t capacity, int32_t* length,
                        int32_t offset);

// True for a text that begins with two or more ASCII letters and ":".
bool isLibraryUrl(const char* text);

// The "+readlib" hook (SourceReadHook); data: a LibraryDataReader.
int32_t fileTableReadLibrary(EngineContext* ctx, const char* name, const char* extension, const char* path,
                             char* buffer, int32_t size, int32_t* length, int32_t start, int32_t* firstLine,
                             uint8_t* sandboxed, intptr_t data);

}  // namespace kvx
