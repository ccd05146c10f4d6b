// A contour path that does not fit in the display list fails the draw
// handler with 10001; the redraw grows the block and draws it again whole.
#include <string>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/display_list.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

using ContourRedraw = testing::HandlerFixture;

TEST_F(ContourRedraw, PathThatDoesNotFitGrowsTheListAndDrawsAgain) {
    declare("k");
    // A ring of 88 crossings around the centre of a 41 x 41 grid.
    functions(
        "function drawRing(k)\n"
        "  r = (-20:20).^2;\n"
        "  contour(ones(41, 1) * r + r' * ones(1, 41), [], [150.5 150.5]);\n");
    beginSection();
    rb.text(kRecFigure, "Ring");
    handler(kRecDraw, {}, "drawRing(k)");
    install();
    ASSERT_EQ(initInstance(host.holder(), id), kOk) << host.errorOutput;
    double* data = nullptr;
    int32_t cells = 0;
    ASSERT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), kOk);
    const std::string whole = dumpDisplayList(data, cells);
    ASSERT_EQ(whole.rfind("82 -1 -1 1 | 0\n1 -1 -1 ", 0), 0u) << whole;

    // Another owner's list takes all but 100 cells: the selector fits, the
    // path does not, until the block grows.
    freeDisplayList(id, displayListHeapOf(block()));
    ASSERT_EQ(openDisplayList(true, 77, block()), kOk);
    block()->recording.used = block()->recording.capacity - 100;
    commitOpenDisplayList(block());
    const int32_t grown = host.growCalls;
    ASSERT_EQ(redrawInstance(host.holder(), id), kOk) << host.errorOutput;
    EXPECT_GT(host.growCalls, grown);
    ASSERT_EQ(findDisplayList(displayListHeapOf(block()), id, &data, &cells), kOk);
    EXPECT_EQ(dumpDisplayList(data, cells), whole);
}

}  // namespace
}  // namespace kvx
