/*
 * Draws one fixed 400 by 300 test picture through any DrawingDriver. A white background covers the
 * whole sheet, then each section is drawn in its own region: polylines, widths and dashes,
 * ellipses, markers and an arrow, aligned and measured text, images, and nested clips. Each helper
 * asks d.has for its operation before calling it, so a driver without an operation still draws the
 * other sections. The strip whose widths depend on a driver's ThickLines option goes to the second
 * driver.
 */
#include "qtdriver/primitive_sheet.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/render/plot_style.h"

namespace kvx::test {

namespace {

constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF008000u;
constexpr uint32_t kBlue = 0xFFFF0000u;
constexpr uint32_t kYellow = 0xFF00FFFFu;
constexpr uint32_t kCyan = 0xFFFFFF00u;
constexpr uint32_t kMagenta = 0xFFFF00FFu;
constexpr uint32_t kGrey = 0xFFA0A0A0u;

// Width 0 means the driver's default pen. The driver tests read nonzero widths in millionths of a
// pixel, so 2000000 draws 2 px.
PlotStyle style(char line, uint8_t flags, uint32_t colour, uint32_t fill = kWhite, int32_t width = 0,
                uint8_t pen = 0) {
    return PlotStyle{width, 0, line, 0, flags, pen, colour, fill, kBlack, kWhite};
}

// The vectors are taken by value so brace lists can be passed straight in. Without polyline
// support nothing is drawn.
void line(DrawingDriver& d, std::vector<double> x, std::vector<double> y, const PlotStyle& s) {
    if (d.has(kOpPolyline)) d.polyline(x.data(), y.data(), static_cast<int32_t>(x.size()), s);
}

void polylines(DrawingDriver& d) {
    line(d, {10, 25, 40, 55}, {50, 15, 50, 15}, style('_', 0, kBlack));                       // open
    line(d, {70, 85, 100, 70}, {50, 15, 50, 50}, style('_', kStyleThick, kBlue));              // closed
    line(d, {115, 150, 150, 115, 115}, {15, 15, 50, 50, 15}, style('_', kStyleFill, kRed, kYellow));
    line(d, {165, 182, 200}, {50, 15, 50}, style(0, kStyleFill, kBlack, kGreen));              // fill only
    // A blank line style still strokes when a fill is set, which the next line, with no fill,
    // contrasts.
    line(d, {232, 250, 232, 214, 232}, {15, 32, 50, 32, 15}, style(' ', kStyleFill, kBlack, kCyan));
    line(d, {265, 290}, {15, 50}, style(' ', 0, kRed));                                        // nothing
    // A five-pointed star: the even-odd rule leaves its centre empty.
    std::vector<double> sx, sy;
    for (int k = 0; k <= 5; ++k) {
        // Each step turns 4π/5, so the points visit every second corner of a pentagon. At k = 5
        // the angle is −π/2 + 4π, which closes the star on its first point.
        const double a = -M_PI / 2 + k * 4 * M_PI / 5;
        sx.push_back(340 + 20 * std::cos(a));
        sy.push_back(33 + 20 * std::sin(a));
    }
    line(d, sx, sy, style('_', kStyleFill, kBlue, kMagenta));
}

void widthsAndDashes(DrawingDriver& d, DrawingDriver& thick) {
    line(d, {10, 190}, {75, 75}, style('_', 0, kBlack));
    line(d, {10, 190}, {85, 85}, style('_', kStyleThick, kBlack));
    // These three go to thickLines, where the default and thick widths double. The explicit 1.5 px
    // width on the last one is not doubled.
    line(thick, {10, 190}, {95, 95}, style('_', 0, kBlack));
    line(thick, {10, 190}, {105, 105}, style('_', kStyleThick, kBlack));
    line(thick, {10, 190}, {115, 115}, style('_', kStyleThick, kBlack, kWhite, 1500000));
    // The same 2 px blue pen in four line styles. In the driver tests 'n' inks the whole length,
    // like '_'.
    line(d, {210, 390}, {75, 75}, style('-', 0, kBlue, kWhite, 2000000));
    line(d, {210, 390}, {88, 88}, style(':', 0, kBlue, kWhite, 2000000));
    line(d, {210, 390}, {101, 101}, style('!', 0, kBlue, kWhite, 2000000));
    line(d, {210, 390}, {114, 114}, style('n', 0, kGrey, kWhite, 2000000));
    // Joins and caps of a wide pen: mitred and flat, then round.
    line(d, {20, 40, 60}, {160, 132, 160}, style('_', 0, kGreen, kWhite, 8000000, kPenMitredJoins | kPenFlatCaps));
    line(d, {80, 100, 120}, {160, 132, 160}, style('_', 0, kGreen, kWhite, 8000000, 0));
}

void ellipses(DrawingDriver& d) {
    if (!d.has(kOpEllipse)) return;
    d.ellipse(160, 150, 15, 10, style(0, kStyleFill, kBlack, kMagenta));
    d.ellipse(200, 150, 12, 18, style('_', 0, kBlack));
    d.ellipse(245, 150, 20, 14, style('_', kStyleFill, kRed, kYellow, 2000000));
    d.ellipse(285, 150, 10, 10, style(' ', 0, kRed));  // nothing
}

// Eleven markers, 11 px apart from x = 15. A one-point polyline with line style 0 shows only the
// marker.
void markersAndArrows(DrawingDriver& d) {
    const char markers[] = "o+x*[d^v<>.";
    for (int k = 0; markers[k]; ++k) {
        const double x = 15 + 11 * k;
        const double y = 180;
        PlotStyle s = style(0, 0, kBlack);
        s.marker = markers[k];
        s.markerEdgeColour = kBlue;
        s.markerFaceColour = kYellow;
        drawStyledPolyline(&x, &y, 1, s, d);
    }
    PlotStyle a = style('_', 0, kBlack);
    a.markerEdgeColour = kRed;
    a.markerFaceColour = kRed;
    line(d, {140, 180}, {190, 170}, a);
    // The head sits at (180, 170), the line's far end, pointing away from (140, 190).
    drawArrowHead(a, 180, 170, 140, 190, d);
}

// A 3 by 3 grid of anchor points, each marked by a 12 px grey cross. Column and row 0 set neither
// alignment bit of their axis.
void text(DrawingDriver& d) {
    const bool draw = d.has(kOpDrawText);
    if (d.has(kOpSetFont)) d.setFont("Arial", 8, 0, std::nullopt);
    const double xs[3] = {40, 110, 180};
    const double ys[3] = {205, 235, 265};
    const uint32_t horizontal[3] = {kAlignLeft, 0, kAlignRight};
    const uint32_t vertical[3] = {kAlignTop, 0, kAlignBottom};
    const PlotStyle hair = style('_', 0, kGrey);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double x = xs[c], y = ys[r];
            line(d, {x - 6, x + 6}, {y, y}, hair);
            line(d, {x, x}, {y - 6, y + 6}, hair);
            if (draw) d.drawText(x, y, "Ag", 2, horizontal[c] | vertical[r], std::nullopt);
        }
    }
    // Both horizontal bits: left wins; both vertical bits: bottom wins. The
    // colour comes from the font, then from the argument.
    if (d.has(kOpSetFont)) d.setFont("Times", 9, 1, kRed);
    line(d, {224, 236}, {205, 205}, hair);
    line(d, {230, 230}, {199, 211}, hair);
    if (draw) d.drawText(230, 205, "LR", 2, kAlignLeft | kAlignRight | kAlignTop, std::nullopt);
    line(d, {224, 236}, {235, 235}, hair);
    line(d, {230, 230}, {229, 241}, hair);
    if (draw) d.drawText(230, 235, "TB", 2, kAlignTop | kAlignBottom, kBlue);
    // A measured box around a line of text: its width and line height.
    if (d.has(kOpSetFont)) d.setFont(nullptr, 0, 0, std::nullopt);
    const char* word = "Box  ";
    if (draw) d.drawText(230, 280, word, 5, kAlignLeft | kAlignBottom, std::nullopt);
    if (d.has(kOpMeasureText)) {
        double w = 0, h = 0, bottom = 0, centre = 0;
        d.measureText(word, 5, &w, &h, &bottom, &centre);
        // The box rises h from the baseline at 280 and is w wide, trailing spaces included. The
        // red line sits at 280 + bottom − centre.
        line(d, {230, 230 + w, 230 + w, 230, 230}, {280, 280, 280 - h, 280 - h, 280}, style('_', 0, kGreen));
        line(d, {226, 230 + w + 4}, {280 + bottom - centre, 280 + bottom - centre}, style(':', 0, kRed));
    }
}

