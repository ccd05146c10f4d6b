// hxsnap --png OUT [--size WxH] [--trace] [console] [FILE]: one picture of a
// packaged application without a window. It restores the package in FILE
// (an executable made by hxpack or a bare package), or without FILE the one
// appended to its own executable, runs the
// pending work and the first 10 ms tick (resumed engine work, stale
// figures redrawn), then paints the figure once at the size (default
// 640 x 480): through the Qt back end to the PNG file OUT, or with --trace
// through the trace driver, whose log goes to OUT. Run it on the offscreen
// platform (QT_QPA_PLATFORM=offscreen) where there is no display.
// Exit 0; 1 with "No package found in <path>" or the restore's error text on
// standard error; 2 on a usage or output error.
#include <QGuiApplication>

#include <cstdio>
#include <fstream>
#include <string>

#include "EXE/figure_snapshot.h"
#include "EXE/view_painting.h"
#include "app/headless_host.h"
#include "app/host_core.h"
#include "app/hx_errors.h"
#include "app/instances.h"
#include "app/package_blocks.h"
#include "app/package_restore.h"
#include "app/redraw.h"
#include "engine/vm.h"

namespace {

using namespace kvx;

int usage() {
    std::fprintf(stderr, "usage: hxsnap --png OUT [--size WxH] [--trace] [console] [FILE]\n");
    return 2;
}

bool parseSize(const std::string& text, int* width, int* height) {
    int w = 0, h = 0;
    char x = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x') return false;
    if (w < 1 || h < 1 || w > 8192 || h > 8192) return false;
    *width = w;
    *height = h;
    return true;
}

void setLimit(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kMemSettingMax));
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    std::string out, file;
    int width = 640, height = 480;
    bool trace = false, console = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png" && i + 1 < argc) out = argv[++i];
        else if (arg == "--size" && i + 1 < argc) {
            if (!parseSize(argv[++i], &width, &height)) return usage();
        } else if (arg == "--trace") trace = true;
        else if (arg == "console") console = true;
        else if (!arg.empty() && arg[0] != '-' && file.empty()) file = arg;
        else return usage();
    }
    if (out.empty()) return usage();

    // FILE when given (this tool is rarely packed itself), else our own.
    const std::string path = file.empty() ? std::string("/proc/self/exe") : file;
    std::string package;
    int32_t status = openPackage(path, &package);
    if (status != kOk) {
        std::fprintf(stderr, "No package found in %s\n", path.c_str());
        return 1;
    }
    HeadlessHost::catchInterrupt();
    HeadlessHost host;
    host.console = console;
    host.width = width;
    host.height = height;
    HostSettings settings;
    settings.runningPath = path;
    HostCore core;
    if ((status = core.startUp(settings, host.services())) != kOk) {
        std::fprintf(stderr, "%s\n", getErrorText(status, nullptr));
        return 1;
    }
    PackageInput in(package.data(), static_cast<int64_t>(package.size()));
    RestoreHost restore;
    restore.setMemoryLimit = setLimit;
    restore.limitData = &core;
    const char* detail = nullptr;
    status = restorePackage(nullptr, core.holder(), nullptr, nullptr, in, restore, &detail);
    if (status != kOk) {
        std::fprintf(stderr, "%s\n", detail != nullptr ? detail : getErrorText(status, core.block()));
        return 1;
    }
    const int32_t id = findFirstAppInstance(core.block());
    // The pending work and the first tick, with a driver for text layout.
    beginViewDrawing(core.block(), DriverOptions{});
    processInstanceFlags(core.holder());
    runInterpreter(blockEngine(core.block()), 0);
    if (int32_t* flags = findInstanceFlags(id, core.block()); flags != nullptr && (*flags & kInstanceRedraw) != 0)
        redrawInstance(core.holder(), id);
    endViewDrawing(core.block());
    if (id < 0) {
        std::fprintf(stderr, "hxsnap: the package holds no application\n");
        return 1;
    }
    if (trace) {
        std::ofstream log(out, std::ios::binary);
        log << traceFigure(core.holder(), id, width, height);
        if (!log) {
            std::fprintf(stderr, "hxsnap: cannot write %s\n", out.c_str());
            return 2;
        }
    } else if (!writeFigurePng(core.holder(), id, width, height, out)) {
        std::fprintf(stderr, "hxsnap: cannot write %s\n", out.c_str());
        return 2;
    }
    return 0;
}
