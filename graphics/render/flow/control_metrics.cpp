#include "graphics/render/flow/control_metrics.h"

#include <algorithm>
#include <cmath>

#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/record_words.h"

namespace kvx {

RowMetrics ControlMetrics::withLabel(ControlEntry e) const {
    RowMetrics r = entries[e];
    r.above = std::max(r.above, entries[kEntryLabel].above);
    r.below = std::max(r.below, entries[kEntryLabel].below);
    return r;
}

void selectControlFont(DrawingDriver& driver, const FontSpec& font, const FontSpec& fallback) {
    setFontWithFallback(driver, font, fallback);
}

ControlMetrics measureControlMetrics(const FontSpec& controlFont, DrawingDriver& driver, double u) {
    ControlMetrics m;
    m.unit = u;
    m.skins = driver.has(kOpDrawImage);
    m.scale = skinScale(driver, u);
    selectControlFont(driver, controlFont, controlFont);
    m.textHeight = measuredTextHeight(driver, "M", 1);
    const double sx = m.scale.sx, sy = m.scale.sy;
    const int32_t k = m.scale.k;
    const int32_t h = static_cast<int32_t>(std::min(std::floor(m.textHeight), 1e9));
    const double half = h / 2;
    m.entries[kEntryLabel] = {static_cast<double>(4 / k), half + 4 / k, half + 4 / k};
    if (m.skins) {
        m.entries[kEntryCheckBox] = {sx * (36 / k), sy * (16 / k), sy * (16 / k)};
        m.entries[kEntryRadio] = {sx * (36 / k), sy * (18 / k), sy * (18 / k)};
        m.entries[kEntryButton] = frameMetrics(buttonMargins(), m.scale, -1, m.textHeight);
        m.entries[kEntryTextField] = frameMetrics(textFieldMargins(), m.scale, 0, m.textHeight);
        m.entries[kEntryPopup] = frameMetrics(popupMargins(), m.scale, 0, m.textHeight);
    } else {
        m.entries[kEntryCheckBox] = {22 * u, 11 * u, 11 * u};
        m.entries[kEntryRadio] = {22 * u, 11 * u, 11 * u};
        m.entries[kEntryButton] = {20 * u - 1, half + 10 * u, half + 10 * u};
        m.entries[kEntryTextField] = {20 * u, half + 10 * u, half + 10 * u};
        m.entries[kEntryPopup] = {20 * u, half + 10 * u, half + 10 * u};
    }
    m.entries[kEntrySlider] = {sx * (24 / k), sy * (22 / k), sy * (22 / k)};
    return m;
}

double controlBlockStart(AxesState& axes, bool horizontal, bool anchoredAtStart, double size) {
    int32_t& mode = horizontal ? axes.xLimitMode : axes.yLimitMode;
    double& limit = horizontal ? axes.xMax : axes.yMax;
    double& offset = horizontal ? axes.xOffset : axes.yOffset;
    const double left = axes.plotLeft, right = axes.plotRight, top = axes.plotTop, bottom = axes.plotBottom;
    if (anchoredAtStart) return horizontal ? left : top;
    auto scrollable = [&](double overflow) {
        if ((mode & ~kLimitSliderDrag) == 0) offset = 0;
        mode = (mode & kLimitSliderDrag) | kLimitAutomatic;
        limit = overflow;
        if (!(offset <= overflow)) offset = overflow;
        if (!(offset >= 0)) offset = 0;
    };
    auto cleared = [&]() {
        mode &= kLimitSliderDrag;
        limit = 0;
        offset = 0;
    };
    if (horizontal) {
        const double start = left + (right - left - size) / 2;
        if (start >= left) {
            cleared();
            return start;
        }
        scrollable((left - start) * 2);
        return left - offset;
    }
    const double d = top <= bottom ? 1 : -1;
    const double start = (top + bottom) / 2 - d * size / 2;
    if (d * (start - top) < 0) {
        scrollable(size - std::fabs(top - bottom));
        return top - d * offset;
    }
    cleared();
    return start;
}

double ControlEnv::column(int32_t index) const {
    return tabStopPosition(columns, index, areaStart, areaEnd, tabCount, tabStops);
}

SkinTarget ControlEnv::skinTarget(std::optional<uint32_t> tint, bool dim) const {
    SkinBuffer buffer;
    if (work.words && work.count > 0) {
        buffer.bytes = reinterpret_cast<uint8_t*>(work.words);
        buffer.size = static_cast<size_t>(work.count) * sizeof(double);
    }
    return SkinTarget{driver, buffer, metrics->scale, background, tint, dim};
}

std::optional<uint32_t> itemColour(double word) {
    if (word == 1) return std::nullopt;
    return numericColour(word);
}

}  // namespace kvx
