// An application built from compiled handler calls, initialised, drawn,
// changed behind an undo level and undone: its display list as a dump.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/subplot_model.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

class Application : public testing::HandlerFixture {
protected:
    std::string listDump() {
        double* data = nullptr;
        int32_t cells = 0;
        if (findDisplayList(displayListHeapOf(block()), id, &data, &cells) != 0) return "<no list>";
        return dumpDisplayList(data, cells);
    }
};

// variable a = 1; figure "Wave"; draw drawWave(a)
TEST_F(Application, WaveIsDrawnAndUndone) {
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
    install();
    ASSERT_EQ(initInstance(host.holder(), id), 0) << host.errorOutput;
    EXPECT_EQ(scalar(a), 1.0);
    const std::string first = listDump();
    // The selector, the slider (min, max, group, reserved words, one thumb
    // at 1 in the automatic colour, the label), the blue line of 127 points.
    EXPECT_EQ(first.rfind("82 -1 -1 1 | 0\n69 1 1 13 | 0 2 -1 0 0 0 0 1 1 1 \"amplitude\"\n1 -1 1 263 | S8{", 0), 0u)
        << first;
    EXPECT_NE(first.find(" c=#FFFF0000 "), std::string::npos) << first;
    EXPECT_NE(first.find("} 127 0 0.05 0.1 "), std::string::npos) << first;
    const AxesState& axes = instance()->subplots[0].axes;
    EXPECT_EQ(axes.xMin, 0.0);
    EXPECT_NEAR(axes.xMax, 6.3, 1e-12);
    EXPECT_NEAR(axes.yMax, 1.0, 1e-3);
    EXPECT_EQ(axes.xLimitMode, kLimitAutomatic);
    EXPECT_EQ(row(kVarLayout).size(), 8u);

    // a = 2 behind a pushed level: the wave doubles; undo brings a = 1 and
    // the first drawing back.
    ASSERT_EQ(pushUndoLevel(store(), id), 0);
    storeDouble(a, 2);
    ASSERT_EQ(redrawInstance(host.holder(), id), 0) << host.errorOutput;
    const std::string second = listDump();
    EXPECT_NE(second, first);
    EXPECT_NE(second.find("| 0 2 -1 0 0 0 0 1 2 1 \"amplitude\""), std::string::npos) << second;
    EXPECT_TRUE(canUndoInstance(block(), id));
    ASSERT_EQ(undoInstance(id, host.holder()), 0) << host.errorOutput;
    EXPECT_EQ(scalar(a), 1.0);
    EXPECT_EQ(listDump(), first);
    EXPECT_TRUE(canRedoInstance(block(), id));

    // One selected subplot drawn into a printing rectangle, then the figure
    // laid out and drawn again as it was.
    instance()->selectedMask = 1;
    const double right = instance()->subplots[0].axes.outerRight;
    EXPECT_EQ(paintSelectedSubplotInRect(host.holder(), id, 0, 2000, 0, 1500), 0);
    EXPECT_EQ(instance()->subplots[0].axes.outerRight, right);
    EXPECT_EQ(listDump(), first);
}

// A draw failure in subplot 1 of a 2 x 2 grid leaves subplots 2 and 3
// without drawing records in that pass.
TEST_F(Application, DrawFailureStopsThePass) {
    declare("k");
    functions(
        "function drawIt(k)\n"
        "  plot(1:3);\n"
        "function failIt(k)\n"
        "  error('broken');\n");
    beginSection();
    const int32_t good = static_cast<int32_t>(rb.words.size()) - section;
    rb.text(kRecFigure, "Good");
    handler(kRecDraw, {}, "drawIt(k)");
    const int32_t bad = static_cast<int32_t>(rb.words.size()) - section;
    rb.text(kRecFigure, "Bad");
    handler(kRecDraw, {}, "failIt(k)");
    install();
    instance()->initialised = 1;
    instance()->kind = kInstanceApplication;
    setSubplotLayout(id, block(), 2, 2);
    for (int32_t i = 0; i < 4; ++i) setSubplotFigure(block(), id, i / 2, i % 2, i == 1 ? bad : good, true);
    EXPECT_NE(redrawInstance(host.holder(), id), 0);
    const std::string dump = listDump();
    // Subplot 0 drew its line; subplot 1 failed; 2 and 3 were not reached.
    EXPECT_EQ(dump.rfind("82 -1 -1 1 | 0\n1 -1 1 15 | S8{", 0), 0u) << dump;
    EXPECT_NE(dump.find("82 -1 -1 1 | 1\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("82 -1 -1 1 | 2\n"), std::string::npos) << dump;
}

// Re-initialising runs the terminate handlers before the init handlers.
TEST_F(Application, ReinitTerminatesFirst) {
    const int32_t x = declare("x");
    functions(
        "function r = onInit\n  fprintf('i');\n  r = 1;\n"
        "function r = onTerm\n  fprintf('t');\n  r = 2;\n");
    beginSection();
    handler(kRecInit, {x}, "onInit()");
    handler(kRecTerminate, {x}, "onTerm()");
    install();
    host.standardOutput.clear();
    ASSERT_EQ(initInstance(host.holder(), id), 0) << host.errorOutput;
    EXPECT_EQ(host.standardOutput, "i");
    ASSERT_EQ(resetInstance(id, host.holder()), 0) << host.errorOutput;
    EXPECT_EQ(host.standardOutput, "iti");
    EXPECT_EQ(instance()->idleState, 0);  // no idle handler
    ASSERT_EQ(closeInstance(host.holder(), id), 0);
    EXPECT_EQ(host.standardOutput, "itit");
    EXPECT_EQ(findInstanceRecord(id, block()), nullptr);
}

// The next idle run is scheduled from the CPU time the handler used, or
// from the _idlerate or _idleamount it stored.
TEST_F(Application, IdleScheduling) {
    const int32_t x = declare("x");
    struct Case {
        const char* call;
        std::vector<int32_t> outputs;
        double cpu, delay;
    };
    const Case cases[] = {
        {"1", {x}, 0.045, 0.1},
        {"1", {x}, 0.180, 0.2},
        {"30", {43}, 0.001, 10},
        {"0.5", {44}, 0.020, 0.04},
    };
    for (const Case& c : cases) {
        rb = testing::RecordBuilder{};
        beginSection();
        handler(kRecIdle, c.outputs, c.call);
        install();
        ASSERT_EQ(initInstance(host.holder(), id), 0) << host.errorOutput;
        EXPECT_EQ(instance()->idleState, 2);
        instance()->idleEnabled = 1;
        block()->minIdleDelay = 0.01;
        host.wallReading[kTimerWall] = 5.0;
        host.cpuReading[kTimerIdle] = c.cpu;
        instance()->idleDue = 0;
        ASSERT_EQ(runIdleHandler(id, host.holder(), false), 0) << c.call << host.errorOutput;
        EXPECT_NEAR(instance()->idleDue, 5.0 + c.delay, 1e-9) << c.call << " " << c.cpu;
        EXPECT_EQ(instance()->idleLastRun, 5.0);
        // Not due before that time.
        host.wallReading[kTimerWall] = 5.0 + c.delay / 2;
        EXPECT_EQ(runIdleHandler(id, host.holder(), false), kIdleNotDue);
        instance()->initFailed = 0;
        instance()->initialised = 0;
    }
}

}  // namespace
}  // namespace kvx
