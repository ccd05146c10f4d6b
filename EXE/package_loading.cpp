/*
 * Restores the package inside a file into the engine host and reports the outcome as a
 * PackageLoad, with the status in *code. It opens the package, then fills a RestoreHost with
 * callbacks that load extensions from the folder beside the file and cap the memory maximum. It
 * restores into the host's holder, stores the package info and running path, and processes the
 * restored instances' pending flags under a temporary event-time driver.
 */
#include "EXE/package_loading.h"

#include <algorithm>

#include "EXE/view_painting.h"
#include "app/runtime/package_blocks.h"
#include "app/runtime/package_extensions.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/redraw.h"
#include "engine/context/status.h"

namespace kvx {

namespace {

// Restore callback; `data` is the HostCore given as limitData, and the package's limit is capped
// at kMemSettingMax before it is set.
void setMemoryLimit(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kMemSettingMax));
}

}  // namespace

// For "/apps/tool" the folder is "/apps"; a path without '/' gives an empty folder, so the result
// begins with "/".
std::string extensionFolderOf(const std::string& runningPath) {
    const size_t slash = runningPath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : runningPath.substr(0, slash);
    return folder + "/" + kRuntimeExtensionFolder;
}

PackageLoad loadPackageFile(EngineHost& host, const std::string& path, int32_t* code, std::string* problem) {
    *code = kOk;
    std::string package;
    // A host without a block was never created properly, so its creation status becomes the code.
    if (host.block() == nullptr) {
        *code = host.creationStatus();
        return PackageLoad::Failed;
    }
    std::string detail;
    // A failed open with no detail means there is no package at all; a detail means a package that
    // is damaged or foreign.
    if (openPackage(path, &package, &detail) != kOk) {
        *code = kEof;
        if (detail.empty()) return PackageLoad::NoPackage;
        if (problem != nullptr) *problem = detail;
        return PackageLoad::Failed;
    }
    PackageInput in(package.data(), static_cast<int64_t>(package.size()));
    RestoreHost restore;
    // Extensions the package names come from HXRuntimeExt/ beside its file.
    const std::string extensionFolder = extensionFolderOf(path);
    restore.loadExtensions = loadPackageExtensions;
    // The callback gets a pointer to this local, which stays valid only while restorePackage runs.
    restore.extensionData = const_cast<std::string*>(&extensionFolder);
    restore.setMemoryLimit = setMemoryLimit;
    restore.limitData = &host.core();
    std::string info;
    int32_t status = restorePackage(nullptr, host.holder(), nullptr, &info, in, restore, &detail);
    if (status != kOk) {
        *code = status;
        if (problem != nullptr) *problem = detail;
        return PackageLoad::Failed;
    }
    // Info and running path change only after a successful restore, so a failed load leaves the
    // host's earlier values in place.
    host.packageInfo = info;
    host.core().setRunningPath(path);
    // The pending work of the restored instances, with a driver for the
    // layout's text measurements.
    beginViewDrawing(host.block(), DriverOptions{});
    processInstanceFlags(host.holder());
    endViewDrawing(host.block());
    return PackageLoad::Loaded;
}

}  // namespace kvx
