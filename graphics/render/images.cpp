// Images (kinds 10 and 11) resampled to device pixels, and pseudocolour
// cells (kind 12) drawn as filled quadrilaterals with optional grid lines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/record_words.h"
#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

// The entry is picked here and read through the map's three plane pointers:
// the planes need not lie one after another.
uint32_t colourMapColour(const ColourMap& map, double value) {
    // An empty map, or one with a missing colour plane, hands the value to colormapColour with no
    // entries at all.
    const int64_t n = map.count;
    if (n <= 0 || map.red == nullptr || map.green == nullptr || map.blue == nullptr) {
        return colormapColour(nullptr, 0, value);
    }
    // The entry index is the value times the entry count, truncated and held to the last entry;
    // values at or below 0 and NaN take entry 0. For 64 entries, 0.5 picks entry 32 and 0.999
    // gives 63.936, so entry 63.
    int64_t i = 0;
    if (value >= 1) {
        i = n - 1;
    } else if (value > 0) {
        i = std::min<int64_t>(static_cast<int64_t>(value * static_cast<double>(n)), n - 1);
    }
    // The picked entry is passed as a one-entry table looked up at 0, so colormapColour sees only
    // that entry.
    const double entry[3] = {map.red[i], map.green[i], map.blue[i]};
    return colormapColour(entry, 1, 0);
}

namespace {

// The source samples of one image record, 1 or 2 bytes each, packed.
struct Samples {
    const uint8_t* bytes;
    int64_t rows, columns;
    bool sixteen;
    int64_t plane;  // samples per plane
    // Planes lie one after another and each plane is row-major, so sample (p, r, c) sits at
    // p·plane + r·columns + c. For 16-bit samples that index is doubled to a byte offset, and
    // memcpy reads the two bytes whatever their alignment.
    int32_t at(int32_t p, int64_t r, int64_t c) const {
        const int64_t i = p * plane + r * columns + c;
        if (!sixteen) return bytes[i];
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, 2);
        return v;
    }
};

// Where the destination pixels fall in the source: the integer index of the
// nearest sample, or the interval and fraction of the interpolating modes.
struct Axis {
    int64_t dest;    // destination pixels of the whole image
    int64_t source;  // source samples
    // Integer division spreads the source over the destination: with 10 destination pixels and 4
    // samples, pixel 9 reads sample 36/10 = 3.
    int64_t nearest(int64_t j) const { return std::min(j * source / dest, source - 1); }
    void interval(int64_t j, int64_t* r, double* f) const {
        // Maps the first and last destination pixels onto the first and last samples, so dest and
        // source must both exceed 1. With 5 pixels over 3 samples, pixel 4 gives t = 2; r is then
        // pulled back to 1 with f = 1 so that r + 1 stays inside the source.
        const double t = static_cast<double>(j) * static_cast<double>(source - 1) / static_cast<double>(dest - 1);
        *r = static_cast<int64_t>(std::floor(t));
        *f = t - static_cast<double>(*r);
        if (*r >= source - 1) {
            *r = source - 2;
            *f = 1;
        }
    }
};

// Catmull-Rom weights for the samples at r−1, r, r+1 and r+2 at fraction f. They sum to 1, and at
// f = 0 they are 0, 1, 0, 0, so the sample at r passes through unchanged.
double cubicWeight(int k, double f) {
    switch (k) {
        case 0: return ((1 - f / 2) * f - 0.5) * f;
        case 1: return (1.5 * f - 2.5) * f * f + 1;
        case 2: return ((2 - 1.5 * f) * f + 0.5) * f;
        default: return (f / 2 - 0.5) * f * f;
    }
}

