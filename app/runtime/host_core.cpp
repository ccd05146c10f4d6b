// Start-up of an application memory block and the host's built-in tables.
#include "app/runtime/host_core.h"

#include <cstdlib>
#include <cstring>

#include "app/model/hx_errors.h"
#include "app/runtime/builtin_manifest.h"
#include "app/runtime/core_bindings.h"
#include "app/runtime/model_services.h"
#include "engine/context/errors.h"
#include "engine/services/tables.h"
#include "engine/services/tasks.h"
#include "engine/textio/numtext.h"
#include "engine/values/strings.h"

namespace kvx {
namespace {

// The running file path that hxfilepath returns: one per process, as the
// executable is.
std::string& runningPathText() {
    static std::string path;
    return path;
}

std::vector<FunctionTableEntry> copyTable(const FunctionTableEntry* table) {
    std::vector<FunctionTableEntry> rows;
    for (; table->name[0] != '\0'; ++table) rows.push_back(*table);
    rows.push_back(FunctionTableEntry{});
    return rows;
}

// The first row named exactly `name`, or null.
FunctionTableEntry* findRow(std::vector<FunctionTableEntry>& rows, const char* name) {
    for (FunctionTableEntry& row : rows) {
        if (row.name[0] == '\0') break;
        if (std::strcmp(row.name, name) == 0) return &row;
    }
    return nullptr;
}

void completeRow(std::vector<FunctionTableEntry>& rows, const char* name, TableFunction function, intptr_t data) {
    FunctionTableEntry* row = findRow(rows, name);
    if (row == nullptr || function == nullptr) return;
    row->function = function;
    row->data = data;
}

}  // namespace

void clampHostSettings(HostSettings* s) {
    if (s->memMin < kMemSettingMin) s->memMin = kMemSettingMin;
    if (s->memMin > kMemSettingMax) s->memMin = kMemSettingMax;
    if (s->memMax < s->memMin) s->memMax = s->memMin;
    if (s->memMax > kMemSettingMax) s->memMax = kMemSettingMax;
    const char t = s->formatType;
    if (!((t >= 'a' && t <= 'z') || (t >= 'A' && t <= 'Z'))) s->formatType = 'g';
    if (s->imaginarySymbol != 'i' && s->imaginarySymbol != 'j') s->imaginarySymbol = 'j';
}

int32_t registerHostTables(AppBlockHeader* block, HostTables* tables, const HostServices& services,
                           const char* runningPath, int32_t pathLength) {
    // 1. The rows known only now.
    tables->host = copyTable(hostBuiltinTable());
    completeRow(tables->host, "+write", services.write, services.streamData);
    completeRow(tables->host, "+iocbuffering", services.bufferingControl, services.streamData);
    completeRow(tables->host, "+iocontrol", services.ioControl, services.streamData);
    completeRow(tables->host, "quit", services.quit, services.quitData);
    // 2. The path for hxfilepath.
    tables->runningPath.assign(runningPath != nullptr && pathLength > 0 ? runningPath : "",
                               runningPath != nullptr && pathLength > 0 ? static_cast<size_t>(pathLength) : 0);
    runningPathText() = tables->runningPath;
    // 3. The library reader.
    tables->file = copyTable(fileBuiltinTable());
    completeRow(tables->file, "+readlib", services.readLibrary, services.readLibraryData);
    // 4. and 5. Registration: each table goes first in the search order.
    EngineContext* ctx = blockEngine(block);
    registerFunctionTable(ctx, tables->host.data());
    registerFunctionTable(ctx, tables->file.data());
    if (block->hooks->createWindow == nullptr) registerFunctionTable(ctx, dialogBuiltinTable());
    // 6. The host installs its own window callbacks afterwards.
    block->hooks->createWindow = nullptr;
    block->hooks->windowRequest = nullptr;
    block->hooks->windowData = nullptr;
    return kOk;
}

void HostCore::setRunningPath(const std::string& path) {
    tables_.runningPath = path;
    runningPathText() = path;
}

int32_t builtinHxfilepath(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 0) return kTooManyArgin;
    const std::string& path = runningPathText();
    return pushUtf8String(ctx, static_cast<int32_t>(path.size()), path.data());
}

int32_t builtinQuitWithoutWindow(EngineContext*, int32_t nargin, int32_t, intptr_t) {
    return nargin != 0 ? kTooManyArgin : kOk;
}

HostCore::HostCore() { std::memset(&hooks_, 0, sizeof hooks_); }

HostCore::~HostCore() { std::free(memory_); }

