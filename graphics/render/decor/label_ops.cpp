/*
 * Measures and draws axis labels through the driver: measuring falls back to the subplot's label
 * units when the driver cannot measure text, and drawing sets the given font, optionally dimmed,
 * and passes its colour unless the font's style flags no colour.
 */
#include "graphics/render/decor/label_ops.h"

#include <cmath>

#include "graphics/render/plot_style.h"

namespace kvx {

double measureLabelText(const AxesState& axes, const FontSpec* font, bool horizontal, const char* text,
                        int32_t length, DrawingDriver& driver) {
    if (text == nullptr || length <= 0) return 0;
    if (!driver.has(kOpMeasureText)) {
        // Five characters with labelUnitX 7 give 35; a vertical label takes one labelUnitY
        // whatever its length.
        return horizontal ? length * axes.labelUnitX : std::fabs(axes.labelUnitY);
    }
    if (font != nullptr) setFontWithFallback(driver, *font, *font);
    double w = 0, h = 0;
    driver.measureText(text, length, &w, &h, nullptr, nullptr);
    return horizontal ? w : std::fabs(h);
}

void drawRichLabel(uint32_t alignment, const FontSpec* font, bool, bool dim, const char* text, int32_t length,
                   DrawingDriver& driver, double x, double y) {
    if (!driver.has(kOpDrawText) || text == nullptr || length <= 0) return;
    std::optional<uint32_t> colour;
    if (font != nullptr) {
        FontSpec f = *font;
        // Dimming halves the top byte of the colour (0xFF becomes 0x7F) and keeps the low 24 bits.
        if (dim && !(f.style & kFontNoColour)) f.colour = (f.colour & 0x00FFFFFFu) | (((f.colour >> 25) & 0x7F) << 24);
        setFontWithFallback(driver, f, f);
        if (!(f.style & kFontNoColour)) colour = f.colour;
    }
    driver.drawText(x, y, text, length, alignment, colour);
}

}  // namespace kvx
