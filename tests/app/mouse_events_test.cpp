// Mouse processing end to end on applications built from compiled handler
// calls: the figure is laid out at 640 x 480, painted through the trace
// driver (which fills the controls' extent words) and driven by presses,
// drags, releases, wheel steps and keys as a window would send them.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/event_state.h"
#include "app/model/hx_errors.h"
#include "app/runtime/event_script.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/interaction_modes.h"
#include "app/runtime/layout_shift.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "app/runtime/text_field_edit.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/subplot_model.h"
#include "graphics/render/trace_driver.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

class Mouse : public testing::HandlerFixture {
protected:
    void TearDown() override { host.hooks.drawingDriver = nullptr; }

    std::string listDump() {
        double* data = nullptr;
        int32_t cells = 0;
        if (findDisplayList(displayListHeapOf(block()), id, &data, &cells) != 0) return "<no list>";
        return dumpDisplayList(data, cells);
    }
    double* list() {
        double* data = nullptr;
        int32_t cells = 0;
        findDisplayList(displayListHeapOf(block()), id, &data, &cells);
        return data;
    }
    // The start of the first record of `kind`, or -1.
    int64_t recordOf(int32_t kind) {
        double* data = nullptr;
        int32_t cells = 0;
        findDisplayList(displayListHeapOf(block()), id, &data, &cells);
        RecordWalker walker(data, cells);
        RecordView r{};
        while (walker.next(&r))
            if (r.kind == kind) return r.start;
        return -1;
    }
    // Initialised, laid out at 640 x 480 and painted once.
    void start() {
        host.hooks.drawingDriver = &driver;
        ASSERT_EQ(initInstance(host.holder(), id), 0) << host.errorOutput;
        resizeFigureArea(id, block(), 0, 640, 0, 480);
        ASSERT_EQ(redrawInstance(host.holder(), id), 0) << host.errorOutput;
        paint();
    }
    void paint() { ASSERT_EQ(paintInstance(block(), id, true), 0); }
    AxesState& axes(int32_t i = 0) { return instance()->subplots[i].axes; }
    double pixelX(double x, int32_t i = 0) {
        double px = 0;
        dataToPixels(&axes(i), &x, nullptr, nullptr, 1, &px, nullptr, nullptr);
        return px;
    }
    double plotMidY(int32_t i = 0) { return (axes(i).plotTop + axes(i).plotBottom) / 2; }

    // A figure of a line over 0 .. 10 in both axes.
    void lineFigure() { functions("function drawLine(k)\n  plot([0 10], [0 10]);\n"); }
    // Started with the limits locked at 0 .. 10.
    void startLocked() {
        start();
        lockAxesLimits2D(&axes(), 0, 10, 0, 10);
        ASSERT_EQ(redrawInstance(host.holder(), id), 0);
        paint();
    }

    // The slider sample: a slider for a and the wave it scales; answers a.
    int32_t startSliderSine() {
        const int32_t a = declare("a");
        functions(
            "function drawWave(a)\n"
            "  slider('amplitude', a, [0, 2], id=1);\n"
            "  x = 0:0.05:6.3;\n"
            "  plot(x, a*sin(x), 'b');\n");
        beginSection();
        handler(kRecInit, {a}, "1");
        rb.text(kRecFigure, "Wave");
        handler(kRecDraw, {}, "drawWave(a)");
        handler(kRecMouseDrag, {a}, "_x1", {1});
        install();
        start();
        return a;
    }

    // plot(1:4, 1:4) until a mousedown sets n, then plot(1:10, 10*(1:10));
    // with `release` a mouseup handler too. Started; answers n.
    int32_t startGrowing(bool release) {
        const int32_t n = declare("n");
        functions("function drawGrow(n)\n  m = 4 + 6*n;\n  plot(1:m, (1:m) * (1 + 9*n));\n");
        beginSection();
        handler(kRecInit, {n}, "0");
        rb.text(kRecFigure, "Grow");
        handler(kRecDraw, {}, "drawGrow(n)");
        handler(kRecMouseDown, {n}, "1", {-1});
        if (release) handler(kRecMouseUp, {n}, "n", {-1});
        install();
        start();
        return n;
    }

    TraceDriver driver;
};

TEST_F(Mouse, SliderDragClampsAndUndoes) {
    const int32_t a = startSliderSine();
    const int64_t slider = recordOf(kRecordSlider);
    ASSERT_GE(slider, 0);
    const double* e = list() + slider + kSliderExtentFrom;
    ASSERT_NE(e[0], e[1]) << "laid out by the paint";
    const double at1 = (e[0] + e[1]) / 2, row = e[2], end = e[1];
    ASSERT_EQ(processMouseDown(host.holder(), id, false, at1, row), kMouseHandled) << host.errorOutput;
    EXPECT_NEAR(scalar(a), 1.0, 1e-9);
    paint();
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, end + 200, row), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(scalar(a), 2.0) << "clamped at the maximum";
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(block()->event.eventSubplot, -1);
    const std::string dump = listDump();
    EXPECT_NE(dump.find("| 0 2 -1 "), std::string::npos) << dump;
    EXPECT_NE(dump.find(" 1 2 1 \"amplitude\""), std::string::npos) << dump;
    EXPECT_EQ(axes().xLimitMode & kLimitSliderDrag, 0) << "the freeze ends at the release";
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_EQ(scalar(a), 1.0);
    ASSERT_EQ(redoInstance(id, host.holder()), 0);
    EXPECT_EQ(scalar(a), 2.0);
}