// One resampled value: a table index (with a lookup table) or an output byte.
int32_t resampleAt(const Samples& s, int32_t plane, int mode, const Axis& rows, const Axis& cols, int64_t J, int64_t I,
                   bool tableIndex) {
    const double top = s.sixteen ? 65535.0 : 255.0;
    // Clamps to the sample range before converting. Byte samples and table indices are rounded for
    // cubic and truncated for bilinear. 16-bit samples bound for a byte are divided by 257, so
    // 65535 becomes 255 and a bilinear 514.7 becomes 2.
    auto finish = [&](double v, bool round) -> int32_t {
        v = std::clamp(v, 0.0, top);
        if (!s.sixteen || tableIndex) return static_cast<int32_t>(round ? std::floor(v + 0.5) : v);
        return static_cast<int32_t>(round ? std::floor(v / 257 + 0.5) : std::trunc(v) / 257);
    };
    if (mode == 1 || mode == 3) {
        int64_t r, c;
        double f, g;
        rows.interval(J, &r, &f);
        cols.interval(I, &c, &g);
        if (mode == 1) {
            const double v = (1 - f) * (1 - g) * s.at(plane, r, c) + f * (1 - g) * s.at(plane, r + 1, c) +
                             (1 - f) * g * s.at(plane, r, c + 1) + f * g * s.at(plane, r + 1, c + 1);
            return finish(v, false);
        }
        // Cubic reads a 4×4 neighbourhood and clamps neighbours past the edges to the edge row or
        // column. Overshoot past the sample range is clamped in finish.
        double v = 0;
        for (int a = 0; a < 4; ++a) {
            const int64_t rr = std::clamp<int64_t>(r - 1 + a, 0, s.rows - 1);
            for (int b = 0; b < 4; ++b) {
                const int64_t cc = std::clamp<int64_t>(c - 1 + b, 0, s.columns - 1);
                v += cubicWeight(a, f) * cubicWeight(b, g) * s.at(plane, rr, cc);
            }
        }
        return finish(v, true);
    }
    // Nearest mode reads one sample; 16-bit values are scaled to a byte only when they are not
    // table indices.
    const int32_t v = s.at(plane, rows.nearest(J), cols.nearest(I));
    return s.sixteen && !tableIndex ? v / 257 : v;
}

// The first visible destination pixel and the count of visible ones along
// one axis: the image spans [origin, origin + extent) in `count` pixels, the
// plot [lo, hi].
void visibleSpan(double origin, double extent, int64_t count, double lo, double hi, int64_t* first, int64_t* visible) {
    // Head and tail are the whole destination pixels lying before lo and after hi. With origin 0,
    // extent 100, 50 pixels and plot [20, 60], the head is 10 and the tail is 20, so 20 pixels are
    // visible starting at pixel 10.
    int64_t head = 0, tail = 0;
    if (origin < lo) head = static_cast<int64_t>(std::floor((lo - origin) / extent * static_cast<double>(count)));
    if (origin + extent > hi) {
        tail = static_cast<int64_t>(std::floor((origin + extent - hi) / extent * static_cast<double>(count)));
    }
    *first = std::clamp<int64_t>(head, 0, count);
    *visible = std::max<int64_t>(0, count - *first - std::clamp<int64_t>(tail, 0, count));
}

}  // namespace

