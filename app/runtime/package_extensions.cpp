// Loading and finding the extension libraries of packages.
#include "app/runtime/package_extensions.h"

#include <algorithm>
#include <filesystem>

#include "engine/services/extensions.h"

namespace kvx {

int32_t loadPackageExtensions(AppBlockHeader** holder, const char* name, int32_t length, void* data) {
    // An empty name returns kExt rather than loading, since an empty filter would match every
    // library.
    if (length <= 0) return kExt;
    const auto* folder = static_cast<const std::string*>(data);
    uint8_t found = 0;
    const int32_t status = loadExtensionFolder(&found, folder->c_str(), blockEngine(*holder), name, length);
    if (status != kOk) return status;
    // Success only when at least one library matched and loaded.
    return found ? kOk : kExt;
}

std::vector<std::string> matchingExtensionFiles(const std::string& folder, const std::string& name) {
    std::vector<std::string> files;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable folder yield an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        // Keeps regular files (after following links) ending in ".so" with at least one character
        // before it.
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0 && entry.is_regular_file(ec) &&
            extensionNameMatches(file.c_str(), name.c_str(), static_cast<int32_t>(name.size())))
            files.push_back(file);
    }
    // Sorting makes the load order independent of the directory's listing order.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kvx
