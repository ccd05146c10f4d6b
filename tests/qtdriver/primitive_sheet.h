// The primitive sheet: one 400 x 300 picture that exercises every drawing
// operation, drawn the same way through every driver (the trace, the screen
// image, PDF, SVG). Like all drawing code it tests each operation before
// calling it.
#pragma once
#include "graphics/figures/drawing_driver.h"

namespace kvx::test {

constexpr int kSheetWidth = 400;
constexpr int kSheetHeight = 300;

// `thickLines` draws the strip of default widths that a driver with the
// ThickLines option doubles (for a trace, the same driver).
void drawPrimitiveSheet(DrawingDriver& driver, DrawingDriver& thickLines);

}  // namespace kvx::test