void drawImageKind(const RecordRef& r, KindContext& c) {
    DrawingDriver& d = c.driver;
    if (!d.has(kOpDrawImage) || r.n < 7) return;
    // Bit 0 of the flags asks for three colour planes, bit 1 for whole pixel multiples, and bits
    // 2–3 select the resampling mode.
    const uint32_t flags = static_cast<uint32_t>(storedInt32(r.w[4]));
    const bool sixteen = r.kind == kRecordImage16;
    const bool colour = flags & 0x01;
    const int mode = static_cast<int>((flags >> 2) & 3);
    // Sample bytes start after the 11 header words, 8 bytes to a word.
    const int64_t available = (r.words() - 11) * 8;
    const int64_t m = recordCount(r.w[5], available);
    const int64_t n = recordCount(r.w[6], available);
    // Testing m against available / n keeps the product m·n from overflowing before it is used.
    if (m <= 0 || n <= 0 || m > available / n) return;
    const int64_t planes = colour ? 3 : 1;
    // All planes, at 1 or 2 bytes a sample, must fit in the payload.
    if (m * n > available / (planes * (sixteen ? 2 : 1))) return;
    const Samples samples{reinterpret_cast<const uint8_t*>(r.w + 11), m, n, sixteen, m * n};

    const AxesState& a = c.axes;
    double px, py, pw, ph;
    dataToPixels(&a, &r.w[7], &r.w[8], nullptr, 1, &px, &py, nullptr);
    dataToPixelDeltas(&a, &r.w[9], &r.w[10], 1, &pw, &ph);
    // A negative pixel delta from a flipped axis is turned into a left or top corner with a
    // positive size.
    double x0 = std::min(px, px + pw), y0 = std::min(py, py + ph);
    double wd = std::fabs(pw), hd = std::fabs(ph);
    const double left = std::min(a.plotLeft, a.plotRight), right = std::max(a.plotLeft, a.plotRight);
    const double top = std::min(a.plotTop, a.plotBottom), bottom = std::max(a.plotTop, a.plotBottom);
    // Images that miss the plot rectangle are dropped; a NaN corner fails every comparison and is
    // dropped too.
    if (!(x0 <= right && x0 + wd >= left && y0 <= bottom && y0 + hd >= top)) return;
    double sx = 1, sy = 1;
    driverPixelScale(d, &sx, &sy);
    const double wPixels = std::trunc(wd / sx), hPixels = std::trunc(hd / sy);
    // The device pixel count must be between 1 and 1e9, which also rejects NaN and keeps the later
    // int64 products small.
    if (!(wPixels >= 1 && hPixels >= 1 && wPixels < 1e9 && hPixels < 1e9)) return;
    int64_t W = static_cast<int64_t>(wPixels), H = static_cast<int64_t>(hPixels);
    // When there are more pixels than samples, the pixel count is trimmed to a multiple of the
    // sample count, half of the trim taken from each side. For 105 pixels over 10 columns, 5 are
    // dropped and x0 moves right by 2.5 pixel widths.
    if (flags & 0x02) {
        if (n < W) {
            const int64_t dropped = W % n;
            W -= dropped;
            x0 += 0.5 * static_cast<double>(dropped) * sx;
            wd -= static_cast<double>(dropped) * sx;
        }
        if (m < H) {
            const int64_t dropped = H % m;
            H -= dropped;
            y0 += 0.5 * static_cast<double>(dropped) * sy;
            hd -= static_cast<double>(dropped) * sy;
        }
    }
    int64_t firstColumn, w, firstRow, h;
    visibleSpan(x0, wd, W, left, right, &firstColumn, &w);
    visibleSpan(y0, hd, H, top, bottom, &firstRow, &h);
    if (w <= 0 || h <= 0) return;
    const int64_t N = w * h;
    // Three byte planes, and a colour table behind them where one is used:
    // a table that the scratch area cannot hold is taken only where the
    // paint's control lends the room.
    const int64_t tableEntries = sixteen ? 65536 : 256;
    // A lookup table is used only for a single plane with a colour map. It has 256 or 65536
    // entries of 3 bytes, and it must fit in the scratch bytes unless the scratch has a control.
    const bool useTable = !colour && c.colourMap.count >= 1 &&
                          (3 * N + 3 * tableEntries <= c.scratch.count * 8 || c.scratch.control != nullptr);
    const int64_t bytes = 3 * N + (useTable ? 3 * tableEntries : 0);
    // The byte count is rounded up to whole scratch words.
    uint8_t* red = reinterpret_cast<uint8_t*>(scratchWords(c.scratch, (bytes + 7) / 8));
    if (red == nullptr) return;
    const double cornerX = x0 + static_cast<double>(firstColumn) * wd / static_cast<double>(W);
    double cornerY = y0 + static_cast<double>(firstRow) * hd / static_cast<double>(H);
    // cornerY is snapped up to the next integer when it lies within 2e-6 below it, and it is
    // rounded to the nearest integer when the vertical scale is whole.
    if (std::ceil(cornerY) - cornerY < 2e-6) cornerY = std::ceil(cornerY);
    if (sy == std::floor(sy)) cornerY = std::floor(cornerY + 0.5);

    // Scratch layout: three planes of N bytes each, then the table.
    uint8_t* green = red + N;
    uint8_t* blue = green + N;
    uint8_t* table = blue + N;
    if (useTable) {
        // Entry v holds the colour for v/(entries − 1), so the first and last entries hit 0 and 1.
        // The low byte of the colour goes to the first plane, the next byte to the second and the
        // third byte to the third.
        for (int64_t v = 0; v < tableEntries; ++v) {
            const uint32_t rgba = colourMapColour(c.colourMap, static_cast<double>(v) / (tableEntries - 1));
            table[3 * v] = static_cast<uint8_t>(rgba);
            table[3 * v + 1] = static_cast<uint8_t>(rgba >> 8);
            table[3 * v + 2] = static_cast<uint8_t>(rgba >> 16);
        }
    }
    // Interpolation needs two destination pixels and two source samples
    // along each axis; otherwise the nearest sample is taken.
    const int usedMode = (mode == 1 || mode == 3) && W > 1 && H > 1 && m > 1 && n > 1 ? mode : 0;
    // rows maps H destination rows onto m source rows; cols maps W columns onto n.
    const Axis rows{H, m}, cols{W, n};
    const int32_t planeCount = colour ? 3 : 1;
    uint8_t* out[3] = {red, green, blue};
    for (int64_t j = 0; j < h; ++j) {
        const int64_t J = j + firstRow;
        // In nearest mode, consecutive destination rows that read the same source row copy the
        // previous output row instead of resampling it. With a table, all three planes are copied.
        if (usedMode == 0 && j > 0 && rows.nearest(J) == rows.nearest(J - 1)) {
            for (int32_t p = 0; p < (useTable ? 3 : planeCount); ++p) std::memcpy(out[p] + j * w, out[p] + (j - 1) * w, w);
            continue;
        }
        for (int64_t i = 0; i < w; ++i) {
            const int64_t I = i + firstColumn;
            if (useTable) {
                // With a table, the resampled sample is an index into it, and the entry gives all
                // three planes.
                const int32_t v = resampleAt(samples, 0, usedMode, rows, cols, J, I, true);
                for (int p = 0; p < 3; ++p) out[p][j * w + i] = table[3 * v + p];
            } else {
                for (int32_t p = 0; p < planeCount; ++p) {
                    out[p][j * w + i] = static_cast<uint8_t>(resampleAt(samples, p, usedMode, rows, cols, J, I, false));
                }
            }
        }
    }
    // A grey image without a table passes only the first plane, with null green and blue.
    const bool rgb = colour || useTable;
    d.drawImage(cornerX, cornerY, static_cast<int32_t>(w), static_cast<int32_t>(h), 1, 1, red, rgb ? green : nullptr,
                rgb ? blue : nullptr);
}

