// Styled drawing on top of the drawing driver: the packed style of a
// display-list record turned back into a PlotStyle, lines with their markers,
// arrow heads, fonts with a fallback, and the styled rectangle of a
// background. Coordinates are pixels of the driver.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/drawing_driver.h"

namespace kvx {

constexpr double kDefaultMarkerSize = 8.0;     // pixels
constexpr double kDefaultArrowHeadSize = 6.0;  // pixels

// The style packed in words 4 to 11 (lineOnly: 4 to 7) of the record that
// starts at data[recordIndex]; the caller makes sure the record holds them.
// The result starts from *base, or from the default style without one; the
// pen flags always stay those of the start. With the automatic-colour flag
// the colours are not read: a marker then gets a black edge and a white face.
PlotStyle unpackPlotStyle(const PlotStyle* base, const double* data, size_t recordIndex, bool lineOnly);

// The line through n points (with its fill), then a marker at every point
// unless the driver draws no markers. One point draws only its marker.
void drawStyledPolyline(const double* x, const double* y, int32_t n, const PlotStyle& style, DrawingDriver& driver);

// An arrow head at the tip, pointing away from (fromX, fromY): 2s long and
// 2s wide for the style's size s (6 by default); open with the no-marker-face
// flag, else filled with the marker face colour. A zero-length arrow has no
// direction and draws nothing.
void drawArrowHead(const PlotStyle& style, double tipX, double tipY, double fromX, double fromY,
                   DrawingDriver& driver);

// setFont with the font's name, size and colour, each taken from the
// fallback when the font leaves it open (empty name, size 0, no colour).
void setFontWithFallback(DrawingDriver& driver, const FontSpec& font, const FontSpec& fallback);

// The closed rectangle (x0, y0)-(x1, y1) in the style, clipped to itself
// (a background: filled when the style has the fill flag).
void drawRectangleOutline(double x0, double x1, double y0, double y1, DrawingDriver* driver, const PlotStyle& style);

}  // namespace kvx
