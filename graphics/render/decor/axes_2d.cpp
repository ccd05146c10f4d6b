// Frame lines, automatic tick marks, tick labels and axis labels of a 2-D
// subplot (linear, logarithmic and dB axes; radial labels on polar plots).
#include <algorithm>
#include <cmath>

#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"
#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"

namespace kvx {

namespace {

// Draws the automatic decorations of a 2-D subplot: the frame, tick marks, tick labels and axis
// labels, on linear, logarithmic and dB axes, and radial labels on polar plots. Each entry point
// builds an AxesDraw holding a copy of the axes state with the fonts and driver, then runs
// drawFrame, drawXAxis, drawYScale (once per y scale) and drawMarginLabels through it.
// measureTickLabelReach runs the same x and y passes with measuring set, so nothing is drawn and
// only the horizontal reach of the tick labels is kept. Tick values are walked multiplied by
// scaleFactor and divided back by it before conversion to pixels.
constexpr double kLn10 = 2.302585092994046;
// The unit label of a dB axis; it is also measured to reserve room at the top of the axis.
const LabelText kDbText{"[dB]", 4};

struct AxesDraw {
    // drawYScale writes altYTarget and altYActive here so that pixelY and getVisibleYRange follow
    // the chosen scale.
    AxesState a;  // a copy: the y scale is switched on it, the caller's stays
    const PlotStyle& line;
    const FontSpec* tickFont;
    const FontSpec* labelFont;
    const AxisTickFormats& formats;
    DrawingDriver& driver;
    bool math;
    bool text;  // tick and axis labels may be drawn (margin option, text operation)
    ScratchArea work;
    // Set while the tick labels are only measured: nothing is drawn, and
    // the leftmost and rightmost pixel x of the labels are kept.
    bool measuring = false;
    bool tickFontSet = false;  // while measuring: the tick font is the driver's
    double leftmost = HUGE_VAL, rightmost = -HUGE_VAL;

