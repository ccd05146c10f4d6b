// Ticks given by a ticks record: the given major and minor values of one
// axis with their text labels, used in turn.
#include <cmath>
#include <cstring>
#include <utility>

#include "graphics/render/decor/decor.h"
#include "graphics/render/decor/decor_common.h"
#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"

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

// Bytes per run of a wide label (moved on to the next character start).
constexpr int32_t kRunBytes = 64;

// A long plain label line measured once for all the ticks that show it
// (one line serves every tick when the text has no line feed). A line
// wider than the subplot's outer rectangle keeps the left edge of each of
// its runs of about kRunBytes bytes, so that each tick draws only the runs
// that reach into the rectangle (where the painting is clipped), not the
// whole line. Short lines are drawn as they are.
class LabelMeasure {
public:
    LabelMeasure(const FontSpec* font, DrawingDriver& driver, ScratchArea work, double room)
        : font_(font), driver_(driver), work_(work), room_(room) {}

    // Draws `t` with the alignment code at (x, y), the part in view of
    // [left, right] when the line is wide.
    void draw(uint32_t code, const LabelText& t, double x, double y, double left, double right) {
        if (t.empty()) return;
        if (t.length <= 2 * kRunBytes || !measured(t) || runs_ == 0) {
            drawRichLabel(code, font_, false, false, t.text, t.length, driver_, x, y, work_);
            return;
        }
        const double start = (code & kAlignLeft) ? x : (code & kAlignRight) ? x - width_ : x - 0.5 * width_;
        const double* edges = work_.words;  // run k: byte start edges[2k], left edge edges[2k + 1]
        int32_t first = 0;
        while (first + 1 < runs_ && start + edges[2 * (first + 1) + 1] <= left) ++first;
        int32_t last = first;
        while (last + 1 < runs_ && start + edges[2 * (last + 1) + 1] < right) ++last;
        // One run more on each side covers what the runs' separate
        // measuring leaves out (kerning across a run's edge).
        if (first > 0) --first;
        if (last + 1 < runs_) ++last;
        const auto from = static_cast<int32_t>(edges[2 * first]);
        const int32_t to = last + 1 < runs_ ? static_cast<int32_t>(edges[2 * (last + 1)]) : t.length;
        const uint32_t vertical = code & (kAlignTop | kAlignBottom);
        drawRichLabel(vertical | kAlignLeft, font_, false, false, t.text + from, to - from, driver_,
                      start + edges[2 * first + 1], y, work_);
    }

private:
    // Measures t unless it is the line measured last; false when the driver
    // cannot measure.
    bool measured(const LabelText& t) {
        if (t.text == text_ && t.length == length_) return true;
        if (!driver_.has(kOpMeasureText)) return false;
        text_ = t.text, length_ = t.length, runs_ = 0;
        if (font_ != nullptr) setFontWithFallback(driver_, *font_, *font_);
        width_ = width(0, t.length);
        if (width_ > room_) {
            // Without room for every run the line is drawn whole.
            const int64_t capacity = work_.words != nullptr && work_.count > 0 ? work_.count / 2 : 0;
            int32_t n = 0, at = 0;
            double left = 0;
            while (at < t.length && n < capacity) {
                int32_t end = at + kRunBytes < t.length ? at + kRunBytes : t.length;
                while (end < t.length && (static_cast<unsigned char>(t.text[end]) & 0xC0) == 0x80) ++end;
                work_.words[2 * n] = at;
                work_.words[2 * n + 1] = left;
                ++n;
                left += width(at, end);
                at = end;
            }
            runs_ = at >= t.length ? n : 0;
        }
        if (font_ != nullptr && driver_.has(kOpSetFont)) driver_.setFont(nullptr, 0, 0, std::nullopt);
        return true;
    }
    double width(int32_t from, int32_t to) {
        double w = 0;
        driver_.measureText(text_ + from, to - from, &w, nullptr, nullptr, nullptr);
        return w;
    }

    const FontSpec* font_;
    DrawingDriver& driver_;
    ScratchArea work_;
    double room_;
    const char* text_ = nullptr;
    int32_t length_ = -1;
    double width_ = 0;
    int32_t runs_ = 0;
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
    // Typeset labels go their own way; a long plain line is measured once.
    const double outerWidth = std::fabs(a.outerRight - a.outerLeft);
    const double outerLeft = std::fmin(a.outerLeft, a.outerRight), outerRight = std::fmax(a.outerLeft, a.outerRight);
    LabelMeasure plain(tickFont, driver, work, outerWidth);
    auto tickText = [&](uint32_t code, const LabelText& t, double x, double y) {
        if (math) drawRichLabel(code, tickFont, math, false, t.text, t.length, driver, x, y, work);
        else plain.draw(code, t, x, y, outerLeft, outerRight);
    };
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
                    tickText(kAlignTop, tickLabel, p, a.plotBottom + 0.15 * a.tickUnitY);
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
            if (alt) tickText(kAlignLeft, tickLabel, a.plotRight + 0.5 * a.tickUnitX, q);
            else tickText(kAlignRight, tickLabel, a.plotLeft - 0.5 * a.tickUnitX, q);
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
