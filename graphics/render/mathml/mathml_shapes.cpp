// Vector outlines of the MathML renderer: stretchy fences, accents, large
// operators and radicals, scaled to their boxes. Curves are cubic Bezier
// segments, handed to the curve callback or flattened into polylines.
#include "graphics/render/mathml/mathml_shapes.h"

#include <algorithm>
#include <cmath>

namespace kvx {

namespace {

// Without a curve callback each cubic segment becomes this many polyline points.
constexpr int32_t kFlattenSteps = 15;
// Caps the segments of one outline, so Points holds 1 + 3 × 7 = 22 coordinates and the flattening
// buffer 1 + 15 × 7 = 106.
constexpr int32_t kMaxSegments = 7;

struct Points {
    double xs[1 + 3 * kMaxSegments];
    double ys[1 + 3 * kMaxSegments];
    int32_t n = 0;
    // Repeating a point (times > 1) makes a cubic segment degenerate into a straight line. Points
    // past the 22nd are dropped silently.
    void add(double x, double y, int32_t times = 1) {
        for (int32_t i = 0; i < times && n < 1 + 3 * kMaxSegments; ++i) {
            xs[n] = x;
            ys[n] = y;
            ++n;
        }
    }
    // Exchanges x and y (horizontal forms of the vertical outlines).
    void swap() {
        for (int32_t i = 0; i < n; ++i) std::swap(xs[i], ys[i]);
    }
};

// A straight stroke as an unfilled two-point polyline.
bool line(const MathmlShapeStyle& s, double x0, double y0, double x1, double y1) {
    const double xs[2] = {x0, x1}, ys[2] = {y0, y1};
    return mathmlDrawPolyline(s, xs, ys, 2, false);
}

// Parenthesis from the bulge side a to the tip side b, along T..B.
void parenthesis(Points& p, double a, double b, double top, double bottom, double m) {
    // Builds 10 points, that is three segments. First comes the outer curve from tip to tip, then
    // a straight cap of repeated points 0.05 m wide at the bottom end, then the inner curve back,
    // shifted m toward the tip side. a2 places the control points a third of the span beyond a,
    // which puts the curve's midpoint exactly on a. For a = 0, b = 1.5, a2 = −0.5 and the midpoint
    // x is 0.25·1.5 + 0.75·(−0.5) = 0.
    const double s = b > a ? 1 : -1;
    const double a2 = a - (b - a) / 3;
    auto q = [&](double f) { return top + f * (bottom - top); };
    p.add(b, top);
    p.add(a2, q(0.25));
    p.add(a2, q(0.75));
    p.add(b, bottom);
    p.add(b + 0.05 * s * m, bottom, 3);
    p.add(a2 + s * m, q(0.75));
    p.add(a2 + s * m, q(0.25));
    p.add(b + 0.05 * s * m, top);
}

// Brace with its cusp on side a and its arms on side b, along T..B.
void brace(Points& p, double a, double b, double top, double bottom, double m) {
    // Builds 16 points, that is five segments. Two outer halves meet at the cusp (a, q(0.5)), then
    // a straight cap sits at the bottom end, and two return halves follow. The return path lies m
    // further toward the cusp side, but only 0.1 m at the ends and at the cusp, which keeps the
    // cusp pointed.
    const double s = a > b ? 1 : -1;
    auto q = [&](double f) { return top + f * (bottom - top); };
    p.add(b, top);
    p.add(a, q(0.1));
    p.add(b, q(0.4));
    p.add(a, q(0.5));
    p.add(b, q(0.6));
    p.add(a, q(0.9));
    p.add(b, bottom);
    p.add(b + 0.1 * s * m, bottom, 3);
    p.add(a + s * m, q(0.9));
    p.add(b + s * m, q(0.6));
    p.add(a + 0.1 * s * m, q(0.5));
    p.add(b + s * m, q(0.4));
    p.add(a + s * m, q(0.1));
    p.add(b + 0.1 * s * m, top);
}

bool curve(const MathmlShapeStyle& s, const Points& p, bool filled) {
    return mathmlDrawCurve(s, p.xs, p.ys, p.n, filled);
}

// Draws count glyphs side by side, each shifted by l = w / (2·count) and each wide enough that the
// last one ends at x + w. For w = 12 and count = 2, l = 3 and wide = 9, so the glyphs start at x
// and x + 3. Each outline has exactly 22 points (seven segments), and t sets the stroke width at
// the middle.
bool integral(const MathmlShapeStyle& s, int32_t count, double x, double w, double bottom, double top, double m) {
    const double h = top - bottom, mid = (top + bottom) / 2;
    const double l = w / (2 * count);
    const double wide = w - l * (count - 1);
    const double t = m;
    auto u = [&](double z) { return z * wide * wide / (h / 2 - 0.1 * wide); };
    auto v = [&](double z) { return z * wide * wide / (h / 2 - 0.15 * wide); };
    for (int32_t k = 0; k < count; ++k) {
        const double X = x + k * l, W = wide;
        Points p;
        p.add(X + W, top - 0.1 * W);
        p.add(X + W, top);
        p.add(X + 0.85 * W + u(0.04), top);
        p.add(X + 0.85 * W, top - 0.1 * W);
        p.add(X + 0.45 * W - t / 2, mid);
        p.add(X + 0.55 * W - t / 2, mid);
        p.add(X + 0.2 * W, bottom + 0.15 * W);
        p.add(X + 0.2 * W - v(0.06), bottom);
        p.add(X, bottom);
        p.add(X, bottom + 0.15 * W);
        p.add(X + 0.1 * t, bottom + 0.15 * W, 3);
        p.add(X + 0.1 * t, bottom);
        p.add(X + 0.2 * W - v(0.06), bottom);
        p.add(X + 0.2 * W, bottom + 0.15 * W);
        p.add(X + 0.55 * W + t / 2, mid);
        p.add(X + 0.45 * W + t / 2, mid);
        p.add(X + 0.85 * W, top - 0.1 * W);
        p.add(X + 0.85 * W + u(0.04), top);
        p.add(X + W - 0.1 * t, top);
        p.add(X + W - 0.1 * t, top - 0.1 * W);
        if (!curve(s, p, true)) return false;
    }
    return true;
}

// Draws four separate quarter arcs, one cubic each, with control points at 0.55 r. Bit 0 of
// quarter flips the x side and bit 1 flips the y side.
bool contourCircle(const MathmlShapeStyle& s, double cx, double cy, double r) {
    for (int32_t quarter = 0; quarter < 4; ++quarter) {
        const double sx = quarter & 1 ? -1 : 1, sy = quarter & 2 ? -1 : 1;
        Points p;
        p.add(cx, cy + sy * r);
        p.add(cx + sx * 0.55 * r, cy + sy * r);
        p.add(cx + sx * r, cy + sy * 0.55 * r);
        p.add(cx + sx * r, cy);
        if (!curve(s, p, false)) return false;
    }
    return true;
}

// Builds 10 points, that is three segments: a straight side up from the open end, a rounded end
// bulging d/9 past `rounded`, and a straight side back. d is signed, so passing high as `rounded`
// puts the curve at the top.
bool unionSign(const MathmlShapeStyle& s, double x, double w, double rounded, double open) {
    const double d = rounded - open;
    Points p;
    p.add(x, open, 2);
    p.add(x, open + 2 * d / 3, 2);
    p.add(x, rounded + d / 9);
    p.add(x + w, rounded + d / 9);
    p.add(x + w, open + 2 * d / 3, 2);
    p.add(x + w, open, 2);
    return curve(s, p, false);
}

}  // namespace

// With em 10: an extent of 25 gives 1, an extent of 0.5 gives 0.05, and an extent of 6 gives 0.3.
double mathmlStrokeThickness(double em, double extent) {
    if (extent >= 2 * em) return 0.1 * em;
    if (extent < 0.1 * em) return 0.005 * em;
    return 0.05 * extent;
}

bool mathmlDrawPolyline(const MathmlShapeStyle& s, const double* xs, const double* ys, int32_t n, bool filled) {
    // The shape's lineCode travels in the callback's level argument.
    return s.context->drawMathPolyline(xs, ys, n, s.lineCode, s.colour, filled, s.context->callbackData);
}

bool mathmlDrawCurve(const MathmlShapeStyle& s, const double* xs, const double* ys, int32_t n, bool filled) {
    const MathmlContext* ctx = s.context;
    // A curve callback takes the control points as they are; only without one are the segments
    // flattened here.
    if (ctx->drawMathCurve) return ctx->drawMathCurve(xs, ys, n, s.lineCode, s.colour, filled, ctx->callbackData);
    // Trailing points that do not complete a segment are ignored, and segments past the seventh
    // are dropped.
    const int32_t segments = std::min((n - 1) / 3, kMaxSegments);
    double fx[1 + kFlattenSteps * kMaxSegments], fy[1 + kFlattenSteps * kMaxSegments];
    fx[0] = xs[0];
    fy[0] = ys[0];
    int32_t count = 1;
    // Segment g uses points 3g..3g+3, so each segment starts on the previous one's last point and
    // emits only steps 1..15. For example, 10 points give 3 segments and 1 + 45 = 46 polyline
    // points.
    for (int32_t g = 0; g < segments; ++g) {
        const double* px = xs + 3 * g;
        const double* py = ys + 3 * g;
        for (int32_t i = 1; i <= kFlattenSteps; ++i) {
            const double t = static_cast<double>(i) / kFlattenSteps, r = 1 - t;
            // These are the cubic Bernstein weights at t. At t = 1 only b3 is non-zero, so each
            // segment ends exactly on its last control point.
            const double b0 = r * r * r, b1 = 3 * t * r * r, b2 = 3 * t * t * r, b3 = t * t * t;
            fx[count] = b0 * px[0] + b1 * px[1] + b2 * px[2] + b3 * px[3];
            fy[count] = b0 * py[0] + b1 * py[1] + b2 * py[2] + b3 * py[3];
            ++count;
        }
    }
    return ctx->drawMathPolyline(fx, fy, count, s.lineCode, s.colour, filled, ctx->callbackData);
}

bool mathmlDrawFence(const MathmlShapeStyle& s, int32_t stretchy, char16_t c, double x, double y, double bottom,
                     double top, double em) {
    // bottom and top are relative to y. Stretchy 1 (a parsed "false") fixes the extent at one em
    // centred on y. With em 10 and y 0 this gives low −5 and high 5, so h 10, d 1.5 and m 0.5.
    double low = y + bottom, high = y + top;
    if (stretchy == 1) {
        low = y - 0.5 * em;
        high = y + 0.5 * em;
    }
    const double h = high - low, mid = (high + low) / 2;
    const double d = mathmlFenceWidth(em, h), e = x + d;
    // Straight fences run along 10 % and 90 % of the fence width.
    const double in0 = x + 0.1 * d, in1 = x + 0.9 * d;
    const double m = mathmlStrokeThickness(em, h);
    Points p;
    switch (c) {
        case '(': case ')':
            // The parenthesis runs from high to low. Its bulge side is x for '(' and e for ')'.
            parenthesis(p, c == '(' ? x : e, c == '(' ? e : x, high, low, m);
            return curve(s, p, true);
        case '{': case '}':
            brace(p, c == '{' ? x : e, c == '{' ? e : x, high, low, m);
            return curve(s, p, true);
        case '[': case ']': {
            // An open three-stroke polyline with its arms pointing toward the content.
            const double inner = c == '[' ? in0 : in1, outer = c == '[' ? in1 : in0;
            const double xs[4] = {outer, inner, inner, outer}, ys[4] = {high, high, low, low};
            return mathmlDrawPolyline(s, xs, ys, 4, false);
        }
        case '|':
            return line(s, x + d / 2, low, x + d / 2, high);
        case 0x2016:
            return line(s, in0, low, in0, high) && line(s, in1, low, in1, high);
        case '<': case 0x27E8: case '>': case 0x27E9: {
            // Both ASCII and the other two angle characters draw as a chevron whose point sits at
            // mid, on the left or right edge.
            const bool left = c == '<' || c == 0x27E8;
            const double xs[3] = {left ? in1 : in0, left ? in0 : in1, left ? in1 : in0}, ys[3] = {high, mid, low};
            return mathmlDrawPolyline(s, xs, ys, 3, false);
        }
        case '/':
            return line(s, x, low, e, high);
        case '\\':
            return line(s, x, high, e, low);
        case 0x2308: case 0x2309: case 0x230A: case 0x230B: {
            const bool left = c == 0x2308 || c == 0x230A;
            const double stem = left ? in0 : in1, arm = left ? in1 : in0;
            // 0x2308 and 0x2309 carry their arm at the top, while 0x230A and 0x230B carry it at
            // the bottom.
            if (c == 0x2308 || c == 0x2309) {
                const double xs[3] = {arm, stem, stem}, ys[3] = {high, high, low};
                return mathmlDrawPolyline(s, xs, ys, 3, false);
            }
            const double xs[3] = {stem, stem, arm}, ys[3] = {high, low, low};
            return mathmlDrawPolyline(s, xs, ys, 3, false);
        }
        // Any other character draws nothing and reports success.
        default:
            return true;
    }
}

bool mathmlDrawAccent(const MathmlShapeStyle& s, int32_t stretchy, char16_t c, double x, double width, double y,
                      double em) {
    double a = 0.15 * em;
    // Narrow forms cap the width at 0.6 em, centred, and the half height at 0.045 em. With em 10
    // and width 10, x moves right by 2, width becomes 6 and a becomes 0.45.
    if (stretchy == 1 || (c == 0x02D8 && stretchy == 0)) {
        if (width > 0.6 * em) {
            x += (width - 0.6 * em) / 2;
            width = 0.6 * em;
        }
        a = std::min(a, 0.045 * em);
    }
    const double left = x, right = x + width, m = mathmlStrokeThickness(em, width);
    Points p;
    switch (c) {
        case 0x2190: case 0x2192: case 0x2194: {
            if (!line(s, left, y, right, y)) return false;
            // Arrowheads are a fixed 0.3 em long and reach a above and below the shaft.
            const double head = 0.3 * em;
            if (c != 0x2192) {
                const double xs[3] = {left + head, left, left + head}, ys[3] = {y + a, y, y - a};
                if (!mathmlDrawPolyline(s, xs, ys, 3, false)) return false;
            }
            if (c != 0x2190) {
                const double xs[3] = {right - head, right, right - head}, ys[3] = {y + a, y, y - a};
                if (!mathmlDrawPolyline(s, xs, ys, 3, false)) return false;
            }
            return true;
        }
        case 0x23B4: case 0x23B5: {
            // Bracket ends and bar sit at y − 0.8a and y + 0.8a. 0x23B4 has its bar high and its
            // ends low, and 0x23B5 the reverse.
            const double low = y - a + 0.2 * a, high = y - a + 1.8 * a;
            const double end = c == 0x23B4 ? low : high, bar = c == 0x23B4 ? high : low;
            const double xs[4] = {left, left, right, right}, ys[4] = {end, bar, bar, end};
            return mathmlDrawPolyline(s, xs, ys, 4, false);
        }
        case 0x23DC: case 0x23DD: case 0x02D8: {
            const bool cap = c == 0x23DC;
            // The outline is built with y values on its cross axis and left..right as its run, and
            // swap then turns it horizontal.
            parenthesis(p, cap ? y + a : y - a, cap ? y - a : y + a, left, right, m);
            p.swap();
            return curve(s, p, true);
        }
        case 0x23DE: case 0x23DF: {
            const bool over = c == 0x23DE;
            brace(p, over ? y + a : y - a, over ? y - a : y + a, left, right, m);
            p.swap();
            return curve(s, p, true);
        }
        case '^': case 0x02C7: {
            const double base = c == '^' ? y - a : y + a, apex = c == '^' ? y + a : y - a;
            const double mid = (left + right) / 2;
            const double xs[4] = {left, mid, right, mid};
            // The fourth point lies m inside the apex, which gives the filled chevron its
            // thickness.
            const double ys[4] = {base, apex, base, c == '^' ? apex - m : apex + m};
            return mathmlDrawPolyline(s, xs, ys, 4, true);
        }
        case '~':
            // Builds 10 points, that is three segments: the upper edge of the wave, a short cap at
            // the right end, and the lower edge back. The two edges are offset by m/2 at the
            // control points.
            p.add(left, y - a);
            p.add(left + width / 3, y + 5 * a + m / 2);
            p.add(left + 2 * width / 3, y - 5 * a + m / 2);
            p.add(right, y + a);
            p.add(right, y + a - 0.1 * m, 3);
            p.add(left + 2 * width / 3, y - 5 * a - m / 2);
            p.add(left + width / 3, y + 5 * a - m / 2);
            p.add(left, y - a - 0.1 * m);
            return curve(s, p, true);
        case '_': case 0x203E:
            return line(s, left, y, right, y);
        case 0x00A8: case 0x02D9: case 0x20DB: case 0x20DC: {
            // Dots are one-point polylines spaced 0.25 em and centred. With three dots, centre 5
            // and em 10, they fall at 2.5, 5 and 7.5.
            const int32_t dots = c == 0x00A8 ? 2 : c == 0x02D9 ? 1 : c == 0x20DB ? 3 : 4;
            const double first = (left + right) / 2 - 0.125 * em * (dots - 1);
            for (int32_t i = 0; i < dots; ++i) {
                const double dx = first + 0.25 * em * i;
                if (!mathmlDrawPolyline(s, &dx, &y, 1, false)) return false;
            }
            return true;
        }
        default:
            return true;
    }
}

bool mathmlDrawLargeOperator(const MathmlShapeStyle& s, char16_t c, const void* text, int32_t length,
                             double x, double w, double y, double bottom, double top, double em) {
    // bottom and top are relative to y; m follows the operator's full height.
    const double low = y + bottom, high = y + top, h = high - low, mid = (high + low) / 2;
    const double m = mathmlStrokeThickness(em, h);
    switch (c) {
        case 0x220F: {
            // A filled outline of two legs m wide joined by a bar along the top.
            const double xs[8] = {x, x, x + w, x + w, x + w - m, x + w - m, x + m, x + m};
            const double ys[8] = {low, high, high, low, low, high - 0.1 * m, high - 0.1 * m, low};
            return mathmlDrawPolyline(s, xs, ys, 8, true);
        }
        case 0x2210: case 0x2A3F: {
            // An open, unfilled shape of three strokes with the top left open.
            const double xs[4] = {x, x, x + w, x + w}, ys[4] = {high, low, low, high};
            return mathmlDrawPolyline(s, xs, ys, 4, false);
        }
        case 0x2211: {
            // A filled 10-point polygon whose inner edge is set in by m. The diagonal offsets are
            // scaled by w/h and h/w.
            const double xs[10] = {x + w, x,          x + w / 2,
                                   x,     x + w,      x + w,
                                   x + m * w / h,     x + w / 2 + m / 2,
                                   x + m, x + w};
            const double ys[10] = {high,    high,  mid,           low,           low, low + m, low + m,
                                   mid + (m / 2) * h / w, high - 0.1 * m, high - 0.1 * m};
            return mathmlDrawPolyline(s, xs, ys, 10, true);
        }
        case 0x222B: case 0x222C: case 0x222D: case 0x2A0C:
            // Code offsets from 0x222B give 1, 2 or 3 strokes; 0x2A0C gives 4.
            return integral(s, c == 0x2A0C ? 4 : c - 0x222B + 1, x, w, low, high, m);
        case 0x222E: case 0x222F:
            // Contour forms add an unfilled circle of radius w/3 at the centre of the box.
            return integral(s, c - 0x222E + 1, x, w, low, high, m) && contourCircle(s, x + w / 2, mid, w / 3);
        case 0x22C0: case 0x22C1: {
            const double tip = c == 0x22C0 ? high : low, ends = c == 0x22C0 ? low : high;
            const double xs[3] = {x, x + w / 2, x + w}, ys[3] = {ends, tip, ends};
            return mathmlDrawPolyline(s, xs, ys, 3, false);
        }
        case 0x22C2:
            // 0x22C2 rounds at high; 0x22C3 and 0x2A04 round at low, and 0x2A04 adds a plus sign
            // of half size w/4 at mid.
            return unionSign(s, x, w, high, low);
        case 0x22C3:
            return unionSign(s, x, w, low, high);
        case 0x2A04:
            return unionSign(s, x, w, low, high) && line(s, x + w / 4, mid, x + 3 * w / 4, mid) &&
                   line(s, x + w / 2, mid - w / 4, x + w / 2, mid + w / 4);
        default:
            // Other large operators are drawn as their own text at x, with the baseline at the
            // box's middle and lineCode as the level.
            return s.context->drawMathText(text, length, s.lineCode, false, false, s.colour, x, mid,
                                           s.context->callbackData);
    }
}

bool mathmlDrawRadical(const MathmlShapeStyle& s, const MathmlBox& base, double em, double thickness) {
    const double h = base.top - base.bottom;
    // Written as !(h > 0), so a zero, negative or NaN height draws nothing and reports success.
    if (!(h > 0)) return true;
    // f is the base's floor, and m is the bar height, 0.2 em above the base's top.
    const double x = base.x, w = base.width, f = base.y + base.bottom, m = base.y + base.top + 0.2 * em;
    const double t = 0.3 * thickness;
    const double y6 = f + t * (h + 0.2 * em) / (0.3 * h);
    // The polygon traces the outer edge from the tick at (x − h/2, f + h/2) down to the foot, up
    // to (x, m) and across to x + w. It then comes back along an inner edge shifted right by t.
    const double xs[8] = {x - h / 2, x - 0.3 * h, x, x + w, x + w, x, x - 0.3 * h + t, x - h / 2 + t};
    const double ys[8] = {f + h / 2, f, m, m, m, m, y6, y6 + h / 2};
    return mathmlDrawPolyline(s, xs, ys, 8, true);
}

}  // namespace kvx
