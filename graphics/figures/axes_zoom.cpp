// Zoom, pan, scale synchronisation and the scale-overview rectangle.
#include "graphics/figures/axes_zoom.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"

namespace kvx {

namespace {

constexpr double kZoomInTolerance = 0.99;
constexpr double kZoomOutTolerance = 1.01;
constexpr double kFirstRangeMin = 0.05;
constexpr double kFirstRangeMax = 20.0;

bool xLog(const AxesState* s) { return (s->scaleFlags & kScaleXLogMask) != 0; }
bool yLog(const AxesState* s) { return (s->scaleFlags & kScaleYLogMask) != 0; }
bool altLog(const AxesState* s) { return (s->scaleFlags & kScaleAltYLogMask) != 0; }

// The limit kind of a mode word without the freeze bit of an interaction.
int32_t limitKind(int32_t mode) { return mode & ~kLimitSliderDrag; }

// On an axis whose stored limits are equal, the range is measured instead between the data values
// at the left and right edges of the plot rectangle. On a logarithmic axis it is a difference of
// values, not a ratio.
double xRange(const AxesState* s) {
    if (s->xMax != s->xMin) return s->xMax - s->xMin;
    double left = 0.0, right = 0.0;
    pixelToData(s, s->plotLeft, 0.0, &left, nullptr);
    pixelToData(s, s->plotRight, 0.0, &right, nullptr);
    return right - left;
}

double yRange(const AxesState* s) {
    if (s->yMax != s->yMin) return s->yMax - s->yMin;
    double bottom = 0.0, top = 0.0;
    pixelToData(s, 0.0, s->plotBottom, nullptr, &bottom);
    pixelToData(s, 0.0, s->plotTop, nullptr, &top);
    return top - bottom;
}

// Records the zoom bounds only once per axis, from the range at the first request, and only when
// the limit kind is at least automatic. For a range of 10 the bounds are 0.5 and 200. An
// unrecorded axis never blocks a zoom (see axisAllows).
void record(double range, int32_t mode, uint8_t* set, double* minRange, double* maxRange) {
    if (*set || limitKind(mode) < kLimitAutomatic) return;
    *maxRange = kFirstRangeMax * range;
    *minRange = kFirstRangeMin * range;
    *set = 1;
}

bool axisAllows(double range, uint8_t set, double minRange, double maxRange, bool zoomIn) {
    if (!set) return true;
    // A zoom in is refused once 99% of the range reaches the minimum, so it stops just short of
    // the bound: with minRange 0.5, a range of 0.505 gives 0.49995 and is refused. A zoom out is
    // refused once the maximum is within 1% above the range. Written as negations, a NaN range is
    // allowed.
    return zoomIn ? !(kZoomInTolerance * range <= minRange) : !(maxRange <= kZoomOutTolerance * range);
}

// Locks the x (and y) axis after new limits: given for the transform, then locked.
void relock(AxesState* s, bool x, bool y) {
    // computeAxesTransform only recomputes axes below locked. The axes are therefore first made
    // given, so the transform is rebuilt from the new limits with no margin. They are then locked
    // so later automatic passes and resetAutoLimits keep them.
    if (x) s->xLimitMode = kLimitGiven;
    if (y) s->yLimitMode = kLimitGiven;
    computeAxesTransform(s, 0.0, false);
    if (x) s->xLimitMode = kLimitLocked;
    if (y) s->yLimitMode = kLimitLocked;
}

// The limits that halve the visible range lo..hi about c.
void halveAbout(double lo, double hi, double c, bool logarithmic, double* outLo, double* outHi) {
    *outLo = logarithmic ? std::sqrt(lo * c) : (lo + c) / 2.0;
    *outHi = logarithmic ? std::sqrt(c * hi) : (c + hi) / 2.0;
}

// Either side alone under 1/50 of the plot size makes a click: on a 500-pixel-wide plot, a drag
// narrower than 10 pixels is a click even if it is tall.
bool isClick(const AxesState* s, double x1, double x2, double y1, double y2) {
    return std::fabs(x2 - x1) < std::fabs(s->plotRight - s->plotLeft) * kZoomClickFraction ||
           std::fabs(y2 - y1) < std::fabs(s->plotBottom - s->plotTop) * kZoomClickFraction;
}

// The projection is updated before and after the change. The automatic view angle is turned off so
// the multiplied zoom factor is what the second update uses: kZoomStep doubles it, its inverse
// halves it.
void zoomCamera(AxesState* s, double factor) {
    updateCameraProjection(s);
    s->cameraAutoFlags &= ~static_cast<uint32_t>(kCameraAutoViewAngle);
    s->zoomFactor *= factor;
    updateCameraProjection(s);
}

// Moves a data limit by a pixel delta of its axis.
double shiftLimit(double value, double delta, double scale, bool logarithmic) {
    // On a logarithmic axis, a pixel delta over the scale is a change of the natural logarithm,
    // hence the exponential: with a scale of 100 and a delta of 100, the value is multiplied by e.
    return logarithmic ? value * std::exp(delta / scale) : value + delta / scale;
}

}  // namespace

// Records the first-range bounds of both axes before testing, so the first request always sets
// them from the current range; both axes must allow the zoom. 3-D subplots pass through here too.
bool canZoom(AxesState* s, bool zoomIn) {
    const double xr = xRange(s), yr = yRange(s);
    record(xr, s->xLimitMode, &s->zoomRangeXSet, &s->zoomMinRangeX, &s->zoomMaxRangeX);
    record(yr, s->yLimitMode, &s->zoomRangeYSet, &s->zoomMinRangeY, &s->zoomMaxRangeY);
    return axisAllows(xr, s->zoomRangeXSet, s->zoomMinRangeX, s->zoomMaxRangeX, zoomIn) &&
           axisAllows(yr, s->zoomRangeYSet, s->zoomMinRangeY, s->zoomMaxRangeY, zoomIn);
}

// Unlike canZoom, the range is taken straight from the stored limits, with no pixel fallback for
// equal limits.
bool canZoomX(AxesState* s, bool zoomIn) {
    const double xr = s->xMax - s->xMin;
    record(xr, s->xLimitMode, &s->zoomRangeXSet, &s->zoomMinRangeX, &s->zoomMaxRangeX);
    return axisAllows(xr, s->zoomRangeXSet, s->zoomMinRangeX, s->zoomMaxRangeX, zoomIn);
}

// A click halves the visible range about the clicked point: visible 0..10 clicked at 4 gives 2..7,
// and on a logarithmic axis 1..100 about 10 gives about 3.16..31.6. A drag takes the rectangle's
// corners as the new limits. In 3-D, only a click zooms, through the camera, but both axes are
// relocked either way.
void zoomInAxes(AxesState* s, double x1, double x2, double y1, double y2) {
    if (!s->transformValid || !canZoom(s, true)) return;
    const bool click = isClick(s, x1, x2, y1, y2);
    if (s->is3D) {
        if (click) zoomCamera(s, kZoomStep);
    } else if (click) {
        double lx = 0.0, hx = 0.0, ly = 0.0, hy = 0.0, cx = 0.0, cy = 0.0;
        getVisibleXRange(s, &lx, &hx);
        getVisibleYRange(s, &ly, &hy);
        pixelToData(s, (x1 + x2) / 2.0, (y1 + y2) / 2.0, &cx, &cy);
        halveAbout(lx, hx, cx, xLog(s), &s->xMin, &s->xMax);
        halveAbout(ly, hy, cy, yLog(s), &s->yMin, &s->yMax);
    } else {
        // The corners may come in any order, and pixel y can run opposite to data y, so the swaps
        // below restore min <= max.
        pixelToData(s, x1, y1, &s->xMin, &s->yMin);
        pixelToData(s, x2, y2, &s->xMax, &s->yMax);
        if (s->xMin > s->xMax) std::swap(s->xMin, s->xMax);
        if (s->yMin > s->yMax) std::swap(s->yMin, s->yMax);
    }
    relock(s, true, true);
}

void zoomInAxesX(AxesState* s, double x1, double x2) {
    if (!s->transformValid || !canZoomX(s, true)) return;
    // A drag at least 1/50 of the plot width zooms to the dragged span; anything narrower counts
    // as a click and halves the range about its centre.
    if (std::fabs(s->plotRight - s->plotLeft) <= std::fabs(x1 - x2) / kZoomClickFraction) {
        pixelToData(s, x1, 0.0, &s->xMin, nullptr);
        pixelToData(s, x2, 0.0, &s->xMax, nullptr);
        if (s->xMin > s->xMax) std::swap(s->xMin, s->xMax);
    } else {
        double lo = 0.0, hi = 0.0, c = 0.0;
        getVisibleXRange(s, &lo, &hi);
        pixelToData(s, (x1 + x2) / 2.0, 0.0, &c, nullptr);
        halveAbout(lo, hi, c, xLog(s), &s->xMin, &s->xMax);
    }
    relock(s, true, false);
}

// Doubles the range while the pixel under the mouse keeps its data value. Linear axes reflect the
// point through the visible edges: visible 0..10 about 4 gives -4..16, and 4 stays at 40% of the
// width. Logarithmic axes do the same in log space from the stored limits: 1..100 about 10 gives
// 0.1..1000.
void zoomOutAxes(AxesState* s, double px, double py) {
    if (!s->transformValid || !canZoom(s, false)) return;
    if (s->is3D) {
        zoomCamera(s, 1.0 / kZoomStep);
        return;
    }
    double cx = 0.0, cy = 0.0, x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    pixelToData(s, px, py, &cx, &cy);
    pixelToData(s, s->plotLeft, s->plotBottom, &x0, &y0);
    pixelToData(s, s->plotRight, s->plotTop, &x1, &y1);
    if (xLog(s)) {
        s->xMin = s->xMin * s->xMin / cx;
        s->xMax = s->xMax * s->xMax / cx;
    } else {
        s->xMin = 2.0 * x0 - cx;
        s->xMax = 2.0 * x1 - cx;
    }
    if (yLog(s)) {
        s->yMin = s->yMin * s->yMin / cy;
        s->yMax = s->yMax * s->yMax / cy;
    } else {
        s->yMin = 2.0 * y0 - cy;
        s->yMax = 2.0 * y1 - cy;
    }
    relock(s, true, true);
}

// Same doubling as zoomOutAxes for x alone, with no camera case.
void zoomOutAxesX(AxesState* s, double px) {
    if (!s->transformValid || !canZoomX(s, false)) return;
    double cx = 0.0, x0 = 0.0, x1 = 0.0;
    pixelToData(s, px, 0.0, &cx, nullptr);
    pixelToData(s, s->plotLeft, 0.0, &x0, nullptr);
    pixelToData(s, s->plotRight, 0.0, &x1, nullptr);
    if (xLog(s)) {
        s->xMin = s->xMin * s->xMin / cx;
        s->xMax = s->xMax * s->xMax / cx;
    } else {
        s->xMin = 2.0 * x0 - cx;
        s->xMax = 2.0 * x1 - cx;
    }
    relock(s, true, false);
}

namespace {

// The offset moves with the mouse, and the limits move the opposite way by the same pixel delta in
// data units. The transform and limits stay consistent without a recompute: with scale 50 and dx
// 100, the offset grows by 100 and linear limits drop by 2.
void panX(AxesState* s, double dx) {
    s->xOffset += dx;
    s->xMin = shiftLimit(s->xMin, -dx, s->xScale, xLog(s));
    s->xMax = shiftLimit(s->xMax, -dx, s->xScale, xLog(s));
}

}  // namespace

void panAxes(AxesState* s, double dx, double dy) {
    if (!s->transformValid) return;
    panX(s, dx);
    s->yOffset += dy;
    s->yMin = shiftLimit(s->yMin, -dy, s->yScale, yLog(s));
    s->yMax = shiftLimit(s->yMax, -dy, s->yScale, yLog(s));
    // The alternative y axis is shifted by the same pixel delta through its own scale and
    // logarithm flag, so its curves move together with those of the main y axis.
    s->altYOffset += dy;
    s->altYMin = shiftLimit(s->altYMin, -dy, s->altYScale, altLog(s));
    s->altYMax = shiftLimit(s->altYMax, -dy, s->altYScale, altLog(s));
    // All three axes are locked, so a redraw keeps the panned ranges.
    s->xLimitMode = s->yLimitMode = s->altYLimitMode = kLimitLocked;
}

void panAxesX(AxesState* s, double dx) {
    if (!s->transformValid) return;
    // Under equal or pixel scaling, a pan goes through panAxes with no vertical move, which also
    // locks y and the alternative y axis.
    if (s->scaleFlags & (kScaleEqual | kScalePixel)) {
        panAxes(s, dx, 0.0);
        return;
    }
    panX(s, dx);
    s->xLimitMode = kLimitLocked;
}

void syncAxesScale(const AxesState* src, AxesState* dst, bool syncX, bool syncY) {
    // 3-D sources are ignored; only 2-D pixel ranges are copied.
    if (src->is3D) return;
    const bool srcOverview = src->overviewShown != 0;
    const bool dstOverview = dst->overviewShown != 0;
    // One axis: the range and mode it takes, false when it is dropped.
    auto take = [&](bool wanted, bool fromOverview, double oLo, double oHi, int32_t axisMode,
                    void (*visible)(const AxesState*, double*, double*), double* lo, double* hi, int32_t* mode) {
        if (!wanted) return false;
        // The source's overview range is used only while shown and non-empty in x or y as passed;
        // otherwise its visible range is used. An axis is dropped when the chosen mode is below
        // given.
        if (fromOverview && oLo != oHi) {
            *lo = oLo;
            *hi = oHi;
            *mode = src->overviewLimitMode;
        } else {
            visible(src, lo, hi);
            *mode = axisMode;
        }
        return limitKind(*mode) >= kLimitGiven;
    };
    double xl = 0.0, xh = 0.0, yl = 0.0, yh = 0.0;
    int32_t xm = 0, ym = 0;
    const bool doX = take(syncX, srcOverview, src->overviewXMin, src->overviewXMax, src->xLimitMode,
                          getVisibleXRange, &xl, &xh, &xm);
    const bool doY = take(syncY, srcOverview, src->overviewYMin, src->overviewYMax, src->yLimitMode,
                          getVisibleYRange, &yl, &yh, &ym);
    if (!doX && !doY) return;
    // A destination showing an overview receives the ranges there and locks it, leaving its own
    // axes untouched.
    if (dstOverview) {
        if (doX) {
            dst->overviewXMin = xl;
            dst->overviewXMax = xh;
        }
        if (doY) {
            dst->overviewYMin = yl;
            dst->overviewYMax = yh;
        }
        dst->overviewLimitMode = kLimitLocked;
        return;
    }
    if (doX) {
        dst->xMin = xl;
        dst->xMax = xh;
    }
    if (doY) {
        dst->yMin = yl;
        dst->yMax = yh;
    }
    relock(dst, doX, doY);
}

void setScaleOverviewRect(AxesState* s, double xMin, double xMax, double yMin, double yMax, bool force) {
    // Shown when either range is non-empty. A locked overview keeps its stored range unless
    // forced. Hiding clears the range even when locked but leaves overviewLimitMode as it was.
    if (xMin != xMax || yMin != yMax) {
        s->overviewShown = 1;
        if (s->overviewLimitMode < kLimitLocked || force) {
            s->overviewXMin = xMin;
            s->overviewXMax = xMax;
            s->overviewYMin = yMin;
            s->overviewYMax = yMax;
        }
        return;
    }
    s->overviewShown = 0;
    s->overviewXMin = s->overviewXMax = s->overviewYMin = s->overviewYMax = 0.0;
}

bool getScaleOverviewRect(const AxesState* s, double* xMin, double* xMax, double* yMin, double* yMax) {
    const bool shown = s->overviewShown != 0;
    if (xMin != nullptr) *xMin = shown ? s->overviewXMin : 0.0;
    if (xMax != nullptr) *xMax = shown ? s->overviewXMax : 0.0;
    if (yMin != nullptr) *yMin = shown ? s->overviewYMin : 0.0;
    if (yMax != nullptr) *yMax = shown ? s->overviewYMax : 0.0;
    return shown;
}

namespace {

// The overview corners in pixels.
struct OverviewPixels {
    double x0, y0, x1, y1;
};

// The corners (xMin, yMin) and (xMax, yMax) go through the 2-D transform with no z, so they are
// pixels of the current view.
OverviewPixels overviewPixels(const AxesState* s) {
    const double xs[2] = {s->overviewXMin, s->overviewXMax};
    const double ys[2] = {s->overviewYMin, s->overviewYMax};
    double px[2] = {0.0, 0.0}, py[2] = {0.0, 0.0};
    dataToPixels(s, xs, ys, nullptr, 2, px, py, nullptr);
    return {px[0], py[0], px[1], py[1]};
}

// Pixel deltas of the four overview edges, and what of the mouse move was applied.
struct EdgeDeltas {
    double left = 0.0, right = 0.0, bottom = 0.0, top = 0.0;
    // The applied parts are what the caller's last mouse position advances by. After a clamp, the
    // pointer must come back to the edge before the edge moves again.
    double appliedX = 0.0, appliedY = 0.0;
};

// Without equal scaling: each dragged edge follows the mouse, a single edge
// no closer than `minSize` to the opposite one.
EdgeDeltas freeEdgeDeltas(int32_t edges, double dx, double dy, const OverviewPixels& p, double s, double minSize) {
    // Only a lone x or y edge is clamped; left and right together just translate. With width 100
    // and minSize 10, a left drag of 120 becomes 90. The sign s turns pixel y upward, so the y
    // tests hold whichever way pixel y runs.
    const int32_t ex = edges & (kOverviewLeft | kOverviewRight), ey = edges & (kOverviewBottom | kOverviewTop);
    const double w = p.x1 - p.x0, h = p.y1 - p.y0;
    if (ex == kOverviewLeft) dx = std::min(dx, w - minSize);
    if (ex == kOverviewRight) dx = std::max(dx, minSize - w);
    if (ey == kOverviewBottom && s * h - minSize < s * dy) dy = h - s * minSize;
    if (ey == kOverviewTop && s * dy < minSize - s * h) dy = s * minSize - h;
    EdgeDeltas d;
    if (ex & kOverviewLeft) d.left = dx;
    if (ex & kOverviewRight) d.right = dx;
    if (ey & kOverviewBottom) d.bottom = dy;
    if (ey & kOverviewTop) d.top = dy;
    d.appliedX = ex ? dx : 0.0;
    d.appliedY = ey ? dy : 0.0;
    return d;
}

// With equal scaling: the rectangle keeps its aspect r (height over width,
// in pixels measured upward). A single edge also moves the two
// perpendicular edges apart or together by half the change each; a corner
// moves along the diagonal by the mean of the two drags.
EdgeDeltas equalEdgeDeltas(int32_t edges, double dx, double dy, const OverviewPixels& p, double s, double r,
                           double minSize) {
    const int32_t ex = edges & (kOverviewLeft | kOverviewRight), ey = edges & (kOverviewBottom | kOverviewTop);
    // A direction with both edges selected is a move; when one exists, or nothing is selected,
    // only the fully selected directions translate and a lone edge in the other direction is
    // ignored.
    const bool moveX = ex == (kOverviewLeft | kOverviewRight), moveY = ey == (kOverviewBottom | kOverviewTop);
    EdgeDeltas d;
    if (moveX || moveY || (ex == 0 && ey == 0)) {
        if (moveX) d.left = d.right = d.appliedX = dx;
        if (moveY) d.bottom = d.top = d.appliedY = dy;
        return d;
    }
    const double w = p.x1 - p.x0, h = s * (p.y1 - p.y0);  // upward units
    const double du = s * dy;
    const double sx = ex == kOverviewRight ? 1.0 : -1.0;  // growth sign of the dragged x edge
    const double sy = ey == kOverviewTop ? 1.0 : -1.0;
    double grow = 0.0;  // width growth
    // For a corner, the x drag and the y drag converted to width (du / r) are averaged. With r
    // 0.5, a right drag of 20 and an upward drag of 4 give a growth of 14 in width and 7 in
    // height.
    if (ex && ey) grow = (sx * dx + sy * du / r) / 2.0;
    else if (ex) grow = sx * dx;
    else grow = sy * du / r;
    // The smaller side keeps at least minSize.
    if (r <= 1.0) grow = std::max(grow, (minSize - h) / r);
    else grow = std::max(grow, minSize - w);
    // The clamp above keeps the smaller side at least minSize. With r 0.5, height 20 and minSize
    // 10, the growth is at least -20, so the height shrinks by at most 10.
    const double growH = r * grow;
    if (ex) {
        (sx > 0 ? d.right : d.left) = sx * grow;
        d.appliedX = sx * grow;
    } else {
        // With only a y edge dragged, the width change is split evenly between left and right, so
        // the rectangle stays centred horizontally; the height change is split the same way below.
        d.left = -grow / 2.0;
        d.right = grow / 2.0;
    }
    if (ey) {
        (sy > 0 ? d.top : d.bottom) = s * sy * growH;
        d.appliedY = s * sy * growH;
    } else {
        d.bottom = -s * growH / 2.0;
        d.top = s * growH / 2.0;
    }
    return d;
}

}  // namespace

void dragScaleOverviewRect(AxesState* s, double* lastX, double* lastY, int32_t edges, double x, double y,
                           double minSize) {
    // The mouse is first kept inside the plot rectangle. Directions with an empty range lose their
    // edge bits, so they neither move nor count as applied.
    clampToPlotRect(s, &x, &y);
    const OverviewPixels p = overviewPixels(s);
    if (s->overviewXMin == s->overviewXMax) edges &= ~(kOverviewLeft | kOverviewRight);
    if (s->overviewYMin == s->overviewYMax) edges &= ~(kOverviewBottom | kOverviewTop);
    const double dx = x - *lastX, dy = y - *lastY;
    const double sign = s->plotBottom <= s->plotTop ? 1.0 : -1.0;
    EdgeDeltas d;
    if (s->scaleFlags & kScaleEqual) {
        const double wx = s->overviewXMax - s->overviewXMin, wy = s->overviewYMax - s->overviewYMin;
        // The aspect comes from the data ranges; a zero width or height leaves everything
        // unchanged.
        if (wx == 0.0 || wy == 0.0) return;
        d = equalEdgeDeltas(edges, dx, dy, p, sign, wy / wx, minSize);
    } else {
        d = freeEdgeDeltas(edges, dx, dy, p, sign, minSize);
    }
    // Unlike a pan, the delta is not negated: each edge's data value moves to where the mouse
    // dragged it.
    if (d.left != 0.0) s->overviewXMin = shiftLimit(s->overviewXMin, d.left, s->xScale, xLog(s));
    if (d.right != 0.0) s->overviewXMax = shiftLimit(s->overviewXMax, d.right, s->xScale, xLog(s));
    if (d.bottom != 0.0) s->overviewYMin = shiftLimit(s->overviewYMin, d.bottom, s->yScale, yLog(s));
    if (d.top != 0.0) s->overviewYMax = shiftLimit(s->overviewYMax, d.top, s->yScale, yLog(s));
    // Locking keeps later setScaleOverviewRect calls without force from replacing the dragged
    // range.
    s->overviewLimitMode = kLimitLocked;
    *lastX += d.appliedX;
    *lastY += d.appliedY;
}

int32_t overviewPartAtPoint(const AxesState* s, double x, double y, double t) {
    const OverviewPixels p = overviewPixels(s);
    auto between = [](double v, double a, double b) { return a <= b ? v >= a && v <= b : v >= b && v <= a; };
    // One direction: the edge codes near an end, the inside code between the
    // ends (from the middle half when also near an edge).
    auto part = [&](double v, double a, double b, int32_t nearA, int32_t nearB, int32_t in) {
        // The edge code goes to an end within t pixels, even just outside. The inside code wins
        // between the ends, and also over an edge when the point lies in the middle half. With
        // ends 0 and 20 and t 10, v = 8 is near the left end but in the middle half (5..15), so
        // small rectangles can still be grabbed for moving.
        int32_t k = std::fabs(v - a) < t ? nearA : std::fabs(v - b) < t ? nearB : 0;
        if (between(v, a, b) && (k == 0 || between(v, (b + 3.0 * a) / 4.0, (a + 3.0 * b) / 4.0))) k = in;
        return k;
    };
    const int32_t all = kOverviewLeft | kOverviewRight, allY = kOverviewBottom | kOverviewTop;
    int32_t px = part(x, p.x0, p.x1, kOverviewLeft, kOverviewRight, all);
    int32_t py = part(y, p.y0, p.y1, kOverviewBottom, kOverviewTop, allY);
    const bool emptyX = s->overviewXMin == s->overviewXMax, emptyY = s->overviewYMin == s->overviewYMax;
    if (emptyX) px = 0;
    if (emptyY) py = 0;
    // A point outside either direction misses. Inside in one direction with an edge in the other
    // returns just that edge, so an edge can be picked along its whole length. Two edges give a
    // corner, and inside both gives 15. An empty direction contributes 0, so only the other
    // direction's code (1, 2 or 3, or 4, 8 or 12) returns.
    if (!emptyX && !emptyY) {
        if (px == 0 || py == 0) return 0;
        if (px == all && py != allY) return py;
        if (py == allY && px != all) return px;
    }
    return px | py;
}

}  // namespace kvx