void images(DrawingDriver& d) {
    if (!d.has(kOpDrawImage)) return;
    // 6 by 4 planes. Grey runs up to 23·11 = 253, red up to 250, green up to 240 and blue down to
    // 25, all within a byte.
    uint8_t grey[6 * 4], r[6 * 4], g[6 * 4], b[6 * 4];
    for (int i = 0; i < 6 * 4; ++i) {
        grey[i] = static_cast<uint8_t>(i * 11);
        r[i] = static_cast<uint8_t>((i % 6) * 50);
        g[i] = static_cast<uint8_t>((i / 6) * 80);
        b[i] = static_cast<uint8_t>(255 - i * 10);
    }
    // With repeats of 2 and 2, each 6 by 4 image covers 12 by 8 pixels.
    d.drawImage(330, 130, 6, 4, 2, 2, grey, nullptr, nullptr);
    d.drawImage(360, 130, 6, 4, 2, 2, r, g, b);
    d.drawImage(330, 150, 6, 4, 2, 2, r, g, nullptr);  // no blue plane: grey
    d.drawImage(360, 150, 6, 4, 0, 2, r, g, b);        // no repeat: nothing
}

void clips(DrawingDriver& d) {
    const bool clip = d.has(kOpClip);
    // The outer clip spans x 300 to 390 and y 200 to 290, and the inner one x 320 to 370 and y 220
    // to 270.
    if (clip) d.clipBegin(300, 390, 200, 290);
    if (clip) d.clipBegin(320, 370, 220, 270);
    // Only the inner clip's square of this cyan fill shows. The diagonals after the first clipEnd
    // are cut only by the outer clip.
    line(d, {290, 400, 400, 290, 290}, {190, 190, 300, 300, 190}, style(0, kStyleFill, kBlack, kCyan));
    if (clip) d.clipEnd();
    line(d, {290, 400}, {190, 300}, style('_', 0, kGreen, kWhite, 4000000));
    line(d, {400, 290}, {190, 300}, style('_', 0, kGreen, kWhite, 4000000));
    if (clip) d.clipEnd();
    // After both clips have ended, this frame outlines the outer clip's rectangle.
    if (d.has(kOpFrameRect)) d.frameRect(300, 200, 390, 290);
}

}  // namespace

void drawPrimitiveSheet(DrawingDriver& driver, DrawingDriver& thickLines) {
    // Drawn first, so every later section lies on white.
    const PlotStyle background = style(0, kStyleFill, kWhite, kWhite, 0, kPenMitredJoins);
    drawRectangleOutline(0, kSheetWidth, 0, kSheetHeight, &driver, background);
    polylines(driver);
    widthsAndDashes(driver, thickLines);
    ellipses(driver);
    markersAndArrows(driver);
    text(driver);
    images(driver);
    clips(driver);
    double sx = 0, sy = 0;
    driverPixelScale(driver, &sx, &sy);
}

}  // namespace kvx::test
