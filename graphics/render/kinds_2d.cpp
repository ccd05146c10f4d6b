// Drawing of the vector kinds of a 2-D subplot: points and lines with stems
// and arrow heads, infinite lines and half-planes, circles and ellipses,
// bars, root-locus branches, texts at points, tab stops and fonts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/record_words.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

namespace {

bool xLogarithmic(const AxesState& a) { return (a.scaleFlags & kScaleXLogMask) != 0; }
bool yLogarithmic(const AxesState& a) { return (a.scaleFlags & kScaleYLogMask) != 0; }

// The coordinate limit: points are kept within it so that no driver sees
// numbers it cannot draw.
double coordinateLimit(const AxesState& a) {
    // The limit is 100 times the plot's height plus width: a 400×300 plot gives 70000.
    return 100 * (std::fabs(a.plotBottom - a.plotTop) + std::fabs(a.plotRight - a.plotLeft));
}

// The style of kinds 5, 8, 9 and 12: the line words over the default style,
// without markers.
PlotStyle lineWordStyle(const RecordRef& r) { return unpackPlotStyle(nullptr, r.w, 0, true); }

// When x is within the limit, only y is clamped, keeping its sign. Otherwise both coordinates are
// scaled so that |x| + |y| equals the limit, keeping the direction: with limit 100, (300, 100)
// becomes (75, 25).
void bringIntoRange(double* x, double* y, double limit) {
    const double ax = std::fabs(*x), ay = std::fabs(*y);
    if (ax <= limit) {
        if (ay > limit) *y = std::copysign(limit, *y);
    } else {
        const double f = limit / (ax + ay);
        *x *= f;
        *y *= f;
    }
}

bool finitePoint(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

}  // namespace

bool textFits(const RecordRef& r, int64_t at, int64_t length) {
    // The text's bytes, rounded up to whole words, must fit in the words from `at` to the end: 9
    // bytes need 2 words.
    return length >= 0 && at <= r.words() && (length + 7) / 8 <= r.words() - at;
}

int64_t recordCount(double word, int64_t limit) {
    // Accepts only whole numbers from 0 to the limit; NaN fails the first test. Everything else
    // gives −1.
    if (!(word >= 0) || word > static_cast<double>(limit) || word != std::floor(word)) return -1;
    return static_cast<int64_t>(word);
}

void drawPointsAndLines(const RecordRef& r, KindContext& c) {
    if (r.n < 9) return;
    // Counts come from word 12, and the x values then the y values follow from word 13. Scratch
    // takes 3m words, of which px and py use the first 2m.
    const int64_t per = r.kind == kRecordPlot3 ? 3 : 2;
    const int64_t m = recordCount(r.w[12], (r.words() - 13) / per);
    if (m < 0) return;
    double* px = scratchWords(c.scratch, 3 * m);
    if (px == nullptr) return;
    const PlotStyle style = unpackPlotStyle(nullptr, r.w, 0, false);
    double* py = px + m;
    dataToPixels(&c.axes, r.w + 13, r.w + 13 + m, nullptr, m, px, py, nullptr);
    DrawingDriver& d = c.driver;
    if (!d.has(kOpPolyline)) return;

    const double limit = coordinateLimit(c.axes);
    const bool stems = (style.flags & kStyleStems) != 0;
    PlotStyle stemStyle = style;
    stemStyle.marker = 0;
    PlotStyle runStyle = style;
    // With stems, the stem segments carry the line and the runs keep only their markers.
    if (stems) runStyle.lineStyle = 0;  // the runs draw only their markers
    double baseX = 0, baseY = 0;
    if (stems) {
        // The stem base is data point (0, 0), with 1 in place of 0 on a logarithmic axis.
        const double bx = xLogarithmic(c.axes) ? 1 : 0;
        const double by = yLogarithmic(c.axes) ? 1 : 0;
        dataToPixels(&c.axes, &bx, &by, nullptr, 1, &baseX, &baseY, nullptr);
    }
    // Non-finite points split the data into runs of finite points, each drawn on its own, so a gap
    // appears. For finite, NaN, finite, finite, the runs are [0, 1) and [2, 4).
    for (int64_t i = 0; i < m;) {
        if (!finitePoint(px[i], py[i])) {
            ++i;
            continue;
        }
        int64_t end = i;
        while (end < m && finitePoint(px[end], py[end])) {
            bringIntoRange(&px[end], &py[end], limit);
            ++end;
        }
        if (stems) {
            for (int64_t j = i; j < end; ++j) {
                // In a polar plot the stem starts at the base point; otherwise it drops vertically
                // to the base y.
                const double sx[2] = {c.axes.polarPlot ? baseX : px[j], px[j]};
                const double sy[2] = {baseY, py[j]};
                d.polyline(sx, sy, 2, stemStyle);
            }
        }
        drawStyledPolyline(px + i, py + i, static_cast<int32_t>(end - i), runStyle, d);
        i = end;
    }
    if (m < 2) return;
    // Arrow heads sit on the first and last points and are aimed along the neighbouring segment;
    // both points of that segment must be finite.
    if ((style.flags & kStyleArrowStart) && finitePoint(px[0], py[0]) && finitePoint(px[1], py[1])) {
        drawArrowHead(style, px[0], py[0], px[1], py[1], d);
    }
    if ((style.flags & kStyleArrowEnd) && finitePoint(px[m - 1], py[m - 1]) && finitePoint(px[m - 2], py[m - 2])) {
        drawArrowHead(style, px[m - 1], py[m - 1], px[m - 2], py[m - 2], d);
    }
}

void drawInfiniteLine(const RecordRef& r, KindContext& c) {
    if (r.n < 7 || !c.driver.has(kOpPolyline)) return;
    PlotStyle style = lineWordStyle(r);
    style.marker = 0;
    const double a = r.w[8], b = r.w[9], k = r.w[10];
    const AxesState& ax = c.axes;
    double ex[2], ey[2];
    // The line is a·x + b·y = k. When |b| > |a|, y is solved over the visible x range; otherwise x
    // is solved over the visible y range. For a = 1, b = 2, k = 4 over x in [0, 10], y runs from 2
    // to −3.
    const bool alongX = std::fabs(b) > std::fabs(a);
    if (alongX) {
        getVisibleXRange(&ax, &ex[0], &ex[1]);
        for (int i = 0; i < 2; ++i) ey[i] = (k - a * ex[i]) / b;
    } else {
        getVisibleYRange(&ax, &ey[0], &ey[1]);
        for (int i = 0; i < 2; ++i) ex[i] = (k - b * ey[i]) / a;
    }
    // On a logarithmic axis both ends must be positive, or nothing is drawn.
    if (xLogarithmic(ax) && !(ex[0] > 0 && ex[1] > 0)) return;
    if (yLogarithmic(ax) && !(ey[0] > 0 && ey[1] > 0)) return;
    double px[4], py[4];
    dataToPixels(&ax, ex, ey, nullptr, 2, px, py, nullptr);
    if (!(style.flags & kStyleFill)) {
        c.driver.polyline(px, py, 2, style);
        return;
    }
    // A fill closes the line into a quadrilateral through the plot's bottom or top edge, chosen by
    // the sign of b, or through its left or right edge, chosen by the sign of a.
    if (alongX) {
        const double e = b > 0 ? ax.plotBottom : ax.plotTop;
        px[2] = px[1];
        px[3] = px[0];
        py[2] = py[3] = e;
    } else {
        const double e = a > 0 ? ax.plotLeft : ax.plotRight;
        px[2] = px[3] = e;
        py[2] = py[1];
        py[3] = py[0];
    }
    c.driver.polyline(px, py, 4, style);
}

bool lineOfPlanesEnds(const double* planes, const AxesState& ax, double x[2], double y[2], double z[2]) {
    const double a1 = planes[0], b1 = planes[1], c1 = planes[2], d1 = planes[3];
    const double a2 = planes[4], b2 = planes[5], c2 = planes[6], d2 = planes[7];
    // The line's direction is the cross product of the two plane normals.
    const double dx = b1 * c2 - c1 * b2, dy = c1 * a2 - a1 * c2, dz = a1 * b2 - b1 * a2;
    // The coordinate the line runs most along goes from its axis's lower to
    // its upper limit; the other two solve both plane equations.
    if (std::fabs(dz) >= std::fabs(dx) && std::fabs(dz) >= std::fabs(dy)) {
        // Only this branch can see a zero determinant. In the other branches, the chosen component
        // is strictly larger than |dz| and so is never 0.
        if (dz == 0) return false;  // parallel planes meet nowhere
        const double t[2] = {ax.zMin, ax.zMax};
        for (int i = 0; i < 2; ++i) {
            // With z fixed, each plane leaves a·x + b·y = d − c·z, and Cramer's rule solves the
            // 2×2 system whose determinant is dz.
            const double e1 = d1 - c1 * t[i], e2 = d2 - c2 * t[i];
            x[i] = (e1 * b2 - b1 * e2) / dz;
            y[i] = (a1 * e2 - e1 * a2) / dz;
            z[i] = t[i];
        }
    } else if (std::fabs(dy) >= std::fabs(dx)) {
        const double det = a1 * c2 - c1 * a2;  // = -dy
        const double t[2] = {ax.yMin, ax.yMax};
        for (int i = 0; i < 2; ++i) {
            const double e1 = d1 - b1 * t[i], e2 = d2 - b2 * t[i];
            x[i] = (e1 * c2 - c1 * e2) / det;
            y[i] = t[i];
            z[i] = (a1 * e2 - e1 * a2) / det;
        }
    } else {
        const double t[2] = {ax.xMin, ax.xMax};
        for (int i = 0; i < 2; ++i) {
            const double e1 = d1 - a1 * t[i], e2 = d2 - a2 * t[i];
            x[i] = t[i];
            y[i] = (e1 * c2 - c1 * e2) / dx;
            z[i] = (b1 * e2 - e1 * b2) / dx;
        }
    }
    return true;
}

void drawLineOfPlanes(const RecordRef& r, KindContext& c) {
    if (r.n < 12 || !c.driver.has(kOpPolyline)) return;
    PlotStyle style = lineWordStyle(r);
    style.marker = 0;
    double x[2], y[2], z[2];
    // The two planes are read as eight coefficients from word 8. Only x and y of the ends are
    // projected; z is not used.
    if (!lineOfPlanesEnds(r.w + 8, c.axes, x, y, z)) return;
    double px[2], py[2];
    dataToPixels(&c.axes, x, y, nullptr, 2, px, py, nullptr);
    if (!finitePoint(px[0], py[0]) || !finitePoint(px[1], py[1])) return;
    c.driver.polyline(px, py, 2, style);
}

void drawCircles(const RecordRef& r, KindContext& c) {
    // Circles are skipped on any logarithmic axis.
    if ((c.axes.scaleFlags & (kScaleXLog | kScaleYLog)) || !c.driver.has(kOpEllipse) || r.n < 5) return;
    // Each circle takes an x centre, a y centre and a radius; an ellipse adds a second radius. The
    // words are laid out as all x centres, then all y centres, then the radii.
    const int64_t per = r.kind == kRecordEllipse ? 4 : 3;
    const int64_t k = recordCount(r.w[8], (r.words() - 9) / per);
    if (k < 0) return;
    double* cx = scratchWords(c.scratch, 4 * k);
    if (cx == nullptr) return;
    const PlotStyle style = unpackPlotStyle(nullptr, r.w, 0, true);
    double* cy = cx + k;
    double* rx = cy + k;
    double* ry = rx + k;
    const double* centres = r.w + 9;
    const double* radiiX = centres + 2 * k;
    const double* radiiY = r.kind == kRecordEllipse ? radiiX + k : radiiX;
    dataToPixels(&c.axes, centres, centres + k, nullptr, k, cx, cy, nullptr);
    // Radii are converted as pixel deltas per axis, so one data radius can give unequal pixel
    // radii. The absolute value removes the sign a flipped axis adds.
    dataToPixelDeltas(&c.axes, radiiX, radiiY, k, rx, ry);
    for (int64_t i = 0; i < k; ++i) c.driver.ellipse(cx[i], cy[i], std::fabs(rx[i]), std::fabs(ry[i]), style);
}

void drawBars(const RecordRef& r, KindContext& c) {
    if (r.n < 7) return;
    const uint32_t flags = static_cast<uint32_t>(storedInt32(r.w[8]));
    // Bit 0 of the flags lays bars horizontally; bit 1 adds a third array of lower ends. Word 9 is
    // the full bar width.
    const bool horizontal = flags & 0x01;
    const bool interval = flags & 0x02;
    const int64_t k = recordCount(r.w[10], (r.words() - 11) / (interval ? 3 : 2));
    if (k < 0 || !c.driver.has(kOpPolyline)) return;
    const PlotStyle style = lineWordStyle(r);
    const double w = r.w[9] * 0.5;
    const double* positions = r.w + 11;
    const double* values = positions + k;
    const double* lower = values + k;
    const AxesState& a = c.axes;
    const double lo = std::min(a.plotTop, a.plotBottom), hi = std::max(a.plotTop, a.plotBottom);
    for (int64_t j = 0; j < k; ++j) {
        const double left = positions[j] - w, right = left + 2 * w;
        const double base = interval ? lower[j] : 0;
        // Each bar is a closed 5-point outline from base to value; horizontal bars swap the two
        // coordinate roles.
        const double along[5] = {left, right, right, left, left};
        const double across[5] = {base, base, values[j], values[j], base};
        double px[5], py[5];
        if (horizontal) {
            dataToPixels(&a, across, along, nullptr, 5, px, py, nullptr);
        } else {
            dataToPixels(&a, along, across, nullptr, 5, px, py, nullptr);
        }
        // A bar is skipped when either of its two diagonal corners, points 0 and 2, has a NaN
        // coordinate.
        if (std::isnan(px[0]) || std::isnan(px[2]) || std::isnan(py[0]) || std::isnan(py[2])) continue;
        for (int i = 0; i < 5; ++i) {
            // Points past the plot are moved to one plot size beyond the edge they crossed: with
            // left 100 and right 500, anything left of 100 moves to −300.
            if (px[i] < a.plotLeft) px[i] = 2 * a.plotLeft - a.plotRight;
            else if (px[i] > a.plotRight) px[i] = 2 * a.plotRight - a.plotLeft;
            if (py[i] < lo) py[i] = 2 * lo - hi;
            else if (py[i] > hi) py[i] = 2 * hi - lo;
        }
        drawStyledPolyline(px, py, 5, style, c.driver);
    }
}

void drawRootLocus(const RecordRef& r, KindContext& c) {
    if (r.n < 4 || !c.driver.has(kOpPolyline)) return;
    const PlotStyle style = lineWordStyle(r);
    int64_t at = 8;
    // Branches follow one another as a count m, then m x values, then m y values. With at = 8 and
    // m = 3, the next branch starts at word 15; a count of 0 draws nothing and advances one word.
    while (at < r.words()) {
        const int64_t m = recordCount(r.w[at], (r.words() - at - 1) / 2);
        if (m < 0) return;
        double* px = scratchWords(c.scratch, 2 * m);
        if (px == nullptr) return;
        double* py = px + m;
        dataToPixels(&c.axes, r.w + at + 1, r.w + at + 1 + m, nullptr, m, px, py, nullptr);
        if (m > 0) c.driver.polyline(px, py, static_cast<int32_t>(m), style);
        at += 1 + 2 * m;
    }
}

bool textRecordPoint(const RecordRef& r, KindContext& c, double* x, double* y) {
    if (r.n < 5) return false;
    dataToPixels(&c.axes, &r.w[4], &r.w[5], nullptr, 1, x, y, nullptr);
    return true;
}

void drawTextAtPoint(const RecordRef& r, KindContext& c) {
    double x = 0, y = 0;
    if (!textRecordPoint(r, c, &x, &y)) return;
    // Word 8 holds the text length, the bytes follow from word 9, and word 7 holds a stored
    // integer passed to drawText.
    const int64_t length = recordCount(r.w[8], INT32_MAX);
    if (!textFits(r, 9, length)) return;
    c.driver.drawText(x, y, reinterpret_cast<const char*>(r.w + 9), static_cast<int32_t>(length),
                      static_cast<uint32_t>(storedInt32(r.w[7])), std::nullopt);
}

void layOutTabStops(const RecordRef& r, KindContext& c, int32_t* count, const double** positions) {
    if (r.n < 1) return;
    // k stops follow word 4, the text length sits in word 5 + k, and the text itself starts at
    // word 6 + k.
    const int64_t k = recordCount(r.w[4], r.words() - 6);
    if (k < 0) return;
    const int64_t length = recordCount(r.w[5 + k], INT32_MAX);
    if (!textFits(r, 6 + k, length)) return;
    DrawingDriver& d = c.driver;
    const FontSpec& controlfont = c.style.fonts[kFontControl];
    setFontWithFallback(d, controlfont, controlfont);
    const char* text = reinterpret_cast<const char*>(r.w + 6 + k);
    const bool measure = d.has(kOpMeasureText);
    // Stop positions are written back into the record's words 5 to 4 + k.
    double* out = r.w + 5;
    double sum = 0;
    int64_t field = 0;
    // Fields are split at tabs; the `<=` lets a trailing tab yield a final empty field. Stops
    // beyond the text's fields stay unwritten, yet the count reported is still k.
    for (int64_t from = 0; from <= length && field < k; ++field) {
        int64_t to = from;
        while (to < length && text[to] != '\t') ++to;
        const int64_t bytes = to - from;
        if (!measure) {
            // Without text measuring, each field's stop is 10 per byte of that field alone, not a
            // running total: "ab\tcde" gives 20 and 30.
            out[field] = 10.0 * static_cast<double>(bytes);
        } else {
            // A leading backspace byte is not measured; instead it adds 30 font units to the
            // running total.
            const bool backspace = bytes > 0 && text[from] == '\b';
            const int64_t skip = backspace ? 1 : 0;
            double w = 0;
            d.measureText(text + from + skip, static_cast<int32_t>(bytes - skip), &w, nullptr, nullptr, nullptr);
            sum += w + (backspace ? 30 * c.fontUnit : 0);
            out[field] = sum;
        }
        from = to + 1;
    }
    *count = static_cast<int32_t>(k);
    *positions = out;
}

void beginFont(const RecordRef& r, KindContext& c, uint32_t* textStyle, uint32_t* textColour) {
    DrawingDriver& d = c.driver;
    if (r.n < 3 || !d.has(kOpSetFont)) return;
    // Size comes from word 4, the style's low byte from word 5, the colour from word 6 and the
    // font name from word 7 on.
    const uint32_t style = static_cast<uint32_t>(storedInt32(r.w[5])) & 0xFF;
    const uint32_t colour = numericColour(r.w[6]);
    *textStyle = style;
    *textColour = colour;
    const FontSpec& fig = c.style.fonts[kFontFigure];
    char name[kFontNameBytes] = {};
    const char* bytes = reinterpret_cast<const char*>(r.w + 7);
    // At most kFontNameBytes − 1 name bytes are copied, and never past the record. An empty name
    // takes the figure font's name.
    const int64_t room = std::min<int64_t>((r.n - 3) * 8, kFontNameBytes - 1);
    for (int64_t i = 0; i < room && bytes[i]; ++i) name[i] = bytes[i];
    if (!name[0]) std::memcpy(name, fig.name, kFontNameBytes - 1);
    name[kFontNameBytes - 1] = 0;
    const double size = r.w[4] != 0 ? r.w[4] : fig.size;
    std::optional<uint32_t> useColour = colour;
    // A style without colour takes the figure font's colour, unless that font also has no colour,
    // in which case no colour is set.
    if (style & kFontNoColour) {
        useColour = std::nullopt;
        if (!(fig.style & kFontNoColour)) useColour = fig.colour;
    }
    d.setFont(name[0] ? name : nullptr, size, style, useColour);
}

void endFont(KindContext& c, uint32_t* textStyle, uint32_t* textColour) {
    *textStyle = 0;
    *textColour = kColourBlack;
    const FontSpec& fig = c.style.fonts[kFontFigure];
    setFontWithFallback(c.driver, fig, fig);
}

}  // namespace kvx