TEST_F(Mouse, ZoomClickAndShiftRelease) {
    const int32_t k = declare("k");
    lineFigure();
    beginSection();
    handler(kRecInit, {k}, "1");
    rb.text(kRecFigure, "Line");
    handler(kRecDraw, {}, "drawLine(k)");
    install();
    startLocked();
    ASSERT_EQ(axes().xMin, 0);
    ASSERT_EQ(axes().xMax, 10);
    block()->mouseMode = kMouseZoom;
    const double x4 = pixelX(4), y = plotMidY();
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, x4, y), kCursorZoomIn);
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, true, x4, y), kCursorZoomOut);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, x4, y), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    EXPECT_NEAR(axes().xMin, 2, 1e-9);
    EXPECT_NEAR(axes().xMax, 7, 1e-9);
    EXPECT_EQ(axes().xLimitMode, kLimitLocked);
    // Shift held only at the release zooms out about the press point.
    const double x5 = pixelX(4.5);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, x5, y), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, true), kMouseHandled);
    EXPECT_NEAR(axes().xMin, -0.5, 1e-9);
    EXPECT_NEAR(axes().xMax, 9.5, 1e-9);
    // Mode 6 reverses Shift: a press without Shift zooms out.
    block()->mouseMode = kMouseZoomReversed;
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, x5, y), kCursorZoomOut);
    // Undo goes back to the first zoom.
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_NEAR(axes().xMin, 2, 1e-9);
}

TEST_F(Mouse, PanDragAndWheel) {
    const int32_t k = declare("k");
    lineFigure();
    beginSection();
    handler(kRecInit, {k}, "1");
    rb.text(kRecFigure, "Line");
    handler(kRecDraw, {}, "drawLine(k)");
    install();
    startLocked();
    block()->mouseMode = kMouseDrag;
    const double x5 = pixelX(5), y = plotMidY();
    const double unit = 1 / axes().xScale;  // data per pixel
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, x5, y), kCursorMove);
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, true, x5, y), kCursorMoveX);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, x5, y), kMouseHandled);
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, x5 + 20, y + 7), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    EXPECT_NEAR(axes().xMin, -20 * unit, 1e-9);
    EXPECT_NE(axes().yMin, 0);
    // Dragging far outside pans only to the plot's edge.
    const double yMin = axes().yMin;
    ASSERT_EQ(processMouseDown(host.holder(), id, true, x5, y), kMouseHandled);
    ASSERT_EQ(processMouseDrag(host.holder(), id, true, x5 + 5000, y + 50), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, true), kMouseHandled);
    EXPECT_EQ(axes().yMin, yMin) << "Shift drags along x only";
    EXPECT_NEAR(axes().xMin, (-20 - (axes().plotRight - x5)) * unit, 1e-9);
    // One wheel notch away from the user pans by one vertical unit.
    const double before = axes().yMin, yUnit = std::fabs(axes().tickUnitY) / std::fabs(axes().yScale);
    ASSERT_EQ(processMouseScroll(host.holder(), id, false, x5, y, 0, -1), kMouseHandled);
    EXPECT_NEAR(std::fabs(axes().yMin - before), yUnit, 1e-9);
}

TEST_F(Mouse, PressWithoutHandlersAndOutsideSubplots) {
    const int32_t k = declare("k");
    lineFigure();
    beginSection();
    handler(kRecInit, {k}, "1");
    rb.text(kRecFigure, "Line");
    handler(kRecDraw, {}, "drawLine(k)");
    install();
    startLocked();
    EXPECT_EQ(processMouseDown(host.holder(), id, false, pixelX(5), plotMidY()), kMouseNothingToDo);
    EXPECT_EQ(processMouseDown(host.holder(), id, false, -50, -50), kMouseNothingToDo);
    EXPECT_EQ(processMouseDrag(host.holder(), id, false, 10, 10), kMouseNothingToDo);
    EXPECT_EQ(processMouseDown(host.holder(), id + 7, false, 10, 10), kHxNonexistentInstance);
    block()->mouseMode = kMouseSelect;
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, pixelX(5), plotMidY()), kCursorSelect);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, pixelX(5), plotMidY()), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    EXPECT_EQ(instance()->selectedMask, 1);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, 700, 700), kMouseNothingToDo);
    EXPECT_EQ(instance()->selectedMask, 0);
}