bool HostCore::grow(void** block, int64_t* size, int64_t requested, void* data) {
    auto* core = static_cast<HostCore*>(data);
    // A maximum of 0 or less allows no growth (the engine's own rule would
    // read it as no limit at all).
    if (core->memMax_ <= 0) return requested >= 1 && *size >= requested;
    int64_t next = 0;
    if (!chooseGrownBlockSize(core->memMax_, &next, requested, *size)) {
        // The engine's rule stops short of the last sixteenth of the
        // maximum; a size up to the maximum itself is still granted, so that
        // a limit equal to the need holds.
        if (*size >= core->memMax_ || requested > core->memMax_) return false;
        next = requested >= 1 ? requested : core->memMax_;
    }
    if (next <= *size) return true;
    void* fresh = std::realloc(*block, static_cast<size_t>(next));
    if (fresh == nullptr) return false;
    std::memset(static_cast<char*>(fresh) + *size, 0, static_cast<size_t>(next - *size));
    *block = fresh;
    *size = next;
    core->memory_ = fresh;
    core->bytes_ = next;
    return true;
}

int32_t HostCore::startUp(const HostSettings& settings, const HostServices& services) {
    std::free(memory_);
    memory_ = nullptr;
    block_ = nullptr;
    std::memset(&hooks_, 0, sizeof hooks_);
    memMax_ = settings.memMax;
    static const int32_t bound = bindKvxCoreFunctions();  // once per process
    (void)bound;
    // 1. The block: halve the request while the allocation fails.
    int64_t size = settings.memMin;
    while (size >= kMinAppBlockBytes && (memory_ = std::calloc(static_cast<size_t>(size), 1)) == nullptr) size /= 2;
    if (memory_ == nullptr) {
        status_ = kHxNotEnoughMemForHX;
        return status_;
    }
    bytes_ = size;
    // 2. Layout, callbacks, text hooks.
    hooks_.services = &applicationModelServices();
    status_ = createAppMemoryBlock(size, memory_, &block_, 0, 1, 0, kLineEndLf, &hooks_);
    if (status_ != kOk) {
        std::free(memory_);
        memory_ = nullptr;
        block_ = nullptr;
        bytes_ = 0;
        return status_;
    }
    hooks_.grow = grow;
    hooks_.growData = this;
    hooks_.dialog = services.dialog;
    hooks_.dialogData = services.dialogData;
    hooks_.progress = services.progress;
    hooks_.progressData = services.progressData;
    hooks_.statusText = services.statusText;
    hooks_.statusData = services.statusData;
    hooks_.afterHandler = services.afterHandler;
    hooks_.afterHandlerData = services.afterHandlerData;
    hooks_.byteOrderMark = utf8ByteOrderMarkLength;
    EngineContext* ctx = blockEngine(block_);
    ctx->bomTest = utf8ByteOrderMarkLength;
    ctx->decoder = utf8DecodeCallback;
    ctx->encoder = utf8EncodeCallback;
    // 3. The host tables.
    registerHostTables(block_, &tables_, services, settings.runningPath.data(),
                       static_cast<int32_t>(settings.runningPath.size()));
    ctx = blockEngine(block_);
    // 4. The instance handle of this module: none on this platform.
    void* handle = nullptr;
    if (getNamedDataBlock(ctx, "winInstanceHandle", 4, &handle) == kOk && handle != nullptr)
        std::memset(handle, 0, 4);
    // 5. The cancel test.
    hooks_.cancelTest = services.cancelTest;
    hooks_.cancelData = services.cancelData;
    ctx->cancelTest = services.cancelTest;
    ctx->cancelUser = services.cancelData;
    // 6. Compiler options and the clock.
    ctx->optimisationLevel = settings.codeOptimization != 0 ? 4 : 0;
    ctx->discardAssertions = static_cast<uint8_t>(settings.discardAssert);
    installClockCallback(block_);
    // 7. Highlighting and number display.
    block_->interactiveHighlight = static_cast<uint8_t>(settings.interactiveHighlight);
    ctx->displayStyle = settings.formatType;
    ctx->displayDigits = settings.formatDigits;
    ctx->imaginaryUnit = settings.imaginarySymbol;
    ctx->displayLoose = static_cast<uint8_t>(settings.formatLoose);
    ctx->hostWords[0] = 24;
    ctx->hostWords[1] = -1;
    // 8. The figure group (normally registered already: refused), then the
    // window request.
    if (hooks_.createWindow == nullptr) registerFunctionTable(ctx, dialogBuiltinTable());
    hooks_.createWindow = nullptr;
    hooks_.windowRequest = services.windowRequest;
    hooks_.windowData = services.windowData;
    return kOk;
}

}  // namespace kvx
