// hxpack --dump DIR [--size WxH] [--data FILE] [--library-folder DIR] SOURCE.hx
//
// Compiles an HX application, initialises and draws it without a window,
// and writes text dumps of the result: records.txt (the record stream),
// displaylist.txt (each instance's display list), variables.txt (each
// instance's variables as KVX source) and menus.txt (its entries and their
// states). Exit 0; 1 on a compile or initialisation error (its text on
// standard error); 2 on a usage or I/O error.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_compiler.h"
#include "app/block.h"
#include "app/entries.h"
#include "app/hx_errors.h"
#include "app/instances.h"
#include "app/record_queries.h"
#include "app/record_stream.h"
#include "app/redraw.h"
#include "app/variable_names.h"
#include "app/variable_store.h"
#include "engine/builtin_manifest.h"
#include "engine/core/core_bindings.h"
#include "engine/dir_readlib.h"
#include "engine/dump.h"
#include "engine/numtext.h"
#include "engine/stack.h"
#include "engine/streams.h"
#include "engine/tables.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/subplot_model.h"

namespace {

using namespace kvx;

constexpr int64_t kStartBytes = int64_t{32} << 20;
constexpr int64_t kMaxBytes = int64_t{128} << 20;

volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

// The host of a packaging run: no window, no dialog.
struct PackHost {
    void* memory = nullptr;
    int32_t width = 640;
    int32_t height = 480;
    bool sizePending = false;
    int32_t pendingWidth = 0;
    int32_t pendingHeight = 0;
};

bool grow(void** block, int64_t* size, int64_t requested, void*) {
    int64_t next = requested > 0 ? requested : *size * 2;
    if (next > kMaxBytes) next = kMaxBytes;
    if (next <= *size) return false;
    void* fresh = std::calloc(static_cast<size_t>(next), 1);
    if (fresh == nullptr) return false;
    std::memcpy(fresh, *block, static_cast<size_t>(*size));
    std::free(*block);
    *block = fresh;
    *size = next;
    return true;
}

bool cancelTest(void*) { return gInterrupted != 0; }

bool windowRequest(AppBlockHeader*, int32_t, int32_t code, const char*, int32_t* size, int32_t, void* data) {
    auto* host = static_cast<PackHost*>(data);
    if (code == kWindowReportSize && size != nullptr) {
        size[0] = host->width;
        size[1] = host->height;
        return true;
    }
    if (code == kWindowResize && size != nullptr) {
        host->sizePending = true;
        host->pendingWidth = size[0];
        host->pendingHeight = size[1];
        return true;
    }
    return code == kWindowSetTitle || code == kWindowRedrawNow;
}

void statusText(AppBlockHeader*, int32_t, const char* text, void*) {
    if (text != nullptr) std::fprintf(stderr, "%s\n", text);
}

bool dialog(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t* textLength, bool, bool, void*) {
    std::fprintf(stderr, "dialog not available while packaging\n");
    if (textLength != nullptr) *textLength = 0;
    return false;
}

int32_t writeOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t) {
    std::fwrite(text, 1, static_cast<size_t>(length), fd == 2 ? stderr : stdout);
    return kOk;
}

const FunctionTableEntry* outputTable() {
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "+write");
    table[0].function = asTableFunction(writeOutput);
    table[0].minIn = 1;
    return table;
}

bool readFile(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// --- dumps ----------------------------------------------------------------------

std::string dumpLists(AppBlockHeader* block) {
    std::string out;
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        out += "instance " + std::to_string(id) + "\n";
        double* data = nullptr;
        int32_t cells = 0;
        if (findDisplayList(displayListHeapOf(block), id, &data, &cells) != kOk)
            out += "<no list>\n";
        else
            out += dumpDisplayList(data, cells);
    }
    return out;
}