TEST_F(Mouse, OverlappingFreeSubplotsTakeTheLater) {
    setSubplotLayout(id, block(), 1, 2);
    useFreeLayout(id, block());
    setAxesPixelRect(&axes(0), 0, 100, 0, 100);
    setAxesPixelRect(&axes(1), 50, 150, 0, 100);
    EXPECT_EQ(subplotAtPoint(block(), id, 75, 50, false), 1);
    EXPECT_EQ(subplotAtPoint(block(), id, 25, 50, false), 0);
    EXPECT_EQ(subplotAtPoint(block(), id, 150, 50, false), -1) << "half open on the right";
}

// textfield('n', '%x', v, id=2): a hexadecimal number field whose
// submission sets v.
TEST_F(Mouse, TextFieldEditing) {
    const int32_t v = declare("v");
    functions("function drawField(v)\n  textfield('n', '%x', v, id=2);\n  textfield('m', '%d', 1, id=3);\n");
    beginSection();
    handler(kRecInit, {v}, "255");
    rb.text(kRecFigure, "Field");
    handler(kRecDraw, {}, "drawField(v)");
    handler(kRecMouseDrag, {v}, "_x1", {2});
    install();
    start();
    const int64_t field = recordOf(kRecordNumberField);
    ASSERT_GE(field, 0);
    const double* w = list() + field;
    const double fx = (w[kFieldExtentXFrom] + w[kFieldExtentXTo]) / 2;
    const double fy = (w[kFieldExtentYFrom] + w[kFieldExtentYTo]) / 2;
    ASSERT_EQ(processMouseDown(host.holder(), id, false, fx, fy), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(instance()->focusRecord, field);
    EXPECT_EQ(processMouseOver(host.holder(), id, false, fx, fy), kMouseNotNow);
    // Base 16 rejects "x" and takes "F" over the selected "00ff".
    ASSERT_EQ(processTextFieldKey(host.holder(), id, 'x'), 0);
    EXPECT_NE(listDump().find("\"00ff\""), std::string::npos);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, 'F'), 0);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, '1'), 0);
    EXPECT_NE(listDump().find("\"F1\""), std::string::npos) << listDump();
    EXPECT_EQ(instance()->caretStart, 2);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyReturn), 0) << host.errorOutput;
    EXPECT_EQ(scalar(v), 241.0);
    EXPECT_EQ(instance()->focusSubplot, -1);
    // Escape discards an edit: the redraw shows the application's value.
    ASSERT_EQ(processMouseDown(host.holder(), id, false, fx, fy), kMouseHandled);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, 'A'), 0);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyEscape), 0);
    EXPECT_EQ(scalar(v), 241.0);
    EXPECT_NE(listDump().find("\"00f1\""), std::string::npos) << listDump();
}

// The handler of a submitted field needs more memory than the block has:
// the block grows (the display lists move up behind the engine) and the call
// runs again, reading _str1 from the field where it lies now.
TEST_F(Mouse, FieldTextIsFoundAgainAfterTheBlockGrows) {
    const int32_t s = declare("s");
    functions(
        "function drawField(s)\n  textfield('t', '%s', 'hello', id=2);\n"
        "function r = keep(t)\n  big = zeros(1, 300000);\n  r = double(t) + 0 * big(1);\n");
    beginSection();
    rb.text(kRecFigure, "Field");
    handler(kRecDraw, {}, "drawField(s)");
    handler(kRecMouseDrag, {s}, "keep(_str1)", {2});
    install();
    start();
    const int64_t field = recordOf(kRecordTextField);
    ASSERT_GE(field, 0);
    const double* w = list() + field;
    ASSERT_EQ(processMouseDown(host.holder(), id, false, (w[kFieldExtentXFrom] + w[kFieldExtentXTo]) / 2,
                               (w[kFieldExtentYFrom] + w[kFieldExtentYTo]) / 2),
              kMouseHandled);
    instance()->caretStart = instance()->caretEnd = 5;
    const int32_t growthsBefore = host.growCalls;
    ASSERT_EQ(processTextFieldKey(host.holder(), id, '!'), 0);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyReturn), 0) << host.errorOutput;
    EXPECT_GT(host.growCalls, growthsBefore);
    EXPECT_EQ(row(s), (std::vector<double>{'h', 'e', 'l', 'l', 'o', '!'}));
}

