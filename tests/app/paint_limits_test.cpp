// Painting a figure larger than the display-list heap's free part, a paint
// that memory does not allow in full, and a paint stopped by a cancel
// request: all of a large surface is drawn, what is left out is named in the
// plot and in the paint's outcome, and a cancelled paint says so.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/runtime/redraw.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/paint_control.h"
#include "graphics/render/subplot_entry.h"
#include "graphics/render/trace_driver.h"

namespace kvx {
namespace {

// Counts the filled triangles and the points of polylines and keeps the texts.
class CountingDriver : public TraceDriver {
public:
    CountingDriver() : TraceDriver(quiet()) {}
    void polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) override {
        if (n == 3 && (style.flags & kStyleFill)) ++triangles;
        points += n;
        TraceDriver::polyline(x, y, n, style);
    }
    void drawText(double x, double y, const char* text, int32_t length, uint32_t align,
                  std::optional<uint32_t> colour) override {
        texts.emplace_back(text, static_cast<size_t>(length));
        TraceDriver::drawText(x, y, text, length, align, colour);
    }
    int64_t triangles = 0;
    int64_t points = 0;
    std::vector<std::string> texts;

private:
    static TraceOptions quiet() {
        TraceOptions o;
        o.keepLines = false;
        return o;
    }
};

// 28,322 faces in a 4 MiB block: more than half the heap's free part holds
// as scene primitives.
constexpr const char* kSurface = "surf(ones(120));";

class PaintLimits : public testing::FigureTest {
protected:
    // Lays the current figure out at 640 x 480 and paints it.
    int32_t paint() {
        AppBlockHeader* b = host.block();
        const int32_t id = b->currentInstanceId;
        b->hooks->drawingDriver = &driver;
        resizeFigureArea(id, b, 0, 640, 0, 480);
        const int32_t status = paintInstance(b, id, false, true);
        b->hooks->drawingDriver = nullptr;
        return status;
    }
    bool noticeShown() const {
        for (const std::string& t : driver.texts)
            if (t.find("Not enough memory") != std::string::npos) return true;
        return false;
    }
    CountingDriver driver;
};

TEST_F(PaintLimits, SurfaceLargerThanTheFreeHeapIsDrawnWhole) {
    ASSERT_EQ(run(kSurface), kOk);
    EXPECT_EQ(paint(), kOk);
    EXPECT_EQ(driver.triangles, 2 * 119 * 119);
    EXPECT_FALSE(noticeShown());
}

TEST_F(PaintLimits, WhatMemoryDoesNotAllowIsNamedInThePlotAndTheOutcome) {
    ASSERT_EQ(run(kSurface), kOk);
    AppBlockHeader* b = host.block();
    const int32_t id = b->currentInstanceId;
    resizeFigureArea(id, b, 0, 640, 0, 480);
    PaintControl control;
    control.setLimit(0);
    int32_t position = 0;
    drawSubplotFromList(b, id, position, &driver, applicationRenderServices(), &control);
    EXPECT_TRUE(control.outOfMemory());
    EXPECT_TRUE(noticeShown());
    EXPECT_LT(driver.triangles, 2 * 119 * 119);
}

TEST_F(PaintLimits, CancelRequestStopsThePaint) {
    ASSERT_EQ(run(kSurface), kOk);
    host.cancelAt = host.cancelCalls + 1;
    EXPECT_EQ(paint(), kHalted);
    EXPECT_LT(driver.triangles, 2 * 119 * 119);
}

}  // namespace
}  // namespace kvx
