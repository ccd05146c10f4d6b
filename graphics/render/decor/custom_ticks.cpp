// Ticks given by a ticks record: the given major and minor values of one
// axis with their text labels, used in turn.
#include <cmath>
#include <cstring>
#include <utility>

#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"
#include "graphics/render/labels.h"

namespace kvx {

namespace {

const LabelText kDbText{"[dB]", 4};

// The lines of a label text, one after the other, starting again after the
// last one (a final line feed ends the last line).
class LabelCycle {
public:
    LabelCycle(const char* text, int32_t length) : text_(text), length_(text ? length : 0) {}
    LabelText next() {
        if (length_ <= 0) return {};
        if (at_ >= length_) at_ = 0;
        const void* nl = std::memchr(text_ + at_, '\n', static_cast<size_t>(length_ - at_));
        const int32_t end = nl ? static_cast<int32_t>(static_cast<const char*>(nl) - text_) : length_;
        LabelText line{text_ + at_, end - at_};
        at_ = end + 1;
        return line;
    }

private:
    const char* text_;
    int32_t length_;
    int32_t at_ = 0;
};

}  // namespace

void drawCustomTicks(const AxesState& axes, int32_t axis, const double* majors, int64_t majorCount,
                     const double* minors, int64_t minorCount, const char* labelText, int32_t labelLength,
                     const FontSpec* tickFont, const FontSpec* labelFont, const PlotStyle& lineStyle,
                     DrawingDriver& driver, ScratchArea work) {
    if (!driver.has(kOpPolyline) || (axis != 0 && axis != 1)) return;
    AxesState a = axes;  // the drawing y scale is also the one whose range counts
    a.altYTarget = a.altYActive;
    const bool alt = axis == 1 && a.altYActive != 0;
    const bool text = driver.has(kOpDrawText) && (a.optionFlags & kOptionMargin) != 0;
    const bool math = (a.optionFlags & kOptionMath) != 0;
    LabelText labels[3];
    axisLabelsOf(a, labels);
    const LabelText& label = labels[axis == 0 ? 0 : (alt ? 2 : 1)];
    const bool dB = axis == 1 && (a.scaleFlags & (alt ? kScaleAltYDb : kScaleYDb)) != 0;
    auto extent = [&](const LabelText& t, bool horizontal) {
        return measureLabelText(a, labelFont, horizontal, t.text, t.length, driver, work);
    };
    // Room of the axis label at the end of the axis.
    double room = 0, roomBeforeDb = 0;
    if (axis == 0) {
        if (!label.empty() && a.labelMarginBottom == 0) room = extent(label, true) + a.tickUnitX;
    } else if (!label.empty() && (a.labelMarginLeft == 0 || dB)) {
        roomBeforeDb = extent(label, false) + 0.5 * std::fabs(a.tickUnitY);
        room = roomBeforeDb + (dB && !label.isSingleBlank() ? extent(kDbText, false) : 0);
    } else if (label.empty() && dB) {
        room = roomBeforeDb = 0.5 * std::fabs(a.tickUnitY);
    }

    double lo = 0, hi = 0;
    if (axis == 0) getVisibleXRange(&a, &lo, &hi);
    else getVisibleYRange(&a, &lo, &hi);
    if (hi < lo) std::swap(lo, hi);
    const double intoY = towards(a.plotBottom, a.plotTop);
    const double intoX = towards(a.plotLeft, a.plotRight);
    const bool ownSide = a.altScalePresent != 0;
    const double down = driver.constants().yUpward ? -1.0 : 1.0;
    LabelCycle cycle(labelText, labelLength);
    for (int pass = 0; pass < 2; ++pass) {
        const bool major = pass == 1;
        const double* values = major ? majors : minors;
        const int64_t count = major ? majorCount : minorCount;
        const double len = major ? a.majorTickLength : a.minorTickLength;
        for (int64_t i = 0; values != nullptr && i < count; ++i) {
            const LabelText tickLabel = major ? cycle.next() : LabelText{};
            const double v = values[i];
            if (!(lo < v && v < hi)) continue;
            if (axis == 0) {
                const double p = pixelX(a, v);
                drawSegment(driver, p, a.plotBottom, p, a.plotBottom + intoY * len, lineStyle);
                drawSegment(driver, p, a.plotTop, p, a.plotTop - intoY * len, lineStyle);
                if (major && text && !(room > 0 && p >= a.plotRight - 2 * room)) {
                    drawRichLabel(kAlignTop, tickFont, math, false, tickLabel.text, tickLabel.length, driver, p,
                                  a.plotBottom + 0.15 * a.tickUnitY, work);
                }
                continue;
            }
            const double q = pixelY(a, v);
            if (!ownSide || !alt) drawSegment(driver, a.plotLeft, q, a.plotLeft + intoX * len, q, lineStyle);
            if (!ownSide || alt) drawSegment(driver, a.plotRight, q, a.plotRight - intoX * len, q, lineStyle);
            if (!major || !text) continue;
            const double reach = a.plotTop + down * (room + 0.5 * a.tickUnitY);
            const bool intoLabel = room > 0 && (down > 0 ? q < reach : q > reach);
            if (intoLabel) continue;
            if (alt) {
                drawRichLabel(kAlignLeft, tickFont, math, false, tickLabel.text, tickLabel.length, driver,
                              a.plotRight + 0.5 * a.tickUnitX, q, work);
            } else {
                drawRichLabel(kAlignRight, tickFont, math, false, tickLabel.text, tickLabel.length, driver,
                              a.plotLeft - 0.5 * a.tickUnitX, q, work);
            }
        }
    }
    if (!text || label.empty()) return;
    if (axis == 0) {
        if (a.labelMarginBottom == 0) {
            drawRichLabel(kAlignTop | kAlignRight, labelFont, math, false, label.text, label.length, driver,
                          a.plotRight, a.plotBottom + 0.15 * a.tickUnitY, work);
        }
        return;
    }
    const double x = alt ? a.plotRight + 0.5 * a.tickUnitX : a.plotLeft - 0.5 * a.tickUnitX;
    const uint32_t code = kAlignTop | (alt ? kAlignLeft : kAlignRight);
    if (a.labelMarginLeft == 0) {
        drawRichLabel(code, labelFont, math, false, label.text, label.length, driver, x, a.plotTop, work);
    }
    if (dB) {
        const double below = label.isSingleBlank() ? 0 : roomBeforeDb;
        drawRichLabel(code, labelFont, math, false, kDbText.text, kDbText.length, driver, x,
                      a.plotTop + towards(a.plotTop, a.plotBottom) * below, work);
    }
}

}  // namespace kvx