TEST_F(Mouse, FieldKeysOnUtf8AndStaleFocus) {
    const int32_t v = declare("v");
    functions("function drawField(v)\n  textfield('t', '%s', 'ab', id=2);\n");
    beginSection();
    handler(kRecInit, {v}, "1");
    rb.text(kRecFigure, "Field");
    handler(kRecDraw, {}, "drawField(v)");
    install();
    start();
    const int64_t field = recordOf(kRecordTextField);
    ASSERT_GE(field, 0);
    InstanceRecord* inst = instance();
    inst->focusSubplot = 0;
    inst->focusRecord = static_cast<int32_t>(field);
    inst->caretStart = inst->caretEnd = 2;
    // A three-byte character (U+20AC) and a surrogate pair (U+1F600).
    ASSERT_EQ(processTextFieldKey(host.holder(), id, 0x20AC), 0);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, 0xD83Du | (0xDE00u << 16)), 0);
    EXPECT_NE(listDump().find("\"ab\xE2\x82\xAC\xF0\x9F\x98\x80\""), std::string::npos) << listDump();
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyBackspace), 0);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyLeft), 0);
    EXPECT_EQ(instance()->caretStart, 2);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyRight), 0);
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyBackspace), 0);
    EXPECT_NE(listDump().find("\"ab\""), std::string::npos) << listDump();
    // Tab with one field selects it again.
    ASSERT_EQ(processTextFieldKey(host.holder(), id, kKeyTab), 0);
    EXPECT_EQ(instance()->focusRecord, field);
    EXPECT_EQ(instance()->caretEnd, 32000);
    // A focus left on another record is dropped, nothing is written.
    const std::string before = listDump();
    instance()->focusRecord = static_cast<int32_t>(field) + 1;
    instance()->caretStart = 900;
    EXPECT_EQ(processTextFieldKey(host.holder(), id, 'z'), 12);
    EXPECT_EQ(instance()->focusSubplot, -1);
    EXPECT_EQ(listDump(), before);
}


std::string gStatus;
void recordStatus(AppBlockHeader*, int32_t, const char* text, void*) { gStatus = text; }

// A scale overview band in x over a locked 0 .. 10 subplot: hovered, dragged
// from inside in zoom mode, and brought back by undo.
TEST_F(Mouse, OverviewDragAndUndo) {
    const int32_t k = declare("k");
    lineFigure();
    beginSection();
    handler(kRecInit, {k}, "1");
    rb.text(kRecFigure, "Line");
    handler(kRecDraw, {}, "drawLine(k)");
    install();
    startLocked();
    host.hooks.statusText = recordStatus;
    setScaleOverviewRect(&axes(), 2, 4, 0, 0, true);
    saveFigureStateVariables(block(), id);
    block()->mouseMode = kMouseZoom;
    const double x3 = pixelX(3), y = plotMidY();
    gStatus.clear();
    ASSERT_EQ(processMouseOver(host.holder(), id, false, x3, y), kMouseHandled);
    EXPECT_EQ(gStatus, "Drag or resize the scale overview rectangle");
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, x3, y), kCursorMoveX);
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, pixelX(2), y), kCursorSizeLeft);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, x3, y), kMouseHandled);
    EXPECT_EQ(block()->event.interactionState, kOpOverviewDrag);
    const double step = pixelX(1) - pixelX(0);
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, x3 + 2 * step, y), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    EXPECT_NEAR(axes().overviewXMin, 4, 1e-9);
    EXPECT_NEAR(axes().overviewXMax, 6, 1e-9);
    EXPECT_EQ(axes().xMin, 0) << "the view itself stays";
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_NEAR(axes().overviewXMin, 2, 1e-9);
    host.hooks.statusText = nullptr;
}

