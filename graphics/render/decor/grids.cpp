// Grid lines of 2-D subplots: the background grid at the automatic ticks,
// the polar grid and axes, lines at a ticks record's values, the scale
// overview frame, and the line and circle helpers of the charts.
#include <cmath>
#include <utility>

#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"

namespace kvx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn10 = 2.302585092994046;

// Pixels per data unit on y: the alternative scale while altYActive is set, so drawDataEllipse's
// vertical radius follows the y axis in use.
double activeYScale(const AxesState& a) { return a.altYActive ? a.altYScale : a.yScale; }

void verticalAtPixel(const AxesState& a, const PlotStyle& style, double p, DrawingDriver& driver) {
    drawSegment(driver, p, a.plotBottom, p, a.plotTop, style);
}

void horizontalAtPixel(const AxesState& a, const PlotStyle& style, double q, DrawingDriver& driver) {
    drawSegment(driver, a.plotLeft, q, a.plotRight, q, style);
}

// With the x grid option, radial lines through the origin; with the y grid option, circles about
// the origin at each minor step out to the farthest visible corner.
void drawPolarGrid(const AxesState& a, const PlotStyle& style, DrawingDriver& driver, double xL, double xR,
                   double yB, double yT) {
    const uint32_t o = a.optionFlags;
    if (o & kOptionXGrid) {
        for (int k = 0; k < 12; ++k) {
            const double theta = k * kPi / 12;
            drawLineThroughPlot(a, style, std::cos(theta), std::sin(theta), 0, driver);
        }
    }
    if (!(o & kOptionYGrid)) return;
    const double fx = scaleFactor(a, 0), fy = scaleFactor(a, 1);
    const double sx = std::fabs(a.xScale);
    const double mx = std::fmax(std::fabs(xL), std::fabs(xR));
    const double my = std::fmax(std::fabs(yB), std::fabs(yT));
    // R is the distance from the origin to the farthest corner of the visible rectangle: limits
    // -3..4 by -2..3 give mx 4, my 3, R 5.
    const double R = std::sqrt(mx * mx + my * my);
    TickSteps t;
    if (!computeLinearTickSteps(0, R, 0, a.minTickSpacing / sx * fy, 6 * a.tickUnitX / sx * fy, true, &t)) return;
    const double m = t.minorStep;
    // Circles at each multiple k m of the minor step until the scaled radius reaches fx R, capped
    // at 99999 circles; each radius goes back to data units by dividing by fy.
    for (int32_t k = 1; k < 100000; ++k) {
        const double r = k * m;
        if (!(r < fx * R)) break;
        drawDataEllipse(a, style, 0, 0, r / fy, driver);
    }
}

}  // namespace

// Solves a x + b y = k for one coordinate along the visible range of the other and draws the two
// ends as one segment; both coefficients 0 name no line and draw nothing.
void drawLineThroughPlot(const AxesState& a, const PlotStyle& style, double ca, double cb, double k,
                         DrawingDriver& driver) {
    if (!driver.has(kOpPolyline) || (a.scaleFlags & 0x1b) != 0) return;
    if (ca == 0 && cb == 0) return;
    double x[2], y[2];
    // With |b| <= |a|, x follows from the visible y limits, so the division uses the larger
    // coefficient: a 1, b 0, k 2 gives the vertical line x = 2 from bottom to top.
    if (std::fabs(cb) <= std::fabs(ca)) {
        getVisibleYRange(&a, &y[0], &y[1]);
        for (int i = 0; i < 2; ++i) x[i] = (k - y[i] * cb) / ca;
    } else {
        getVisibleXRange(&a, &x[0], &x[1]);
        for (int i = 0; i < 2; ++i) y[i] = (k - x[i] * ca) / cb;
    }
    double px[2], py[2];
    dataToPixels(&a, x, y, nullptr, 2, px, py, nullptr);
    driver.polyline(px, py, 2, style);
}

void drawHorizontalLineAt(const AxesState& a, const PlotStyle& style, double y, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    horizontalAtPixel(a, style, pixelY(a, y), driver);
}

void drawVerticalLineAt(const AxesState& a, const PlotStyle& style, double x, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    verticalAtPixel(a, style, pixelX(a, x), driver);
}

