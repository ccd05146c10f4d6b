// The box of a 3-D subplot: its silhouette, the back walls with their grid
// lines and tick marks, and the tick labels and axis labels beside the
// outer edges. Points go to pixels through the subplot's camera; a point
// behind a perspective camera has no pixel (NaN) and is left out, or, on
// the silhouette, repeats its neighbour.
#include <cmath>
#include <cstdint>

#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"

namespace kvx {

namespace {

// Option bits of the tick labels of x, y and z (the ticks and grid bits are
// AxesOption's).
constexpr uint32_t kTicksBit[3] = {kOptionXTicks, kOptionYTicks, kOptionZTicks};
constexpr uint32_t kGridBit[3] = {kOptionXGrid, kOptionYGrid, kOptionZGrid};
constexpr uint32_t kLabelsBit[3] = {0x8, 0x100, 0x2000};

struct Pixel {
    double x, y;
    bool ok() const { return std::isfinite(x) && std::isfinite(y); }
};

Pixel project(const AxesState& a, const double p[3]) {
    Pixel out{0, 0};
    dataToPixels(&a, &p[0], &p[1], &p[2], 1, &out.x, &out.y, nullptr);
    return out;
}

void segment(DrawingDriver& driver, const Pixel& p, const Pixel& q, const PlotStyle& style) {
    if (p.ok() && q.ok()) drawSegment(driver, p.x, p.y, q.x, q.y, style);
}

// Pixels per data unit along axis k, measured by a small step from the back
// corner toward the front one; NaN when the axis has collapsed or the step
// has no pixels.
double axisScale(const AxesState& a, const Box3DCorners& c, int k) {
    const double step = 1e-6 * (c.front[k] - c.back[k]);
    double q[3] = {c.back[0], c.back[1], c.back[2]};
    const Pixel p0 = project(a, q);
    q[k] += step;
    const Pixel p1 = project(a, q);
    return std::hypot(p1.x - p0.x, p1.y - p0.y) / std::fabs(step);
}

bool usableScale(double k) { return std::isfinite(k) && k > 0; }

// A point with coordinate k at value t and the two other axes given.
void pointOn(int k, double t, int k1, double t1, int k2, double t2, double out[3]) {
    out[k] = t;
    out[k1] = t1;
    out[k2] = t2;
}

double limitOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

void compute3DBoxCorners(const AxesState& a, Box3DCorners* c) {
    getAxesLimits3D(&a, &c->lo[0], &c->hi[0], &c->lo[1], &c->hi[1], &c->lo[2], &c->hi[2]);
    for (int k = 0; k < 3; ++k) {
        if (a.orthographic) {
            c->back[k] = a.viewpoint[k] >= 0 ? c->lo[k] : c->hi[k];
        } else {
            c->back[k] = a.target[k] > a.viewpoint[k] ? c->hi[k] : c->lo[k];
        }
        c->front[k] = c->back[k] == c->lo[k] ? c->hi[k] : c->lo[k];
    }
    // The six corners other than back and front, going round: for each, the
    // x, y, z choice (true: front).
    static constexpr bool kRing[6][3] = {{true, false, false}, {true, true, false}, {false, true, false},
                                         {false, true, true},  {false, false, true}, {true, false, true}};
    Pixel ring[6];
    for (int i = 0; i < 6; ++i) {
        double p[3];
        for (int k = 0; k < 3; ++k) p[k] = kRing[i][k] ? c->front[k] : c->back[k];
        ring[i] = project(a, p);
    }
    // A corner without a pixel repeats the one before it (the first, the
    // sixth), so that the silhouette stays one closed polygon.
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(ring[i].x)) {
            if (i > 0) {
                ring[i] = ring[i - 1];
            } else {
                ring[i] = std::isfinite(ring[5].x) ? ring[5] : Pixel{0, 0};
            }
        }
        c->outlineX[i] = ring[i].x;
        c->outlineY[i] = ring[i].y;
    }
    c->outlineX[6] = c->outlineX[0];
    c->outlineY[6] = c->outlineY[0];
}

void draw3DBox(const AxesState& a, const PlotStyle& tickStyle, const PlotStyle& outlineStyle,
               const PlotStyle& gridStyle, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    Box3DCorners c;
    compute3DBoxCorners(a, &c);
    driver.polyline(c.outlineX, c.outlineY, 7, outlineStyle);

    const Pixel back = project(a, c.back);
    for (int k = 0; k < 3; ++k) {
        double q[3] = {c.back[0], c.back[1], c.back[2]};
        q[k] = c.front[k];
        segment(driver, back, project(a, q), gridStyle);
    }

    double scale[3];
    for (int k = 0; k < 3; ++k) scale[k] = axisScale(a, c, k);
    for (int k = 0; k < 3; ++k) {
        if (!(a.optionFlags & (kTicksBit[k] | kGridBit[k])) || !usableScale(scale[k])) continue;
        const double f = scaleFactor(a, k);
        TickSteps t;
        if (!computeLinearTickSteps(f * c.lo[k], f * c.hi[k], f * c.hi[k], a.minTickSpacing / scale[k] * f,
                                    6 * a.labelUnitX / scale[k] * f, false, &t)) {
            continue;
        }
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        const double upper = f * c.hi[k];
        if (a.optionFlags & kGridBit[k]) {
            walkLinear(t.firstMajor, t.majorStep, upper, [&](double v) {
                double p0[3], p1[3], p2[3];
                pointOn(k, v / f, k1, c.front[k1], k2, c.back[k2], p0);
                pointOn(k, v / f, k1, c.back[k1], k2, c.back[k2], p1);
                pointOn(k, v / f, k1, c.back[k1], k2, c.front[k2], p2);
                const Pixel edge = project(a, p1);
                segment(driver, project(a, p0), edge, gridStyle);
                segment(driver, project(a, p2), edge, gridStyle);
            });
        }
        if (a.optionFlags & kTicksBit[k]) {
            // Inward from the outer edges of both walls, toward the back.
            const double in1 = towards(c.front[k1], c.back[k1]) / scale[k1];
            const double in2 = towards(c.front[k2], c.back[k2]) / scale[k2];
            auto tick = [&](double v, double length) {
                double p0[3], p1[3];
                pointOn(k, v / f, k1, c.front[k1], k2, c.back[k2], p0);
                pointOn(k, v / f, k1, c.front[k1] + length * in1, k2, c.back[k2], p1);
                segment(driver, project(a, p0), project(a, p1), tickStyle);
                pointOn(k, v / f, k1, c.back[k1], k2, c.front[k2], p0);
                pointOn(k, v / f, k1, c.back[k1], k2, c.front[k2] + length * in2, p1);
                segment(driver, project(a, p0), project(a, p1), tickStyle);
            };
            walkLinear(t.firstMinor, t.minorStep, upper, [&](double v) { tick(v, a.minorTickLength); });
            walkLinear(t.firstMajor, t.majorStep, upper, [&](double v) { tick(v, a.majorTickLength); });
        }
    }
}