// The wheel in manipulate mode runs the mousescroll handler of the element
// under the pointer, not of the element of the previous event.
TEST_F(Mouse, WheelResolvesTheHandlersOfTheElementUnderThePointer) {
    const int32_t a = declare("a");
    functions("function drawDots(a)\n  plot(2, 2, 'o', id=1);\n  plot(8, 8, 'o', id=2);\n");
    beginSection();
    handler(kRecInit, {a}, "0");
    rb.text(kRecFigure, "Dots");
    handler(kRecDraw, {}, "drawDots(a)");
    handler(kRecMouseScroll, {a}, "10 + _dy", {1});
    handler(kRecMouseScroll, {a}, "20 + _dy", {2});
    install();
    startLocked();
    double p[2], q[2];
    const double xs[2] = {2, 8};
    dataToPixels(&axes(), xs, xs, nullptr, 2, p, q, nullptr);
    ASSERT_EQ(processMouseScroll(host.holder(), id, false, p[0], q[0], 0, -1), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(scalar(a), 9.0);
    ASSERT_EQ(processMouseScroll(host.holder(), id, false, p[1], q[1], 0, 0.5), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(scalar(a), 20.5);
    EXPECT_EQ(instance()->hoverSubplot, 0);
}

// The legend follows the pointer and its corner bits follow the box centre.
TEST_F(Mouse, LegendDragSnapsToTheQuadrant) {
    AxesState& a = axes();
    setAxesPixelRect(&a, 0, 200, 0, 100);
    a.optionFlags &= ~static_cast<uint32_t>(kOptionLegendCorner);
    AppEventState& e = block()->event;
    e.x0 = 150, e.y0 = 10;                 // the box's top-left corner at the press
    e.pointerPixelX = 160, e.pointerPixelY = 20;
    e.dx = 15, e.dy = 5;                   // the centre from the pointer
    ASSERT_EQ(dragLegend(block(), id, 0, 40, 80), 0);
    EXPECT_EQ(a.legendX, 30);
    EXPECT_EQ(a.legendY, 70);
    EXPECT_EQ(a.optionFlags & kOptionLegendCorner, kOptionLegendLeft | kOptionLegendBottom);
    ASSERT_EQ(dragLegend(block(), id, 0, 170, 20), 0);
    EXPECT_EQ(a.optionFlags & kOptionLegendCorner, 0u);
}

TEST(MouseStatus, TextsOfTheModes) {
    struct Case {
        int32_t op;
        bool shift;
        const char* text;
    };
    const Case cases[] = {
        {kOpDrag, false, "Drag (hold down the Shift key to drag along x axis)"},
        {kOpCameraOrbit, false, "Orbit around target"},
        {kOpCameraDollyForward, true, "Make camera dolly forward (fixed target)"},
        {kOpRestoredOnly10, false, "Move closer (hold down the Shift key to move away)"},
        {kOpLegendHover, false, "Drag legend"},
        {kOpManipulate, false, nullptr},
    };
    testing::TestHost host;
    ASSERT_EQ(host.create(1 << 20), 0);
    int32_t id = -1;
    ASSERT_EQ(createInstance(host.block(), &id), 0);
    for (const Case& c : cases) {
        const char* t = operationStatusText(host.block(), id, 0, c.op, c.shift, 0, 0);
        if (c.text == nullptr) EXPECT_EQ(t, nullptr);
        else EXPECT_STREQ(t, c.text);
    }
    // Zoom along x with equal scaling is refused: no text.
    findInstanceRecord(id, host.block())->subplots[0].axes.scaleFlags |= kScaleEqual;
    EXPECT_EQ(operationStatusText(host.block(), id, 0, kOpZoomX, false, 0, 0), nullptr);
}


TEST(LayoutShift, SourcesOfAMoveAndACopy) {
    int32_t sources[6];
    // Cells 0 and 1 of a 2 x 3 grid one column right: cell 0 takes the
    // displaced cell 2; with Shift cell 0 keeps its own.
    shiftedCellSources(2, 3, 0b11, 1, 0, false, sources);
    EXPECT_EQ(std::vector<int32_t>(sources, sources + 6), (std::vector<int32_t>{2, 0, 1, 3, 4, 5}));
    shiftedCellSources(2, 3, 0b11, 1, 0, true, sources);
    EXPECT_EQ(std::vector<int32_t>(sources, sources + 6), (std::vector<int32_t>{0, 0, 1, 3, 4, 5}));
    // Cell 1 down a row: cell 1 takes cell 4.
    shiftedCellSources(2, 3, 0b10, 0, 1, false, sources);
    EXPECT_EQ(std::vector<int32_t>(sources, sources + 6), (std::vector<int32_t>{0, 4, 2, 3, 1, 5}));
}

// Two selected cells dragged to the right edge of a 2 x 3 grid stop when
// the rightmost reaches the last column; the vacated cell takes the
// displaced subplot.
TEST_F(Mouse, SelectionMovesInTheGrid) {
    const int32_t k = declare("k");
    functions("function drawLine(k)\n  plot([0 10], [0 10]);\n");
    beginSection();
    handler(kRecInit, {k}, "1");
    int32_t figures[3];
    for (int32_t f = 0; f < 3; ++f) {
        figures[f] = static_cast<int32_t>(rb.words.size()) - section;
        rb.text(kRecFigure, std::string(1, static_cast<char>('A' + f)));
        handler(kRecDraw, {}, "drawLine(k)");
    }
    install();
    start();
    setSubplotLayout(id, block(), 2, 3);
    for (int32_t f = 0; f < 6; ++f) setSubplotFigure(block(), id, f / 3, f % 3, f < 3 ? figures[f] : kNoFigure, true);
    ASSERT_EQ(redrawInstance(host.holder(), id), 0) << host.errorOutput;
    paint();
    auto centre = [&](int32_t i, double* x, double* y) {
        *x = (axes(i).outerLeft + axes(i).outerRight) / 2;
        *y = (axes(i).outerTop + axes(i).outerBottom) / 2;
    };
    double x0, y0, x1, y1, x2, y2;
    centre(0, &x0, &y0);
    centre(1, &x1, &y1);
    centre(2, &x2, &y2);
    block()->mouseMode = kMouseSelect;
    ASSERT_EQ(processMouseDown(host.holder(), id, false, x0, y0), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    EXPECT_EQ(processMouseDown(host.holder(), id, true, x1, y1), kMouseNothingToDo) << "Shift adds, no move";
    ASSERT_EQ(instance()->selectedMask, 0b11);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, x1, y1), kMouseHandled);
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, x1 + 3, y1), kMouseHandled) << host.errorOutput;
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, x2, y2), kMouseHandled) << host.errorOutput;
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, x2 + 5, y2), kMouseHandled);
    EXPECT_EQ(block()->event.outlineShown, 1) << "within the same cell the outline follows";
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    EXPECT_EQ(instance()->subplots[0].figure, figures[2]);
    EXPECT_EQ(instance()->subplots[1].figure, figures[0]);
    EXPECT_EQ(instance()->subplots[2].figure, figures[1]);
    EXPECT_EQ(instance()->selectedMask, 0b110);
    // Undo brings the layout of the press back.
    ASSERT_EQ(undoInstance(id, host.holder()), 0);
    EXPECT_EQ(instance()->subplots[0].figure, figures[0]);
}


