// The erlocus image: every device pixel of the plot, read as a point of the
// complex plane, coloured by its distance band; rows above the real axis are
// drawn again mirrored below it (the polynomial is real).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figures/axes_transform.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// These bands are used when the record gives no thresholds, with limits 0.01, 0.25, 1 and 4
// inclusive; for example, v = 0.5 gives {102, 102, 255}.
Rgb defaultBand(double v) {
    if (v <= 0.01) return {0, 0, 0};
    if (v <= 0.25) return {0, 0, 255};
    if (v <= 1) return {102, 102, 255};
    if (v <= 4) return {204, 204, 204};
    return {255, 255, 255};
}

}  // namespace

void drawErlocusImage(const RecordRef& r, KindContext& c, ErlocusDistance* service) {
    DrawingDriver& d = c.driver;
    if (!service || !d.has(kOpDrawImage) || r.n < 1) return;
    // Layout: f, f + 1 coefficients, f x f weights, d, d thresholds, 3d colour bytes.
    const int64_t words = r.words();
    const int64_t f = recordCount(r.w[4], 4096);
    if (f < 0 || 5 + (f + 1) + f * f >= words) return;
    const double* coefficients = r.w + 5;
    const double* weights = coefficients + f + 1;
    const int64_t dAt = 5 + (f + 1) + f * f;
    const int64_t bands = recordCount(r.w[dAt], words - dAt - 1);
    // Colours take three bytes per band, packed into whole words after the thresholds: 3 bands
    // need 9 bytes, so (9 + 7) / 8 = 2 words.
    if (bands < 0 || (3 * bands + 7) / 8 > words - dAt - 1 - bands) return;
    const double* thresholds = r.w + dAt + 1;
    const uint8_t* colours = reinterpret_cast<const uint8_t*>(thresholds + bands);

    const AxesState& a = c.axes;
    double sx = 1, sy = 1;
    driverPixelScale(d, &sx, &sy);
    double x0, x1, y0, y1, dx, dy;
    getVisibleXRange(&a, &x0, &x1);
    getVisibleYRange(&a, &y0, &y1);
    pixelDeltaToData(&a, sx, sy, &dx, &dy);
    dy = std::fabs(dy);
    if (!(dx > 0) || !(dy > 0) || !std::isfinite(x0) || !std::isfinite(x1)) return;
    const double span = (x1 - x0) / dx;
    // A row takes 3 bytes a pixel: a row wider than the scratch area is not counted out.
    if (!(span < 8.0 * static_cast<double>(c.scratch.count) / 3 + 8)) return;
    int64_t w = 0;
    while (x0 + static_cast<double>(w) * dx < x1) ++w;
    // The first 2f scratch words are the distance service's work memory; the red, green and blue
    // rows of w bytes each follow them.
    if (w <= 0 || (3 * w + 8) / 8 + 2 * f > c.scratch.count) return;
    double* work = c.scratch.words;
    uint8_t* red = reinterpret_cast<uint8_t*>(work + 2 * f);
    uint8_t* green = red + w;
    uint8_t* blue = green + w;

    // Rows are computed by distance |y| from the real axis, from the nearest visible distance (0
    // when the view spans the axis) to the farthest.
    const double yMax = std::max(std::fabs(y0), std::fabs(y1));
    const double yMin = y0 * y1 > 0 ? std::min(std::fabs(y0), std::fabs(y1)) : 0;
    const double zero = 0;
    double originX, py0;
    dataToPixels(&a, &zero, &zero, nullptr, 1, &originX, &py0, nullptr);
    // This is the real axis' pixel row, snapped to the device pixel grid. k counts device rows
    // from it, starting past the rows that lie between it and yMin.
    py0 = std::floor(py0 / sy + 0.5) * sy;
    double minLength = 0;
    dataToPixelDeltas(&a, nullptr, &yMin, 1, nullptr, &minLength);
    const double rowsBelow = std::floor(std::fabs(minLength) / sy);
    if (!std::isfinite(py0) || !(rowsBelow < 1e8) || !((yMax - yMin) / dy < 1e8)) return;
    const double top = std::min(a.plotTop, a.plotBottom), bottom = std::max(a.plotTop, a.plotBottom);
    const double left = std::min(a.plotLeft, a.plotRight);
    int64_t k = static_cast<int64_t>(rowsBelow);
    for (double y = yMin; y < yMax; y += dy, ++k) {
        // The row that straddles the real axis is evaluated on the axis itself.
        const double at = (0 < y && y - dy < 0) ? 0 : y;
        for (int64_t j = 0; j < w; ++j) {
            const double v = service->distance(coefficients, weights, static_cast<int32_t>(f),
                                               x0 + static_cast<double>(j) * dx, at, work);
            Rgb colour{255, 255, 255};
            // The first band whose threshold exceeds v wins. If no band does, or if v is
            // non-finite with the default bands, the pixel stays white.
            if (bands > 0) {
                for (int64_t b = 0; b < bands; ++b) {
                    if (thresholds[b] > v) {
                        colour = {colours[3 * b], colours[3 * b + 1], colours[3 * b + 2]};
                        break;
                    }
                }
            } else if (std::isfinite(v)) {
                colour = defaultBand(v);
            }
            red[j] = colour.r;
            green[j] = colour.g;
            blue[j] = colour.b;
        }
        const double offsets[2] = {static_cast<double>(k) * sy, -static_cast<double>(k) * sy};
        // Each row is drawn k rows above and below the axis row, once for the axis row itself, and
        // only when it lies strictly inside the plot.
        for (int i = 0; i < (k > 0 ? 2 : 1); ++i) {
            const double rowY = py0 + offsets[i];
            if (rowY > top && rowY < bottom) d.drawImage(left, rowY, static_cast<int32_t>(w), 1, 1, 1, red, green, blue);
        }
    }
}

}  // namespace kvx
