// The engine host: owns the application's one memory block and answers the
// callbacks that the engine and the application model make through the
// block header (memory growth, dialogs, busy notes, the cancel test, window
// requests, status texts) and the console hooks of the host table.
#pragma once
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/model/block.h"
#include "app/model/host_hooks.h"
#include "app/runtime/host_core.h"
#include "EXE/host_dialog.h"

namespace kvx {

// What window requests and the quit built-in ask of the main window.
class WindowServices {
public:
    virtual ~WindowServices() = default;
    // Resizes the frame so that the figure view becomes width x height.
    virtual bool setFigureSize(int width, int height) = 0;
    virtual bool figureSize(int* width, int* height) = 0;
    virtual bool setDocumentTitle(const QString& title) = 0;
    virtual bool redrawNow() = 0;
    // Queues the main window's close (the normal close path).
    virtual void requestClose() = 0;
    virtual void showStatusText(const QString& text) = 0;
};

class EngineHost {
public:
    EngineHost() = default;
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    // The host core's start-up with this host's callbacks and hooks: the
    // block, the host tables (the same as every other host's), options,
    // clock and number display. 0 or the block creation code.
    int32_t startUp(const HostSettings& settings);

    AppBlockHeader* block() const { return core_.block(); }
    AppBlockHeader** holder() { return core_.holder(); }
    HostHooks& hooks() { return core_.hooks(); }
    int32_t creationStatus() const { return core_.creationStatus(); }
    int64_t blockBytes() const { return core_.blockBytes(); }
    const std::string& runningPath() const { return core_.tables().runningPath; }
    HostCore& core() { return core_; }

    void setWindowServices(WindowServices* services) { window_ = services; }
    WindowServices* windowServices() const { return window_; }
    // The owner of the dialogs and the busy pane (the main frame hands them
    // over; until then dialogs have no owner and busy notes show nowhere).
    void setDialogTarget(QWidget* owner, QLabel* busyPane) { dialogTarget_ = HostDialogTarget{owner, busyPane}; }
    const HostDialogTarget& dialogTarget() const { return dialogTarget_; }

    // Called after each top-level handler run that stored results (the
    // shell brings its command states up to date); empty: nothing.
    void setHandlerRanListener(std::function<void()> listener) { handlerRan_ = std::move(listener); }

    // The console switch: engine output then goes to standard output.
    void setConsoleOutput(bool on) { consoleOutput_ = on; }
    bool consoleOutput() const { return consoleOutput_; }

    // Values read from the settings and kept.
    uint8_t possibleErrorWarnings = 0;
    uint8_t askBeforeClosing = 0;
    // The information text of the loaded package (UTF-8).
    std::string packageInfo;

    // Whether a top-level handler is running (timers and paints then leave
    // the engine alone).
    bool handlerRunning() const { return block() != nullptr && block()->handlerRunning != 0; }

    // The host hooks of the host table ("+write", "+iocbuffering",
    // "+iocontrol") and the quit built-in, with this host as data word.
    static int32_t writeConsoleOutput(EngineContext* ctx, int32_t fd, const char* bytes, int32_t count, intptr_t host);
    static int32_t acceptBufferingControl(EngineContext* ctx, int32_t fd, int32_t on, intptr_t host);
    static int32_t acceptIoControl(EngineContext* ctx, int32_t fd, int32_t op, int32_t* value, intptr_t host);
    static int32_t quitApplication(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t host);

    // The window request callback (data: the host).
    static bool handleWindowRequest(AppBlockHeader* block, int32_t id, int32_t code, const char* text, int32_t* size,
                                    int32_t hostWindow, void* data);

private:
    static void showStatusText(AppBlockHeader* block, int32_t id, const char* text, void* data);
    static void handlerRan(AppBlockHeader** holder, int32_t id, void* data);

    HostCore core_;
    WindowServices* window_ = nullptr;
    HostDialogTarget dialogTarget_;
    std::function<void()> handlerRan_;
    bool consoleOutput_ = false;
};

// The cancel flag: set by SIGINT and by Ctrl+Break, Ctrl+Pause or Ctrl+C
// while a handler runs; the test answers it once and clears it. While a
// handler runs the probe lets the window system deliver its input (at most
// every 50 ms).
void installInterruptHandler();
void requestCancel();
bool isCancelKeyPressed(void* data);
// The event pump the probe calls (the shell installs one; null: none).
using EventPump = void (*)();
void setCancelEventPump(EventPump pump);

}  // namespace kvx
