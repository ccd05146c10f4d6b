// Extension libraries of packages: hxpack loads the libraries a package
// names (before compiling, since compiled code calls built-ins by their
// registration order) and copies their files to HXRuntimeExt/ beside the
// output; the runtime loads them from there before the engine snapshot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/block.h"

namespace kvx {

constexpr const char kRuntimeExtensionFolder[] = "HXRuntimeExt";

// The loader of restorePackage (ExtensionLoader): `data` is the folder (a
// std::string, absolute). Loads the libraries of the folder whose names
// match the name (bytewise name order); 0, the loader's 601, or 601 when
// the name is empty (an empty filter would take every library) or nothing
// was loaded.
int32_t loadPackageExtensions(AppBlockHeader** holder, const char* name, int32_t length, void* data);

// The "*.so" files of the folder that match the name, in bytewise order.
std::vector<std::string> matchingExtensionFiles(const std::string& folder, const std::string& name);

}  // namespace kvx