// "tick MS" moves the replay's clock by MS: an idle handler at a rate of
// 0.25 s runs at 0, 0.25, ..., 1 within the first second, then at 1.25 and
// 1.5, and not again before 1.75.
TEST_F(Mouse, TickMovesTheReplayClock) {
    const int32_t n = declare("n");
    lineFigure();
    functions("function [r, rate] = count(n)\n  r = n + 1;\n  rate = 0.25;\n");
    beginSection();
    handler(kRecInit, {n}, "0");
    rb.text(kRecFigure, "Line");
    handler(kRecDraw, {}, "drawLine(n)");
    handler(kRecIdle, {n, kOutIdleRate}, "count(n)");
    install();
    start();
    instance()->idleState = 2;  // as after the first click
    std::string out, error;
    ASSERT_EQ(replayEventScript(host.holder(), id, "tick 1000\ndump n\ntick 500\ndump n\ntick 200\ndump n\n", &driver,
                                &out, &error),
              0)
        << error;
    EXPECT_EQ(out, "n = 5\nn = 7\nn = 7\n") << host.errorOutput;
    EXPECT_EQ(replayEventScript(host.holder(), id, "tick -5\n", &driver, &out, &error), 1);
}

// The event script drives the same processing: a press on the slider, a
// move past its end, a release, Ctrl-less keys and dumps.
TEST_F(Mouse, EventScriptReplaysADrag) {
    startSliderSine();
    const double* e = list() + recordOf(kRecordSlider) + kSliderExtentFrom;
    const std::string mid = std::to_string((e[0] + e[1]) / 2), row = std::to_string(e[2]);
    const std::string script = "# a drag\npress " + mid + " " + row + "\ndump a\nmove " + std::to_string(e[1] + 50) +
                               " " + row + "\nrelease\ndump a\n\nwheel 10 10 -120\ndump k\n";
    std::string out, error;
    ASSERT_EQ(replayEventScript(host.holder(), id, script, &driver, &out, &error), 0) << error;
    EXPECT_EQ(out, "a = 1\na = 2\nk = <unknown>\n");
    struct Bad {
        const char* script;
        const char* error;
    };
    const Bad bad[] = {
        {"jump 1 2\n", "line 1: unknown event: jump 1 2"},
        {"\npress 1\n", "line 2: missing values: press 1"},
        {"press 1 x\n", "line 1: not a number: press 1 x"},
        {"release now\n", "line 1: extra words: release now"},
    };
    for (const Bad& b : bad) {
        error.clear();
        EXPECT_EQ(replayEventScript(host.holder(), id, b.script, &driver, &out, &error), 1);
        EXPECT_EQ(error, b.error);
    }
}


TEST(RectangleFrame, OneClosedPolylineInBlack) {
    TraceDriver driver;
    drawRectangleFrame(&driver, 1, 5, 2, 8);
    ASSERT_EQ(driver.lines().size(), 1u);
    EXPECT_EQ(driver.lines()[0].rfind("polyline n=5 (1.00,2.00) (5.00,2.00) (5.00,8.00) (1.00,8.00) (1.00,2.00)", 0), 0u)
        << driver.lines()[0];
    EXPECT_NE(driver.lines()[0].find("c=#000000ff"), std::string::npos) << driver.lines()[0];
    TraceOptions options;
    options.capabilities = kAllDriverOps & ~kOpPolyline;
    TraceDriver none(options);
    drawRectangleFrame(&none, 1, 5, 2, 8);
    EXPECT_TRUE(none.lines().empty());
}


