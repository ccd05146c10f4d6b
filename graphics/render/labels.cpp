/*
 * Draws and measures the labels of figures and controls, places tab-stop columns and maps values
 * through colour maps. Plain labels are measured and drawn straight through the DrawingDriver.
 * Rich labels go through prepareTypesetText and then drawMathText or measureMathText in the math
 * glue. drawRichLabel and the plain path of measureLabelText set a font only for their own work
 * and reset the driver font afterwards, so later drawing is not left in a label font.
 */
#include "graphics/render/labels.h"

#include <algorithm>
#include <cmath>

#include "graphics/render/plot_style.h"

namespace kvx {

namespace {

// Column spacing used when no explicit stops are given; it is also the per-column width an area
// must exceed before its columns share it evenly.
constexpr double kTabColumnWidth = 80;

// Keeps the RGB bits and halves the top alpha byte, so an alpha of 0xFF becomes 0x7F.
uint32_t withHalfAlpha(uint32_t colour) { return (colour & 0x00FFFFFFu) | (((colour >> 24) / 2) << 24); }

void resetFont(DrawingDriver& driver) {
    if (driver.has(kOpSetFont)) driver.setFont(nullptr, 0, 0, std::nullopt);
}

}  // namespace

// d makes every offset run toward end. Example with n 4 from 0 to 400: 400 > 320, so index 2 gives
// 200; with end 200 the area is too narrow and index 2 gives 160. With stops {10, 30} and m 2,
// index 4 repeats the last spacing of 20: 30 + 20 * 2 = 70.
double tabStopPosition(int32_t n, int32_t index, double start, double end, int32_t m, const double* stops) {
    const double d = end > start ? 1 : -1;
    if (index <= 0) return start;
    if (!stops || m <= 0) {
        if (n > 0 && std::fabs(end - start) > kTabColumnWidth * n) return start + index * (end - start) / n;
        return start + index * kTabColumnWidth * d;
    }
    if (m == 1) return start + stops[0] * d * index;
    if (index <= m) return start + stops[index - 1] * d;
    return start + d * (stops[m - 1] + (stops[m - 1] - stops[m - 2]) * (index - m));
}

uint32_t labelColour(bool dim) { return dim ? withHalfAlpha(kColourBlack) : kColourBlack; }

// The text is measured before it is drawn, and the measured width replaces the 8 px per character
// estimate. A length of 0 still sets the font and answers 0 but draws nothing.
double drawPlainLabel(const LabelPadding& padding, double k, const char* text, int32_t length, uint32_t colour,
                      bool dim, DrawingDriver& driver, double x, double y, const FontSpec* font) {
    if (!text || length < 0) return 0;
    setFontWithFallback(driver, font ? *font : padding.font, padding.font);
    double width = 8.0 * length;
    if (driver.has(kOpMeasureText)) driver.measureText(text, length, &width, nullptr, nullptr, nullptr);
    // Guards the padding division against a zero or negative divisor.
    if (k <= 0) k = 1;
    if (driver.has(kOpDrawText) && length > 0) {
        driver.drawText(x + padding.left / k, y, text, length, kAlignLeft, dim ? withHalfAlpha(colour) : colour);
    }
    return width;
}

// The rich path ignores colour and k and draws in labelColour(dim). The plain path shares one
// default padding, built once.
void drawLabelPiece(bool rich, const FigureStyle& style, const char* text, int32_t length, uint32_t colour, bool dim,
                    DrawingDriver& driver, double x, double y, double k, ScratchArea work) {
    const FontSpec& font = style.fonts[kFontControl];
    if (rich) {
        drawRichLabel(kAlignLeft, &font, true, dim, text, length, driver, x, y, work);
    } else {
        static const LabelPadding padding;
        drawPlainLabel(padding, k, text, length, colour, dim, driver, x, y, &font);
    }
}

// The plain path copies the font so that dimming never alters the caller's spec. A font with
// kFontNoColour leaves the colour unset, so the driver's current colour is used.
void drawRichLabel(uint32_t alignment, const FontSpec* font, bool rich, bool dim, const char* text, int32_t length,
                   DrawingDriver& driver, double x, double y, ScratchArea work) {
    if (!text || length <= 0) return;
    if (!rich) {
        if (!driver.has(kOpDrawText)) return;
        std::optional<uint32_t> colour;
        if (font) {
            FontSpec f = *font;
            if (!(f.style & kFontNoColour) && dim) f.colour = withHalfAlpha(f.colour);
            setFontWithFallback(driver, f, f);
            if (!(f.style & kFontNoColour)) colour = f.colour;
        }
        driver.drawText(x, y, text, length, alignment, colour);
        if (font) resetFont(driver);
        return;
    }
    TypesetText r;
    if (prepareTypesetText(text, length, work, &r)) {
        // Size 0 lets drawMathText fall back to defaultMathSize.
        const double size = font && font->size > 0 ? font->size : 0;
        drawMathText(alignment, r.text, r.length, labelColour(dim), false, r.plain, r.work, driver, x, y, size);
    }
    resetFont(driver);
}

// Example without measuring, horizontal: 5 characters with labelUnitX -7 give 7 * 6 = 42. The rich
// height already spans twice the larger of ascent and depth, and half a typeset "0" is added on
// top of it.
double measureLabelText(const AxesState& subplot, const FontSpec* font, bool horizontal, const char* text,
                        int32_t length, DrawingDriver& driver, ScratchArea work) {
    if (!text || length <= 0) return 0;
    if (!(subplot.optionFlags & kOptionMath)) {
        if (!driver.has(kOpMeasureText)) {
            return horizontal ? std::fabs(subplot.labelUnitX) * (length + 1) : std::fabs(subplot.labelUnitY);
        }
        if (font) setFontWithFallback(driver, *font, *font);
        double w = 0, h = 0;
        driver.measureText(text, length, &w, &h, nullptr, nullptr);
        resetFont(driver);
        return horizontal ? w + std::fabs(subplot.labelUnitX) : std::fabs(h);
    }
    TypesetText r;
    if (!prepareTypesetText(text, length, work, &r)) return 0;
    const double size = font && font->size > 0 ? font->size : 0;
    double w = 0, h = 0;
    if (!measureMathText(r.text, r.length, r.plain, size, driver, r.work, &w, &h)) return 0;
    if (horizontal) return w;
    double zw = 0, zh = 0;
    measureMathText("0", 1, r.plain, size, driver, r.work, &zw, &zh);
    return h + zh / 2;
}

// rgba packs red into the lowest byte with opaque alpha. byte clamps to 0..255, and 255.9999 makes
// 1.0 land on 255 rather than 256. NaN takes the black or entry-0 branch because every comparison
// with it is false. Example: value 0.5 with n 10 picks entry 5, and value 0.5 with no map gives
// grey 127.
uint32_t colormapColour(const double* colormap, int32_t n, double value) {
    auto rgba = [](uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; };
    auto byte = [](double v) {
        const double b = std::floor(v * 255.9999);
        return static_cast<uint32_t>(b >= 0 && b <= 255 ? b : b > 255 ? 255 : 0);
    };
    if (n <= 0 || !colormap) {
        if (!(value > 0)) return rgba(0, 0, 0);
        if (value >= 1) return rgba(255, 255, 255);
        const uint32_t g = byte(value);
        return rgba(g, g, g);
    }
    int64_t i = 0;
    if (value >= 1) {
        i = n - 1;
    } else if (value > 0) {
        // The min guards against rounding just below 1 producing index n.
        i = std::min<int64_t>(static_cast<int64_t>(value * n), n - 1);
    }
    // Column-major layout: green starts at n and blue at 2n, computed in 64 bits so that 2n cannot
    // overflow.
    return rgba(byte(colormap[i]), byte(colormap[n + i]), byte(colormap[2 * int64_t{n} + i]));
}

}  // namespace kvx
