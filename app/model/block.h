// The application memory block: one contiguous block, owned by the host,
// that holds the KVX engine and all application state. It starts with the
// header below (kAppHeaderBytes reserved), followed by five regions:
//
//   | header | 0 engine context | 1 display-list heap ... instance records |
//   | 2 record stream | 3 variable-name table | 4 variable store |
//
// Region 1 holds the display-list heap from its start and the instance
// records stacked downwards from its end (the first created ends at the end).
// Apart from the run context's block address and the engine's own pointers,
// both rewritten whenever the block moves, nothing in the block points into
// it: regions are found from the sizes in the header and texts by offsets
// from the block start, so the host may move the block and it may grow
// region by region. The header itself is never stored.
//
// Every operation that can grow the block takes the address of the caller's
// block pointer (the holder); callers reload the block from it afterwards.
#pragma once
#include <cstdint>

#include "app/model/display_list_heap.h"
#include "app/model/figure_style.h"
#include "app/model/host_hooks.h"
#include "engine/context/context.h"

namespace kvx {

constexpr int32_t kAppHeaderBytes = 1200;        // region 0 starts here
constexpr int64_t kMinAppBlockBytes = 8192;      // smaller blocks: 10004
constexpr int64_t kMinResplitBlockBytes = 3248;  // smaller sizes are never re-split
constexpr int32_t kRegionGranule = 2048;         // the usable size is a multiple of it
constexpr int32_t kMinNameRegionBytes = 256;     // smaller name regions: 10002
constexpr int32_t kAppRegionCount = 5;

enum AppRegion : int32_t {
    kRegionEngine = 0,
    kRegionDisplayLists = 1,
    kRegionRecordStream = 2,
    kRegionVariableNames = 3,
    kRegionVariableValues = 4,
};

// Line ends of text the application model writes.
enum LineEndMode : int32_t { kLineEndCr = 0, kLineEndLf = 1, kLineEndCrLf = 2 };

// Mouse modes of the block.
enum MouseMode : int32_t {
    kMouseManipulate = 1,
    kMouseZoom = 2,
    kMouseZoomX = 3,
    kMouseDrag = 4,
    kMouseSelect = 5,
};

// Bits of the event availability mask.
enum EventAvailability : int32_t {
    kHaveX = 1 << 0,
    kHaveX0 = 1 << 1,
    kHaveX1 = 1 << 2,
    kHaveY = 1 << 3,
    kHaveY0 = 1 << 4,
    kHaveY1 = 1 << 5,
    kHaveZ0 = 1 << 6,
    kHaveZ1 = 1 << 7,
    kHaveQ = 1 << 8,
    kHaveQPair = 1 << 9,
    kHaveStr1 = 1 << 10,
    kHaveModifier = 1 << 12,
    kHaveId = 1 << 13,
    kHaveNb = 1 << 14,
    kHaveIx = 1 << 15,
    kHaveDelta = 1 << 16,
};

// The four words through which built-ins find the block and the instance
// whose handler runs; the engine context's host data points here. Memory
// only: the block address is rewritten after every move.
struct RunContext {  // 24 bytes in memory (a pointer and three words)
    AppBlockHeader* block;
    int32_t instanceId;  // -1 when none
    uint8_t plainRun;    // 1 for plain figures and script runs
    uint8_t pad[3];
    int32_t word;
    int32_t pad2;
};

// The shared event state: written by mouse and keyboard processing, read by
// the handler engine and the standard variables. Texts are offsets from the
// block start (0: none).
struct AppEventState {
    int32_t interactionState;  // the mouse operation in progress
    int32_t eventSubplot;
    int32_t word0;
    // The event record.
    int32_t paramSubplot;  // the subplot whose parameter _param gives
    int32_t handlerKind;   // record code of the running handler; 0 outside handlers
    double pointerPixelX;
    double pointerPixelY;
    double x, y, x0, y0, z0;
    double clampedPixelX;
    double clampedPixelY;
    double x1, y1, z1;
    double dx, dy;
    double q1, q2;
    int64_t str1Offset;
    int32_t id, nb, ix;
    uint8_t altScaleHit;
    uint8_t pad0;
    uint16_t keyCode;
    int32_t handlerFd;
    int32_t pad1;
    double controlRect[4];
    int64_t xdataOffset;
    int32_t xdataLength;
    int32_t availability;  // EventAvailability bits
    int32_t word1;
    // Interaction state.
    uint8_t cursorShown;
    uint8_t pad2[3];
    int32_t lastEventSubplot;
    int32_t resizeCorner;
    int32_t pad3;
    double dragAnchor[2];
    double dragCurrent[2];
    int32_t peerMask;
    uint8_t selectionMarks;
    uint8_t cancelRequested;
    uint8_t zoomXOnly;  // the zoom in progress is along x only (a band)
    uint8_t pad4;
    int32_t dropCell;
    uint8_t outlineShown;
    uint8_t pad5[3];
    double outlineOffset[2];
};

struct AppBlockHeader {
    int32_t regionSize[kAppRegionCount];  // bytes
    int32_t recordStreamLength;           // 32-bit words in use
    uint8_t handlerRunning;               // a top-level handler runs
    uint8_t pad0[3];
    int32_t hostWord;
    int32_t lineEndMode;  // LineEndMode
    uint8_t singleInstance;
    uint8_t pad1[3];
    int32_t instanceCount;
    int32_t nextInstanceId;
    int32_t currentInstanceId;  // -1 when none
    // The display list being recorded (owner -1 when none).
    DisplayRecording recording;
    RunContext runContext;
    int32_t layoutWord;  // the subplot that the subplot built-in chose
    // While a handler's call is compiled: the stream position of the nin
    // word of its record, whose input list the variable hook extends; -1 none.
    int32_t recordingInputs;
    HostHooks* hooks;  // the host's callbacks, timer marks and drawing driver (memory only)
    double nextProgressTime;  // elapsed time of the next busy notification
    double nextDragTime;      // drag-rate timer reading below which events are refused
    double dragRateInterval;
    double minIdleDelay;
    int32_t inputFd;  // descriptor by which the running instance's input is read
    int32_t pad3;
    int64_t inputDataOffset;  // bytes still to read, from the block start; 0 none
    int32_t inputLength;
    uint8_t sandboxDefault;
    uint8_t pad4[3];
    int32_t mouseMode;  // MouseMode
    int32_t styleWord;  // the word before the default style
    FigureStyle defaultFigureStyle;
    uint8_t interactiveHighlight;
    uint8_t pad5[3];
    AppEventState event;
    // The total byte size of the block as the host gave it.
    int64_t blockBytes;
};
static_assert(sizeof(AppBlockHeader) <= kAppHeaderBytes, "block header exceeds its budget");
static_assert(alignof(AppBlockHeader) <= 8, "block header alignment");
static_assert(kAppHeaderBytes % 8 == 0, "regions start on 8-byte boundaries");

// Codes that callers answer by growing the block (growForError) and
// retrying: engine overflows 1 to 6, 186 and 206, and the application
// model's 10000, 10001, 10003, 10006, 10008 and 10009.
bool isGrowableError(int32_t code);

// The five region sizes of an even split of a block of `size` bytes.
void splitRegionsEvenly(int64_t size, int32_t regionSize[kAppRegionCount]);

// Byte offset of a region from the block start, and its first byte.
int64_t regionOffset(const AppBlockHeader* block, int32_t region);
inline char* regionData(AppBlockHeader* block, int32_t region) {
    return reinterpret_cast<char*>(block) + regionOffset(block, region);
}
// The variable store (region 4) and the variable-name table (region 3).
struct VariableStoreHeader;
struct VariableNameTable;
VariableStoreHeader* variableStoreOf(AppBlockHeader* block);
VariableNameTable* variableNamesOf(AppBlockHeader* block);
inline EngineContext* blockEngine(AppBlockHeader* block) {
    return reinterpret_cast<EngineContext*>(reinterpret_cast<char*>(block) + kAppHeaderBytes);
}

// Lays out a block of `size` bytes at `memory` (8-aligned) with the host's
// hooks, stores its address through `holder` and resets it. 10004 below
// 8192 bytes and 600 without hooks or their model services (holder
// cleared); an engine creation failure clears the holder too; later
// failures (table registration, reset) leave it set.
int32_t createAppMemoryBlock(int64_t size, void* memory, AppBlockHeader** holder, uint8_t engineFlag,
                             uint8_t singleInstance, int32_t hostWord, int32_t lineEndMode, HostHooks* hooks);

// Empties everything but the engine's built-in tables and the host's hooks:
// name table, variable store, display-list heap, instances, record stream,
// compiled functions and event state. 10002 when region 3 is below 256
// bytes; the store's or name table's failure otherwise.
int32_t resetAppMemoryBlock(AppBlockHeader* block);

// The run context of the block whose engine `ctx` is; null for an engine
// that no application block holds (its host data is then not looked at).
RunContext* blockRunContext(EngineContext* ctx);

// The engine's context locator: the context of the block that `holder`
// (an AppBlockHeader**) points to.
EngineContext* engineContextOf(void* holder);

// Re-splits the regions after the host enlarged the block to `newSize`
// bytes; the cause `errorCode` chooses the region that takes the growth.
// Low byte of the result 1 when a region grew.
int32_t regrowAppMemoryBlock(AppBlockHeader* block, int64_t newSize, int32_t errorCode);

// Asks the host for more memory after `errorCode`, re-splits and announces
// the new size on the error stream. Low byte 1 when grown: retry.
int32_t growForError(AppBlockHeader** holder, int32_t errorCode);

// Grows the block until it holds at least `size` bytes, then splits the
// regions evenly (no message). 0 or 10000.
int32_t ensureBlockSize(AppBlockHeader** holder, int64_t size);

// Installs the system clock as the block's and the engine's clock and marks
// timers 0, 2 and 3 now (timer 1 is marked when an idle handler starts).
void installClockCallback(AppBlockHeader* block);

// Seconds since the mark of one of the block's timers, as the host's clock
// says (CPU time with `cpuTime`); `restart` moves the mark to now. 0 without
// a clock.
double readBlockTimer(AppBlockHeader* block, int32_t timer, bool cpuTime, bool restart);

}  // namespace kvx
