#include "EXE/package_loading.h"

#include <algorithm>

#include "EXE/view_painting.h"
#include "app/package_blocks.h"
#include "app/package_restore.h"
#include "app/redraw.h"
#include "engine/status.h"

namespace kvx {

namespace {

void setMemoryLimit(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kMemSettingMax));
}

// The engine has no loader of extension libraries yet: a package that
// lists one cannot run here.
int32_t loadApplicationExtensions(AppBlockHeader**, const char*, int32_t, void*) { return kExt; }

}  // namespace

std::string extensionFolderOf(const std::string& runningPath) {
    const size_t slash = runningPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : runningPath.substr(0, slash);
    return folder + "/HXRuntimeExt";
}

PackageLoad loadPackageFile(EngineHost& host, const std::string& path, int32_t* code) {
    *code = kOk;
    std::string package;
    if (host.block() == nullptr) {
        *code = host.creationStatus();
        return PackageLoad::Failed;
    }
    if (openPackage(path, &package) != kOk) {
        *code = kEof;
        return PackageLoad::NoPackage;
    }
    PackageInput in(package.data(), static_cast<int64_t>(package.size()));
    RestoreHost restore;
    restore.loadExtensions = loadApplicationExtensions;
    restore.setMemoryLimit = setMemoryLimit;
    restore.limitData = &host.core();
    std::string info;
    int32_t status = restorePackage(nullptr, host.holder(), nullptr, &info, in, restore, nullptr);
    if (status == kEof) {
        *code = status;
        return PackageLoad::NoPackage;
    }
    if (status != kOk) {
        *code = status;
        return PackageLoad::Failed;
    }
    host.packageInfo = info;
    // The pending work of the restored instances, with a driver for the
    // layout's text measurements.
    beginViewDrawing(host.block(), DriverOptions{});
    processInstanceFlags(host.holder());
    endViewDrawing(host.block());
    return PackageLoad::Loaded;
}

}  // namespace kvx
