// The host side of the tools that run an application without a window
// (hxpack, hxrun): console output, a cancel flag set by SIGINT, a figure
// area of a fixed size that records resize requests, status texts on
// standard error and no dialogs.
#pragma once
#include <cstdint>

#include "app/runtime/host_core.h"

namespace kvx {

struct HeadlessHost {
    int32_t width = 640;
    int32_t height = 480;
    bool sizePending = false;
    int32_t pendingWidth = 0;
    int32_t pendingHeight = 0;
    bool console = true;  // false: output of the application is discarded

    // The services of this host; `quit` does nothing without a window.
    HostServices services();
    // SIGINT sets the cancel flag from now on.
    static void catchInterrupt();
};

}  // namespace kvx
