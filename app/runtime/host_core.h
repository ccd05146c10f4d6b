// The host core: what every host of an application memory block does at
// start-up, window or not. The desktop shell, hxpack, hxrun, the tests and
// the package fuzz target all start through `HostCore::startUp`, so they lay
// out the block and register the built-in tables the same way; compiled code
// calls table functions by global index, so a package runs only where the
// tables were registered exactly as where it was packed.
//
// Start-up, in order (the core functions are bound once per process first):
//   1. a zero-filled block of `memMin` bytes (the request halved while the
//      allocation fails, never below 8192 bytes); growth up to `memMax`
//      zero-fills the new bytes too;
//   2. createAppMemoryBlock(size, memory, holder, 0, 1, 0, LF) with the
//      grow callback and the services' callbacks installed, and the UTF-8
//      text hooks in the engine;
//   3. registerHostTables with the running file path;
//   4. the named data block "winInstanceHandle" (4 bytes, 0);
//   5. the cancel test in the block and the engine;
//   6. optimisation 4 (or 0), discard-assertions, the system clock;
//   7. the highlight byte; the number display ('g', 4 digits, 'j', compact,
//      host words 24 and -1, unless the settings say otherwise);
//   8. the figure group (refused when already registered), then the window
//      request callback of the services.
// When the block cannot be laid out, `startUp` returns the creation code
// and `block()` is null; the other steps are skipped.
//
// Afterwards the host reaches the block through `holder()` (growth moves
// it) and may set further hooks (the drawing driver) through `hooks()`. A
// host that restores a package hands its memory limit to
// `setMemoryMaximum`. The HostCore owns the block and the copies of the
// host tables the engine refers to: it must outlive every use of the block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/host_hooks.h"
#include "engine/services/function_table.h"

namespace kvx {

// Bounds of the "MemMin"/"MemMax" settings a shell reads.
constexpr int64_t kMemSettingMin = 8388608;
constexpr int64_t kMemSettingMax = 2146435072;
constexpr int64_t kDefaultMemMin = 33554432;
constexpr int64_t kDefaultMemMax = 134217728;

struct HostSettings {
    int64_t memMin = kDefaultMemMin;  // initial block size, bytes
    int64_t memMax = kDefaultMemMax;  // growth limit, bytes
    int32_t codeOptimization = 1;     // non-zero: optimisation level 4
    int32_t discardAssert = 0;
    int32_t interactiveHighlight = 1;
    char formatType = 'g';
    char imaginarySymbol = 'j';
    int32_t formatLoose = 0;
    int32_t formatDigits = 4;
    // The running file path (UTF-8) that hxfilepath returns.
    std::string runningPath;
};

// Clamps settings as a shell reads them: memMin to 8 MiB .. 2146435072,
// memMax to memMin .. 2146435072; a format letter outside a-z/A-Z becomes
// 'g', an imaginary symbol other than 'i'/'j' becomes 'j'.
void clampHostSettings(HostSettings* settings);

// The host's side: callbacks with their data (null ones stay absent) and
// the functions behind the host table's run-time rows.
struct HostServices {
    CancelCallback cancelTest = nullptr;
    void* cancelData = nullptr;
    WindowRequestCallback windowRequest = nullptr;
    void* windowData = nullptr;
    StatusTextCallback statusText = nullptr;
    void* statusData = nullptr;
    DialogCallback dialog = nullptr;
    void* dialogData = nullptr;
    ProgressCallback progress = nullptr;
    void* progressData = nullptr;
    AfterHandlerCallback afterHandler = nullptr;
    void* afterHandlerData = nullptr;
    // Host table rows completed at registration; a null function leaves
    // the row without one (hooks without a function are skipped; `quit`
    // then does nothing, as a host without a window has nothing to close).
    TableFunction write = nullptr;               // "+write" (StreamWriteHook)
    TableFunction bufferingControl = nullptr;    // "+iocbuffering" (StreamBufferingHook)
    TableFunction ioControl = nullptr;           // "+iocontrol" (StreamControlHook)
    intptr_t streamData = 0;                     // data word of the three hooks
    TableFunction quit = nullptr;                // `quit`
    intptr_t quitData = 0;
    TableFunction readLibrary = nullptr;         // the file table's "+readlib" (SourceReadHook)
    intptr_t readLibraryData = 0;
};

// The host's copies of the host table and the file class table, completed
// at registration and registered by reference: they live as long as the
// engine that registered them. Also keeps the running file path.
struct HostTables {
    std::vector<FunctionTableEntry> host;
    std::vector<FunctionTableEntry> file;
    std::string runningPath;
};

// Completes and registers the host table, then the file class table, then
// (when the block has no window-creation callback) the figure group table;
// clears the window-creation and window-request callbacks. Always 0:
// registration results are not looked at.
int32_t registerHostTables(AppBlockHeader* block, HostTables* tables, const HostServices& services,
                           const char* runningPath, int32_t pathLength);

// hxfilepath(): the running file path as a char array (data word: the
// HostTables).
int32_t builtinHxfilepath(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// quit() of a host without a window: nothing to close, 0. A host with a
// window completes the row with its own function (HostServices::quit).
int32_t builtinQuitWithoutWindow(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

class HostCore {
public:
    HostCore();
    ~HostCore();
    HostCore(const HostCore&) = delete;
    HostCore& operator=(const HostCore&) = delete;

    // The start-up above. 0, or the block creation code (block() null).
    int32_t startUp(const HostSettings& settings, const HostServices& services);

    AppBlockHeader* block() const { return block_; }
    AppBlockHeader** holder() { return &block_; }
    HostHooks& hooks() { return hooks_; }
    int64_t blockBytes() const { return bytes_; }
    int64_t memoryMaximum() const { return memMax_; }
    // A restored package's memory limit bounds later growth (0: none).
    void setMemoryMaximum(int64_t bytes) { memMax_ = bytes; }
    int32_t creationStatus() const { return status_; }
    const HostTables& tables() const { return tables_; }
    // The running file becomes another one (a package the user picked):
    // hxfilepath answers it from now on.
    void setRunningPath(const std::string& path);

    // The grow callback (data: the HostCore): chooseGrownBlockSize with the
    // memory maximum, new bytes zero-filled; no growth at all with a
    // maximum of 0 or less.
    static bool grow(void** block, int64_t* size, int64_t requested, void* data);

private:
    void* memory_ = nullptr;
    int64_t bytes_ = 0;
    int64_t memMax_ = 0;
    int32_t status_ = 0;
    AppBlockHeader* block_ = nullptr;
    HostHooks hooks_;
    HostTables tables_;
};

}  // namespace kvx