// An element dragged out of its subplot into one that accepts it: dragout
// runs on the source, dragin on the target with the source's _id, and the
// drag continues in the target.
TEST_F(Mouse, DragOutAndIn) {
    const int32_t out = declare("out"), in = declare("in"), d = declare("d");
    functions("function drawDot(k)\n  plot(2, 2, 'o', id=1);\nfunction drawEmpty(k)\n  plot([0 10], [0 10]);\n");
    beginSection();
    handler(kRecInit, {out}, "0");
    const int32_t a = static_cast<int32_t>(rb.words.size()) - section;
    rb.text(kRecFigure, "Source");
    handler(kRecDraw, {}, "drawDot(out)");
    handler(kRecMouseDrag, {d}, "_x1", {1});
    handler(kRecDragOut, {out}, "_id + 10", {1});
    const int32_t b = static_cast<int32_t>(rb.words.size()) - section;
    rb.text(kRecFigure, "Target");
    handler(kRecDraw, {}, "drawEmpty(out)");
    handler(kRecDragIn, {in}, "_id + 20", {1});
    handler(kRecMouseDrag, {d}, "100 + _x1", {1});
    install();
    start();
    setSubplotLayout(id, block(), 1, 2);
    setSubplotFigure(block(), id, 0, 0, a, true);
    setSubplotFigure(block(), id, 0, 1, b, true);
    ASSERT_EQ(redrawInstance(host.holder(), id), 0) << host.errorOutput;
    paint();
    for (int32_t i = 0; i < 2; ++i) lockAxesLimits2D(&axes(i), 0, 10, 0, 10);
    ASSERT_EQ(redrawInstance(host.holder(), id), 0);
    paint();
    double px = 0, py = 0;
    const double two = 2;
    dataToPixels(&axes(0), &two, &two, nullptr, 1, &px, &py, nullptr);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, px, py), kMouseHandled) << host.errorOutput;
    EXPECT_NEAR(scalar(d), 2, 1e-9);
    const double tx = (axes(1).plotLeft + axes(1).plotRight) / 2, ty = (axes(1).plotTop + axes(1).plotBottom) / 2;
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, tx, ty), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(scalar(out), 11.0);
    EXPECT_EQ(scalar(in), 21.0);
    EXPECT_EQ(block()->event.eventSubplot, 1);
    EXPECT_GT(scalar(d), 100) << "the target's mousedrag runs";
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
}

// A press on a figure with mousedown but no drag handlers: no drag follows.
TEST_F(Mouse, MouseDownWithoutDragHandlers) {
    const int32_t n = declare("n");
    functions("function drawDot(n)\n  plot(2, 2, 'o', id=1);\n");
    beginSection();
    handler(kRecInit, {n}, "0");
    rb.text(kRecFigure, "Dot");
    handler(kRecDraw, {}, "drawDot(n)");
    handler(kRecMouseDown, {n}, "n + 1", {-1});
    install();
    startLocked();
    EXPECT_EQ(processMouseDown(host.holder(), id, false, pixelX(5), plotMidY()), kMouseNothingToDo);
    EXPECT_EQ(scalar(n), 1.0) << "mousedown ran";
    EXPECT_EQ(block()->event.eventSubplot, -1);
    EXPECT_EQ(axes().xLimitMode & kLimitSliderDrag, 0);
}

// A mousedown that replaces plot(1:4, 1:4) by plot(1:10, 10*(1:10)) with no
// drag to follow: the change is drawn at once in automatic limits, not in the
// ranges of the old plot; with a mouseup to follow the scaling stays still
// until the release.
TEST_F(Mouse, MouseDownChangeIsDrawnWithAutomaticLimits) {
    const int32_t n = startGrowing(false);
    ASSERT_LT(axes().xMax, 5);
    ASSERT_LT(axes().yMax, 5);
    EXPECT_EQ(processMouseDown(host.holder(), id, false, pixelX(2), plotMidY()), kMouseNothingToDo);
    EXPECT_EQ(scalar(n), 1.0) << "mousedown ran";
    EXPECT_EQ(axes().xLimitMode & kLimitSliderDrag, 0);
    EXPECT_GE(axes().xMax, 10);
    EXPECT_GE(axes().yMax, 100);
    EXPECT_LE(axes().yMin, 10);
}

TEST_F(Mouse, MouseDownBeforeADragKeepsTheScalingStill) {
    startGrowing(true);
    EXPECT_EQ(processMouseDown(host.holder(), id, false, pixelX(2), plotMidY()), kMouseHandled);
    EXPECT_NE(axes().xLimitMode & kLimitSliderDrag, 0) << "frozen while the press lasts";
    EXPECT_LT(axes().xMax, 5);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(axes().xLimitMode & kLimitSliderDrag, 0);
    EXPECT_GE(axes().xMax, 10);
    EXPECT_GE(axes().yMax, 100);
}


