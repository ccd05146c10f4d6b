// One paint of an instance without a window: the figure as a PNG image
// through the painter driver (the view's paint, on any Qt platform), or as
// the trace driver's log of drawing calls.
#pragma once
#include <cstdint>
#include <string>

#include "app/model/block.h"

namespace kvx {

// Lays the figure out at width x height, reruns its draw handlers and
// writes the painted back buffer to `path`; false when the file cannot be
// written. Needs a Qt GUI application object. With `paintStatus` it gets
// the paint's status: 501 (halted) when the host's cancel test answers true
// by the end of the paint, and then nothing is written; 8 when memory did
// not allow the whole figure (written, the plot saying so).
bool writeFigurePng(AppBlockHeader** holder, int32_t id, int width, int height, const std::string& path,
                    int32_t* paintStatus = nullptr);

// The same paint through the trace driver: its log.
std::string traceFigure(AppBlockHeader** holder, int32_t id, int width, int height);

}  // namespace kvx
