// The control-design charts of grid records: z-plane and s-plane grids, the
// Hall chart and the Nichols chart, and their single curves.
#include <cmath>

#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"

namespace kvx {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A polyline of data points and its mirror image about the real axis.
void drawWithMirror(const AxesState& a, const PlotStyle& style, const double* x, const double* y, int32_t n,
                    DrawingDriver& driver) {
    // The buffers hold 16 points, so n must not exceed 16; every caller in this file passes 16 or
    // fewer.
    double px[16], py[16], my[16];
    for (int32_t i = 0; i < n; ++i) my[i] = -y[i];
    dataToPixels(&a, x, y, nullptr, n, px, py, nullptr);
    driver.polyline(px, py, n, style);
    dataToPixels(&a, x, my, nullptr, n, px, py, nullptr);
    driver.polyline(px, py, n, style);
}

// The data x of the plot's left edge (the stored minimum when the x scale
// is too large to convert back or the value is not a number).
double leftEdgeX(const AxesState& a) {
    double x0 = a.xMin;
    if (!(std::fabs(a.xScale) > 1e9)) {
        double x = 0;
        // Only the x of the plot's top-left pixel is requested.
        pixelToData(&a, a.plotLeft, a.plotTop, &x, nullptr);
        if (!std::isnan(x)) x0 = x;
    }
    return x0;
}

}  // namespace

void drawZPlaneDampingCurve(const AxesState& a, const PlotStyle& style, double zeta, DrawingDriver& driver) {
    // Any zeta outside [0, 1], NaN included, draws nothing.
    if (!driver.has(kOpPolyline) || !(zeta >= 0 && zeta <= 1)) return;
    // At zeta = 1 the exponent below would divide by zero, so the curve is drawn as the real
    // segment from 0 to 1.
    if (zeta == 1) {
        const double x[2] = {0, 1}, y[2] = {0, 0};
        double px[2], py[2];
        dataToPixels(&a, x, y, nullptr, 2, px, py, nullptr);
        driver.polyline(px, py, 2, style);
        return;
    }
    // Each step turns by 0.05 rad and multiplies the radius by k. For zeta = 0.5, k =
    // exp(-0.05·0.5/0.866) ≈ 0.972; at zeta = 0, k is 1 and the curve stays on the unit circle.
    const double k = std::exp(-0.05 * zeta / std::sqrt(1 - zeta * zeta));
    const double c = k * std::cos(0.05), s = k * std::sin(0.05);
    double x[16] = {1}, y[16] = {0};
    int32_t n = 1;
    // About 63 steps reach the negative real axis; the bound only guards.
    for (int32_t step = 0; step < 1000; ++step) {
        const double px = x[n - 1], py = y[n - 1];
        double nx = px * c - py * s;
        double ny = px * s + py * c;
        // A step that drops below the real axis is cut back linearly to where y is 0, so the curve
        // ends exactly on the axis.
        if (ny < 0) {
            const double t = py / (py - ny);
            nx = px + t * (nx - px);
            ny = 0;
        }
        x[n] = nx;
        y[n] = ny;
        ++n;
        const bool end = ny <= 0 && nx <= 0;
        // The buffer is flushed when it is full or when the curve reaches the axis. It then
        // restarts from its last point so that consecutive pieces join.
        if (n == 16 || ny == 0) {
            drawWithMirror(a, style, x, y, n, driver);
            x[0] = nx;
            y[0] = ny;
            n = 1;
        }
        if (end) return;
    }
}

void drawZPlaneFrequencyCurve(const AxesState& a, const PlotStyle& style, double w, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    double x[16], y[16];
    x[0] = std::cos(w);
    y[0] = std::sin(w);
    double phi = kPi / 30;
    for (int32_t i = 1; i <= 14; ++i, phi += kPi / 30) {
        // Point i is exp(s) with s = -w sin φ + j w cos φ and |s| = w. The 16 points run from φ =
        // 0, at angle w on the unit circle, to φ = π/2, at exp(-w) on the real axis.
        const double r = std::exp(-w * std::sin(phi));
        x[i] = r * std::cos(w * std::cos(phi));
        y[i] = r * std::sin(w * std::cos(phi));
    }
    x[15] = std::exp(-w);
    y[15] = 0;
    drawWithMirror(a, style, x, y, 16, driver);
}

