#include "EXE/package_loading.h"

#include "engine/status.h"

namespace kvx {

std::string extensionFolderOf(const std::string& runningPath) {
    const size_t slash = runningPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : runningPath.substr(0, slash);
    return folder + "/HXRuntimeExt";
}

PackageLoad loadPackageFile(EngineHost&, const std::string&, int32_t* code) {
    *code = kEof;
    return PackageLoad::NoPackage;
}

}  // namespace kvx
