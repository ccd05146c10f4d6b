// The axes state of a subplot: construction, reset and the setters that the
// plot commands and the renderer's label-font set-up call.
#include "graphics/figures/axes_state.h"

#include <cmath>
#include <cstring>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"

namespace kvx {

namespace {

// Each minimum starts above its maximum, so the range is empty: the first value widen() takes in
// sets both ends, and the transform code tests lo <= hi to tell whether a range exists at all.
constexpr double kNoLowerLimit = 1e30;
constexpr double kNoUpperLimit = -1e30;
// resetPlot puts this value into both legendX and legendY.
constexpr double kAutomaticLegend = -1e9;

// Fills the limits, limit modes and transform valid byte as a fresh plot has them.
void resetLimits(AxesState* s) {
    // While this is 0, getApplicableAxesOptions leaves out the bits that depend on a transform;
    // computeAxesTransform sets it again.
    s->transformValid = 0;
    s->xLimitMode = s->yLimitMode = s->zLimitMode = s->altYLimitMode = kLimitNone;
    s->xMin = s->yMin = s->zMin = s->altYMin = kNoLowerLimit;
    s->xMax = s->yMax = s->zMax = s->altYMax = kNoUpperLimit;
    s->xMinBase = s->yMinBase = s->zMinBase = s->altYMinBase = kNoLowerLimit;
    s->xMaxBase = s->yMaxBase = s->zMaxBase = s->altYMaxBase = kNoUpperLimit;
}

// The 2-D transform, scale kinds, camera, options, texts and overview.
void resetPlot(AxesState* s) {
    s->scaleFlags = 0;
    s->layoutStatus = 0;
    s->is3D = 0;
    s->optionFlags = kDefaultAxesOptions;
    // The camera projection fills the view matrix and aspect; the 2-D
    // transform it also writes is then reset, as a fresh plot has it.
    resetCamera(s);
    updateCameraProjection(s);
    s->xOffset = 0.0;
    s->xScale = 1.0;
    s->yOffset = 0.0;
    s->yScale = 1.0;
    s->polarPlot = 0;
    s->altYTarget = 0;
    s->altYActive = 0;
    s->altYRightAxis = 0;
    s->scaleKindMask = 0;
    // Each tick scale factor goes back to 1.0, whatever the array's length.
    for (double& factor : s->tickScaleFactor) factor = 1.0;
    s->minTickSpacing = 10.0;
    s->majorTickLength = 4.0;
    s->minorTickLength = 2.0;
    s->optionAvailability = 0;
    s->gridOptionSet = 0;
    s->legendX = kAutomaticLegend;
    s->legendY = kAutomaticLegend;
    // An all-zero label buffer reads back through getAxisLabels as three empty labels at offsets
    // 0, 1 and 2.
    std::memset(s->titleText, 0, sizeof s->titleText);
    std::memset(s->axisLabels, 0, sizeof s->axisLabels);
    s->overviewShown = 0;
    s->overviewLimitMode = 0;
    s->overviewXMin = s->overviewXMax = s->overviewYMin = s->overviewYMax = 0.0;
    // Cleared so that the next setScaleKind takes its flags whole and computes a transform,
    // instead of merging bits.
    s->scaleInitialized = 0;
}

// Lays the plot rectangle out again in the stored outer rectangle.
void relayout(AxesState* s) { setAxesPixelRect(s, s->outerLeft, s->outerRight, s->outerTop, s->outerBottom); }

// Counts bytes up to the first NUL but never reads more than `limit` of them: "ab" with limit 5
// gives 2, and "abcdef" with no NUL within limit 4 gives 4.
int32_t boundedLength(const char* text, int32_t limit) {
    int32_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    return n;
}

}  // namespace

// Zeroes the whole record first, so every field not set below starts at 0. The 0..1000 outer
// rectangle has top < bottom (pixel y grows downward), which matches the positive tickUnitY of 20;
// setAxesPixelRect later flips the unit signs when the direction changes. marginsStale starts at 1
// and is cleared only when the margins are set or toggled.
void initAxesState(AxesState* s) {
    std::memset(s, 0, sizeof *s);
    resetLimits(s);
    s->plotLeft = s->outerLeft = 0.0;
    s->plotRight = s->outerRight = 1000.0;
    s->plotTop = s->outerTop = 0.0;
    s->plotBottom = s->outerBottom = 1000.0;
    s->marginsStale = 1;
    s->tickUnitX = 12.0;
    s->tickUnitY = 20.0;
    s->labelUnitX = 12.0;
    s->labelUnitY = 20.0;
    s->titleUnitY = 20.0;
    resetPlot(s);
}

// Unlike initAxesState, this leaves the rectangles and font units as they are; only the zoom-range
// flags are cleared beyond what the two resets do.
void clearAxesState(AxesState* s) {
    resetLimits(s);
    s->zoomRangeXSet = 0;
    s->zoomRangeYSet = 0;
    resetPlot(s);
}

void resetCamera(AxesState* s) {
    s->viewpoint[0] = -3.0;
    s->viewpoint[1] = -2.0;
    s->viewpoint[2] = 1.0;
    s->target[0] = s->target[1] = s->target[2] = 0.0;
    s->upVector[0] = s->upVector[1] = 0.0;
    s->upVector[2] = 1.0;
    // Every automatic camera bit is on, and unlockAxesLimits sets the view-angle bit again later.
    s->cameraAutoFlags = kCameraAutoAll;
    s->orthographic = 1;
    s->zoomFactor = 1.0;
    s->autoAspect = 1;
    s->aspect[0] = s->aspect[1] = s->aspect[2] = 1.0;
}

// The first call takes `flags` whole and computes the transform. Later calls keep, from the old
// flags, the x-log, y-log and y-dB bits that `mask` names and take every other bit from `flags`.
// For example, with kScaleXLog in mask, set before and clear in flags, x stays logarithmic. Later
// calls do not compute the transform again.
void setScaleKind(AxesState* s, uint32_t flags, uint32_t mask) {
    s->scaleKindMask = mask;
    if (!s->scaleInitialized) {
        s->scaleFlags = flags;
        computeAxesTransform(s, kAutoLimitMargin, true);
        s->scaleInitialized = 1;
        return;
    }
    constexpr uint32_t kKept = kScaleXLog | kScaleYLog | kScaleYDb;
    const bool wasEqual = (s->scaleFlags & kScaleEqual) != 0;
    // Bits in mask & kKept come from the old flags, and every other bit comes from `flags`.
    s->scaleFlags = (flags & ~(mask & kKept)) | (s->scaleFlags & mask & kKept);
    // Equal scaling turned on over a locked axis still equalises the scales.
    if (!wasEqual && (s->scaleFlags & kScaleEqual) &&
        (s->xLimitMode == kLimitLocked || s->yLimitMode == kLimitLocked)) {
        const int32_t xMode = s->xLimitMode, yMode = s->yLimitMode;
        // applyEqualScale returns for any mode above kLimitGiven, so the modes are lowered to
        // kLimitGiven for the call and restored afterwards.
        s->xLimitMode = s->yLimitMode = kLimitGiven;
        applyEqualScale(s);
        s->xLimitMode = xMode;
        s->yLimitMode = yMode;
    }
}

// kOptionMargin is always returned. kOptionLabel is added only when a title is set and the margin
// option is on. Some availability bits are passed through, and more bits are added once a
// transform is valid, with a different set in 3-D.
uint32_t getApplicableAxesOptions(const AxesState* s) {
    uint32_t options = kOptionMargin;
    const bool titled = s->titleText[0] != '\0';
    if (titled && (s->optionFlags & kOptionMargin)) options |= kOptionLabel;
    options |= s->optionAvailability & 0xe70000u;
    if (s->transformValid) options |= s->is3D ? 0x81084u : 0x80084u;
    return options;
}

void setAxesOptionFlags(AxesState* s, uint32_t values, uint32_t mask) {
    const uint32_t old = s->optionFlags;
    s->optionFlags = (old & ~mask) | (values & mask);
    // Only a change in the margin or frame bit triggers a relayout; every other option bit leaves
    // the plot rectangle as it is.
    if ((old ^ s->optionFlags) & (kOptionMargin | kOptionFrame)) relayout(s);
}

void setAxesLabelMargins(AxesState* s, bool on) {
    // Both label margins at zero counts as off. Turning them on copies the margins only from that
    // state, so a second "on" does not overwrite them. A call that changes nothing returns without
    // a relayout and leaves marginsStale as it is.
    const bool none = s->labelMarginLeft == 0.0 && s->labelMarginBottom == 0.0;
    if (on) {
        if (!none) return;
        s->labelMarginLeft = s->marginLeft;
        s->labelMarginBottom = s->marginBottom;
    } else {
        if (none) return;
        s->labelMarginLeft = 0.0;
        s->labelMarginBottom = 0.0;
    }
    relayout(s);
    s->marginsStale = 0;
}

void setMarginUnits(AxesState* s, double tickWidth, double tickHeight, double labelWidth, double labelHeight,
                    double titleHeight) {
    // The sign follows the current plot rectangle. With plotTop 500 and plotBottom 0 (y grows
    // upward), a tickHeight of 14 becomes tickUnitY -14. Widths are stored as given.
    const double sign = s->plotBottom < s->plotTop ? -1.0 : 1.0;
    s->tickUnitX = tickWidth;
    s->labelUnitX = labelWidth;
    s->tickUnitY = sign * std::fabs(tickHeight);
    s->labelUnitY = sign * std::fabs(labelHeight);
    s->titleUnitY = sign * std::fabs(titleHeight);
}

void setAxesMargins(AxesState* s, double left, double right, double top, double bottom, double labelLeft,
                    double labelBottom) {
    s->marginLeft = left;
    s->marginRight = right;
    s->marginTop = top;
    s->marginBottom = bottom;
    s->labelMarginLeft = labelLeft;
    s->labelMarginBottom = labelBottom;
    // The relayout comes after all six margins are stored, because marginRect reads them.
    relayout(s);
    s->marginsStale = 0;
}

void setDataAspect(AxesState* s, const double* aspect) {
    if (aspect != nullptr) {
        // A null aspect turns the automatic aspect on and keeps the stored three values unchanged.
        s->autoAspect = 0;
        for (int32_t i = 0; i < 3; ++i) s->aspect[i] = aspect[i];
    } else {
        s->autoAspect = 1;
    }
    updateCameraProjection(s);
}

void setAxisLabels(AxesState* s, const char* x, int32_t xLength, const char* y, int32_t yLength, const char* z,
                   int32_t zLength) {
    // The layout is x NUL y NUL z NUL, followed by zeros to the end of the buffer.
    char* out = s->axisLabels;
    int32_t position = 0;
    // Each label is copied while the write position is below its bound, so
    // that the three terminators always fit.
    auto copy = [&](const char* text, int32_t length, int32_t bound) {
        // A null text or a non-positive length copies nothing, which leaves an empty label.
        for (int32_t i = 0; text != nullptr && i < length && position < bound; ++i) out[position++] = text[i];
        out[position++] = '\0';
    };
    // If x fills up to kAxesTextBytes - 3, then y and z get no characters, and the three
    // terminators land at the last three bytes with position ending at kAxesTextBytes.
    copy(x, xLength, kAxesTextBytes - 3);
    copy(y, yLength, kAxesTextBytes - 2);
    copy(z, zLength, kAxesTextBytes - 1);
    // Zeroing the tail clears any bytes left over from longer, earlier labels.
    std::memset(out + position, 0, static_cast<size_t>(kAxesTextBytes - position));
}

// Each label starts one byte past the previous terminator. For the bytes "ab", NUL, "c", NUL, NUL,
// this gives x = "ab" (length 2) at 0, y = "c" (length 1) at 3 and z empty at 5.
void getAxisLabels(const AxesState* s, const char** x, int32_t* xLength, const char** y, int32_t* yLength,
                   const char** z, int32_t* zLength) {
    const char* text[3];
    int32_t length[3];
    int32_t position = 0;
    for (int32_t i = 0; i < 3; ++i) {
        text[i] = s->axisLabels + position;
        length[i] = position < kAxesTextBytes ? boundedLength(text[i], kAxesTextBytes - position) : 0;
        position += length[i] + 1;
        // Position is clamped at the buffer end, and a label that would start there gets length 0.
        if (position > kAxesTextBytes) position = kAxesTextBytes;
    }
    if (x != nullptr) *x = text[0];
    if (xLength != nullptr) *xLength = length[0];
    if (y != nullptr) *y = text[1];
    if (yLength != nullptr) *yLength = length[1];
    if (z != nullptr) *z = text[2];
    if (zLength != nullptr) *zLength = length[2];
}

void setAxesTitle(AxesState* s, const char* text, int32_t length) {
    int32_t n = 0;
    // A negative length means NUL-terminated, measured within the buffer size. A null text leaves
    // n at 0, which clears the title.
    if (text != nullptr) n = length < 0 ? boundedLength(text, kAxesTextBytes) : length;
    if (n > kAxesTextBytes) n = kAxesTextBytes;
    if (n > 0) std::memcpy(s->titleText, text, static_cast<size_t>(n));
    // The rest of the buffer is zeroed after the copied bytes.
    std::memset(s->titleText + n, 0, static_cast<size_t>(kAxesTextBytes - n));
}

// The subplots must agree on the x-log, equal and pixel bits. The scales must be within 0.1 % of
// each other: 2.0 and 2.001 give 0.0005 and pass. Offsets are compared relative to each plot's own
// left (or top) edge, within 0.1 pixel.
bool scalesMatch(const AxesState* a, const AxesState* b, bool xOnly) {
    const uint32_t differ = a->scaleFlags ^ b->scaleFlags;
    if (differ & (kScaleXLogMask | kScaleEqual | kScalePixel)) return false;
    if (std::fabs(b->xScale / a->xScale - 1.0) > 0.001) return false;
    if (std::fabs((b->xOffset - b->plotLeft) - (a->xOffset - a->plotLeft)) > 0.1) return false;
    if (xOnly) return true;
    if (differ & kScaleYLogMask) return false;
    if (std::fabs(b->yScale / a->yScale - 1.0) > 0.001) return false;
    return std::fabs((b->yOffset - b->plotTop) - (a->yOffset - a->plotTop)) <= 0.1;
}

void offsetBetweenAxes(double* x, double* y, const AxesState* from, const AxesState* to) {
    // Adds the difference of the two plot edges. With from.plotLeft 100 and to.plotLeft 40, an x
    // of 10 becomes 70.
    if (x != nullptr) *x += from->plotLeft - to->plotLeft;
    if (y != nullptr) *y += from->plotTop - to->plotTop;
}

void getAxesOuterRect(const AxesState* s, double* left, double* right, double* top, double* bottom) {
    if (left != nullptr) *left = s->outerLeft;
    if (right != nullptr) *right = s->outerRight;
    if (top != nullptr) *top = s->outerTop;
    if (bottom != nullptr) *bottom = s->outerBottom;
}

// A zero-height rectangle also counts as y-down, because of >=.
bool isOuterRectYDown(const AxesState* s) { return s->outerBottom >= s->outerTop; }

}  // namespace kvx