void drawDataEllipse(const AxesState& a, const PlotStyle& style, double cx, double cy, double r,
                     DrawingDriver& driver) {
    if (!driver.has(kOpEllipse)) return;
    double px = 0, py = 0;
    dataToPixels(&a, &cx, &cy, nullptr, 1, &px, &py, nullptr);
    // Radii are r times the absolute x and y scales, so a data circle becomes a pixel ellipse when
    // they differ: r 1, xScale 50, yScale -40 give radii 50 and 40.
    driver.ellipse(px, py, std::fabs(r * a.xScale), std::fabs(r * activeYScale(a)), style);
}

void drawUnitCircle(const AxesState& a, const PlotStyle& style, DrawingDriver& driver) {
    if (a.scaleFlags & (kScaleXLogMask | kScaleYLogMask)) return;
    drawDataEllipse(a, style, 0, 0, 1, driver);
}

void drawBackgroundGrid(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) {
    const uint32_t o = axes.optionFlags;
    // An axis with its custom-ticks option set gets no lines at automatic ticks here.
    const bool xGrid = (o & kOptionXGrid) && !(o & kOptionXCustomTicks);
    const bool yGrid = (o & kOptionYGrid) && !(o & kOptionYCustomTicks);
    if (!driver.has(kOpPolyline) || !(xGrid || (o & kOptionYGrid) || (o & kOptionYCustomTicks))) return;
    AxesState a = axes;  // the main y scale while the grid is drawn
    // Clearing both alt-y fields makes pixelY and the visible y range use the main y axis; the
    // caller's state is untouched since a is a copy.
    a.altYTarget = a.altYActive = 0;
    double xL = 0, xR = 0, yB = 0, yT = 0;
    getVisibleXRange(&a, &xL, &xR);
    getVisibleYRange(&a, &yB, &yT);
    if (a.polarPlot) {
        drawPolarGrid(a, style, driver, xL, xR, yB, yT);
        return;
    }
    const double fx = scaleFactor(a, 0), fy = scaleFactor(a, 1);
    const double sx = std::fabs(a.xScale), sy = std::fabs(a.yScale);
    if (xGrid) {
        // Steps are chosen in labelled values (data times fx) so lines fall where tick labels do;
        // each value is divided by fx again before the pixel transform, up to fx xR.
        if (!(a.scaleFlags & kScaleXLog)) {
            TickSteps t;
            if (computeLinearTickSteps(fx * xL, fx * xR, fx * xR, a.minTickSpacing / sx * fx, 6 * a.tickUnitX / sx,
                                       false, &t)) {
                walkLinear(t.firstMinor, t.minorStep, fx * xR,
                           [&](double v) { verticalAtPixel(a, style, pixelX(a, v / fx), driver); });
            }
        } else {
            LogTickLevels levels;
            chooseLogTickLevels(fx * xL, fx * xR, std::exp(a.minTickSpacing / sx), std::exp(6 * a.tickUnitX / sx),
                                &levels);
            walkLogValues(levels.tickList, levels.firstDecade, fx, xL, xR,
                          [&](double v) { verticalAtPixel(a, style, pixelX(a, v / fx), driver); });
        }
    }
    if (!yGrid) return;
    // Decibel y axis: levels are 20 log10 of the labelled value, A is the offset the factor fy
    // adds, and H turns decibels into pixels as (v - A) H + yOffset.
    if (a.scaleFlags & kScaleYDb) {
        // Logarithms need a positive top limit; otherwise no y lines are drawn.
        if (!(yT > 0)) return;
        const double A = 20 * std::log10(fy);
        const double H = a.yScale * kLn10 / 20;
        TickSteps t;
        if (!computeLinearTickSteps(20 * std::log10(yB) + A, 20 * std::log10(yT) + A, 20 * std::log10(yT) + A,
                                    a.minTickSpacing / std::fabs(H), 2 * std::fabs(a.tickUnitY / H), false, &t)) {
            return;
        }
        // With fy 1 and yT 100, end is ln 100, which the 40 dB level reaches exactly, so that
        // level fails the walk's condition and is not drawn.
        const double end = std::log(fy * yT);
        walkLinearWhile(
            t.firstMinor, t.minorStep, [end](double v) { return v * kLn10 / 20 < end; },
            [&](double v) { horizontalAtPixel(a, style, (v - A) * H + a.yOffset, driver); });
    } else if (a.scaleFlags & kScaleYLog) {
        LogTickLevels levels;
        chooseLogTickLevels(fy * yB, fy * yT, std::exp(a.minTickSpacing / sy), std::exp(2 * a.tickUnitY / sy),
                            &levels);
        walkLogValues(levels.tickList, levels.firstDecade, fy, yB, yT,
                      [&](double v) { horizontalAtPixel(a, style, pixelY(a, v / fy), driver); });
    } else {
        TickSteps t;
        if (computeLinearTickSteps(fy * yB, fy * yT, fy * yT, a.minTickSpacing / sy * fy,
                                   2 * std::fabs(a.tickUnitY / a.yScale), false, &t)) {
            walkLinear(t.firstMinor, t.minorStep, fy * yT,
                       [&](double v) { horizontalAtPixel(a, style, pixelY(a, v / fy), driver); });
        }
    }
}

