// Subplots and trace readers for the axes-decoration tests.
#pragma once
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/display_list.h"
#include "graphics/render/trace_driver.h"
#include "support/display_list_builder.h"

namespace kvx::test {

// A 2-D subplot whose plot rectangle is x 0..200, y 200 (bottom) .. 0 (top),
// showing data xL..xR and yB..yT (logarithmic axes when the flags say so).
inline AxesState decorAxes(double xL, double xR, double yB, double yT, uint32_t scaleFlags = 0,
                           uint32_t options = kDefaultAxesOptions) {
    AxesState a;
    initAxesState(&a);
    a.transformValid = 1;
    a.marginsStale = 0;
    a.plotLeft = 0, a.plotRight = 200, a.plotTop = 0, a.plotBottom = 200;
    a.outerLeft = -40, a.outerRight = 240, a.outerTop = -40, a.outerBottom = 240;
    a.scaleFlags = scaleFlags;
    const bool xLog = (scaleFlags & kScaleXLogMask) != 0, yLog = (scaleFlags & kScaleYLogMask) != 0;
    const double x0 = xLog ? std::log(xL) : xL, x1 = xLog ? std::log(xR) : xR;
    const double y0 = yLog ? std::log(yB) : yB, y1 = yLog ? std::log(yT) : yT;
    a.xScale = 200 / (x1 - x0);
    a.xOffset = -x0 * a.xScale;
    a.yScale = -200 / (y1 - y0);
    a.yOffset = 200 - y0 * a.yScale;
    a.xMin = xL, a.xMax = xR, a.yMin = yB, a.yMax = yT;
    a.optionFlags = options;
    a.layoutStatus = 0;
    return a;
}

struct TextCall {
    double x, y;
    std::string align, text;
};

// The drawText calls of a trace, in order.
inline std::vector<TextCall> textsOf(const std::vector<std::string>& lines) {
    std::vector<TextCall> out;
    for (const auto& l : lines) {
        if (l.rfind("drawText ", 0) != 0) continue;
        TextCall t{};
        char align[32] = {};
        std::sscanf(l.c_str(), "drawText (%lf,%lf) align=%31s", &t.x, &t.y, align);
        t.align = align;
        const size_t q = l.find('"');
        t.text = l.substr(q + 1, l.size() - q - 2);
        out.push_back(t);
    }
    return out;
}

inline std::vector<std::string> labelTexts(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& t : textsOf(lines)) out.push_back(t.text);
    return out;
}

struct Segment {
    double x0, y0, x1, y1;
};

// The two-point polylines of a trace.
inline std::vector<Segment> segmentsOf(const std::vector<std::string>& lines) {
    std::vector<Segment> out;
    for (const auto& l : lines) {
        Segment s{};
        if (std::sscanf(l.c_str(), "polyline n=2 (%lf,%lf) (%lf,%lf)", &s.x0, &s.y0, &s.x1, &s.y1) == 4) {
            out.push_back(s);
        }
    }
    return out;
}

inline int countPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const auto& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
}

// A legend record's payload (kind 65): n entries with their packed styles,
// four placement words and the text.
inline std::vector<double> legendPayload(const std::vector<PlotStyle>& styles, const std::string& text) {
    std::vector<double> record(4 + 6 + 8 * styles.size(), 0.0);
    record[4] = static_cast<double>(styles.size());
    record[5] = static_cast<double>(text.size());
    for (size_t i = 0; i < styles.size(); ++i) {
        // The packed form sits at words 10 + 8 i of the record.
        packStyleIntoRecord(styles[i], record.data(), static_cast<int64_t>(6 + 8 * i), false);
    }
    std::vector<double> payload(record.begin() + 4, record.end());
    const std::vector<double> words = textWordsOf(text);  // length word, then the bytes
    payload.insert(payload.end(), words.begin() + 1, words.end());
    return payload;
}

}  // namespace kvx::test
