/*
 * Turns the style words of a figure record into a PlotStyle, then draws with it through a
 * DrawingDriver: polylines with markers at each point, arrow heads, fonts with a fallback, and
 * rectangle outlines. Each routine checks that the driver has the operation it needs and otherwise
 * returns without drawing. Marker and arrow sizes are stored as integers in millionths, so a
 * stored size of 2000000 draws at 2.0.
 */
#include "graphics/render/plot_style.h"

#include <cmath>
#include <cstring>

#include "graphics/figures/record_words.h"

namespace kvx {

namespace {

// The style a record is unpacked into when the reader gives no base.
constexpr PlotStyle kUnpackDefault{0, 0, '_', 0, kStyleAutoColour, 0, kColourBlack, kColourBlack, kColourBlack,
                                   kColourWhite};

// Added to the pen flags of every marker and arrow-head outline.
constexpr uint8_t kBothPenFlags = kPenMitredJoins | kPenFlatCaps;

// One marker at (x, y): h is half the marker size, t a third of it.
void drawMarker(char marker, double x, double y, double h, double t, const PlotStyle& style, DrawingDriver& driver) {
    auto line = [&](double x0, double y0, double x1, double y1) {
        const double px[2] = {x0, x1};
        const double py[2] = {y0, y1};
        driver.polyline(px, py, 2, style);
    };
    auto shape = [&](const double* px, const double* py, int32_t n) { driver.polyline(px, py, n, style); };
    // An unknown marker, including 0, draws nothing. In the triangles, the tip lies h from the
    // centre and the base t on the other side: with s = 6 (h = 3, t = 2), '^' at (0, 0) has its
    // tip at (0, -3) and its base along y = 2 from x = -3 to 3.
    switch (marker) {
        case 'o':
            driver.ellipse(x, y, h, h, style);
            break;
        case '+':
            line(x - h, y, x + h, y);
            line(x, y - h, x, y + h);
            break;
        case 'x':
            line(x - h, y - h, x + h, y + h);
            line(x - h, y + h, x + h, y - h);
            break;
        case '*':
            line(x - t, y + h, x + t, y - h);
            line(x + t, y + h, x - t, y - h);
            line(x - h, y, x + h, y);
            break;
        case '[': {
            const double px[5] = {x - h, x - h, x + h, x + h, x - h};
            const double py[5] = {y - h, y + h, y + h, y - h, y - h};
            shape(px, py, 5);
            break;
        }
        case 'd': {
            const double px[5] = {x + h, x, x - h, x, x + h};
            const double py[5] = {y, y + h, y, y - h, y};
            shape(px, py, 5);
            break;
        }
        case '^': {
            const double px[4] = {x, x - h, x + h, x};
            const double py[4] = {y - h, y + t, y + t, y - h};
            shape(px, py, 4);
            break;
        }
        case 'v': {
            const double px[4] = {x, x - h, x + h, x};
            const double py[4] = {y + h, y - t, y - t, y + h};
            shape(px, py, 4);
            break;
        }
        case '<': {
            const double px[4] = {x - h, x + t, x + t, x - h};
            const double py[4] = {y, y - h, y + h, y};
            shape(px, py, 4);
            break;
        }
        case '>': {
            const double px[4] = {x + h, x - t, x - t, x + h};
            const double py[4] = {y, y - h, y + h, y};
            shape(px, py, 4);
            break;
        }
        default:
            break;
    }
}

}  // namespace

PlotStyle unpackPlotStyle(const PlotStyle* base, const double* data, size_t recordIndex, bool lineOnly) {
    // The record's style words start four words into the record. Word 1 packs the line style in
    // byte 0 and the flags in byte 1. With the automatic-colour flag set, the base's colours are
    // kept.
    PlotStyle s = base ? *base : kUnpackDefault;
    const double* w = data + recordIndex + 4;
    s.lineWidth = storedInt32(w[0]);
    s.lineStyle = static_cast<char>(styleByte(w[1], 0));
    s.flags = styleByte(w[1], 1);
    const bool automatic = (s.flags & kStyleAutoColour) != 0;
    if (!automatic) {
        s.colour = styleColour(w[2]);
        s.fillColour = styleColour(w[3]);
    }
    // A line-only record stops after the first four style words; words 4 to 7 hold the marker
    // size, marker and marker colours.
    if (!lineOnly) {
        s.size = storedInt32(w[4]);
        s.marker = static_cast<char>(styleByte(w[5], 0));
        if (!automatic) {
            s.markerEdgeColour = styleColour(w[6]);
            s.markerFaceColour = styleColour(w[7]);
        } else if (s.marker != 0) {
            s.markerEdgeColour = kColourBlack;
            s.markerFaceColour = kColourWhite;
        }
    }
    return s;
}

void drawStyledPolyline(const double* x, const double* y, int32_t n, const PlotStyle& style, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline) || !x || !y || n <= 0) return;
    // A single point makes no line (nor a fill): only its marker is drawn.
    if (n >= 2) driver.polyline(x, y, n, style);
    if (driver.constants().noMarkers) return;

    // Markers are drawn filled, outlined in the edge colour, with line style '_'. The '.' marker
    // becomes a circle a fifth of the size, filled with its edge colour: a size of 5 gives s = 1
    // and h = 0.5.
    char marker = style.marker;
    double s = style.size > 0 ? style.size * 1e-6 : kDefaultMarkerSize;
    PlotStyle m = style;
    m.lineStyle = '_';
    m.colour = style.markerEdgeColour;
    m.fillColour = marker == '.' ? style.markerEdgeColour : style.markerFaceColour;
    m.flags |= kStyleFill;
    m.penFlags |= kBothPenFlags;
    if (marker == '.') {
        marker = 'o';
        s /= 5;
    }
    // A circle falls back to a diamond on a driver without ellipses. When y grows upward, '^' and
    // 'v' swap, so they still point the same way on screen.
    if (marker == 'o' && !driver.has(kOpEllipse)) marker = 'd';
    if (driver.constants().yUpward) {
        if (marker == '^') {
            marker = 'v';
        } else if (marker == 'v') {
            marker = '^';
        }
    }
    const double h = s / 2;
    const double t = s / 3;
    for (int32_t i = 0; i < n; ++i) drawMarker(marker, x[i], y[i], h, t, m, driver);
}

