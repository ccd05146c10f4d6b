// The renderer's cost on a large line: one kind-1 record of 100000 points
// drawn by drawDisplayList through the painter back end into a 640 x 480
// image, beside the same pixel points drawn by one raw drawPolyline of the
// painter, in the same run. Prints the medians and their ratio.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/display_list.h"
#include "graphics/qtdriver/qt_painter_driver.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"

using namespace kvx;
using Clock = std::chrono::steady_clock;

namespace {

// The image is 640 by 480 pixels, the same box the axes below are set to fill.
constexpr int kWidth = 640, kHeight = 480;
constexpr int64_t kPoints = 100000;
// An odd run count, so median picks a true middle sample: with 21 runs it is the 11th smallest.
constexpr int kRuns = 21;

// Takes the calls and draws nothing: the renderer's own share.
class NullDriver : public DrawingDriver {
public:
    NullDriver() : DrawingDriver(kAllDriverOps, kScreenDriverConstants) {}
    void clipBegin(double, double, double, double) override {}
    void clipEnd() override {}
    void polyline(const double*, const double*, int32_t, const PlotStyle&) override {}
    void ellipse(double, double, double, double, const PlotStyle&) override {}
    void drawText(double, double, const char*, int32_t, uint32_t, std::optional<uint32_t>) override {}
    // Each non-null output gets 10, so any text layout the renderer does still sees non-zero sizes
    // without a font.
    void measureText(const char*, int32_t, double* w, double* h, double* b, double* c) override {
        for (double* p : {w, h, b, c}) {
            if (p) *p = 10;
        }
    }
    void setFont(const char*, double, uint32_t, std::optional<uint32_t>) override {}
    void frameRect(double, double, double, double) override {}
    void drawImage(double, double, int32_t, int32_t, int32_t, int32_t, const uint8_t*, const uint8_t*,
                   const uint8_t*) override {}
    void getPixelScale(double* x, double* y) override { *x = *y = 1; }
};

// Takes the samples by value so sorting leaves the caller's vector in run order; for an even count
// it returns the upper of the two middle values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // The last argument 0 keeps any platform already set in the environment; otherwise the run
    // needs no display. The application exists before any QImage or QPainter is used.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    // Data x 0..1, y -1..1 over the whole image.
    AxesState axes;
    // Defaults first; the fields below then set the plot and outer boxes to the whole image. With
    // these offsets and scales, x = 0.5 lands on pixel 320 and y = 1 on 240 - 240 = 0, the top
    // row; the raw points below use the same mapping.
    initAxesState(&axes);
    axes.transformValid = 1;
    axes.marginsStale = 0;
    axes.optionFlags = 0;
    axes.plotLeft = axes.outerLeft = 0, axes.plotRight = axes.outerRight = kWidth;
    axes.plotTop = axes.outerTop = 0, axes.plotBottom = axes.outerBottom = kHeight;
    axes.xOffset = 0, axes.xScale = kWidth;
    axes.yOffset = kHeight / 2.0, axes.yScale = -kHeight / 2.0;

    std::vector<double> list = {82, -1, -1, 1, 0};
    const int64_t start = static_cast<int64_t>(list.size());
    // The record header, then 9 body words, then all x and then all y: 5 + 4 + 9 + 200000 = 200018
    // words. The body length given to writeRecordHeader, 9 + 2 * kPoints, covers the 9 words and
    // both coordinate runs.
    list.resize(static_cast<size_t>(start + 4 + 9 + 2 * kPoints), 0.0);
    writeRecordHeader(list.data(), start, kRecordPlot, -1, 0, 9 + 2 * kPoints);
    PlotStyle style{};
    style.lineStyle = '_';
    style.colour = style.fillColour = style.markerEdgeColour = kColourBlack;
    style.markerFaceColour = kColourWhite;
    packStyleIntoRecord(style, list.data(), start, false);
    // The last of the 9 body words holds the point count; x starts right after it at start + 13.
    list[static_cast<size_t>(start + 12)] = kPoints;
    double* x = list.data() + start + 13;
    double* y = x + kPoints;
    for (int64_t i = 0; i < kPoints; ++i) {
        // x runs evenly from 0 to exactly 1 at the last point. y = 0.9 sin(200 x) makes about 32
        // periods, and the 0.9 keeps the line inside -1..1.
        x[i] = static_cast<double>(i) / (kPoints - 1);
        y[i] = std::sin(x[i] * 200) * 0.9;
    }
    std::vector<double> scratch(3 * kPoints + 16);
    std::vector<QPointF> points(kPoints);
    for (int64_t i = 0; i < kPoints; ++i) points[i] = QPointF(x[i] * kWidth, kHeight / 2.0 - y[i] * kHeight / 2.0);

    QImage image = newScreenImage(kWidth, kHeight);
    RenderServiceSet serviceSet;
    std::vector<double> renderer, raw, walk, path;
    for (int run = 0; run < kRuns; ++run) {
        // Each timed draw starts from a blank image; the fill itself is outside the timing.
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            const auto t0 = Clock::now();
            {
                // The driver has its own block, so it is destroyed before painter.end(). Both fall
                // inside the timed span.
                QtPainterDriver driver(painter, DrawingSurface::Screen);
                // Reset to 0 on each call so every walk starts at the list's first word.
                int32_t position = 0;
                drawDisplayList({list.data(), static_cast<int32_t>(list.size())}, position,
                                {scratch.data(), static_cast<int64_t>(scratch.size())}, axes, nullptr, false,
                                EditState{}, driver, serviceSet.services);
            }
            painter.end();
            renderer.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        {
            // Same walk with every drawing call dropped: this gives the renderer's own share, and
            // needs no image.
            NullDriver driver;
            const auto t0 = Clock::now();
            int32_t position = 0;
            drawDisplayList({list.data(), static_cast<int32_t>(list.size())}, position,
                            {scratch.data(), static_cast<int64_t>(scratch.size())}, axes, nullptr, false, EditState{},
                            driver, serviceSet.services);
            walk.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            const auto t0 = Clock::now();
            painter.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.drawPolyline(points.data(), static_cast<int>(points.size()));
            // Ending the painter inside the timing counts any deferred work, as in the renderer
            // run.
            painter.end();
            raw.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        image.fill(Qt::white);
        {
            // What the painter back end asks of the painter: a stroked path under the plot clip.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            const auto t0 = Clock::now();
            // The clip is the whole image, the plot box given to the axes above.
            painter.setClipRect(QRectF(0, 0, kWidth, kHeight));
            QPainterPath line(points[0]);
            for (size_t i = 1; i < points.size(); ++i) line.lineTo(points[i]);
            painter.strokePath(line, QPen(Qt::black, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.end();
            path.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
    }
    // The ratio r / q compares the full renderer path with one raw polyline over the same pixel
    // points.
    const double r = median(renderer), q = median(raw), w = median(walk), pp = median(path);
    std::printf("render_bench: %lld points at %dx%d: drawDisplayList %.2f ms (goal 16 ms), raw drawPolyline %.2f ms, "
                "ratio %.2f (target 1.5); the renderer alone (no drawing) %.2f ms; a raw clipped strokePath %.2f ms\n",
                static_cast<long long>(kPoints), kWidth, kHeight, r, q, r / q, w, pp);
    return 0;
}
