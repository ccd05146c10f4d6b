// The subplot title and legends: placement, the placement words that hit
// testing reads, the dragged legend and its placeholder, entry symbols.
#include <cmath>
#include <cstring>

#include "graphics/figures/display_list.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/record_words.h"
#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"
#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

namespace {

// Sentinel for an unset drag position; drawLegend treats the legend as dragged only when both
// legendX and legendY exceed half of it.
constexpr double kNoLegendPosition = -1e9;
constexpr double kUnmeasuredTextHeight = 20;  // "M" without text measuring

// Line `index` of a line-feed separated text (empty past the last line).
void lineOf(const char* text, int32_t length, int32_t index, const char** line, int32_t* lineLength) {
    // Skips `index` line feeds, and running out of them moves start past the end, so the line is
    // empty. For "ab\ncd" (length 5), index 1 starts after the feed at 2 and gives "cd", and index
    // 2 starts at 6 and gives an empty line.
    int32_t start = 0;
    for (int32_t i = 0; i < index && start <= length; ++i) {
        const void* nl = start < length ? std::memchr(text + start, '\n', static_cast<size_t>(length - start)) : nullptr;
        start = nl ? static_cast<int32_t>(static_cast<const char*>(nl) - text) + 1 : length + 1;
    }
    if (start >= length) {
        *line = text;
        *lineLength = 0;
        return;
    }
    const void* nl = std::memchr(text + start, '\n', static_cast<size_t>(length - start));
    const int32_t end = nl ? static_cast<int32_t>(static_cast<const char*>(nl) - text) : length;
    *line = text + start;
    *lineLength = end - start;
}

// Puts the figure font back after the title or legend font, with the font as its own fallback;
// without a style the driver font is reset to none.
void selectFigureFont(const FigureStyle* style, DrawingDriver& driver) {
    if (!driver.has(kOpSetFont)) return;
    if (style) setFontWithFallback(driver, style->fonts[kFontFigure], style->fonts[kFontFigure]);
    else driver.setFont(nullptr, 0, 0, std::nullopt);
}

// Mixes byte by byte, three quarters of `second` and one quarter of `first`, rounded down: first
// 0x00 and second 0xFF give 0xBF in that byte.
uint32_t blendQuarter(uint32_t first, uint32_t second) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (first >> shift) & 0xFF, b = (second >> shift) & 0xFF;
        out |= ((3 * b + a) / 4) << shift;
    }
    return out;
}

}  // namespace

void drawSubplotTitle(const AxesState& axes, const FigureStyle* style, DrawingDriver& driver, ScratchArea work) {
    // In math mode the title font is neither set on the driver here nor restored afterwards,
    // though it is still passed to drawRichLabel.
    const bool math = (axes.optionFlags & kOptionMath) != 0;
    const FontSpec* font = style ? &style->fonts[kFontTitle] : nullptr;
    if (!math && font && driver.has(kOpSetFont)) setFontWithFallback(driver, *font, *font);
    int32_t length = 0;
    while (length < kAxesTextBytes && axes.titleText[length] != 0) ++length;
    // Left-aligned at the plot's left edge, vertically halfway between the outer top and the plot
    // top.
    drawRichLabel(kAlignLeft, font, math, false, axes.titleText, length, driver, axes.plotLeft,
                  (axes.outerTop + axes.plotTop) / 2, work);
    if (!math) selectFigureFont(style, driver);
}

