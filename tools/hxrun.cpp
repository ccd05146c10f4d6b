// hxrun [console] [--dump DIR] [--png OUT [--size WxH] [--trace]] [FILE]:
// the runtime without a window. It
// restores the package appended to its own executable, or, when it carries
// none, the package in FILE (an executable made by hxpack or a bare
// package); runs the pending work of every instance (redrawing them) and,
// with --dump, writes the text dumps of the restored application.
// "console" lets the application's output through to standard output.
// Extension libraries the package names are loaded from HXRuntimeExt/
// beside the file that holds the package.
// With --events SCRIPT the first instance, laid out at 640 x 480, receives
// the script's mouse and key events (app/runtime/event_script.h), painted through
// the trace driver; "dump" lines go to standard output. --driver trace
// names that driver (the only one here); --metrics TABLE gives it the text
// metrics another driver answered (graphics/render/metrics_recorder.h), so
// the layout is that driver's to the bit.
// With --png OUT it then runs the first 10 ms tick (resumed engine work,
// stale figures redrawn) and paints the first figure once at the size
// (default 640 x 480): through the Qt back end to the PNG file OUT, or with
// --trace through the trace driver, whose log goes to OUT. It paints on the
// offscreen platform unless QT_QPA_PLATFORM names another.
// Exit 0; 1 with "No package found in <path>" or the restore's error text
// on standard error, after a cancel request (SIGINT) during --png (no
// picture is left then), or when memory did not allow the whole figure
// (the picture says so); 2 on a usage error.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "EXE/figure_snapshot.h"
#include "EXE/view_painting.h"
#include "app/model/host_hooks.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/runtime/app_dumps.h"
#include "app/runtime/event_script.h"
#include "app/runtime/headless_host.h"
#include "app/runtime/host_core.h"
#include "app/runtime/package_extensions.h"
#include "app/runtime/package_restore.h"
#include "app/runtime/redraw.h"
#include "engine/vm/vm.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/metrics_recorder.h"
#include "graphics/render/trace_driver.h"

namespace {

using namespace kvx;

int usage() {
    std::fprintf(stderr,
                 "usage: hxrun [console] [--dump DIR] [--events SCRIPT [--driver trace] [--metrics TABLE]]\n"
                 "             [--png OUT [--size WxH] [--trace]] [FILE]\n");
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

// The first tick of a restored application and one paint of its first
// figure, as a PNG or a trace log in `out`.
int paintOnce(HostCore& core, const std::string& out, int width, int height, bool trace) {
    const int32_t id = findFirstAppInstance(core.block());
    if (id < 0) {
        std::fprintf(stderr, "hxrun: the package holds no application\n");
        return 1;
    }
    // The pending work and the first tick, with a driver for text layout.
    beginViewDrawing(core.block(), DriverOptions{});
    processInstanceFlags(core.holder());
    runInterpreter(blockEngine(core.block()), 0);
    if (int32_t* flags = findInstanceFlags(id, core.block()); flags != nullptr && (*flags & kInstanceRedraw) != 0)
        redrawInstance(core.holder(), id);
    endViewDrawing(core.block());
    auto cancelled = [&] {
        const HostHooks* hooks = core.block()->hooks;
        return hooks->cancelTest != nullptr && hooks->cancelTest(hooks->cancelData);
    };
    bool written = false;
    int32_t painted = kOk;
    if (trace) {
        const std::string text = traceFigure(core.holder(), id, width, height);
        if (cancelled()) painted = kHalted;
        if (painted != kHalted) {
            std::ofstream log(out, std::ios::binary);
            log << text;
            written = static_cast<bool>(log);
        }
    } else {
        written = writeFigurePng(core.holder(), id, width, height, out, &painted);
    }
    // A cancelled run leaves no picture, not even one written just before
    // the request.
    if (painted == kHalted || cancelled()) {
        std::error_code ignored;
        if (written) std::filesystem::remove(out, ignored);
        std::fprintf(stderr, "hxrun: cancelled\n");
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "hxrun: cannot write %s\n", out.c_str());
        return 1;
    }
    if (painted != kOk) {
        std::fprintf(stderr, "hxrun: %s: part of the figure is not drawn\n", getErrorText(painted, nullptr));
        return 1;
    }
    return 0;
}

void setLimit(uint32_t limit, void* data) {
    static_cast<HostCore*>(data)->setMemoryMaximum(std::min<int64_t>(limit, kMemSettingMax));
}

}  // namespace

