// Loading the package of a file: the last four bytes of the file give the
// package's start offset (little-endian); the package there is restored
// into the engine host's block, its extensions loaded from the folder
// "HXRuntimeExt" beside the running file.
#pragma once
#include <cstdint>
#include <string>

#include "EXE/engine_host.h"

namespace kvx {

// What a load attempt came to.
enum class PackageLoad {
    Loaded,
    NoFile,       // the file cannot be opened or is shorter than 4 bytes
    NoPackage,    // no package there (code 306)
    Failed,       // another restore error (its code in *code)
};

// `problem` (may be null) receives what is wrong with a damaged or foreign
// package (a failed load, never a missing package); no handler of such a
// package runs.
PackageLoad loadPackageFile(EngineHost& host, const std::string& path, int32_t* code,
                            std::string* problem = nullptr);

// The extension folder of a running file: its folder (cut at the last '/')
// followed by "/HXRuntimeExt".
std::string extensionFolderOf(const std::string& runningPath);

}  // namespace kvx