bool layoutLegend(const AxesState& axes, int32_t n, const char* text, int32_t textLength, bool spaced,
                  const FontSpec* font, DrawingDriver& driver, LegendLayout* out, ScratchArea work) {
    const DriverConstants& k = driver.constants();
    // The height of "M" gives the least row height and the symbol size s (half of it); its
    // magnitude is taken so the sign the driver reports does not matter.
    double h = kUnmeasuredTextHeight;
    if (driver.has(kOpMeasureText)) {
        driver.measureText("M", 1, nullptr, &h, nullptr, nullptr);
        h = std::fabs(h);
    }
    const double s = h / 2;
    double rowHeight = h, textWidth = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char* line = nullptr;
        int32_t lineLength = 0;
        lineOf(text, textLength, i, &line, &lineLength);
        textWidth = std::fmax(textWidth, measureLabelText(axes, font, true, line, lineLength, driver, work));
        rowHeight = std::fmax(rowHeight, measureLabelText(axes, font, false, line, lineLength, driver, work));
    }
    const double sx = k.layoutStepX, sy = k.layoutStepY;
    // Half a step of padding, the symbol, half a step, the text, half a step. With sx 10, s 10 and
    // text 50 wide: W = 75, symbolX = boxLeft + 10, textX = boxLeft + 20.
    const double W = 1.5 * sx + s + textWidth;
    const double r = 0.5 * sy + rowHeight;
    const double mx = spaced ? sx : 1, my = spaced ? sy : 1;
    const double width = axes.plotRight - axes.plotLeft;
    const double height = std::fabs(axes.plotBottom - axes.plotTop);
    // If the box plus its margins (and, vertically, one extra step) does not fit, nothing is
    // placed and no legend is drawn.
    if (width - 2 * mx < W || height - 2 * my < n * r + sy) return false;
    const uint32_t o = axes.optionFlags;
    out->halfWidth = W / 2;
    out->centreX = (o & kOptionLegendLeft) ? axes.plotLeft + mx + W / 2 : axes.plotRight - mx - W / 2;
    const double boxLeft = out->centreX - W / 2;
    out->symbolWidth = s;
    out->symbolX = boxLeft + 0.5 * sx + 0.5 * s;
    out->textX = boxLeft + sx + s;
    const bool bottom = (o & kOptionLegendBottom) != 0;
    // down is +1 when y grows downward on the page, so the same sums place the box for either
    // direction.
    const double down = k.yUpward ? -1.0 : 1.0;
    // At the top, the box starts one margin below the plot top. At the bottom, its top is the
    // margin, one extra step and the n rows above the plot bottom.
    const double boxTop = bottom ? axes.plotBottom - down * (sy + my + n * r) : axes.plotTop + down * my;
    out->halfHeight = n * r / 2;
    out->centreY = boxTop + down * n * r / 2;
    out->firstRowY = boxTop + down * r / 2;
    out->rowStep = down * r;
    return true;
}