    void label(uint32_t code, const FontSpec* font, const char* s, int32_t n, double x, double y) {
        // A non-finite position (for example a tick value that maps to no pixel) draws nothing.
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        drawRichLabel(code, font, math, false, s, n, driver, x, y, work);
    }
    void label(uint32_t code, const FontSpec* font, const LabelText& t, double x, double y) {
        label(code, font, t.text, t.length, x, y);
    }
    void tickLabel(uint32_t code, double value, double step, bool snap, int32_t precision, const TickFormat& format,
                   double x, double y) {
        char buffer[kTickLabelBytes];
        const int32_t n = formatTickLabel(buffer, value, step, snap, precision, format);
        // In the measuring pass the formatted text is used only for its width, so the measured
        // labels match the drawn ones character for character.
        if (measuring) {
            keepExtent(code, buffer, n, x, y);
            return;
        }
        label(code, tickFont, buffer, n, x, y);
    }
    // The horizontal extent of a tick label drawn with `code` at x (the
    // codes of y tick labels: right or left end at x).
    void keepExtent(uint32_t code, const char* s, int32_t n, double x, double y) {
        // Empty labels and non-finite positions add nothing to the extent.
        if (!std::isfinite(x) || !std::isfinite(y) || n <= 0) return;
        double w = 0;
        if (math) {
            w = measureLabelText(a, tickFont, true, s, n, driver, work);
        } else {
            // The tick font is set on the driver once per measuring run, before the first plain
            // measure; in math mode measureLabelText is given the font instead.
            if (!tickFontSet && tickFont != nullptr && driver.has(kOpSetFont)) {
                setFontWithFallback(driver, *tickFont, *tickFont);
            }
            tickFontSet = true;
            driver.measureText(s, n, &w, nullptr, nullptr, nullptr);
        }
        // Worked case: a left-of label (kAlignRight) at x = 50 and 20 pixels wide spans 30 to 50;
        // a centred label at the same x spans 40 to 60.
        const double from = (code & kAlignRight) ? x - w : (code & kAlignLeft) ? x : x - w / 2;
        leftmost = std::min(leftmost, from);
        rightmost = std::max(rightmost, from + w);
    }
    double extent(const LabelText& t, bool horizontal) {
        // Clears tickFontSet so that the next tick-label measure sets the tick font again instead
        // of measuring with the font the axis-label measure may have left on the driver.
        tickFontSet = false;
        return measureLabelText(a, labelFont, horizontal, t.text, t.length, driver, work);
    }
};

constexpr uint32_t kCodeBelow = kAlignTop;                    // 4: centred below the point
constexpr uint32_t kCodeBelowLeftOf = kAlignTop | kAlignRight; // 6
constexpr uint32_t kCodeBelowRightOf = kAlignTop | kAlignLeft; // 5
constexpr uint32_t kCodeLeftOf = kAlignRight;                  // 2
constexpr uint32_t kCodeRightOf = kAlignLeft;                  // 1

void drawFrame(AxesDraw& d) {
    const AxesState& a = d.a;
    const uint32_t o = a.optionFlags;
    // Option bit 0x1 asks for the bottom and top edges, 0x20 for the left and right sides.
    const bool horizontal = (o & 0x1) != 0, vertical = (o & 0x20) != 0;
    if (horizontal && vertical) {
        // With both bits set the frame is one closed five-point polyline rather than four separate
        // segments.
        const double x[5] = {a.plotLeft, a.plotRight, a.plotRight, a.plotLeft, a.plotLeft};
        const double y[5] = {a.plotBottom, a.plotBottom, a.plotTop, a.plotTop, a.plotBottom};
        d.driver.polyline(x, y, 5, d.line);
    } else if (horizontal) {
        drawSegment(d.driver, a.plotLeft, a.plotBottom, a.plotRight, a.plotBottom, d.line);
        drawSegment(d.driver, a.plotLeft, a.plotTop, a.plotRight, a.plotTop, d.line);
    } else if (vertical) {
        drawSegment(d.driver, a.plotLeft, a.plotBottom, a.plotLeft, a.plotTop, d.line);
        drawSegment(d.driver, a.plotRight, a.plotBottom, a.plotRight, a.plotTop, d.line);
    }
}

void drawPolarLabels(AxesDraw& d, double xL, double xR, double yB, double yT) {
    const AxesState& a = d.a;
    const uint32_t o = a.optionFlags;
    // The tick font is set before the text check, so it is applied even on a driver that cannot
    // draw text.
    if (d.tickFont != nullptr && d.driver.has(kOpSetFont)) {
        setFontWithFallback(d.driver, *d.tickFont, *d.tickFont);
    }
    if (!d.driver.has(kOpDrawText)) return;
    const double fx = scaleFactor(a, 0), fy = scaleFactor(a, 1);
    const double sx = std::fabs(a.xScale), sy = std::fabs(a.yScale);
    const TickFormat plain{};
    // Radial labels go along the x axis when its range straddles zero and either it reaches
    // further right than the y range reaches up or the y range does not straddle zero; otherwise
    // along the y axis if that range straddles zero. Labels run from 0 outwards only.
    if ((o & 0x8) && (o & kOptionMargin) && xL * xR < 0 && (xR > yT || yB * yT > 0)) {
        TickSteps t;
        // Spacings are converted from pixels to scaled data units: dividing by the pixels per unit
        // and multiplying by the scale factor.
        if (!computeLinearTickSteps(0, fx * xR, fx * xR, a.minTickSpacing / sx * fx, 6 * a.tickUnitX / sx * fx, true,
                                    &t)) {
            return;
        }
        const double y = a.plotBottom + 0.15 * a.tickUnitY;
        walkLinear(t.firstLabel, t.labelStep, fx * xR, [&](double v) {
            d.tickLabel(kCodeBelow, v, t.labelStep, true, 3, plain, pixelX(a, v / fx), y);
        });
    } else if ((o & 0x100) && (o & kOptionMargin) && yB * yT < 0) {
        TickSteps t;
        if (!computeLinearTickSteps(0, fy * yT, fy * yT, a.minTickSpacing / sy * fy,
                                    2 * std::fabs(a.tickUnitY / a.yScale) * fy, true, &t)) {
            return;
        }
        const double x = a.plotLeft - 0.5 * a.tickUnitX;
        walkLinear(t.firstLabel, t.labelStep, fy * yT, [&](double v) {
            d.tickLabel(kCodeLeftOf, v, t.labelStep, true, 1, plain, x, pixelY(a, v / fy));
        });
    }
}

// The list walks of a logarithmic axis: tick list (minor length), major
// list (major length), each value t = v / f drawn when lo <= t <= hi.
template <typename Tick>
void walkLogTicks(const LogTickLevels& levels, double f, double lo, double hi, Tick tick) {
    walkLogValues(levels.tickList, levels.firstDecade, f, lo, hi, [&](double v) { tick(v / f, false); });
    walkLogValues(levels.majorList, levels.firstDecade, f, lo, hi, [&](double v) { tick(v / f, true); });
}

LogTickLevels logLevels(double lo, double hi, double minTickRatio, double minLabelRatio) {
    LogTickLevels levels;
    // A NaN difference (a NaN bound, or both bounds infinite with the same sign) cannot be split
    // into decades, so one tick, major tick and label per decade is used from decade 1.
    if (std::isnan(hi - lo)) {
        levels.firstDecade = 1;
        levels.tickList = levels.majorList = levels.labelList = oncePerDecadeList();
        return levels;
    }
    chooseLogTickLevels(lo, hi, minTickRatio, minLabelRatio, &levels);
    return levels;
}

void drawXAxis(AxesDraw& d, const LabelText& xLabel, double xL, double xR) {
    const AxesState& a = d.a;
    const uint32_t o = a.optionFlags;
    const double fx = scaleFactor(a, 0);
    const double sx = std::fabs(a.xScale);
    // W is the width of the axis label that sits under the right end of the axis; with a label
    // margin or no label it takes no room.
    const double W = (a.labelMarginBottom != 0 || xLabel.empty()) ? 0 : d.extent(xLabel, true);
    // The sign from the bottom edge towards the top, so ticks point into the plot from both edges.
    const double into = towards(a.plotBottom, a.plotTop);
    auto tick = [&](double t, bool major) {
        if (d.measuring) return;
        const double len = major ? a.majorTickLength : a.minorTickLength;
        const double p = pixelX(a, t);
        drawSegment(d.driver, p, a.plotBottom, p, a.plotBottom + into * len, d.line);
        drawSegment(d.driver, p, a.plotTop, p, a.plotTop - into * len, d.line);
    };
    const bool labels = (o & 0x8) && d.text;
    const double labelY = a.plotBottom + 0.15 * a.tickUnitY;
    const TickFormat& format = d.formats.axis[0];
    if (!(a.scaleFlags & kScaleXLog)) {
        TickSteps t;
        // Labels stop short of the axis label: with xR = 10, W = 40 pixels, xScale = 20 pixels per
        // unit and fx = 1, the last label may stand at 8, while ticks still run to 10.
        const double limit = fx * (xR - std::fabs(W / a.xScale));
        if (!computeLinearTickSteps(fx * xL, fx * xR, limit, a.minTickSpacing / sx * fx, 6 * a.tickUnitX / sx * fx,
                                    true, &t)) {
            return;
        }
        // Labels longer than the six digit widths that the label step leaves
        // between neighbours (many digits of a zoomed axis) ask for a step
        // of their width and one digit more; the ticks stay.
        if (labels) {
            int32_t widest = 0;
            walkLinear(t.firstLabel, t.labelStep, limit, [&](double v) {
                char buffer[kTickLabelBytes];
                widest = std::max(widest, formatTickLabel(buffer, v, t.labelStep, true, 3, format));
            });
            // Worked case: a widest label of 7 characters asks for a label spacing of 8 tick units
            // instead of 6.
            if (widest + 1 > 6) {
                computeLinearTickSteps(fx * xL, fx * xR, limit, a.minTickSpacing / sx * fx,
                                       (widest + 1) * a.tickUnitX / sx * fx, true, &t);
            }
        }
        walkLinear(t.firstMinor, t.minorStep, fx * xR, [&](double v) { tick(v / fx, false); });
        walkLinear(t.firstMajor, t.majorStep, fx * xR, [&](double v) { tick(v / fx, true); });
        if (labels) {
            walkLinear(t.firstLabel, t.labelStep, limit, [&](double v) {
                d.tickLabel(kCodeBelow, v, t.labelStep, true, 3, format, pixelX(a, v / fx), labelY);
            });
        }
    } else {
        // The value W pixels to the left of xR on a logarithmic axis; log labels stop there while
        // ticks run to xR.
        const double Q = xR * std::exp(-W / sx);
        const LogTickLevels levels =
            logLevels(fx * xL, fx * xR, std::exp(a.minTickSpacing / sx), std::exp(6 * a.tickUnitX / sx));
        walkLogTicks(levels, fx, xL, xR, tick);
        if (labels) {
            walkLogValues(levels.labelList, levels.firstDecade, fx, xL, Q, [&](double v) {
                // Log labels pass step 0 and no snapping, since their values come from the decade
                // lists rather than from a linear step.
                d.tickLabel(kCodeBelow, v, 0, false, 3, format, pixelX(a, v / fx), labelY);
            });
        }
    }
    if (labels && !xLabel.empty() && a.labelMarginBottom == 0 && !d.measuring) {
        // The axis label's right end is at the plot's right edge, below the tick labels.
        d.label(kCodeBelowLeftOf, d.labelFont, xLabel, a.plotRight, a.plotBottom + 0.15 * a.labelUnitY);
    }
}

void drawYScale(AxesDraw& d, bool alt, const LabelText& label) {
    AxesState& a = d.a;
    // Every later pixelY and getVisibleYRange call on this copy then follows the main or the
    // alternative scale.
    a.altYTarget = a.altYActive = alt ? 1 : 0;
    const uint32_t o = a.optionFlags;
    const double fy = scaleFactor(a, 1);
    const double scale = alt ? a.altYScale : a.yScale;
    const double offset = alt ? a.altYOffset : a.yOffset;
    const double sy = std::fabs(scale);
    const bool dB = (a.scaleFlags & (alt ? kScaleAltYDb : kScaleYDb)) != 0;
    const bool logarithmic = !dB && (a.scaleFlags & (alt ? kScaleAltYLog : kScaleYLog)) != 0;
    double yB = 0, yT = 0;
    getVisibleYRange(&a, &yB, &yT);
    // With an alternative scale the main ticks go only on the left edge and the alternative ones
    // only on the right; without one the main ticks go on both.
    const bool ownSideOnly = a.altScalePresent != 0;
    const double into = towards(a.plotLeft, a.plotRight);
    auto tickAt = [&](double q, bool major) {
        if (d.measuring) return;
        const double len = major ? a.majorTickLength : a.minorTickLength;
        if (!ownSideOnly || !alt) drawSegment(d.driver, a.plotLeft, q, a.plotLeft + into * len, q, d.line);
        if (!ownSideOnly || alt) drawSegment(d.driver, a.plotRight, q, a.plotRight - into * len, q, d.line);
    };
    // Room for the axis label at the top of the axis.
    double labelExtent = 0;
    double W = 0;
    // W is the room kept at the top of the axis: the upright label's extent plus half a tick unit
    // when the label sits there, plus the extent of "[dB]" on a dB axis.
    if (!label.empty() || dB) {
        if (a.labelMarginLeft == 0) {
            labelExtent = d.extent(label, false);
            W = labelExtent + 0.5 * std::fabs(a.tickUnitY);
        }
        if (dB) W += d.extent(kDbText, false);
    }
    const bool labels = (o & 0x100) && d.text;
    const double labelX = alt ? a.plotRight + 0.5 * a.tickUnitX : a.plotLeft - 0.5 * a.tickUnitX;
    const uint32_t labelCode = alt ? kCodeRightOf : kCodeLeftOf;
    const TickFormat& format = d.formats.axis[1];
    if (dB) {
        // The dB values are logarithms of the top value, so a range with no positive top has no
        // ticks.
        if (!(yT > 0)) return;
        const double A = 20 * std::log10(fy);
        // Pixels per dB: pixel(v) = (v - A) * H + offset equals ln(y) * scale + offset for v = 20
        // log10(fy * y).
        const double H = scale * kLn10 / 20;
        const double E = (!label.empty() && !label.isSingleBlank()) ? 40 : 20;
        // The dB span of the reserved room; E of 40 instead of 20 doubles it when a real label
        // stands above "[dB]". With W = 30 and scale = -60, G is about 4.34 dB for E = 20 and 8.69
        // for E = 40.
        const double G = E * std::fabs(W / scale) / kLn10;
        const double top = 20 * std::log10(yT) + A;
        TickSteps t;
        if (!computeLinearTickSteps(20 * std::log10(yB) + A, top, top - G, a.minTickSpacing / std::fabs(H),
                                    2 * std::fabs(a.tickUnitY / H), true, &t)) {
            return;
        }
        const double tickEnd = std::log(fy * yT);
        auto pixel = [&](double v) { return (v - A) * H + offset; };
        // Turns a dB value back into ln(fy * y), so ticks stop below the top of the visible range.
        auto below = [tickEnd](double v) { return v * kLn10 / 20 < tickEnd; };
        walkLinearWhile(t.firstMinor, t.minorStep, below, [&](double v) { tickAt(pixel(v), false); });
        walkLinearWhile(t.firstMajor, t.majorStep, below, [&](double v) { tickAt(pixel(v), true); });
        if (labels) {
            walkLinear(t.firstLabel, t.labelStep, top - G, [&](double v) {
                d.tickLabel(labelCode, v, t.labelStep, true, 1, format, labelX, pixel(v));
            });
        }
    } else if (logarithmic) {
        // The value W pixels below yT on a logarithmic axis; labels stop there, ticks run to yT.
        const double Q = yT * std::exp(-W / sy);
        const LogTickLevels levels =
            logLevels(fy * yB, fy * yT, std::exp(a.minTickSpacing / sy), std::exp(2 * std::fabs(a.tickUnitY / scale)));
        walkLogTicks(levels, fy, yB, yT, [&](double t, bool major) { tickAt(pixelY(a, t), major); });
        if (labels) {
            walkLogValues(levels.labelList, levels.firstDecade, fy, yB, Q, [&](double v) {
                d.tickLabel(labelCode, v, 0, false, 3, format, labelX, pixelY(a, v / fy));
            });
        }
    } else {
        // Linear labels stop |W / scale| data units below the top, out of the way of the axis
        // label.
        const double limit = fy * (yT - std::fabs(W / scale));
        TickSteps t;
        if (!computeLinearTickSteps(fy * yB, fy * yT, limit, a.minTickSpacing / sy * fy,
                                    2 * std::fabs(a.tickUnitY / scale) * fy, true, &t)) {
            return;
        }
        walkLinear(t.firstMinor, t.minorStep, fy * yT, [&](double v) { tickAt(pixelY(a, v / fy), false); });
        walkLinear(t.firstMajor, t.majorStep, fy * yT, [&](double v) { tickAt(pixelY(a, v / fy), true); });
        if (labels) {
            walkLinear(t.firstLabel, t.labelStep, limit, [&](double v) {
                d.tickLabel(labelCode, v, t.labelStep, true, 1, format, labelX, pixelY(a, v / fy));
            });
        }
    }
    if (!labels || label.empty() || d.measuring) return;
    const double x = alt ? a.plotRight + 0.5 * a.labelUnitX : a.plotLeft - 0.5 * a.labelUnitX;
    const uint32_t code = alt ? kCodeBelowRightOf : kCodeBelowLeftOf;
    if (a.labelMarginLeft == 0) d.label(code, d.labelFont, label, x, a.plotTop);
    if (dB) {
        double y = a.plotTop;
        if (a.labelMarginLeft == 0 && !label.isSingleBlank()) {
            // The "[dB]" line goes below the axis label by its extent plus half a tick unit; with
            // a single-blank label it stays at the top.
            y += towards(a.plotTop, a.plotBottom) * (labelExtent + 0.5 * std::fabs(a.tickUnitY));
        }
        d.label(code, d.labelFont, kDbText, x, y);
    }
}

void drawMarginLabels(AxesDraw& d, const LabelText labels[3]) {
    const AxesState& a = d.a;
    const uint32_t o = a.optionFlags;
    // With a bottom label margin the x label is centred under the plot, labelMarginBottom + 0.15
    // label units down, instead of at its right end.
    if (a.labelMarginBottom != 0 && (o & 0x8)) {
        d.label(kCodeBelow, d.labelFont, labels[0], (a.plotLeft + a.plotRight) / 2,
                a.plotBottom + (a.labelMarginBottom + 0.15) * a.labelUnitY);
    }
    if (a.labelMarginLeft != 0 && (o & 0x100)) {
        const double mid = (a.plotTop + a.plotBottom) / 2;
        // The y labels stand (margin + 0.5) label units outside the plot, centred on its height;
        // the alternative label mirrors the main one on the right.
        const double away = (a.labelMarginLeft + 0.5) * a.labelUnitX;
        d.label(kCodeLeftOf, d.labelFont, labels[1], a.plotLeft - away, mid);
        if (a.altScalePresent) d.label(kCodeRightOf, d.labelFont, labels[2], a.plotRight + away, mid);
    }
}

}  // namespace

void measureTickLabelReach(const AxesState& axes, const FontSpec* tickFont, const FontSpec* labelFont,
                           const AxisTickFormats& formats, DrawingDriver& driver, ScratchArea work, double* left,
                           double* right) {
    *left = *right = 0;
    const uint32_t o = axes.optionFlags;
    // Outputs stay 0 on drivers that cannot draw lines or measure text, and on polar plots.
    if (!driver.has(kOpPolyline) || !driver.has(kOpMeasureText) || axes.polarPlot) return;
    // No line is drawn while measuring, so a default style fills the style reference.
    const PlotStyle unused{};
    AxesDraw d{axes, unused, tickFont, labelFont, formats, driver, (o & kOptionMath) != 0,
               (o & kOptionMargin) != 0 && driver.has(kOpDrawText), work};
    if (!d.text) return;
    d.measuring = true;
    LabelText labels[3];
    axisLabelsOf(d.a, labels);
    // The x labels stand centred below their ticks: the first and the last
    // may reach past the plot's sides.
    if ((o & kOptionXTicks) && !(o & kOptionXCustomTicks) && (o & 0x8)) {
        double xL = 0, xR = 0;
        getVisibleXRange(&d.a, &xL, &xR);
        drawXAxis(d, labels[0], xL, xR);
    }
    if ((o & kOptionYTicks) && !(o & kOptionYCustomTicks) && (o & 0x100)) {
        drawYScale(d, false, labels[1]);
        if (d.a.altScalePresent) drawYScale(d, true, labels[2]);
    }
    // Only reach past the plot's sides is reported: with leftmost at 12 and plotLeft at 40, *left
    // becomes 28.
    if (d.leftmost < axes.plotLeft) *left = axes.plotLeft - d.leftmost;
    if (d.rightmost > axes.plotRight) *right = d.rightmost - axes.plotRight;
}

void drawAxesAndTickLabels(const AxesState& axes, const PlotStyle& lineStyle, const FontSpec* tickFont,
                           const FontSpec* labelFont, const AxisTickFormats& formats, DrawingDriver& driver,
                           ScratchArea work) {
    if (!driver.has(kOpPolyline)) return;
    AxesDraw d{axes, lineStyle, tickFont, labelFont, formats, driver, (axes.optionFlags & kOptionMath) != 0,
               (axes.optionFlags & kOptionMargin) != 0 && driver.has(kOpDrawText), work};
    drawFrame(d);
    // The range and labels read below belong to the main y scale, whatever state the caller
    // passed.
    d.a.altYTarget = d.a.altYActive = 0;
    double xL = 0, xR = 0, yB = 0, yT = 0;
    getVisibleXRange(&d.a, &xL, &xR);
    getVisibleYRange(&d.a, &yB, &yT);
    LabelText labels[3];
    axisLabelsOf(d.a, labels);
    if (d.a.polarPlot) {
        // Polar plots get only the frame and the radial labels.
        drawPolarLabels(d, xL, xR, yB, yT);
        return;
    }
    const uint32_t o = d.a.optionFlags;
    // Axes with custom ticks get no automatic ticks or labels here.
    if ((o & kOptionXTicks) && !(o & kOptionXCustomTicks)) drawXAxis(d, labels[0], xL, xR);
    if ((o & kOptionYTicks) && !(o & kOptionYCustomTicks)) {
        drawYScale(d, false, labels[1]);
        if (d.a.altScalePresent) drawYScale(d, true, labels[2]);
    }
    // Margin labels need the margin option and a text-drawing driver, as d.text checks.
    if (d.text) drawMarginLabels(d, labels);
}

}  // namespace kvx