int main(int argc, char** argv) {
    std::string dumpDir, file, events, metricsFile, png;
    bool console = false, trace = false;
    int width = 640, height = 480;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--png" && i + 1 < argc) {
            png = argv[++i];
        } else if (arg == "--size" && i + 1 < argc) {
            if (!parseSize(argv[++i], &width, &height)) return usage();
        } else if (arg == "--trace") {
            trace = true;
        } else if (arg == "console") {
            console = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            dumpDir = argv[++i];
        } else if (arg == "--events" && i + 1 < argc) {
            events = argv[++i];
        } else if (arg == "--driver" && i + 1 < argc && std::string(argv[i + 1]) == "trace") {
            ++i;
        } else if (arg == "--metrics" && i + 1 < argc) {
            metricsFile = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
            file = arg;
        } else {
            return usage();
        }
    }
    if (png.empty() && (trace || width != 640 || height != 480)) return usage();
    // Painting through the Qt back end needs its application object.
    std::unique_ptr<QGuiApplication> gui;
    // It never opens a window: the offscreen platform unless one is chosen.
    if (!png.empty()) {
        const char* platform = std::getenv("QT_QPA_PLATFORM");
        if (platform == nullptr || platform[0] == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 1);
        gui = std::make_unique<QGuiApplication>(argc, argv);
    }
    std::string path = "/proc/self/exe";
    std::string package;
    std::string problem;
    int32_t status = openPackage(path, &package, &problem);
    if (status == kEof && problem.empty() && !file.empty()) {
        path = file;
        status = openPackage(path, &package, &problem);
    }
    if (status != kOk) {
        if (problem.empty()) std::fprintf(stderr, "No package found in %s\n", path.c_str());
        else std::fprintf(stderr, "%s\n", problem.c_str());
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
    std::string detail;
    status = restorePackage(nullptr, core.holder(), nullptr, nullptr, in, restore, &detail);
    if (status == kOk && !png.empty()) return paintOnce(core, png, width, height, trace);
    if (status == kOk) status = processInstanceFlags(core.holder());
    if (status != kOk && status != kIdleNotDue) {
        std::fprintf(stderr, "%s\n", !detail.empty() ? detail.c_str() : getErrorText(status, core.block()));
        return 1;
    }
    if (!events.empty()) {
        std::ifstream in(events);
        std::stringstream script;
        script << in.rdbuf();
        if (!in || core.block()->instanceCount < 1) {
            std::fprintf(stderr, "hxrun: cannot replay %s\n", events.c_str());
            return 1;
        }
        // The replay paints for the layout's measurements; its output is
        // the dump lines only, so the driver keeps no trace.
        TraceOptions options;
        options.keepLines = false;
        if (!metricsFile.empty()) {
            std::ifstream table(metricsFile);
            std::stringstream text;
            text << table.rdbuf();
            std::string error;
            if (!table || !readMetricsTable(text.str(), &options.metrics, &error)) {
                std::fprintf(stderr, "hxrun: %s: %s\n", metricsFile.c_str(), table ? error.c_str() : "cannot read");
                return 1;
            }
        }
        const int32_t id = instanceRecordAt(core.block(), 0)->id;
        TraceDriver driver(options);
        core.block()->hooks->drawingDriver = &driver;
        resizeFigureArea(id, core.block(), 0, 640, 0, 480);
        processInstanceFlags(core.holder());
        paintInstance(core.block(), id, true);
        core.block()->hooks->drawingDriver = nullptr;
        std::string output, error;
        const int32_t replayed = replayEventScript(core.holder(), id, script.str(), &driver, &output, &error);
        std::fputs(output.c_str(), stdout);
        if (replayed != 0) {
            std::fprintf(stderr, "hxrun: %s\n", error.c_str());
            return 1;
        }
    }
    if (!dumpDir.empty() && !writeAppDumps(core.block(), dumpDir)) {
        std::fprintf(stderr, "hxrun: cannot write the dumps to %s\n", dumpDir.c_str());
        return 1;
    }
    return 0;
}