void draw3DAxisLabels(const AxesState& a, const PlotStyle& lineStyle, DrawingDriver& driver) {
    if (!driver.has(kOpPolyline)) return;
    Box3DCorners c;
    compute3DBoxCorners(a, &c);
    driver.polyline(c.outlineX, c.outlineY, 7, lineStyle);
    if (!driver.has(kOpDrawText)) return;

    double scale[3];
    for (int k = 0; k < 3; ++k) scale[k] = axisScale(a, c, k);
    LabelText labels[3];
    axisLabelsOf(a, labels);
    const double charWidth = a.labelUnitX, lineHeight = a.labelUnitY;
    const Pixel back = project(a, c.back);

    for (int k = 0; k < 3; ++k) {
        if (!(a.optionFlags & kLabelsBit[k]) || !usableScale(scale[k])) continue;
        const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
        const LabelText& label = labels[k];
        double w = 0, h = 0;
        if (driver.has(kOpMeasureText)) {
            if (!label.empty()) driver.measureText(label.text, label.length, &w, &h, nullptr, nullptr);
        } else {
            w = label.length * charWidth, h = std::fabs(lineHeight);
        }
        // The labels stand one character width outside the outer edge at
        // (front of k1, back of k2), away from the back corner.
        const double out1 = limitOr(towards(c.back[k1], c.front[k1]) * charWidth / scale[k1], 0.0);
        const double labelT1 = c.front[k1] + out1;

        double q[3] = {c.back[0], c.back[1], c.back[2]};
        q[k] = c.front[k];
        const Pixel edgeEnd = project(a, q);
        const bool horizontal = std::fabs(edgeEnd.y - back.y) <= std::fabs(edgeEnd.x - back.x);
        const double room = horizontal ? w : 1.5 * std::fabs(h);
        const double spacing = horizontal ? 6 * charWidth : 2 * std::fabs(lineHeight);

        const double f = scaleFactor(a, k);
        const double limit = f * c.hi[k] - room / scale[k] * f;
        TickSteps t;
        const bool stepsOk = computeLinearTickSteps(f * c.lo[k], f * c.hi[k], limit, a.minTickSpacing / scale[k] * f,
                                                    spacing / scale[k] * f, true, &t);

        auto labelPoint = [&](double coordinate) {
            double p[3];
            pointOn(k, coordinate, k1, labelT1, k2, c.back[k2], p);
            return project(a, p);
        };
        auto edgePoint = [&](double coordinate) {
            double p[3];
            pointOn(k, coordinate, k1, c.front[k1], k2, c.back[k2], p);
            return project(a, p);
        };

        // The alignment puts the text on the outer side of the edge; chosen
        // once, at the first label (the edge direction from it to the next).
        uint32_t align = kAlignTop;
        if (stepsOk) {
            const Pixel L = labelPoint(t.firstLabel / f);
            const Pixel e1 = edgePoint(t.firstLabel / f);
            const Pixel e2 = edgePoint((t.firstLabel + t.labelStep) / f);
            const double ex = e2.x - e1.x, ey = e2.y - e1.y;
            const bool side = ex * (L.y - e1.y) - ey * (L.x - e1.x) > 0;
            if (std::fabs(ey) <= std::fabs(ex)) {
                const int odd = (side ? 1 : 0) + (ex > 0 ? 1 : 0) + (lineHeight > 0 ? 1 : 0);
                align = odd % 2 == 1 ? kAlignTop : kAlignBottom;
            } else {
                align = side != (ey < 0) ? kAlignRight : kAlignLeft;
            }
            walkLinear(t.firstLabel, t.labelStep, limit, [&](double v) {
                const Pixel p = labelPoint(v / f);
                if (!p.ok()) return;
                char buffer[kTickLabelBytes];
                const int32_t n = formatTickLabel(buffer, v, t.labelStep, true, 3, TickFormat{});
                driver.drawText(p.x, p.y, buffer, n, align, std::nullopt);
            });
        }
        if (!label.empty()) {
            const Pixel p = labelPoint(c.hi[k]);
            if (p.ok()) driver.drawText(p.x, p.y, label.text, label.length, align, std::nullopt);
        }
    }
}

}  // namespace kvx
