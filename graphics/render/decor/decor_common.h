// Small drawing helpers shared by the axes decorations: data to pixels on
// the subplot's current axes, two-point segments and the label context.
#pragma once
#include <cmath>
#include <cstdint>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/decor/ticks.h"

namespace kvx {

inline double pixelX(const AxesState& a, double x) {
    double p = 0;
    dataToPixels(&a, &x, nullptr, nullptr, 1, &p, nullptr, nullptr);
    return p;
}

inline double pixelY(const AxesState& a, double y) {
    double p = 0;
    dataToPixels(&a, nullptr, &y, nullptr, 1, nullptr, &p, nullptr);
    return p;
}

// A segment with an end that is not a finite pixel (a value at or below 0
// on a logarithmic axis) is left out.
inline void drawSegment(DrawingDriver& driver, double x0, double y0, double x1, double y1, const PlotStyle& style) {
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
    const double x[2] = {x0, x1};
    const double y[2] = {y0, y1};
    driver.polyline(x, y, 2, style);
}

// +1 when `to` lies above `from` in value, else -1: the direction from an
// edge into the plot.
inline double towards(double from, double to) { return to >= from ? 1.0 : -1.0; }

// A text with its length.
struct LabelText {
    const char* text = nullptr;
    int32_t length = 0;
    bool empty() const { return length <= 0; }
    bool isSingleBlank() const { return length == 1 && text[0] == ' '; }
};

// The three axis labels of a subplot (x, y, third).
inline void axisLabelsOf(const AxesState& a, LabelText labels[3]) {
    getAxisLabels(&a, &labels[0].text, &labels[0].length, &labels[1].text, &labels[1].length, &labels[2].text,
                  &labels[2].length);
}

// The scale factor of an axis (0 x, 1 y, 2 z): labels show data x factor.
inline double scaleFactor(const AxesState& a, int32_t axis) { return a.tickScaleFactor[axis]; }

}  // namespace kvx