void drawPolarAxes(const AxesState& a, const PlotStyle& style, DrawingDriver& driver) {
    if (!a.polarPlot || !driver.has(kOpPolyline)) return;
    const uint32_t o = a.optionFlags;
    if (o & kOptionXTicks) {
        drawHorizontalLineAt(a, style, 0, driver);
        drawVerticalLineAt(a, style, 0, driver);
    }
    // The outer circle is left out when the y grid already draws circles, or without y ticks or
    // the ellipse operation.
    if (!(o & kOptionYTicks) || (o & kOptionYGrid) || !driver.has(kOpEllipse)) return;
    double xR = 0, yT = 0;
    getVisibleXRange(&a, nullptr, &xR);
    getVisibleYRange(&a, nullptr, &yT);
    const double fy = scaleFactor(a, 1);
    const double R = std::fmax(std::fabs(xR), std::fabs(yT));
    const double sx = std::fabs(a.xScale), sy = std::fabs(a.yScale);
    TickSteps t;
    // Steps come from the larger limit: the y spacing when yT is at least xR, else the x spacing,
    // both over 0 to fy R.
    const bool ok = xR <= yT ? computeLinearTickSteps(0, fy * R, fy * R, a.minTickSpacing / sy * fy,
                                                      2 * std::fabs(a.tickUnitY / a.yScale) * fy, true, &t)
                             : computeLinearTickSteps(0, fy * R, fy * R, a.minTickSpacing / sx * fy,
                                                      6 * a.tickUnitX / sx * fy, true, &t);
    // The outer circle at the last whole label step, back in data units.
    const double radius = ok ? std::floor(fy * R / t.labelStep) * t.labelStep / fy : R;
    // Example: fy 1, R 7.3 and label step 2 give radius 6; when no step could be chosen the circle
    // is drawn at R.
    drawDataEllipse(a, style, 0, 0, radius, driver);
}

void drawCustomTickGrid(const AxesState& a, const PlotStyle& style, int32_t axis, int64_t count,
                        const double* values, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline) || values == nullptr) return;
    if (!(a.optionFlags & (axis == 0 ? kOptionXGrid : kOptionYGrid))) return;
    if (a.altScalePresent && a.altYActive) return;
    double lo = 0, hi = 0;
    if (axis == 0) getVisibleXRange(&a, &lo, &hi);
    else getVisibleYRange(&a, &lo, &hi);
    // Reversed limits are swapped so the strict test below works for either direction; values on a
    // limit are skipped.
    if (hi < lo) std::swap(lo, hi);
    for (int64_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (!(lo < v && v < hi)) continue;
        if (axis == 0) verticalAtPixel(a, style, pixelX(a, v), driver);
        else horizontalAtPixel(a, style, pixelY(a, v), driver);
    }
}

void drawScaleOverviewFrame(const AxesState& a, const PlotStyle& style, DrawingDriver& driver) {
    if (!a.overviewShown || a.is3D || !driver.has(kOpPolyline)) return;
    const double dx[2] = {a.overviewXMin, a.overviewXMax};
    const double dy[2] = {a.overviewYMin, a.overviewYMax};
    double px[2], py[2];
    dataToPixels(&a, dx, dy, nullptr, 2, px, py, nullptr);
    // A degenerate overview range on an axis stretches the frame to the full plot edges on that
    // axis.
    if (dx[0] == dx[1]) px[0] = a.plotLeft, px[1] = a.plotRight;
    if (dy[0] == dy[1]) py[0] = a.plotTop, py[1] = a.plotBottom;
    const double x[5] = {px[0], px[1], px[1], px[0], px[0]};
    const double y[5] = {py[0], py[0], py[1], py[1], py[0]};
    driver.polyline(x, y, 5, style);
}

}  // namespace kvx