void drawLegend(const AxesState& axes, double* words, int64_t payload, bool spaced, const FigureStyle* style,
                DrawingDriver& driver, ScratchArea work) {
    // Payload layout: word 0 holds the entry count, word 1 the text length in bytes, eight style
    // words per entry from word 2, and the text bytes from word 6 + 8n. recordCount bounds both
    // counts by what the payload holds, and a negative result draws nothing.
    if (payload < 6) return;
    const int64_t n = recordCount(words[0], (payload - 6) / 8);
    if (n < 0) return;
    const int64_t textWords = payload - 6 - 8 * n;
    const int64_t length = recordCount(words[1], textWords * 8);
    if (length < 0) return;
    const char* text = reinterpret_cast<const char*>(words + 6 + 8 * n);
    const int32_t count = static_cast<int32_t>(n);
    const int32_t textLength = static_cast<int32_t>(length);

    const FontSpec* font = style ? &style->fonts[kFontLegend] : nullptr;
    if (driver.has(kOpSetFont)) {
        if (font) setFontWithFallback(driver, *font, *font);
        else driver.setFont(nullptr, 0, 0, std::nullopt);
    }
    LegendLayout L;
    // When the box does not fit, the placement words are not written and only the figure font is
    // restored.
    if (!layoutLegend(axes, count, text, textLength, spaced, font, driver, &L, work)) {
        selectFigureFont(style, driver);
        return;
    }
    // The placement words that hit testing reads (payload words count from word 4).
    double* placement = words + (kLegendExtentFirst - kRecordHeaderWords);
    static_assert(kLegendExtentWords == 4);
    // These are written before any drag shift, so hit testing reads the home rectangle, which is
    // where the placeholder is drawn.
    placement[0] = L.centreX;
    placement[1] = L.centreY;
    placement[2] = L.halfWidth;
    placement[3] = L.halfHeight;
    double x0 = L.centreX - L.halfWidth, x1 = L.centreX + L.halfWidth;
    const double down = L.rowStep >= 0 ? 1.0 : -1.0;
    double y0 = L.centreY - down * L.halfHeight, y1 = L.centreY + down * L.halfHeight;  // top, bottom
    const bool canDraw = driver.has(kOpPolyline);
    // A set drag position moves the drawn legend so that its top-left corner (x0, y0) lands on
    // (legendX, legendY).
    if (axes.legendX > kNoLegendPosition / 2 && axes.legendY > kNoLegendPosition / 2) {
        // The placeholder stays where the legend belongs; the legend follows the drag.
        const PlotStyle* legendStyle = style ? &style->styles[kStyleLegend] : nullptr;
        PlotStyle fill{};
        fill.flags = kStyleFill;
        // The placeholder fill is three quarters of the legend's fill colour and a quarter of its
        // line colour; without a style it is a fixed colour.
        fill.colour = fill.fillColour =
            legendStyle ? blendQuarter(legendStyle->colour, legendStyle->fillColour) : 0xFF636363u;
        if (canDraw) {
            const double x[5] = {x0, x1, x1, x0, x0};
            const double y[5] = {y0, y0, y1, y1, y0};
            driver.polyline(x, y, 5, fill);
        }
        const double dx = axes.legendX - x0, dy = axes.legendY - y0;
        x0 += dx, x1 += dx, y0 += dy, y1 += dy;
        L.symbolX += dx;
        L.textX += dx;
        L.firstRowY += dy;
    }
    PlotStyle outline{};
    if (style) {
        outline = style->styles[kStyleLegend];
    } else {
        outline.lineWidth = 1000000;
        outline.lineStyle = '_';
        outline.colour = outline.fillColour = kColourBlack;
    }
    if (canDraw) {
        const double x[5] = {x0, x1, x1, x0, x0};
        const double y[5] = {y0, y0, y1, y1, y0};
        driver.polyline(x, y, 5, outline);
    }
    const bool math = (axes.optionFlags & kOptionMath) != 0;
    const double s = L.symbolWidth;
    double y = L.firstRowY;
    for (int32_t i = 0; i < count; ++i, y += L.rowStep) {
        // Each entry's eight words give its style. The symbol has up to three layers centred on
        // symbolX within side s: a fill square without the marker, a stroked horizontal line, and
        // a marker.
        const PlotStyle entry = unpackPlotStyle(nullptr, words + 2 + 8 * i, 0, false);
        if (canDraw && (entry.flags & kStyleFill)) {
            PlotStyle square = entry;
            square.marker = 0;
            const double x[5] = {L.symbolX - s / 2, L.symbolX + s / 2, L.symbolX + s / 2, L.symbolX - s / 2,
                                 L.symbolX - s / 2};
            const double ys[5] = {y - s / 2, y - s / 2, y + s / 2, y + s / 2, y - s / 2};
            driver.polyline(x, ys, 5, square);
        }
        if (canDraw && hasLine(entry.lineStyle)) {
            PlotStyle stroke = entry;
            stroke.flags = static_cast<uint8_t>(stroke.flags & ~kStyleFill);
            drawSegment(driver, L.symbolX - s / 2, y, L.symbolX + s / 2, y, stroke);
        }
        // The marker is drawn as a one-point styled polyline at the symbol centre; unlike the
        // square and the line, it is not gated on polyline support.
        if (entry.marker != 0) {
            const double mx = L.symbolX, my = y;
            drawStyledPolyline(&mx, &my, 1, entry, driver);
        }
        const char* line = nullptr;
        int32_t lineLength = 0;
        lineOf(text, textLength, i, &line, &lineLength);
        drawRichLabel(kAlignLeft, font, math, false, line, lineLength, driver, L.textX, y, work);
    }
    selectFigureFont(style, driver);
}

}  // namespace kvx