// The value on top as one line of KVX source, consumed.
std::string valueAsSource(EngineContext* ctx) {
    std::vector<char16_t> wide(1 << 20);
    int32_t units = 0;
    if (dumpValueAsSource(ctx, static_cast<int32_t>(wide.size()), &units, -1, 0, true, kDefaultDumpPrecision, nullptr,
                          wide.data()) != kOk)
        return "<not dumpable>";
    std::string out;
    for (int32_t i = 0; i < units; ++i) {
        const char16_t c = wide[static_cast<size_t>(i)];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string dumpVariables(AppBlockHeader* block) {
    std::string out;
    EngineContext* ctx = blockEngine(block);
    VariableStoreHeader* store = variableStoreOf(block);
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        out += "instance " + std::to_string(id) + "\n";
        for (int32_t var : declaredVariables(block, id, false)) {
            const char* name = nullptr;
            int32_t length = 0;
            if (getVariableName(&name, &length, variableNamesOf(block), var) != kOk) continue;
            out.append(name, static_cast<size_t>(length)).append(" = ");
            if (isStale(store, id, 0, var)) {
                out += "<stale>";
            } else if (!hasValue(store, id, 0, var)) {
                out += "<no value>";
            } else {
                int32_t cells = 0;
                void* data = nullptr;
                if (getStoredValue(id, store, 0, var, &cells, &data) == kOk && data != nullptr &&
                    pushValueFromRecord(ctx, data) == kOk)
                    out += valueAsSource(ctx);
                else
                    out += "<no value>";
            }
            out += "\n";
        }
    }
    return out;
}

std::string dumpMenus(AppBlockHeader* block) {
    std::string out;
    static constexpr struct {
        int32_t kind;
        const char* name;
    } kKinds[] = {{kEntryMenus, "menu"}, {kEntryImportGroups, "import"}, {kEntryExports, "export"}};
    for (int32_t i = 0; i < block->instanceCount; ++i) {
        const int32_t id = instanceRecordAt(block, i)->id;
        out += "instance " + std::to_string(id) + "\n";
        for (const auto& k : kKinds) {
            int32_t pos = -1;
            for (int32_t guard = 0; guard < 100000; ++guard) {
                const char* label = nullptr;
                int32_t labelLength = 0, mark = 0, title = 0;
                if (nextInstanceEntry(block, id, k.kind, &pos, &label, &labelLength, &mark, &title) != kOk) break;
                std::string line = title ? "title" : mark == kSubmenuBegins ? "submenu"
                                                 : mark == kSubmenuEnds     ? "endsubmenu"
                                                 : label == nullptr         ? "separator"
                                                                            : k.name;
                line += " \"";
                if (label != nullptr) line.append(label, static_cast<size_t>(labelLength));
                line += "\"";
                if (!title && mark == 0 && label != nullptr) {
                    const int32_t state = getInstanceEntryState(block, id, pos, 0, nullptr, 0);
                    line += " enabled=" + std::to_string(state & kEntryEnabled ? 1 : 0);
                    line += " checked=" + std::to_string(state & kEntryChecked ? 1 : 0);
                }
                out += line + "\n";
            }
        }
    }
    return out;
}

int usage() {
    std::fprintf(stderr,
                 "usage: hxpack --dump DIR [--size WxH] [--data FILE] [--library-folder DIR] SOURCE.hx\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dumpDir, dataPath, libraryFolder, sourcePath;
    int32_t width = 640, height = 480;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto next = [&](std::string* value) {
            if (i + 1 >= argc) return false;
            *value = argv[++i];
            return true;
        };
        std::string value;
        if (arg == "--dump") {
            if (!next(&dumpDir)) return usage();
        } else if (arg == "--data") {
            if (!next(&dataPath)) return usage();
        } else if (arg == "--library-folder") {
            if (!next(&libraryFolder)) return usage();
        } else if (arg == "--size") {
            if (!next(&value)) return usage();
            char x = 0;
            char rest = 0;
            if (std::sscanf(value.c_str(), "%d%c%d%c", &width, &x, &height, &rest) != 3 || x != 'x' || width <= 0 ||
                height <= 0 || width > 100000 || height > 100000)
                return usage();
        } else if (!arg.empty() && arg[0] == '-') {
            return usage();
        } else if (sourcePath.empty()) {
            sourcePath = arg;
        } else {
            return usage();
        }
    }
    if (dumpDir.empty() || sourcePath.empty()) return usage();
    std::string source, data;
    if (!readFile(sourcePath, &source) || source.size() > (size_t{1} << 30)) {
        std::fprintf(stderr, "hxpack: cannot read %s\n", sourcePath.c_str());
        return 2;
    }
    if (!dataPath.empty() && (!readFile(dataPath, &data) || data.size() > (size_t{1} << 30))) {
        std::fprintf(stderr, "hxpack: cannot read %s\n", dataPath.c_str());
        return 2;
    }

    // 1. Start-up.
    std::signal(SIGINT, onInterrupt);
    bindKvxCoreFunctions();
    PackHost host;
    host.width = width;
    host.height = height;
    HostHooks hooks;
    std::memset(&hooks, 0, sizeof hooks);
    void* memory = std::calloc(static_cast<size_t>(kStartBytes), 1);
    if (memory == nullptr) return 2;
    AppBlockHeader* block = nullptr;
    int32_t status = createAppMemoryBlock(kStartBytes, memory, &block, 0, 0, 0, kLineEndLf, &hooks);
    if (block == nullptr || status != kOk) {
        std::fprintf(stderr, "hxpack: cannot create the application block (%d)\n", status);
        return 2;
    }
    hooks.grow = grow;
    hooks.cancelTest = cancelTest;
    hooks.windowRequest = windowRequest;
    hooks.windowData = &host;
    hooks.statusText = statusText;
    hooks.dialog = dialog;
    hooks.byteOrderMark = utf8ByteOrderMarkLength;
    installClockCallback(block);
    {
        EngineContext* ctx = blockEngine(block);
        ctx->cancelTest = cancelTest;
        ctx->bomTest = utf8ByteOrderMarkLength;
        ctx->decoder = utf8DecodeCallback;
        ctx->encoder = utf8EncodeCallback;
        int32_t count = 0;
        const ManifestTable* tables = builtinManifest(&count);
        for (int32_t t = 1; t < count && status == kOk; ++t) status = registerFunctionTable(ctx, tables[t].entries);
        if (status == kOk) status = registerFunctionTable(ctx, outputTable());
        if (status == kOk && !libraryFolder.empty()) status = installDirectoryReadlib(ctx, libraryFolder.c_str());
        if (status != kOk) {
            std::fprintf(stderr, "hxpack: cannot register the built-in tables (%d)\n", status);
            return 2;
        }
    }

    // 2. Compile, growing the block on memory errors.
    AppSource app;
    app.text = source.data();
    app.length = static_cast<int32_t>(source.size());
    if (!dataPath.empty()) {
        app.data = data.data();
        app.dataLength = static_cast<int32_t>(data.size());
    }
    int32_t id = -1;
    bool asScript = false;
    for (;;) {
        status = compileApplication(app, &block, &id, &asScript);
        if (!isGrowableError(status) || (growForError(&block, status) & 1) == 0) break;
    }
    if (status != kOk) {
        std::fprintf(stderr, "%s\n", getErrorText(status, block));
        return 1;
    }
    if (id < 0) {
        std::fprintf(stderr, "not an HX application\n");
        return 1;
    }
    if (asScript) std::fprintf(stderr, "note: compiled as a plain KVX script\n");

    // 3. The section's file name, flags.
    {
        std::string base = sourcePath;
        const size_t slash = base.find_last_of('/');
        if (slash != std::string::npos) base.erase(0, slash + 1);
        base.resize(std::min<size_t>(base.size(), kSectionNameBytes - 1));
        int32_t pos = 0;
        if (findInstanceSection(block, id, &pos) == kOk) {
            char* name = reinterpret_cast<char*>(regionData(block, kRegionRecordStream)) + (int64_t{pos} + 4) * 4;
            std::memset(name, 0, kSectionNameBytes);
            std::memcpy(name, base.data(), base.size());
        }
        InstanceRecord* inst = findInstanceRecord(id, block);
        inst->flags = kInstanceCompilePending | kInstanceInitPending;
        inst->initFailed = 0;
    }
    // 4. The figure area, then 5. the pending work.
    resizeFigureArea(id, block, 0, width, 0, height);
    status = processInstanceFlags(&block);
    if (status == kOk && host.sizePending) {
        host.sizePending = false;
        host.width = host.pendingWidth;
        host.height = host.pendingHeight;
        resizeFigureArea(id, block, 0, host.width, 0, host.height);
        if (InstanceRecord* inst = findInstanceRecord(id, block)) inst->flags |= kInstanceResizePending;
        status = processInstanceFlags(&block);
    }
    if (status != kOk) {
        std::fprintf(stderr, "%s\n", getErrorText(status, block));
        return 1;
    }
    // 6. and 7.
    commitOpenDisplayList(block);
    const std::string dir = dumpDir + "/";
    std::error_code made;
    std::filesystem::create_directories(dumpDir, made);  // a missing folder is made; an error shows below
    if (!writeFile(dir + "records.txt", dumpRecordStream(recordStreamOf(block))) ||
        !writeFile(dir + "displaylist.txt", dumpLists(block)) ||
        !writeFile(dir + "variables.txt", dumpVariables(block)) || !writeFile(dir + "menus.txt", dumpMenus(block))) {
        std::fprintf(stderr, "hxpack: cannot write the dumps to %s\n", dumpDir.c_str());
        return 2;
    }
    return 0;
}
