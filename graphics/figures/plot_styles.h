// Plot styles and colours: the default style, style strings ('r-', 'bo',
// 'h(f80)s', alternatives separated by kind or by commas), colour names and
// '#' forms, and colour values taken from the value stack.
//
// Colours are RGBA with red in the lowest byte and alpha in the highest.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "engine/context/context.h"

namespace kvx {

// The automatic colour cycle of areas and bars: series i takes colour i mod 7.
constexpr int32_t kColourCycleLength = 7;
extern const uint32_t kColourCycle[kColourCycleLength];

// Line width 0, size 0, solid line, no marker, automatic colour, black
// colours and a white marker face.
void initPlotStyle(PlotStyle* style);

// With wanted -1 and no style: validates the string and gives its number of
// alternatives in *count (0 for an empty string). With wanted >= 0 and a
// style: applies alternative `wanted` to the style. 0, or 109 for a comma at
// the start, an unknown character or a malformed 'h(...)'.
int32_t parseStyleString(const char* text, int32_t length, int32_t wanted, int32_t* count, PlotStyle* style);
// Copies *base (the default without one) into *style, then, unless the
// string is empty, applies alternative i mod count. 0 or 109.
int32_t parseStyleAlternative(const char* text, int32_t length, int32_t i, const PlotStyle* base, PlotStyle* style);

// A colour name (case ignored) or '#rgb', '#rgba', '#rrggbb', '#rrggbbaa'
// (length -1: NUL-terminated); false when it is neither.
bool parseColorText(const char* text, int32_t length, uint32_t* colour);
// The first colour name of an opaque colour, or null.
const char* colourName(uint32_t colour);
// A colour component given as a number: floor(255.9 v) through an int64
// clamp (NaN 0), then its low byte.
uint8_t colourComponent(double v);

// Reads the value on top of the stack as a colour and drops it. *given is
// false for [] and ''. Texts: names and '#' forms, else the error
// "hx:colorname"; reals of 1 (grey), 3 or 4 elements in 0..1; uint8 and
// uint16 (high byte) of 1, 3 or 4 elements; 21 for 2 or more than 4
// elements, 46 for other types.
int32_t popColorValue(EngineContext* ctx, uint32_t* colour, bool* given);

}  // namespace kvx
