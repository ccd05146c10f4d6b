// The drawing of each record kind of a 2-D subplot, called by the renderer's
// drawing walk. Each takes a record whose header the walk has checked and
// checks its own counts against the record's n before reading.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/render_services.h"

namespace kvx {

// RGBA of a value through the map: index 0 below 0 (and for NaN), the last
// entry from 1 on, else floor(value * k); without entries black, white or the
// grey floor(value * 255.9999).
uint32_t colourMapColour(const ColourMap& map, double value);

// What every kind drawing reads from the renderer.
struct KindContext {
    AxesState& axes;
    ScratchArea scratch;
    DrawingDriver& driver;
    const FigureStyle& style;
    double fontUnit;
    const ColourMap& colourMap;
};

// A record word read as a count: a finite integer in 0..limit, else -1.
int64_t recordCount(double word, int64_t limit);
// Whether the bytes of a text of `length` starting at word `at` lie inside the record.
bool textFits(const RecordRef& r, int64_t at, int64_t length);

// Kinds 1, 2, 4, 15 (z ignored).
void drawPointsAndLines(const RecordRef& r, KindContext& c);
// Kind 5.
void drawInfiniteLine(const RecordRef& r, KindContext& c);
// Kind 16 in a 2-D subplot: the line where two planes meet, across the
// limits of the axis it runs most along.
void drawLineOfPlanes(const RecordRef& r, KindContext& c);
// The two end points of that line from the planes (a1, b1, c1, d1, a2, b2,
// c2, d2); false for parallel planes. Shared by the 2-D and 3-D drawing.
bool lineOfPlanesEnds(const double* planes, const AxesState& axes, double x[2], double y[2], double z[2]);
// Kinds 6 and 7.
void drawCircles(const RecordRef& r, KindContext& c);
// Kind 8.
void drawBars(const RecordRef& r, KindContext& c);
// Kind 9.
void drawRootLocus(const RecordRef& r, KindContext& c);
// Kinds 61 and 63 (z ignored).
void drawTextAtPoint(const RecordRef& r, KindContext& c);
// The pixel point of a kind 61 to 64 record; false when the record is too short.
bool textRecordPoint(const RecordRef& r, KindContext& c, double* x, double* y);
// Kind 77: writes the positions into the record; *count and *positions
// become the current tab stops.
void layOutTabStops(const RecordRef& r, KindContext& c, int32_t* count, const double** positions);
// Kinds 79 and 80; the text font state in *textStyle (the style byte) and
// *textColour. Without the font operation a font begin changes nothing.
void beginFont(const RecordRef& r, KindContext& c, uint32_t* textStyle, uint32_t* textColour);
void endFont(KindContext& c, uint32_t* textStyle, uint32_t* textColour);
// Kinds 10 and 11.
void drawImageKind(const RecordRef& r, KindContext& c);
// Kind 12.
void drawPcolor(const RecordRef& r, KindContext& c);
// Kind 48.
void drawErlocusImage(const RecordRef& r, KindContext& c, ErlocusDistance* distance);

}  // namespace kvx
