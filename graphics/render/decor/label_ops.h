// The plain label operations that the axes decorations draw and measure
// their text with. A minimal local version, kept until the shared label
// operations of the text flow land; the decorations call only these two.
#pragma once
#include <cstdint>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/figure_style.h"
#include "graphics/render/drawing_driver.h"

namespace kvx {

// The width (horizontal) or height a label needs in `font` (null: the
// current font). Without text measuring: the subplot's label-font units.
double measureLabelText(const AxesState& axes, const FontSpec* font, bool horizontal, const char* text,
                        int32_t length, DrawingDriver& driver);

// One label at (x, y) with the alignment code (TextAlign bits) in `font`
// and its colour; nothing without a text operation.
void drawRichLabel(uint32_t alignment, const FontSpec* font, bool rich, bool dim, const char* text, int32_t length,
                   DrawingDriver& driver, double x, double y);

}  // namespace kvx