// Y tick labels too wide for the margin (a zoomed axis): the paint moves the
// plot's left edge in so that every label ends inside the figure, and a
// press on a drawn data point reports that point's data: the pointer maps
// through the rectangle that was drawn.
TEST_F(Mouse, WideYTickLabelsMoveThePlotAndThePointerFollows) {
    const int32_t v = declare("v");
    functions("function drawZoomed(v)\n  x = 0:10;\n  plot(x, 0.24 + 1e-5 * x, 'b');\n");
    beginSection();
    handler(kRecInit, {v}, "-1");
    rb.text(kRecFigure, "Zoomed");
    handler(kRecDraw, {}, "drawZoomed(v)");
    handler(kRecMouseDown, {v}, "_x1", {-1});
    install();
    start();
    const std::vector<std::string> lines = driver.lines();
    TraceDriver measure;
    int labels = 0;
    double px = 0, py = 0, frameLeft = -1;
    for (const std::string& l : lines) {
        double x = 0, y = 0;
        char align[32] = {};
        if (std::sscanf(l.c_str(), "drawText (%lf,%lf) align=%31s", &x, &y, align) == 3 &&
            std::string(align) == "right,middle") {
            const std::string text = l.substr(l.find('"') + 1, l.size() - l.find('"') - 2);
            double w = 0;
            measure.measureText(text.data(), static_cast<int32_t>(text.size()), &w, nullptr, nullptr, nullptr);
            EXPECT_GE(x - w, 0.0) << text;
            ++labels;
        }
        // The data line: its sixth point is x = 5.
        double p[10] = {};
        std::sscanf(l.c_str(), "polyline n=11 (%lf,%lf) (%lf,%lf) (%lf,%lf) (%lf,%lf) (%lf,%lf) (%lf,%lf)", &p[0], &p[1],
                    &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8], &p[9], &px, &py);
        if (l.find("ls='_'") != std::string::npos &&
            std::sscanf(l.c_str(), "polyline n=5 (%lf,%lf) (%lf", &p[0], &p[1], &p[2]) == 3) {
            frameLeft = std::fmin(p[0], p[2]);
        }
    }
    EXPECT_GE(labels, 5);
    EXPECT_DOUBLE_EQ(frameLeft, std::round(axes().plotLeft * 100) / 100);
    const AxesState& a = axes();
    EXPECT_GT(a.plotLeft, a.outerLeft + a.marginLeft * std::fmax(a.tickUnitX, a.labelUnitX)) << "the margins gave way";
    ASSERT_GT(px, frameLeft) << "the point x = 5 as drawn";
    processMouseDown(host.holder(), id, false, px, py);
    EXPECT_NEAR(scalar(v), 5.0, 0.01 / std::fabs(axes().xScale)) << host.errorOutput;
}

// A free-layout subplot resized at its bottom-right corner far past its
// top-left keeps one layout step (8 pixels) each way; a move snaps.
TEST_F(Mouse, FreeLayoutResizeKeepsOneStep) {
    const int32_t k = declare("k");
    lineFigure();
    beginSection();
    handler(kRecInit, {k}, "1");
    rb.text(kRecFigure, "Line");
    handler(kRecDraw, {}, "drawLine(k)");
    install();
    start();
    useFreeLayout(id, block());
    setAxesPixelRect(&axes(), 100, 300, 50, 250);
    instance()->selectedMask = 1;
    block()->mouseMode = kMouseSelect;
    EXPECT_EQ(getCursorCodeAtPoint(block(), id, false, 300, 250), kCursorSizeDiagonalD);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, 300, 250), kMouseHandled);
    EXPECT_EQ(block()->event.resizeCorner, 4);
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, 0, 0), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    double l = 0, r = 0, t = 0, b = 0;
    getAxesOuterRect(&axes(), &l, &r, &t, &b);
    EXPECT_EQ(l, 100);
    EXPECT_EQ(r - l, 8);
    EXPECT_EQ(b - t, 8);
    // A move from inside by (13, 3) snaps the left edge to 112, top to 56.
    setAxesPixelRect(&axes(), 100, 300, 50, 250);
    ASSERT_EQ(processMouseDown(host.holder(), id, false, 200, 150), kMouseHandled);
    ASSERT_EQ(processMouseDrag(host.holder(), id, false, 213, 153), kMouseHandled);
    ASSERT_EQ(processMouseUp(host.holder(), id, false), kMouseHandled);
    getAxesOuterRect(&axes(), &l, &r, &t, &b);
    EXPECT_EQ(l, 112);
    EXPECT_EQ(r, 312);
    EXPECT_EQ(t, 56);
}


// Hover in manipulate mode: a mouseover handler whose only output is _msg
// shows its text and redraws nothing; leaving for no subplot clears the
// hover.
TEST_F(Mouse, HoverShowsTheHandlersMessage) {
    const int32_t k = declare("k");
    functions("function drawDot(k)\n  plot(2, 2, 'o', id=1);\n");
    beginSection();
    handler(kRecInit, {k}, "1");
    rb.text(kRecFigure, "Dot");
    handler(kRecDraw, {}, "drawDot(k)");
    handler(kRecMouseOver, {kOutMsg}, "'over the dot'", {-1});
    install();
    startLocked();
    host.hooks.statusText = recordStatus;
    gStatus.clear();
    ASSERT_EQ(processMouseOver(host.holder(), id, false, pixelX(5), plotMidY()), kMouseHandled) << host.errorOutput;
    EXPECT_EQ(gStatus, "over the dot");
    EXPECT_EQ(instance()->hoverSubplot, 0);
    EXPECT_EQ(instance()->flags & kInstanceRedraw, 0);
    ASSERT_EQ(processMouseOver(host.holder(), id, false, -40, -40), kMouseHandled);
    EXPECT_EQ(instance()->hoverSubplot, -1);
    host.hooks.statusText = nullptr;
}

}  // namespace
}  // namespace kvx
