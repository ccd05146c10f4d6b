// A "+readlib" hook backed by a folder: the library `name` with extension
// `ext` is the file <folder>/<name>.<ext>. Hosts such as the console runner
// install it with one call to serve `use` and `include` from a folder of
// `.kvl` sources.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Registers a table holding a "+readlib" hook for `folder` (the folder
// name is copied; the table lives until the process ends). 0, or the
// registration's error; 108 for an empty folder name.
int32_t installDirectoryReadlib(EngineContext* ctx, const char* folder);

// The hook itself; `data` points to the folder name (NUL-terminated).
int32_t readLibraryFromDirectory(EngineContext* ctx, const char* name, const char* extension, const char* path,
                                 char* buffer, int32_t size, int32_t* length, int32_t start, int32_t* firstLine,
                                 uint8_t* sandboxed, intptr_t data);

}  // namespace kvx
