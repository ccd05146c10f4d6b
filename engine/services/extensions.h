// Extension libraries: shared objects in a folder that add built-in
// functions at run time. A new-style library hands over a built-in table and
// reaches the engine through the service table (engine/services/extension_api.h); an
// old-style one describes its functions and reaches the engine through the
// callback block of each call (engine/services/extensions_oldstyle.h).
//
// Loading rules: the libraries of a folder are the regular files named
// "*.so", taken in byte-wise order of their names, so that global indices
// and class ids come out the same on every machine. They are opened by
// absolute path; a relative folder is taken from the executable's folder,
// never from the working directory, which the loader does not change. A
// library that cannot be used gives 601 and the line
// "Extension error: <file>: <reason>" on stream 2, and the scan goes on.
// Loaded libraries are never unloaded, and the loader's counts hold for the
// whole process: at most 64 new-style libraries are ever installed.
#pragma once
#include <cstdint>
#include <string>

#include "engine/context/context.h"

namespace kvx {

constexpr int32_t kMaxNewStyleExtensions = 64;
constexpr int32_t kExtensionsVersion = 63000;
constexpr int32_t kExtensionsInstallMagic = 97;
// The folder of extension libraries beside the executable, by default.
constexpr const char kDefaultExtensionFolder[] = "KVXExt";

// Loads the libraries of one folder (null or empty: <executable folder>/
// KVXExt; relative: from the executable's folder) whose file names pass the
// filter (null or length 0: all). `found` (may be null) is set to 1 when at
// least one library's table was registered, else left as it is. 0, or 601
// when some library of the scan failed (each is reported on stream 2).
int32_t loadExtensionFolder(uint8_t* found, const char* folder, EngineContext* ctx, const char* filter,
                            int32_t filterLength);

// Loads one library given by its absolute path. 0 (also for a library the
// filter skips), or 601 with the library's line on stream 2. Old-style
// entries are collected for the folder scan to register; called alone, the
// entries it adds are registered at once.
int32_t loadExtensionLibrary(uint8_t* found, const char* filter, EngineContext* ctx, const char* path,
                             int32_t filterLength);

// True when the file name passes the filter: the filter's letters without
// regard to ASCII case, then the end of the name or a ".".
bool extensionNameMatches(const char* fileName, const char* filter, int32_t filterLength);

// New-style libraries installed so far in this process.
int32_t newStyleExtensionCount();

// The folder of the running executable (no trailing "/"); empty when it
// cannot be found.
std::string executableFolder();

}  // namespace kvx
