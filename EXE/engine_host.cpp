/*
 * Connects the engine to the Qt shell. startUp fills a HostServices table with static callbacks
 * whose data word is this host. Each callback casts that word back and forwards to the window
 * services, dialog target or handler listener as they are at call time, so those may be set after
 * start-up. The console hooks accept descriptors 1 to 3 and send engine output to standard output.
 * The cancel flag is a process-wide atomic that SIGINT and requestCancel set and that
 * isCancelKeyPressed reads and clears, pumping window events at most every 50 ms.
 */
#include "EXE/engine_host.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "EXE/qt_text.h"
#include "engine/context/status.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"

namespace kvx {

namespace {

std::atomic<bool> gCancelRequested{false};
EventPump gEventPump = nullptr;
std::chrono::steady_clock::time_point gLastPump{};

void onInterrupt(int) { gCancelRequested.store(true); }

}  // namespace

int32_t EngineHost::startUp(const HostSettings& settings) {
    HostServices services;
    services.cancelTest = isCancelKeyPressed;
    services.windowRequest = handleWindowRequest;
    services.windowData = this;
    services.statusText = showStatusText;
    services.statusData = this;
    services.dialog = hostDialogService;
    // The member's address is passed, so a later setDialogTarget is seen by both the dialog and
    // the busy callbacks.
    services.dialogData = &dialogTarget_;
    services.progress = notifyBusy;
    services.progressData = &dialogTarget_;
    services.afterHandler = handlerRan;
    services.afterHandlerData = this;
    services.write = asTableFunction(writeConsoleOutput);
    services.bufferingControl = asTableFunction(acceptBufferingControl);
    services.ioControl = asTableFunction(acceptIoControl);
    services.streamData = reinterpret_cast<intptr_t>(this);
    services.quit = quitApplication;
    services.quitData = reinterpret_cast<intptr_t>(this);
    return core_.startUp(settings, services);
}

void EngineHost::showStatusText(AppBlockHeader*, int32_t, const char* text, void* data) {
    auto* host = static_cast<EngineHost*>(data);
    if (host->window_ != nullptr) host->window_->showStatusText(qStringFromEngineText(text != nullptr ? text : ""));
}

void EngineHost::handlerRan(AppBlockHeader**, int32_t, void* data) {
    auto* host = static_cast<EngineHost*>(data);
    if (host->handlerRan_) host->handlerRan_();
}

int32_t EngineHost::writeConsoleOutput(EngineContext*, int32_t fd, const char* bytes, int32_t count, intptr_t data) {
    // Descriptors 1 to 3 are accepted, and all of them are written to standard output; any other
    // descriptor is a bad file ID.
    if (fd < 1 || fd > 3) return kBadFileID;
    const auto* host = reinterpret_cast<const EngineHost*>(data);
    // With the console switch off, the bytes are dropped but the write still reports success.
    if (host == nullptr || !host->consoleOutput_ || bytes == nullptr) return kOk;
    // The bytes go out unchanged (UTF-8); what a closed stream refuses is lost.
    for (int32_t done = 0; done < count;) {
        const ssize_t n = ::write(1, bytes + done, static_cast<size_t>(count - done));
        // A partial write continues from where it stopped. A failed or zero-length write ends the
        // loop, and the remaining bytes are discarded.
        if (n <= 0) break;
        done += static_cast<int32_t>(n);
    }
    return kOk;
}

int32_t EngineHost::acceptBufferingControl(EngineContext*, int32_t fd, int32_t, intptr_t) {
    return fd >= 1 && fd <= 3 ? kOk : kBadFileID;
}

int32_t EngineHost::acceptIoControl(EngineContext*, int32_t fd, int32_t, int32_t*, intptr_t) {
    // I/O control is accepted only on 1 and 2, while buffering control also takes 3.
    return fd == 1 || fd == 2 ? kOk : kBadFileID;
}

int32_t EngineHost::quitApplication(EngineContext*, int32_t, int32_t, intptr_t data) {
    auto* host = reinterpret_cast<EngineHost*>(data);
    if (host != nullptr && host->window_ != nullptr) host->window_->requestClose();
    return kOk;
}

bool EngineHost::handleWindowRequest(AppBlockHeader*, int32_t, int32_t code, const char* text, int32_t* size,
                                     int32_t, void* data) {
    auto* host = static_cast<EngineHost*>(data);
    WindowServices* window = host != nullptr ? host->window_ : nullptr;
    if (window == nullptr) return false;
    switch (code) {
        case kWindowResize:
            // size holds width then height; for kWindowReportSize the window fills both in.
            return size != nullptr && window->setFigureSize(size[0], size[1]);
        case kWindowReportSize:
            return size != nullptr && window->figureSize(&size[0], &size[1]);
        case kWindowSetTitle:
            return text != nullptr && window->setDocumentTitle(qStringFromEngineText(text));
        case kWindowRedrawNow:
            return window->redrawNow();
        default:
            // Unknown codes answer false, as does a host without window services.
            return false;
    }
}

void installInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The handler only stores into the atomic flag; the next cancel test picks it up.
    sigaction(SIGINT, &action, nullptr);
}

void requestCancel() { gCancelRequested.store(true); }

void setCancelEventPump(EventPump pump) { gEventPump = pump; }

bool isCancelKeyPressed(void*) {
    if (gEventPump != nullptr) {
        const auto now = std::chrono::steady_clock::now();
        // Pumping lets the window system deliver the key presses that call requestCancel while a
        // handler keeps the event loop busy. The 50 ms gap limits how often that happens.
        if (now - gLastPump >= std::chrono::milliseconds(50)) {
            gLastPump = now;
            gEventPump();
        }
    }
    // exchange clears the flag as it reads it, so one request answers exactly one test.
    return gCancelRequested.exchange(false);
}

}  // namespace kvx
