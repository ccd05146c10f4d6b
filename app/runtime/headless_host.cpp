// Callbacks of a host without a window.
#include "app/runtime/headless_host.h"

#include <csignal>
#include <cstdio>

#include "engine/textio/streams.h"

namespace kvx {
namespace {

// Written only by the SIGINT handler and read by cancelTest; nothing in this file clears it, so
// once set every later cancel test reports cancellation.
volatile std::sig_atomic_t gInterrupted = 0;
void onInterrupt(int) { gInterrupted = 1; }

bool cancelTest(void*) { return gInterrupted != 0; }

bool windowRequest(AppBlockHeader*, int32_t, int32_t code, const char*, int32_t* size, int32_t, void* data) {
    auto* host = static_cast<HeadlessHost*>(data);
    // Size reports always give the fixed width and height, since there is no real window to
    // measure.
    if (code == kWindowReportSize && size != nullptr) {
        size[0] = host->width;
        size[1] = host->height;
        return true;
    }
    if (code == kWindowResize && size != nullptr) {
        // A resize is only recorded as pending; width and height stay as they were, so later size
        // reports still return the old figure area.
        host->sizePending = true;
        host->pendingWidth = size[0];
        host->pendingHeight = size[1];
        return true;
    }
    // Title and redraw requests succeed without effect; any other code fails.
    return code == kWindowSetTitle || code == kWindowRedrawNow;
}

void statusText(AppBlockHeader*, int32_t, const char* text, void*) {
    if (text != nullptr) std::fprintf(stderr, "%s\n", text);
}

bool dialog(const char*, int32_t, const char*, int32_t, char*, int32_t, int32_t* textLength, bool, bool, void*) {
    std::fprintf(stderr, "no dialog without a window\n");
    // Clears the returned length so the caller sees empty text with the false result.
    if (textLength != nullptr) *textLength = 0;
    return false;
}

// Descriptors 1 and 2 (and 3, the host's own) belong to the host.
int32_t writeOutput(EngineContext*, int32_t fd, const char* text, int32_t length, intptr_t data) {
    if (fd < 1 || fd > 3) return kBadFileID;
    if (!reinterpret_cast<HeadlessHost*>(data)->console) return kOk;
    // Descriptor 2 goes to standard error; 1 and the host's 3 go to standard output.
    std::fwrite(text, 1, static_cast<size_t>(length), fd == 2 ? stderr : stdout);
    return kOk;
}

int32_t acceptBuffering(EngineContext*, int32_t fd, int32_t, intptr_t) {
    return fd >= 1 && fd <= 3 ? kOk : kBadFileID;
}

int32_t acceptControl(EngineContext*, int32_t fd, int32_t, int32_t*, intptr_t) {
    // Unlike buffering, control is refused for descriptor 3.
    return fd == 1 || fd == 2 ? kOk : kBadFileID;
}

}  // namespace

HostServices HeadlessHost::services() {
    HostServices s;
    s.cancelTest = cancelTest;
    s.windowRequest = windowRequest;
    // Both windowData and streamData carry this host, which the callbacks cast back to read size
    // and console settings.
    s.windowData = this;
    s.statusText = statusText;
    s.dialog = dialog;
    s.write = asTableFunction(writeOutput);
    s.bufferingControl = asTableFunction(acceptBuffering);
    s.ioControl = asTableFunction(acceptControl);
    s.streamData = reinterpret_cast<intptr_t>(this);
    return s;
}

void HeadlessHost::catchInterrupt() { std::signal(SIGINT, onInterrupt); }

}  // namespace kvx
