// Axes transforms, plot-rectangle layout, automatic limits and conversions
// between data and pixel coordinates.
#include "graphics/figures/axes_transform.h"

#include <cmath>
#include <initializer_list>
#include <limits>

#include "graphics/figures/camera.h"

namespace kvx {

namespace {

// On a linear axis this is the smallest span allowed. On a log axis it is the smallest lo/hi
// ratio: with hi 100, coarse, lo is raised to at least 1e-4.
constexpr double kCoarseMinRange = 1e-6;
constexpr double kFineMinRange = 1e-24;
// Keeps hi/lo above 1 on a log axis, so that the log in the divisor is positive.
constexpr double kLogUpperFactor = 1.000001;
// Used when the scale has grown too large for adding 1 to change it.
constexpr double kFallbackScale = 1e6;
// Zero scales are replaced by this value so that toData, which divides by the scale, does not
// divide by zero.
constexpr double kZeroScaleFloor = 1e-30;
// Scales given to x and y when the x range is undefined.
constexpr double kUndefinedScale = 1e-9;
// Above this scale magnitude, getVisibleXRange and getVisibleYRange report the stored limits
// instead of converting the plot edges back.
constexpr double kStoredRangeScale = 1e9;

// Any mode at or above kLimitLocked counts as locked.
bool isLocked(int32_t mode) { return mode >= kLimitLocked; }

// The transform of one axis from its limits lo..hi over the pixel span
// start..end (left to right, or bottom to top).
void transformAxis(double lo, double hi, double start, double end, double margin, bool coarse, bool logarithmic,
                   double* offset, double* scale) {
    // The data range covers a fraction 1 - margin of the span, with margin/2 left at each end.
    // With start 0, end 100, margin 0.1, lo 0 and hi 10: d = 0.9, base = 5, scale = 9 and offset =
    // 5, so 0 maps to 5 and 10 maps to 95.
    const double d = 1.0 - margin;
    const double e = 1.0 - margin / 2.0;
    const double base = e * start + margin * end / 2.0;
    const double minRange = coarse ? kCoarseMinRange : kFineMinRange;
    if (logarithmic) {
        const double lo2 = std::fmax(lo, hi * minRange);
        const double hi2 = std::fmax(hi, lo2 * kLogUpperFactor);
        *scale = d * (end - start) / std::log(hi2 / lo2);
        *offset = base - std::log(lo2) * *scale;
    } else if (lo == hi) {
        *scale = d * (end - start) / 2.0;
        *offset = base - *scale * (lo - 1.0);
    } else {
        const double hi2 = std::fmax(hi, lo + minRange);
        *scale = d * (end - start) / (hi2 - lo);
        // True only once |scale| is so large, about 2^53 or beyond, or infinite, that adding 1 is
        // lost.
        if (*scale + 1.0 == *scale) {
            *scale = kFallbackScale;
            *offset = 0.0;
        } else {
            *offset = base - lo * *scale;
        }
    }
}

// The y axis that conversions use (alternative while altYActive).
struct YTransform {
    double offset, scale;
    bool logarithmic;
};

YTransform activeY(const AxesState* s) {
    // The alternative y transform is used only while altYActive is set, together with its own log
    // bit.
    if (s->altYActive) return {s->altYOffset, s->altYScale, (s->scaleFlags & kScaleAltYLogMask) != 0};
    return {s->yOffset, s->yScale, (s->scaleFlags & kScaleYLogMask) != 0};
}

bool xIsLog(const AxesState* s) { return (s->scaleFlags & kScaleXLogMask) != 0; }

// Scales the larger of the two axis scales down to `magnitude`, keeping its
// sign, about the centre of the plot rectangle.
void rescaleAbout(double* offset, double* scale, double magnitude, double mid) {
    // Keeps the data value at pixel `mid` where it was. With mid 50, offset 0 and scale 10,
    // shrinking to 5 gives offset 25, and data 5 still maps to 50.
    const double next = std::copysign(magnitude, *scale);
    *offset = mid - (mid - *offset) * (next / *scale);
    *scale = next;
}

// Widens [lo, hi] to the values that count; NaN never counts.
void widen(double* lo, double* hi, double value) {
    // Infinities do count and widen the range.
    if (std::isnan(value)) return;
    if (value < *lo) *lo = value;
    if (value > *hi) *hi = value;
}

// Inclusive at both ends; NaN is never inside.
bool inside(double value, double lo, double hi) { return value >= lo && value <= hi; }

double toPixel(double value, double offset, double scale, bool logarithmic) {
    // The log is natural. A non-positive value on a log axis gives NaN or -inf.
    return offset + scale * (logarithmic ? std::log(value) : value);
}

double toData(double pixel, double offset, double scale, bool logarithmic) {
    const double t = (pixel - offset) / scale;
    return logarithmic ? std::exp(t) : t;
}

// One axis of a 2-D point array; on a logarithmic axis a non-positive value
// after the first point repeats the previous pixel.
void axisToPixels(const double* value, int64_t n, double offset, double scale, bool logarithmic, double* out) {
    for (int64_t i = 0; i < n; ++i) {
        // !(v > 0) also catches NaN. The first point has no previous pixel, so it is converted
        // even when it is non-positive.
        if (logarithmic && i > 0 && !(value[i] > 0.0))
            out[i] = out[i - 1];
        else
            out[i] = toPixel(value[i], offset, scale, logarithmic);
    }
}

// Lays a locked axis out from its limits as locking does (no margin, fine
// minimum range), for a rectangle whose previous transform was lost.
void layoutLockedX(AxesState* s) {
    // Only a defined range (min <= max) is laid out; otherwise the old transform stays.
    if (s->xMin <= s->xMax)
        transformAxis(s->xMin, s->xMax, s->plotLeft, s->plotRight, 0.0, false, xIsLog(s), &s->xOffset, &s->xScale);
}

void layoutLockedY(AxesState* s, bool alt) {
    const double lo = alt ? s->altYMin : s->yMin, hi = alt ? s->altYMax : s->yMax;
    // Same as the x case, for the main or the alternative y axis.
    if (!(lo <= hi)) return;
    const bool logarithmic = (s->scaleFlags & (alt ? kScaleAltYLogMask : kScaleYLogMask)) != 0;
    transformAxis(lo, hi, s->plotBottom, s->plotTop, 0.0, false, logarithmic, alt ? &s->altYOffset : &s->yOffset,
                  alt ? &s->altYScale : &s->yScale);
}

}  // namespace

// An undefined x range sets every transform to fixed values and leaves transformValid untouched.
// In 3-D with z not locked, only the camera projection is updated and the 2-D transforms stay as
// they are. Otherwise each unlocked axis is laid out from its limits, and locked axes keep their
// transforms.
void computeAxesTransform(AxesState* s, double margin, bool coarse) {
    if (!(s->xMin <= s->xMax)) {
        s->xOffset = 0.0;
        s->xScale = kUndefinedScale;
        s->yOffset = 0.0;
        s->yScale = kUndefinedScale;
        s->altYOffset = 0.0;
        s->altYScale = 0.0;
        return;
    }
    if (s->is3D && !isLocked(s->zLimitMode)) {
        updateCameraProjection(s);
        s->transformValid = 1;
        return;
    }
    if (!isLocked(s->xLimitMode))
        transformAxis(s->xMin, s->xMax, s->plotLeft, s->plotRight, margin, coarse, xIsLog(s), &s->xOffset,
                      &s->xScale);
    // An undefined y range is shown as -1 .. 1.
    auto yAxis = [&](double lo, double hi, bool logarithmic, double* offset, double* scale) {
        if (!(lo <= hi)) {
            // An empty y range becomes lo == hi == 0, which transformAxis shows as -1 .. 1.
            lo = hi = 0.0;
            logarithmic = false;
        }
        transformAxis(lo, hi, s->plotBottom, s->plotTop, margin, coarse, logarithmic, offset, scale);
    };
    if (!isLocked(s->yLimitMode))
        yAxis(s->yMin, s->yMax, (s->scaleFlags & kScaleYLogMask) != 0, &s->yOffset, &s->yScale);
    if (!isLocked(s->altYLimitMode))
        yAxis(s->altYMin, s->altYMax, (s->scaleFlags & kScaleAltYLogMask) != 0, &s->altYOffset, &s->altYScale);
    for (double* scale : {&s->xScale, &s->yScale, &s->altYScale})
        if (*scale == 0.0) *scale = kZeroScaleFloor;
    s->transformValid = 1;
    if (s->scaleFlags & kScaleEqual) applyEqualScale(s);
    // The pixel scale is applied after the equal scale, so with both bits set each scale ends at
    // magnitude 1.
    if (s->scaleFlags & kScalePixel) applyPixelScale(s);
}

void applyEqualScale(AxesState* s) {
    // Locked axes (modes above kLimitGiven) keep their scales. Otherwise the larger scale
    // magnitude is shrunk to the smaller one: xScale 4 and yScale -2 make xScale 2, with each sign
    // kept.
    if (s->xLimitMode > kLimitGiven || s->yLimitMode > kLimitGiven) return;
    const double xMid = (s->plotLeft + s->plotRight) / 2.0;
    const double yMid = (s->plotTop + s->plotBottom) / 2.0;
    const double ax = std::fabs(s->xScale), ay = std::fabs(s->yScale);
    if (ax > ay)
        rescaleAbout(&s->xOffset, &s->xScale, ay, xMid);
    else if (ay > ax)
        rescaleAbout(&s->yOffset, &s->yScale, ax, yMid);
}

void applyPixelScale(AxesState* s) {
    if (s->xLimitMode > kLimitGiven || s->yLimitMode > kLimitGiven) return;
    // Sets one pixel per data unit on both axes, keeping each sign and each rectangle centre's
    // data value.
    rescaleAbout(&s->xOffset, &s->xScale, 1.0, (s->plotLeft + s->plotRight) / 2.0);
    rescaleAbout(&s->yOffset, &s->yScale, 1.0, (s->plotTop + s->plotBottom) / 2.0);
}

namespace {

// The plot rectangle the margins leave in the outer rectangle left..right,
// top..bottom (line heights already signed for its direction), and the
// layout status: margins dropped or not.
uint32_t marginRect(const AxesState* s, double left, double right, double top, double bottom, double* outL,
                    double* outR, double* outT, double* outB) {
    uint32_t status = 0;
    double L = left, R = right, T = top, B = bottom;
    if (s->optionFlags & kOptionMargin) {
        // titleUnitY is signed for the rectangle's direction, so adding it to top always moves
        // inward. With y down, top 0, titleUnitY 20 and marginTop 2, T becomes 40.
        const double t = s->titleUnitY * s->marginTop;
        // When the outer height cannot hold the title margin, all margins are dropped and the plot
        // rectangle is the outer one.
        if (std::fabs(top - bottom) < std::fabs(t)) {
            status = kLayoutMarginsDropped;
        } else {
            T = top + t;
            if (s->labelMarginBottom != 0.0) {
                B = bottom - s->marginBottom * s->tickUnitY - s->labelMarginBottom * s->labelUnitY;
            } else {
                // Without label margins the larger unit by magnitude is used. Units of 20 and 20
                // with marginBottom 3 give B = bottom - 60.
                const double u =
                    std::fabs(s->tickUnitY) > std::fabs(s->labelUnitY) ? s->tickUnitY : s->labelUnitY;
                B = bottom - s->marginBottom * u;
            }
            if (s->labelMarginLeft != 0.0) {
                const double w = s->marginLeft * s->tickUnitX;
                const double v = s->labelMarginLeft * s->labelUnitX;
                L = left + w + v;
                // With altYRightAxis set, the right side mirrors the left margin so that there is
                // room for the second y axis.
                R = s->altYRightAxis ? right - (w + v) : right - s->tickUnitX * s->marginRight;
            } else {
                const double u =
                    std::fabs(s->tickUnitX) > std::fabs(s->labelUnitX) ? s->tickUnitX : s->labelUnitX;
                L = left + s->marginLeft * u;
                R = s->altYRightAxis ? right - s->marginLeft * u : right - s->tickUnitX * s->marginRight;
            }
        }
    }
    *outL = L;
    *outR = R;
    *outT = T;
    *outB = B;
    return status;
}

// Makes L..R, T..B the plot rectangle and carries the transforms over to it
// (an empty rectangle clears them).
void placePlotRect(AxesState* s, double L, double R, double T, double B, double top, double bottom) {
    // The rectangle is empty when it has no width, or when its height is zero or points against
    // the outer rectangle's direction. Its scales are zeroed, and computeAxesTransform is not run.
    if (!(R > L) || !((B - T) * (bottom - top) > 0.0)) {
        s->layoutStatus |= kLayoutPlotEmpty;
        s->plotLeft = s->plotRight = L;
        s->plotTop = s->plotBottom = T;
        s->xOffset = s->xScale = s->yOffset = s->yScale = 0.0;
        return;
    }
    const double L0 = s->plotLeft, R0 = s->plotRight, T0 = s->plotTop, B0 = s->plotBottom;
    double fx, fy;
    if (s->scaleFlags & kScaleEqual) {
        // Equal scaling uses one factor, the ratio of the summed spans, so the two scales stay
        // equal. Each sign follows whether that axis's direction flipped.
        const double f = (std::fabs(B - T) + std::fabs(R - L)) / (std::fabs(R0 - L0) + std::fabs(B0 - T0));
        fx = (R - L) * (R0 - L0) < 0.0 ? -f : f;
        fy = (T0 - B0) * (T - B) < 0.0 ? -f : f;
    } else {
        // Doubling the width from 100 to 200 gives fx 2, so xScale doubles.
        fx = (R - L) / (R0 - L0);
        fy = (B - T) / (B0 - T0);
    }
    // A locked axis keeps showing the same data about the new centre.
    // After a collapsed rectangle the old transform is gone (factor not
    // finite): the locked axis is laid out from its limits again.
    const bool carryX = std::isfinite(fx), carryY = std::isfinite(fy);
    const double xMid0 = (L0 + R0) / 2.0, yMid0 = (T0 + B0) / 2.0;
    const double xMid = (L + R) / 2.0, yMid = (T + B) / 2.0;
    if (carryX && isLocked(s->xLimitMode)) s->xOffset = xMid - fx * (xMid0 - s->xOffset);
    if (carryY && isLocked(s->yLimitMode)) s->yOffset = yMid - fy * (yMid0 - s->yOffset);
    if (carryY && isLocked(s->altYLimitMode)) s->altYOffset = yMid - fy * (yMid0 - s->altYOffset);
    if (carryX) s->xScale *= fx;
    if (carryY) {
        s->yScale *= fy;
        s->altYScale *= fy;
    }
    s->plotLeft = L;
    s->plotRight = R;
    s->plotTop = T;
    s->plotBottom = B;
    if (!carryX && isLocked(s->xLimitMode)) layoutLockedX(s);
    if (!carryY && isLocked(s->yLimitMode)) layoutLockedY(s, false);
    if (!carryY && isLocked(s->altYLimitMode)) layoutLockedY(s, true);
    // Unlocked axes are laid out again from their limits in the new rectangle.
    computeAxesTransform(s, kAutoLimitMargin, true);
}

}  // namespace

void setAxesPixelRect(AxesState* s, double left, double right, double top, double bottom) {
    // Flips the font units so that they are negative exactly when top > bottom. With top 800,
    // bottom 0 and tickUnitY 20, every unit turns negative (tickUnitY becomes -20).
    if ((top > bottom) != (s->tickUnitY < 0.0)) {
        s->tickUnitY = -s->tickUnitY;
        s->labelUnitY = -s->labelUnitY;
        s->titleUnitY = -s->titleUnitY;
    }
    double L = 0, R = 0, T = 0, B = 0;
    s->layoutStatus = marginRect(s, left, right, top, bottom, &L, &R, &T, &B);
    placePlotRect(s, L, R, T, B, top, bottom);
    // The outer rectangle is stored last; the layout above reads only the arguments.
    s->outerLeft = left;
    s->outerRight = right;
    s->outerTop = top;
    s->outerBottom = bottom;
}

// leftReach and rightReach are how far the tick labels reach out from the plot's left and right
// edges. Returns true only when the plot rectangle actually changed.
bool fitPlotRectToTickLabels(AxesState* s, double leftReach, double rightReach) {
    const double left = s->outerLeft, right = s->outerRight, top = s->outerTop, bottom = s->outerBottom;
    double L = 0, R = 0, T = 0, B = 0;
    if (!(s->optionFlags & kOptionMargin)) return false;  // no tick labels
    // A layout that dropped its margins or has an empty plot is not fitted.
    if (s->layoutStatus != 0 || marginRect(s, left, right, top, bottom, &L, &R, &T, &B) != 0) return false;
    if (!(R > L) || !((B - T) * (bottom - top) > 0.0)) return false;
    // Only labels cut now, or a rectangle this fit narrowed before (the
    // margins' one with its sides moved in), are laid out again.
    const bool cut = leftReach > s->plotLeft - left || rightReach > right - s->plotRight;
    const bool narrowed = s->plotTop == T && s->plotBottom == B && s->plotLeft >= L && s->plotRight <= R;
    if (!cut && !narrowed) return false;
    // Past the margins the labels take what they need, but never more than
    // half the plot width: a subplot too narrow keeps a plot and cuts them.
    double moreLeft = std::fmax(0.0, leftReach - (L - left));
    double moreRight = std::fmax(0.0, rightReach - (right - R));
    const double most = (R - L) / 2.0;
    if (moreLeft + moreRight > most) {
        // With a plot width of 100, most is 50. A demand of 20 + 40 = 60 is scaled by 5/6, giving
        // about 16.7 and 33.3.
        const double k = most / (moreLeft + moreRight);
        moreLeft *= k;
        moreRight *= k;
    }
    L += moreLeft;
    R -= moreRight;
    if (L == s->plotLeft && R == s->plotRight && T == s->plotTop && B == s->plotBottom) return false;
    placePlotRect(s, L, R, T, B, top, bottom);
    return true;
}

// Unlocked axes go back to their base limits and become automatic; locked axes keep their limits
// and mode.
void resetAutoLimits(AxesState* s, bool clearAltFlags) {
    struct Axis {
        int32_t* mode;
        double *lo, *hi;
        const double *baseLo, *baseHi;
    };
    const Axis axes[] = {
        {&s->xLimitMode, &s->xMin, &s->xMax, &s->xMinBase, &s->xMaxBase},
        {&s->yLimitMode, &s->yMin, &s->yMax, &s->yMinBase, &s->yMaxBase},
        {&s->zLimitMode, &s->zMin, &s->zMax, &s->zMinBase, &s->zMaxBase},
        {&s->altYLimitMode, &s->altYMin, &s->altYMax, &s->altYMinBase, &s->altYMaxBase},
    };
    for (const Axis& a : axes) {
        if (isLocked(*a.mode)) continue;
        *a.lo = *a.baseLo;
        *a.hi = *a.baseHi;
        *a.mode = kLimitAutomatic;
    }
    if (clearAltFlags) {
        s->altYTarget = 0;
        s->altYActive = 0;
        s->altYRightAxis = 0;
    }
}

void setAxesLimits(AxesState* s, double x0, double x1, double y0, double y1, double z0, double z1) {
    // A pair counts only when lo < hi. Equal, reversed or NaN pairs leave that axis's limits
    // alone.
    const bool xGiven = x0 < x1, yGiven = y0 < y1, zGiven = z0 < z1;
    if (!isLocked(s->xLimitMode) && xGiven) {
        s->xMin = x0;
        s->xMax = x1;
        s->xLimitMode = kLimitGiven;
        s->zoomRangeXSet = 0;
    }
    // The y pair goes to the alternative axis while altYTarget is set.
    int32_t* yMode = s->altYTarget ? &s->altYLimitMode : &s->yLimitMode;
    if (!isLocked(*yMode) && yGiven) {
        if (s->altYTarget) {
            s->altYMin = y0;
            s->altYMax = y1;
        } else {
            s->yMin = y0;
            s->yMax = y1;
        }
        *yMode = kLimitGiven;
        s->zoomRangeYSet = 0;
    }
    if (!isLocked(s->zLimitMode) && zGiven) {
        s->zMin = z0;
        s->zMax = z1;
        s->zLimitMode = kLimitGiven;
    }
    // An axis given no limits keeps its current transform.
    const int32_t savedX = s->xLimitMode, savedY = *yMode, savedZ = s->zLimitMode;
    // Marking the ungiven axes as locked makes computeAxesTransform skip them; their real modes
    // are restored right after.
    if (!xGiven) s->xLimitMode = kLimitLocked;
    if (!yGiven) *yMode = kLimitLocked;
    if (!zGiven) s->zLimitMode = kLimitLocked;
    computeAxesTransform(s, kAutoLimitMargin, true);
    s->xLimitMode = savedX;
    *yMode = savedY;
    s->zLimitMode = savedZ;
}

namespace {

// Stores the non-empty pairs with mode given, lays them out without margin
// and locks them.
void lockLimits(AxesState* s, double x0, double x1, double y0, double y1, const double* z0, const double* z1,
                bool altY) {
    // Records which modes to lock, so that they are locked only after the transform is computed
    // with no margin and the fine minimum range. Axes not passed here and not already locked are
    // recomputed with the same settings.
    int32_t* locked[3] = {};
    int32_t count = 0;
    if (x0 < x1) {
        s->xMin = x0;
        s->xMax = x1;
        s->xLimitMode = kLimitGiven;
        locked[count++] = &s->xLimitMode;
    }
    if (y0 < y1) {
        if (altY) {
            s->altYMin = y0;
            s->altYMax = y1;
            s->altYLimitMode = kLimitGiven;
            locked[count++] = &s->altYLimitMode;
        } else {
            s->yMin = y0;
            s->yMax = y1;
            s->yLimitMode = kLimitGiven;
            locked[count++] = &s->yLimitMode;
        }
    }
    if (z0 != nullptr && *z0 < *z1) {
        s->zMin = *z0;
        s->zMax = *z1;
        s->zLimitMode = kLimitGiven;
        locked[count++] = &s->zLimitMode;
    }
    computeAxesTransform(s, 0.0, false);
    for (int32_t i = 0; i < count; ++i) *locked[i] = kLimitLocked;
}

}  // namespace

void lockAxesLimits2D(AxesState* s, double x0, double x1, double y0, double y1) {
    // The y pair goes to the alternative axis while altYTarget is set; the 3-D call always uses
    // the main y.
    lockLimits(s, x0, x1, y0, y1, nullptr, nullptr, s->altYTarget != 0);
}

void lockAxesLimits3D(AxesState* s, double x0, double x1, double y0, double y1, double z0, double z1) {
    lockLimits(s, x0, x1, y0, y1, &z0, &z1, false);
}

void unlockAxesLimits(AxesState* s) {
    for (int32_t* mode : {&s->xLimitMode, &s->yLimitMode, &s->zLimitMode, &s->altYLimitMode})
        if (*mode == kLimitLocked) *mode = kLimitGiven;
    s->cameraAutoFlags |= kCameraAutoViewAngle;
}

bool areAxesLimitsLocked(const AxesState* s) {
    // Only x and y are checked; z and the alternative y are ignored.
    return s->xLimitMode == kLimitLocked && s->yLimitMode == kLimitLocked;
}

// Only axes at or below automatic grow. When the other axis has fixed limits, only points inside
// them count: with x automatic, y given as 0..10 and points (1,5) and (2,20), only x = 1 widens x.
void extendAutoLimits(AxesState* s, const double* x, const double* y, const double* z, int64_t n) {
    int32_t* yMode = s->altYTarget ? &s->altYLimitMode : &s->yLimitMode;
    double* yLo = s->altYTarget ? &s->altYMin : &s->yMin;
    double* yHi = s->altYTarget ? &s->altYMax : &s->yMax;
    if (x != nullptr && s->xLimitMode <= kLimitAutomatic) {
        const bool filter = y != nullptr && *yMode > kLimitAutomatic;
        for (int64_t i = 0; i < n; ++i)
            if (!filter || inside(y[i], *yLo, *yHi)) widen(&s->xMin, &s->xMax, x[i]);
        s->xLimitMode = kLimitAutomatic;
    }
    if (y != nullptr && *yMode <= kLimitAutomatic) {
        const bool filter = x != nullptr && s->xLimitMode > kLimitAutomatic;
        for (int64_t i = 0; i < n; ++i)
            if (!filter || inside(x[i], s->xMin, s->xMax)) widen(yLo, yHi, y[i]);
        *yMode = kLimitAutomatic;
    }
    if (s->zLimitMode <= kLimitAutomatic) {
        if (z != nullptr) {
            for (int64_t i = 0; i < n; ++i) widen(&s->zMin, &s->zMax, z[i]);
        } else {
            // Without z data, the z range is made to include 0.
            if (s->zMin > 0.0) s->zMin = 0.0;
            if (s->zMax < 0.0) s->zMax = 0.0;
        }
        s->zLimitMode = kLimitAutomatic;
    }
    computeAxesTransform(s, kAutoLimitMargin, true);
}

void includeZeroInLimits(AxesState* s, bool x, bool y, bool z) {
    auto include = [](int32_t* mode, double* lo, double* hi, double base) {
        // Axes with fixed limits keep them; an automatic axis grows to include `base`.
        if (*mode > kLimitAutomatic) return;
        if (*lo > base) *lo = base;
        if (*hi < base) *hi = base;
        *mode = kLimitAutomatic;
    };
    // A log axis takes 1 instead of 0, since log 0 is undefined.
    if (x) include(&s->xLimitMode, &s->xMin, &s->xMax, xIsLog(s) ? 1.0 : 0.0);
    if (y) {
        if (s->altYTarget)
            include(&s->altYLimitMode, &s->altYMin, &s->altYMax, (s->scaleFlags & kScaleAltYLogMask) ? 1.0 : 0.0);
        else
            include(&s->yLimitMode, &s->yMin, &s->yMax, (s->scaleFlags & kScaleYLogMask) ? 1.0 : 0.0);
    }
    if (z) include(&s->zLimitMode, &s->zMin, &s->zMax, 0.0);
    computeAxesTransform(s, kAutoLimitMargin, true);
}

void dataToPixels(const AxesState* s, const double* x, const double* y, const double* z, int64_t n, double* px,
                  double* py, double* depth) {
    // In 3-D each point goes through the camera. A missing z counts as 0, and depth is written
    // only when z is given. The 2-D path writes a depth of zero for every point.
    if (s->is3D) {
        if (x == nullptr || y == nullptr) return;
        for (int64_t i = 0; i < n; ++i) {
            double d;
            projectCameraPoint(s, x[i], y[i], z != nullptr ? z[i] : 0.0, &px[i], &py[i], &d);
            if (depth != nullptr && z != nullptr) depth[i] = d;
        }
        return;
    }
    if (x != nullptr) axisToPixels(x, n, s->xOffset, s->xScale, xIsLog(s), px);
    if (y != nullptr) {
        const YTransform t = activeY(s);
        axisToPixels(y, n, t.offset, t.scale, t.logarithmic, py);
    }
    if (depth != nullptr)
        for (int64_t i = 0; i < n; ++i) depth[i] = 0.0;
}

void dataToPixelDeltas(const AxesState* s, const double* dx, const double* dy, int64_t n, double* pdx,
                       double* pdy) {
    if (s->is3D) return;
    if (dx != nullptr) {
        const bool logarithmic = xIsLog(s);
        // On a log axis a delta is a ratio: dx = e gives xScale pixels.
        for (int64_t i = 0; i < n; ++i) pdx[i] = (logarithmic ? std::log(dx[i]) : dx[i]) * s->xScale;
    }
    if (dy != nullptr) {
        const YTransform t = activeY(s);
        for (int64_t i = 0; i < n; ++i) pdy[i] = (t.logarithmic ? std::log(dy[i]) : dy[i]) * t.scale;
    }
}

// Maps the data line a*x + b*y = k to A*px + B*py = K. Substituting x = (px - xOffset)/xScale and
// the same for y gives A = a/xScale, B = b/yScale and K = k + A*xOffset + B*yOffset. A horizontal
// or vertical line maps its one coordinate directly.
void lineToPixelEquation(const AxesState* s, double a, double b, double k, double* A, double* B, double* K) {
    const YTransform t = activeY(s);
    if (a == 0.0) {
        *A = 0.0;
        *B = 1.0;
        *K = toPixel(k / b, t.offset, t.scale, t.logarithmic);
    } else if (b == 0.0) {
        *A = 1.0;
        *B = 0.0;
        *K = toPixel(k / a, s->xOffset, s->xScale, xIsLog(s));
    } else {
        *A = a / s->xScale;
        *B = b / t.scale;
        *K = k + *A * s->xOffset + *B * t.offset;
    }
}

void pixelToData(const AxesState* s, double px, double py, double* x, double* y) {
    // The inverse of dataToPixels in 2-D, using the same active y axis.
    if (x != nullptr) *x = toData(px, s->xOffset, s->xScale, xIsLog(s));
    if (y != nullptr) {
        const YTransform t = activeY(s);
        *y = toData(py, t.offset, t.scale, t.logarithmic);
    }
}

void pixelDeltaToData(const AxesState* s, double dx, double dy, double* x, double* y) {
    if (x != nullptr) {
        // On a log axis the result is a ratio, exp(dx/scale), the inverse of dataToPixelDeltas.
        const double t = dx / s->xScale;
        *x = xIsLog(s) ? std::exp(t) : t;
    }
    if (y != nullptr) {
        const YTransform t = activeY(s);
        const double v = dy / t.scale;
        *y = t.logarithmic ? std::exp(v) : v;
    }
}

void getVisibleXRange(const AxesState* s, double* left, double* right) {
    double lo = s->xMin, hi = s->xMax;
    // Converts the plot edges back to data, so the reported range includes the layout margin.
    // Pixels 0..100 with limits 0..10 and margin 0.1 give about -0.556 .. 10.556. An edge that
    // converts to NaN keeps its stored limit.
    if (!(std::fabs(s->xScale) > kStoredRangeScale)) {
        const bool logarithmic = xIsLog(s);
        const double a = toData(s->plotLeft, s->xOffset, s->xScale, logarithmic);
        const double b = toData(s->plotRight, s->xOffset, s->xScale, logarithmic);
        if (!std::isnan(a)) lo = a;
        if (!std::isnan(b)) hi = b;
    }
    if (left != nullptr) *left = lo;
    if (right != nullptr) *right = hi;
}

void getVisibleYRange(const AxesState* s, double* bottom, double* top) {
    // Picks the axis by altYTarget, while the conversions pick by altYActive.
    const bool alt = s->altYTarget != 0;
    const double offset = alt ? s->altYOffset : s->yOffset;
    const double scale = alt ? s->altYScale : s->yScale;
    const bool logarithmic = (s->scaleFlags & (alt ? kScaleAltYLogMask : kScaleYLogMask)) != 0;
    double lo = alt ? s->altYMin : s->yMin, hi = alt ? s->altYMax : s->yMax;
    if (!(std::fabs(scale) > kStoredRangeScale)) {
        const double a = toData(s->plotBottom, offset, scale, logarithmic);
        const double b = toData(s->plotTop, offset, scale, logarithmic);
        if (!std::isnan(a)) lo = a;
        if (!std::isnan(b)) hi = b;
    }
    if (bottom != nullptr) *bottom = lo;
    if (top != nullptr) *top = hi;
}

void getAxesLimits3D(const AxesState* s, double* xMin, double* xMax, double* yMin, double* yMax, double* zMin,
                     double* zMax) {
    // Only the main y limits are reported, never the alternative ones.
    if (xMin != nullptr) *xMin = s->xMin;
    if (xMax != nullptr) *xMax = s->xMax;
    if (yMin != nullptr) *yMin = s->yMin;
    if (yMax != nullptr) *yMax = s->yMax;
    if (zMin != nullptr) *zMin = s->zMin;
    if (zMax != nullptr) *zMax = s->zMax;
}

bool clampToPlotRect(const AxesState* s, double* px, double* py) {
    // Clamps v between `from` and `to` in the direction from `from` to `to`.
    auto clamp = [](double* v, double from, double to) {
        // Works whichever way the edges are ordered. A NaN coordinate fails both tests and is left
        // unchanged.
        const double lo = from <= to ? from : to, hi = from <= to ? to : from;
        if (*v > hi) {
            *v = hi;
            return true;
        }
        if (*v < lo) {
            *v = lo;
            return true;
        }
        return false;
    };
    const bool movedX = clamp(px, s->plotLeft, s->plotRight);
    const bool movedY = clamp(py, s->plotBottom, s->plotTop);
    return movedX || movedY;
}

}  // namespace kvx