void drawZPlaneGrid(const AxesState& a, const PlotStyle& style, bool fullGrid, DrawingDriver& driver) {
    drawUnitCircle(a, style, driver);
    if (!fullGrid) return;
    double zeta = 0.1;
    // Damping ratios run from 0.1 to 0.9 and frequencies from 0.1π to π, both built by repeated
    // addition.
    for (int32_t i = 0; i < 9; ++i, zeta += 0.1) drawZPlaneDampingCurve(a, style, zeta, driver);
    double w = 0.1 * kPi;
    for (int32_t i = 0; i < 10; ++i, w += 0.1 * kPi) drawZPlaneFrequencyCurve(a, style, w, driver);
}

void drawSPlaneDampingLines(const AxesState& a, const PlotStyle& style, double zeta, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    if (zeta == 0) {
        drawVerticalLineAt(a, style, 0, driver);
        return;
    }
    // t is the slope of the rays. For zeta = 0.5, t ≈ 1.73, and a left edge at x0 = -2 gives the
    // points (-2, 3.46), (0, 0), (-2, -3.46).
    const double t = std::sqrt(1 - zeta * zeta) / zeta;
    if (!std::isfinite(t)) return;  // a ratio above 1 has no rays
    const double x0 = leftEdgeX(a);
    const double x[3] = {x0, 0, x0};
    const double y[3] = {-x0 * t, 0, x0 * t};
    double px[3], py[3];
    dataToPixels(&a, x, y, nullptr, 3, px, py, nullptr);
    driver.polyline(px, py, 3, style);
}

void drawSPlaneGrid(const AxesState& a, const PlotStyle& style, bool fullGrid, DrawingDriver& driver) {
    drawVerticalLineAt(a, style, 0, driver);
    if (!fullGrid) return;
    double zeta = 0.1;
    for (int32_t i = 0; i < 9; ++i, zeta += 0.1) drawSPlaneDampingLines(a, style, zeta, driver);
    if (!driver.has(kOpEllipse)) return;
    // d = pi 10^n, the smallest such value not below |x0|, found from the
    // logarithm: a left edge at 0 (or not finite) has none and gets no circles.
    const double x0 = std::fabs(leftEdgeX(a));
    if (!(x0 > 0) || !std::isfinite(x0)) return;
    // For x0 = 5, log10(5/π) ≈ 0.20 rounds up to n = 1. π·10 is not below 5 while π is, so n stays
    // 1, d ≈ 31.4 and the circles have radii from 3.14 to 31.4.
    double n = std::ceil(std::log10(x0 / kPi));
    if (!(n > -300 && n < 300)) return;
    // These two checks correct the ceiling of the logarithm when rounding leaves it one off in
    // either direction.
    if (kPi * std::pow(10.0, n) < x0) n += 1;
    else if (kPi * std::pow(10.0, n - 1) >= x0) n -= 1;
    const double d = kPi * std::pow(10.0, n);
    for (int32_t k = 1; k <= 10; ++k) drawDataEllipse(a, style, 0, 0, d * k / 10, driver);
}

