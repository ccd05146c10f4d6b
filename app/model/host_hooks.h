// The host's side of an application memory block: its callbacks with their
// data words, the marks of the block's four timers and the drawing driver in
// use. The host owns this record and keeps it alive as long as the block;
// the block header reaches it through one pointer, so moving the block never
// touches it. Nothing here is ever stored in a package or snapshot.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

struct AppBlockHeader;
struct AxesState;
struct DrawingDriver;  // the drawing operations of the figures and the renderer
struct FunctionTableEntry;

// What the application model takes from the layers above it. The runtime,
// which assembles the built-in tables and the figures, fills one constant
// record; hosts point their hooks at it before they create a block.
struct ModelServices {
    // The main built-in table, registered into the engine of every new block.
    const FunctionTableEntry* builtinTable;
    // Constructs the axes state of a fresh subplot.
    void (*initAxesState)(AxesState* axes);
    // Keeps the figure state of an instance in its reserved variables (_pl,
    // _ssync, _3d) at the current level; null: not kept.
    void (*saveFigureState)(AppBlockHeader* block, int32_t id);
};

// Enlarges the block: `block` and `size` hold the current address and byte
// size and receive the new ones; `requested` 0 asks for more memory by the
// host's own policy. False when the host refuses (at its maximum).
using GrowCallback = bool (*)(void** block, int64_t* size, int64_t requested, void* data);
// Creates the window of a new instance and stores its handle; false to refuse.
using CreateWindowCallback = bool (*)(AppBlockHeader* block, int32_t id, int32_t* hostWindow, void* data);
// Asks an instance's window for a service (WindowRequestCode); `size` is a
// width and height pair. True when done.
using WindowRequestCallback = bool (*)(AppBlockHeader* block, int32_t id, int32_t code, const char* text,
                                       int32_t* size, int32_t hostWindow, void* data);
// Shows a UTF-8 message in the status bar.
using StatusTextCallback = void (*)(AppBlockHeader* block, int32_t id, const char* text, void* data);
// The modal text dialog: with a buffer, an input box whose edited UTF-8 text
// comes back with its length (true on OK); without, a message box with OK,
// or OK and Cancel (true on OK).
using DialogCallback = bool (*)(const char* title, int32_t titleLength, const char* prompt, int32_t promptLength,
                                char* buffer, int32_t capacity, int32_t* textLength, bool okCancel, bool okDefault,
                                void* data);
// The busy indication: busy flag, seconds since the handler started and the
// progress (negative: none).
using ProgressCallback = void (*)(bool busy, double elapsed, double progress, void* data);
// Called after a successful handler that stored outputs.
using AfterHandlerCallback = void (*)(AppBlockHeader** holder, int32_t id, void* data);

// Services of the window request.
enum WindowRequestCode : int32_t {
    kWindowResize = 83,      // resize to the given client width and height
    kWindowReportSize = 115, // store the client width and height
    kWindowSetTitle = 116,   // set the title to the UTF-8 text
    kWindowRedrawNow = 117,  // redraw at once
};

// The block's timers; each keeps an 8-byte mark that the clock reads.
enum BlockTimer : int32_t {
    kTimerWall = 0,     // wall clock, started at start-up
    kTimerIdle = 1,     // CPU time of the idle handler
    kTimerHandler = 2,  // the running handler
    kTimerDrag = 3,     // the drag-rate timer (wall clock)
    kBlockTimerCount
};

struct HostHooks {
    GrowCallback grow;
    void* growData;
    // (mark, CPU-time flag, restart flag, data) -> seconds since the mark.
    ClockCallback clock;
    void* clockData;
    int64_t timerMarks[kBlockTimerCount];
    // The engine's clock slots: 0 its time-slice mark, 2 the stopwatch of
    // tic and toc.
    int64_t engineClockMarks[4];
    CancelCallback cancelTest;
    void* cancelData;
    CreateWindowCallback createWindow;
    WindowRequestCallback windowRequest;
    void* windowData;  // shared by createWindow and windowRequest
    StatusTextCallback statusText;
    void* statusData;
    DialogCallback dialog;
    void* dialogData;
    ProgressCallback progress;
    void* progressData;
    AfterHandlerCallback afterHandler;
    void* afterHandlerData;
    // Length of a leading byte-order mark of a source text; also installed
    // as the engine's test.
    ByteOrderMarkTest byteOrderMark;
    // The drawing driver and its drawing context; null until the host
    // installs a driver (readers then use their values without a driver).
    const DrawingDriver* drawingDriver;
    void* drawingContext;
    // The services of the layers above the model; required by block creation.
    const ModelServices* services;
};

}  // namespace kvx
