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
// written. Needs a Qt GUI application object.
bool writeFigurePng(AppBlockHeader** holder, int32_t id, int width, int height, const std::string& path);

// The same paint through the trace driver: its log.
std::string traceFigure(AppBlockHeader** holder, int32_t id, int width, int height);

}  // namespace kvx