void drawHallGrid(const AxesState& a, const PlotStyle& style, bool fullGrid, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline | kOpEllipse)) return;
    drawUnitCircle(a, style, driver);
    drawHorizontalLineAt(a, style, 0, driver);
    if (!fullGrid) return;
    static const double kExponents[] = {-1, -0.5, -0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3, 0.5, 1};
    for (double e : kExponents) {
        if (e == 0) {
            drawVerticalLineAt(a, style, -0.5, driver);  // M = 1
            continue;
        }
        // Magnitude M gives a circle with centre -M²/(M²-1) and radius M/(M²-1). For e = 0.3, M ≈
        // 2.0, the centre is ≈ -1.34 and the radius ≈ 0.67; a negative e puts the centre right of
        // the origin.
        const double M = std::pow(10.0, e);
        const double q = M * M - 1;
        drawDataEllipse(a, style, -M * M / q, 0, M / q, driver);
    }
    // This circle has centre -0.5 and passes through 0 and -1.
    drawDataEllipse(a, style, -0.5, 0, 0.5, driver);
    // d1 is a tenth of the summed x and y ranges, and a phase circle is drawn only when its radius
    // lies between d1 and 25·d1. For example, the 30° pair (radius 1) appears when the ranges sum
    // to between 0.4 and 10.
    const double d1 = ((a.xMax - a.xMin) + (a.yMax - a.yMin)) / 10;
    const double d2 = 25 * d1;
    static const double kPhases[] = {75, 60, 45, 30, 20, 10};
    for (double degrees : kPhases) {
        const double phi = degrees * kPi / 180;
        const double rho = 0.5 / std::sin(phi);
        if (!(d1 < rho && rho < d2)) continue;
        // Both circles of a phase pass through 0 and -1, with centres ±0.5·cot φ above and below
        // -0.5.
        drawDataEllipse(a, style, -0.5, 0.5 / std::tan(phi), rho, driver);
        drawDataEllipse(a, style, -0.5, -0.5 / std::tan(phi), rho, driver);
    }
}

void drawNicholsMagnitudeCurve(const AxesState& a, const PlotStyle& style, double M, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    double xL = 0, xR = 0, yB = 0, yT = 0;
    getVisibleXRange(&a, &xL, &xR);
    getVisibleYRange(&a, &yB, &yT);
    // Nothing is drawn unless the visible top is positive and the x range is finite and ordered.
    if (!(yT > 0 && xL < xR && yB < yT) || !std::isfinite(xL) || !std::isfinite(xR)) return;
    // p0 to p1 are the periods of -2π in view, capped at five copies. For example, xL = -7 and xR
    // = -1 give p0 = 0 and p1 = 2, so three copies are drawn.
    const double p0 = std::floor(xR / (-2 * kPi));
    double p1 = std::ceil(xL / (-2 * kPi));
    if (p1 > p0 + 4) p1 = p0 + 4;
    // D is one period in pixels: 2π times the x scale, or log(2π) times it on a logarithmic x
    // axis.
    const double D = (a.scaleFlags & kScaleXLogMask ? std::log(2 * kPi) : 2 * kPi) * a.xScale;
    // One polyline and its mirror (x to -2 pi - x), once per period shown.
    auto draw = [&](const double* x, const double* y) {
        double mx[16];
        // The mirror reflects each x about -π.
        for (int32_t i = 0; i < 16; ++i) mx[i] = -2 * kPi - x[i];
        for (const double* xs : {x, static_cast<const double*>(mx)}) {
            double px[16], py[16];
            dataToPixels(&a, xs, y, nullptr, 16, px, py, nullptr);
            for (int32_t i = 0; i <= 4 && p0 + i <= p1; ++i) {
                const double p = p0 + i;
                double shifted[16];
                for (int32_t i = 0; i < 16; ++i) shifted[i] = px[i] - p * D;
                driver.polyline(shifted, py, 16, style);
            }
        }
    };
    double x[16], y[16];
    if (M == 1) {
        // Every magnitude on the M = 1 line is at least 0.5, so a view whose top is below 0.5
        // shows none of it.
        if (!(yT >= 0.5)) return;
        // R is the height on re = -0.5 where the magnitude reaches yT. v grows as k²/225, so
        // points bunch near the axis; when R > 10 the first 15 stop near 8.7 and only the last
        // reaches R.
        const double R = std::sqrt(yT * yT - 0.25);
        for (int32_t k = 0; k < 16; ++k) {
            const double scale = (R > 10 && k < 15) ? 10 : R;
            const double v = scale * k * k / 225;
            // x runs from -π at v = 0 toward -3π/2 as v grows.
            x[k] = std::atan2(v, -0.5) - 2 * kPi;
            y[k] = std::sqrt(v * v + 0.25);
        }
        draw(x, y);
        return;
    }
    // The curve maps the circle with centre (d, 0) and radius w: each point goes to x = its angle
    // plus shift and y = its distance from the origin.
    const double d = M * M / (1 - M * M);
    const double w = M / (1 - M * M);
    const double shift = M < 1 ? -2 * kPi : 0;
    auto point = [&](double re, double im, int32_t k) {
        x[k] = std::atan2(im, re) + shift;
        y[k] = std::hypot(re, im);
    };
    // The θ = 0 point is placed directly, at -2π for M < 1 and at -π for M > 1.
    x[0] = M < 1 ? -2 * kPi : -kPi;
    y[0] = std::fabs(w + d);
    for (int32_t k = 1; k < 16; ++k) {
        // The first arc covers θ from π/30 to π/2 in steps of π/30, starting from the d + w side.
        const double theta = k * kPi / 30;
        point(d + w * std::cos(theta), w * std::sin(theta), k);
    }
    draw(x, y);
    double f = 1;
    // f shrinks by a factor of 1.4 until the point at θ = fπ/4 on the d - w side lies within yT,
    // or until f reaches 0.001. The second arc then spans θ up to fπ/2.
    while (f > 0.001 &&
           !(std::hypot(d - w * std::cos(f * kPi / 4), w * std::sin(f * kPi / 4)) <= yT)) {
        f /= 1.4;
    }
    x[0] = -kPi;
    y[0] = std::fabs(d - w);
    for (int32_t k = 1; k < 16; ++k) {
        const double theta = k * f * kPi / 30;
        point(d - w * std::cos(theta), w * std::sin(theta), k);
    }
    draw(x, y);
}

