// hxrun [console] [--dump DIR] [FILE]: the runtime without a window. It
// restores the package appended to its own executable, or, when it carries
// none, the package in FILE (an executable made by hxpack or a bare
// package); runs the pending work of every instance (redrawing them) and,
// with --dump, writes the text dumps of the restored application.
// "console" lets the application's output through to standard output.
// Extension libraries the package names are loaded from HXRuntimeExt/
// beside the file that holds the package.
// Exit 0; 1 with "No package found in <path>" or the restore's error text
// on standard error; 2 on a usage error.
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app_dumps.h"
#include "app/headless_host.h"
#include "app/host_core.h"
#include "app/hx_errors.h"
#include "app/package_extensions.h"
#include "app/package_restore.h"
#include "app/redraw.h"

namespace {

using namespace kvx;

void setLimit(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kMemSettingMax));
}

}  // namespace

int main(int argc, char** argv) {
    std::string dumpDir, file;
    bool console = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "console") {
            console = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            dumpDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            std::fprintf(stderr, "usage: hxrun [console] [--dump DIR] [FILE]\n");
            return 2;
        }
    }
    std::string path = "/proc/self/exe";
    std::string package;
    int32_t status = openPackage(path, &package);
    if (status == kEof && !file.empty()) {
        path = file;
        status = openPackage(path, &package);
    }
    if (status != kOk) {
        std::fprintf(stderr, "No package found in %s\n", path.c_str());
        return 1;
    }

    HeadlessHost::catchInterrupt();
    HeadlessHost host;
    host.console = console;
    HostSettings settings;
    // hxfilepath answers the full path of the file that holds the package.
    std::error_code ec;
    const std::filesystem::path holder = path == "/proc/self/exe" ? std::filesystem::read_symlink(path, ec)
                                                                  : std::filesystem::absolute(path, ec);
    settings.runningPath = ec ? path : holder.string();
    HostCore core;
    if ((status = core.startUp(settings, host.services())) != kOk) {
        std::fprintf(stderr, "%s\n", getErrorText(status, nullptr));
        return 1;
    }
    PackageInput in(package.data(), static_cast<int64_t>(package.size()));
    // Extensions come from HXRuntimeExt/ beside the file of the package.
    const std::string extFolder =
        (std::filesystem::path(settings.runningPath).parent_path() / kRuntimeExtensionFolder).string();
    RestoreHost restore;
    restore.setMemoryLimit = setLimit;
    restore.limitData = &core;
    restore.loadExtensions = loadPackageExtensions;
    restore.extensionData = const_cast<std::string*>(&extFolder);
    const char* detail = nullptr;
    status = restorePackage(nullptr, core.holder(), nullptr, nullptr, in, restore, &detail);
    if (status == kOk) status = processInstanceFlags(core.holder());
    if (status != kOk && status != kIdleNotDue) {
        std::fprintf(stderr, "%s\n", detail != nullptr ? detail : getErrorText(status, core.block()));
        return 1;
    }
    if (!dumpDir.empty() && !writeAppDumps(core.block(), dumpDir)) {
        std::fprintf(stderr, "hxrun: cannot write the dumps to %s\n", dumpDir.c_str());
        return 1;
    }
    return 0;
}
