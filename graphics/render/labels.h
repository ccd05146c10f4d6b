// Labels of figures and controls: tab stops, plain labels, rich labels
// (TeX after "$", markup after "<", typeset through math_glue.h when the
// subplot's math option is on), label measuring for the axes decorations,
// and a value's colour through a colour map.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/math_glue.h"
#include "graphics/render/render_services.h"

namespace kvx {

// The x of column `index` of a tab layout: n columns between start and end
// (either direction), or m explicit stops (offsets from start) when m >= 1;
// past the last explicit stop the last spacing repeats, and a single stop is
// a uniform spacing. Without stops the columns share the area evenly when it
// is wider than 80 px per column, else they are 80 px apart.
double tabStopPosition(int32_t n, int32_t index, double start, double end, int32_t m, const double* stops);

// Padding around label text in design pixels (divided by the skin divisor),
// and the font used when a label comes without one.
struct LabelPadding {
    double left = 2, right = 2, top = 4, bottom = 4;
    FontSpec font{};  // empty name, size 0, opaque black
    LabelPadding() { font.colour = kColourBlack; }
};

// Sets the font (or the padding's font when none is given; nothing without
// the font operation), measures the text (8 px a character, 10 high without
// measuring) and draws it left-aligned, vertically centred on y, at
// x + padding.left / k in `colour` (alpha halved when dim). Answers the text
// width.
double drawPlainLabel(const LabelPadding& padding, double k, const char* text, int32_t length, uint32_t colour,
                      bool dim, DrawingDriver& driver, double x, double y, const FontSpec* font);

// One piece of label text left-aligned at (x, y) in the control font of the
// figure style: typeset when rich, else a plain label with the skin divisor k.
void drawLabelPiece(bool rich, const FigureStyle& style, const char* text, int32_t length, uint32_t colour, bool dim,
                    DrawingDriver& driver, double x, double y, double k, ScratchArea work = {nullptr, 0});

// A label at (x, y) with TextAlign bits. Plain (rich false): only when the
// driver draws text; the font (if any) is set with its colour, alpha halved
// when dim, and the text drawn in it. Rich: "$" text is converted from TeX,
// "<" text is markup, other text a plain run, typeset at the font's size
// (the default size without a font) in opaque black (alpha halved when
// dim) with the work area; a failed conversion draws nothing. The driver
// font is reset afterwards (to the figure font).
void drawRichLabel(uint32_t alignment, const FontSpec* font, bool rich, bool dim, const char* text, int32_t length,
                   DrawingDriver& driver, double x, double y, ScratchArea work = {nullptr, 0});

// The width (horizontal) or height a label needs. Plain labels (the
// subplot's math option off) are measured in the font (width plus one
// label-font character width of spacing); a driver that cannot measure
// gives the label-font character width for every character plus one
// (horizontal) or the label-font line height. Rich labels are typeset:
// the width, or the height plus half the height of a typeset "0"; 0 when
// the text cannot be converted or laid out.
double measureLabelText(const AxesState& subplot, const FontSpec* font, bool horizontal, const char* text,
                        int32_t length, DrawingDriver& driver, ScratchArea work = {nullptr, 0});

// RGBA of a value through a colour map of n entries stored as three columns
// (n reds, n greens, n blues, each 0..1): entry 0 below 0 and for NaN, the
// last from 1 on, else floor(value * n). Without entries (n <= 0): black up
// to 0 (and NaN), white from 1, else the grey floor(value * 255.9999).
uint32_t colormapColour(const double* colormap, int32_t n, double value);

// Opaque black with the alpha halved when dim.
uint32_t labelColour(bool dim);

}  // namespace kvx