void drawArrowHead(const PlotStyle& style, double tipX, double tipY, double fromX, double fromY,
                   DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    const double s = style.size > 0 ? style.size * 1e-6 : kDefaultArrowHeadSize;
    const double dx = tipX - fromX;
    const double dy = tipY - fromY;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (!(length > 0) || !std::isfinite(length)) return;
    // The head runs 2s back along the line and s to each side of it. For a tip at (10, 0) reached
    // from (0, 0) with s = 1: u = 0.1, x = {8, 10, 8} and y = {1, 0, -1}. A zero or non-finite
    // length draws nothing.
    const double u = s / length;

    PlotStyle a = style;
    a.lineStyle = '_';
    a.marker = 0;
    a.colour = style.markerEdgeColour;
    a.penFlags |= kBothPenFlags;
    const double x[3] = {tipX - u * (2 * dx + dy), tipX, tipX + u * (dy - 2 * dx)};
    const double y[3] = {tipY + u * (dx - 2 * dy), tipY, tipY - u * (dx + 2 * dy)};
    if (style.flags & kStyleNoMarkerFace) {
        a.flags &= static_cast<uint8_t>(~kStyleFill);  // open: never filled
        driver.polyline(x, y, 3, a);
        return;
    }
    // A filled head repeats its first point to close the triangle, while the open head above is
    // left as three points.
    const double cx[4] = {x[0], x[1], x[2], x[0]};
    const double cy[4] = {y[0], y[1], y[2], y[0]};
    a.flags |= kStyleFill;
    a.fillColour = style.markerFaceColour;
    driver.polyline(cx, cy, 4, a);
}

void setFontWithFallback(DrawingDriver& driver, const FontSpec& font, const FontSpec& fallback) {
    if (!driver.has(kOpSetFont)) return;
    // Names are read within their 32 bytes, terminated or not.
    char own[kFontNameBytes + 1] = {};
    char other[kFontNameBytes + 1] = {};
    std::memcpy(own, font.name, kFontNameBytes);
    std::memcpy(other, fallback.name, kFontNameBytes);
    // The name and size come from font unless empty or 0, and then from fallback. The colour comes
    // from the first one not marked kFontNoColour, else none is passed. The style always comes
    // from font.
    const char* name = own[0] ? own : other[0] ? other : nullptr;
    const double size = font.size != 0 ? font.size : fallback.size;
    std::optional<uint32_t> colour;
    if (!(font.style & kFontNoColour)) {
        colour = font.colour;
    } else if (!(fallback.style & kFontNoColour)) {
        colour = fallback.colour;
    }
    driver.setFont(name, size, font.style, colour);
}

void drawRectangleOutline(double x0, double x1, double y0, double y1, DrawingDriver* driver, const PlotStyle& style) {
    if (!driver || !driver->has(kOpPolyline)) return;
    // Clips to the rectangle itself, so the stroke is cut at its edges; the clip is opened and
    // closed only on drivers that support it.
    const bool clip = driver->has(kOpClip);
    if (clip) driver->clipBegin(x0, x1, y0, y1);
    const double x[5] = {x0, x1, x1, x0, x0};
    const double y[5] = {y0, y0, y1, y1, y0};
    driver->polyline(x, y, 5, style);
    if (clip) driver->clipEnd();
}

}  // namespace kvx