void drawNicholsGrid(const AxesState& a, const PlotStyle& style, bool fullGrid, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    for (int32_t k = 0; k <= 4; ++k) drawVerticalLineAt(a, style, -kPi - 2 * kPi * k, driver);
    drawHorizontalLineAt(a, style, 1, driver);
    if (!fullGrid) return;
    // The magnitudes run from 4 down to 0.25 and include √2, 1 and 1/√2.
    static const double kMagnitudes[] = {4, 2, 1.4142135623731, 1, 0.70710678118655, 0.5, 0.25};
    for (double m : kMagnitudes) drawNicholsMagnitudeCurve(a, style, m, driver);
}

void drawDesignGridRecord(const AxesState& a, const PlotStyle& style, int32_t kind, double v, bool fullGrid,
                          DrawingDriver& driver) {
    // The four grid kinds use fullGrid, the single-curve kinds take v as their parameter, and any
    // other kind draws nothing.
    switch (kind) {
        case 49: drawZPlaneGrid(a, style, fullGrid, driver); break;
        case 50: drawSPlaneGrid(a, style, fullGrid, driver); break;
        case 51: drawHallGrid(a, style, fullGrid, driver); break;
        case 52: drawNicholsGrid(a, style, fullGrid, driver); break;
        case 53: drawZPlaneFrequencyCurve(a, style, v, driver); break;
        case 54: drawZPlaneDampingCurve(a, style, v, driver); break;
        // This draws a circle of radius v about the origin.
        case 55: drawDataEllipse(a, style, 0, 0, v, driver); break;
        case 56: drawSPlaneDampingLines(a, style, v, driver); break;
        case 59: drawNicholsMagnitudeCurve(a, style, v, driver); break;
        default: break;
    }
}

}  // namespace kvx