void drawPcolor(const RecordRef& r, KindContext& c) {
    DrawingDriver& d = c.driver;
    if (r.n < 7 || !d.has(kOpPolyline)) return;
    // Word 8 holds the flags and words 9 and 10 hold m rows and n columns of values.
    const uint32_t flags = static_cast<uint32_t>(storedInt32(r.w[8]));
    const int64_t room = r.words() - 11;
    const int64_t m = recordCount(r.w[9], room);
    const int64_t n = recordCount(r.w[10], room);
    if (m <= 0 || n <= 0 || m > room / n) return;
    // For x, bit 0x02 means one value per cell corner and bit 0x01 one per column. For y, bit 0x08
    // means one value per corner and 0x04 one per row. Coordinates that are absent take no words.
    const bool xMatrix = flags & 0x02, yMatrix = flags & 0x08;
    const bool xGiven = flags & 0x03, yGiven = flags & 0x0C;
    const int64_t nx = xMatrix ? m * n : n, ny = yMatrix ? m * n : m;
    const int64_t stored = (xGiven ? nx : 0) + (yGiven ? ny : 0) + m * n;
    // The given coordinates plus the m·n values must fit in the words after the 11-word header.
    if (stored > room) return;
    // A column through matrix x values gathers its corners behind the
    // transformed values; where neither the scratch area nor the paint's
    // control has that room, the column lines are left out.
    const bool gather = xMatrix && (nx + ny + 2 * m <= c.scratch.count || c.scratch.control != nullptr);
    // Scratch holds the transformed x and y values and, when gathering, 2m more words for one
    // column's corners.
    double* px = scratchWords(c.scratch, nx + ny + (gather ? 2 * m : 0));
    if (px == nullptr) return;
    const double* x = r.w + 11;
    const double* y = x + (xGiven ? nx : 0);
    const double* values = y + (yGiven ? ny : 0);
    double* py = px + nx;
    // Absent coordinates default to 1-based indices: column i sits at x = i + 1.
    for (int64_t i = 0; i < nx; ++i) px[i] = xGiven ? x[i] : static_cast<double>(i + 1);
    for (int64_t i = 0; i < ny; ++i) py[i] = yGiven ? y[i] : static_cast<double>(i + 1);
    // x and y are transformed in place in separate passes, each with the other axis left null.
    dataToPixels(&c.axes, px, nullptr, nullptr, nx, px, nullptr, nullptr);
    dataToPixels(&c.axes, nullptr, py, nullptr, ny, nullptr, py, nullptr);
    auto cx = [&](int64_t row, int64_t col) { return xMatrix ? px[row * n + col] : px[col]; };
    auto cy = [&](int64_t row, int64_t col) { return yMatrix ? py[row * n + col] : py[row]; };
    auto value = [&](int64_t row, int64_t col) { return values[row * n + col]; };

    const PlotStyle style = unpackPlotStyle(nullptr, r.w, 0, true);
    PlotStyle cell = style;
    cell.lineStyle = 0;
    cell.marker = 0;
    cell.flags = kStyleFill;
    for (int64_t row = 0; row + 1 < m; ++row) {
        for (int64_t col = 0; col + 1 < n; ++col) {
            // Each cell takes the mean of its four corner values: 0, 1, 1 and 2 give 1.
            const double v = (value(row, col) + value(row, col + 1) + value(row + 1, col + 1) + value(row + 1, col)) * 0.25;
            if (c.colourMap.count > 0) {
                cell.fillColour = colourMapColour(c.colourMap, v);
            } else {
                // The grey is the low byte of the scaled value (NaN: 0).
                const double g = std::trunc(v * 255.49);
                const uint32_t b = std::fabs(g) < 9.2e18 ? static_cast<uint32_t>(static_cast<int64_t>(g)) & 0xFF : 0;
                cell.fillColour = b | b << 8 | b << 16 | 0xFF000000u;
            }
            // The corners run around the cell (top-left, top-right, bottom-right, bottom-left in
            // index order), so the four points outline a quadrilateral for the fill.
            const double qx[4] = {cx(row, col), cx(row, col + 1), cx(row + 1, col + 1), cx(row + 1, col)};
            const double qy[4] = {cy(row, col), cy(row, col + 1), cy(row + 1, col + 1), cy(row + 1, col)};
            d.polyline(qx, qy, 4, cell);
        }
    }
    // Grid lines are drawn only when the record's line style draws a line.
    if (!hasLine(style.lineStyle)) return;
    for (int64_t row = 0; row < m; ++row) {
        // With matrix y, each row is a polyline through its n corners. Otherwise the row is a
        // horizontal segment at its y, spanning the smallest to the largest x in that row.
        if (yMatrix) {
            const double* ry = py + row * n;
            if (xMatrix) {
                drawStyledPolyline(px + row * n, ry, static_cast<int32_t>(n), style, d);
            } else {
                drawStyledPolyline(px, ry, static_cast<int32_t>(n), style, d);
            }
        } else {
            const double* rx = xMatrix ? px + row * n : px;
            const double lx[2] = {*std::min_element(rx, rx + n), *std::max_element(rx, rx + n)};
            const double ly[2] = {py[row], py[row]};
            drawStyledPolyline(lx, ly, 2, style, d);
        }
    }
    for (int64_t col = 0; col < n; ++col) {
        // With vector x, each column is a vertical segment at its x, spanning the smallest to the
        // largest y in the column.
        if (!xMatrix) {
            double lo = cy(0, col), hi = lo;
            for (int64_t row = 1; row < m; ++row) {
                lo = std::min(lo, cy(row, col));
                hi = std::max(hi, cy(row, col));
            }
            const double lx[2] = {px[col], px[col]};
            const double ly[2] = {lo, hi};
            drawStyledPolyline(lx, ly, 2, style, d);
        } else if (gather) {
            // The gathered column corners go into the scratch words just past the y values.
            double* gx = py + ny;
            double* gy = gx + m;
            for (int64_t row = 0; row < m; ++row) {
                gx[row] = cx(row, col);
                gy[row] = cy(row, col);
            }
            drawStyledPolyline(gx, gy, static_cast<int32_t>(m), style, d);
        }
    }
}

}  // namespace kvx
