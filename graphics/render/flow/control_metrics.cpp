/*
 * Fills the layout size of each control kind for skinned or vector drawing, places a block of
 * controls in the plot rectangle, and builds the shared inputs of a control drawing.
 * measureControlMetrics selects the control font before measuring "M", so the text height that
 * sizes labels, buttons, text fields and popups is that font's; the other entries come from the
 * skins, the scale or the unit u. controlBlockStart reads and writes the scroll state held in the
 * axes' limit words, but only for a panel, that is, axes without a valid transform.
 */
#include "graphics/render/flow/control_metrics.h"

#include <algorithm>
#include <cmath>

#include "graphics/figures/record_words.h"
#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"

namespace kvx {

RowMetrics ControlMetrics::withLabel(ControlEntry e) const {
    RowMetrics r = entries[e];
    // Only above and below are widened; the extent stays the entry's own.
    r.above = std::max(r.above, entries[kEntryLabel].above);
    r.below = std::max(r.below, entries[kEntryLabel].below);
    return r;
}

void selectControlFont(DrawingDriver& driver, const FontSpec& font, const FontSpec& fallback) {
    setFontWithFallback(driver, font, fallback);
}

RowMetrics measureLabelMetrics(double textHeight, int32_t k) {
    // Halving and 4 / k use integer arithmetic: textHeight 13.7 with k 2 gives h 13, half 6 and
    // {2, 8, 8}, and any k above 4 drops the padding to 0.
    const int32_t h = static_cast<int32_t>(std::clamp(std::floor(textHeight), 0.0, 1e9));
    const double half = h / 2;  // integer arithmetic
    return {static_cast<double>(4 / k), half + 4 / k, half + 4 / k};
}

namespace {

// A toggle from its skin: width and margins; half the height and the top
// margin above, the rest and the bottom margin below.
RowMetrics toggleMetrics(const ToggleSkin& skin, const SkinScale& s) {
    // An odd height puts the extra pixel below: height 15 gives 7 above and 8 below, before the
    // margins.
    const int32_t upper = skin.height / 2;
    return {s.sx * ((skin.width + skin.left + skin.right) / s.k), s.sy * ((upper + skin.top) / s.k),
            s.sy * ((skin.height - upper + skin.bottom) / s.k)};
}

// The vector frame of a text box: 10u beside the text, half the text and
// 10u above and below.
RowMetrics vectorFrameMetrics(double extent, double u, double textHeight) {
    const double half = static_cast<int32_t>(std::clamp(std::floor(textHeight), 0.0, 1e9)) / 2;
    return {extent, half + 10 * u, half + 10 * u};
}

}  // namespace

RowMetrics measureCheckbox(bool skins, const SkinScale& s, double u) {
    return skins ? toggleMetrics(checkBoxSkin(), s) : RowMetrics{22 * u, 11 * u, 11 * u};
}

RowMetrics measureRadio(bool skins, const SkinScale& s, double u) {
    return skins ? toggleMetrics(radioButtonSkin(), s) : RowMetrics{22 * u, 11 * u, 11 * u};
}

RowMetrics measureButton(bool skins, const SkinScale& s, double u, double textHeight) {
    return skins ? frameMetrics(buttonMargins(), s, -1, textHeight) : vectorFrameMetrics(20 * u - 1, u, textHeight);
}

RowMetrics measureTextField(bool skins, const SkinScale& s, double u, double textHeight) {
    return skins ? frameMetrics(textFieldMargins(), s, 0, textHeight) : vectorFrameMetrics(20 * u, u, textHeight);
}

RowMetrics measurePopup(bool skins, const SkinScale& s, double u, double textHeight) {
    return skins ? frameMetrics(popupMargins(), s, 0, textHeight) : vectorFrameMetrics(20 * u, u, textHeight);
}

RowMetrics measureSlider(const SkinScale& s) {
    return {s.sx * (24 / s.k), s.sy * (22 / s.k), s.sy * (22 / s.k)};
}

ControlMetrics measureControlMetrics(const FontSpec& controlFont, DrawingDriver& driver, double u) {
    ControlMetrics m;
    m.unit = u;
    m.skins = driver.has(kOpDrawImage);
    m.scale = skinScale(driver, u);
    selectControlFont(driver, controlFont, controlFont);
    m.textHeight = measuredTextHeight(driver, "M", 1);
    const SkinScale& s = m.scale;
    m.entries[kEntryLabel] = measureLabelMetrics(m.textHeight, s.k);
    m.entries[kEntryCheckBox] = measureCheckbox(m.skins, s, u);
    m.entries[kEntryRadio] = measureRadio(m.skins, s, u);
    m.entries[kEntryButton] = measureButton(m.skins, s, u, m.textHeight);
    m.entries[kEntryTextField] = measureTextField(m.skins, s, u, m.textHeight);
    m.entries[kEntryPopup] = measurePopup(m.skins, s, u, m.textHeight);
    m.entries[kEntrySlider] = measureSlider(s);
    return m;
}

double controlBlockStart(AxesState& axes, bool horizontal, bool anchoredAtStart, double size) {
    int32_t& mode = horizontal ? axes.xLimitMode : axes.yLimitMode;
    double& limit = horizontal ? axes.xMax : axes.yMax;
    double& offset = horizontal ? axes.xOffset : axes.yOffset;
    const double left = axes.plotLeft, right = axes.plotRight, top = axes.plotTop, bottom = axes.plotBottom;
    if (anchoredAtStart) return horizontal ? left : top;
    // Only a panel of controls keeps its scroll state in the limit words: a
    // subplot with axes holds its limits and pixel transform there, so its
    // controls are placed without scrolling and nothing is written.
    const bool panel = !axes.transformValid;
    // The scroll offset of overflowing content.
    auto scrollable = [&](double overflow) -> double {
        if (!panel) return 0;
        // When every mode bit except slider-drag is clear, the overflow is new and the offset
        // restarts at 0.
        if ((mode & ~kLimitSliderDrag) == 0) offset = 0;
        mode = (mode & kLimitSliderDrag) | kLimitAutomatic;
        limit = overflow;
        // The offset is clamped to 0..overflow; a NaN offset ends up as overflow.
        if (!(offset <= overflow)) offset = overflow;
        if (!(offset >= 0)) offset = 0;
        return offset;
    };
    auto cleared = [&]() {
        if (!panel) return;
        mode &= kLimitSliderDrag;
        limit = 0;
        offset = 0;
    };
    if (horizontal) {
        // Centred: left 0, right 100 and size 60 give 20. Size 140 gives -20, so the overflow is
        // (0 + 20) x 2 = 40, the pixels beyond the width, and the block starts at -offset.
        const double start = left + (right - left - size) / 2;
        if (start >= left) {
            cleared();
            return start;
        }
        return left - scrollable((left - start) * 2);
    }
    const double d = top <= bottom ? 1 : -1;
    const double start = (top + bottom) / 2 - d * size / 2;
    // The start is measured in the direction from top to bottom. Starting before top overflows by
    // size minus the rectangle's height.
    if (d * (start - top) < 0) return top - d * scrollable(size - std::fabs(top - bottom));
    cleared();
    return start;
}

double ControlEnv::column(int32_t index) const {
    return tabStopPosition(columns, index, areaStart, areaEnd, tabCount, tabStops);
}

SkinTarget ControlEnv::skinTarget(std::optional<uint32_t> tint, bool dim) const {
    SkinBuffer buffer;
    // Scratch words serve as the skin's byte buffer; without scratch the buffer is left
    // default-constructed.
    if (work.words && work.count > 0) {
        buffer.bytes = reinterpret_cast<uint8_t*>(work.words);
        buffer.size = static_cast<size_t>(work.count) * sizeof(double);
    }
    return SkinTarget{driver, buffer, metrics->scale, background, tint, dim};
}

std::optional<uint32_t> itemColour(double word) {
    // 1 means the default look; every other word goes to numericColour.
    if (word == 1) return std::nullopt;
    return numericColour(word);
}

}  // namespace kvx
