// In-process shell tests: the offscreen application (created once by the
// test program's main), and a shell over a compiled test application whose
// draw handler counts its runs.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstring>
#include <memory>
#include <string>

#include "EXE/engine_host.h"
#include "EXE/figure_view.h"
#include "EXE/hx_document.h"
#include "EXE/main_frame.h"
#include "app/model/instances.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/redraw.h"
#include "engine/context/status.h"
#include "engine/services/tables.h"
#include "engine/textio/streams.h"
#include "engine/values/stack.h"
#include "graphics/figures/subplot_model.h"

namespace kvx::testing {

inline int& drawRuns() {
    static int runs = 0;
    return runs;
}

// The value the draw handler passed last.
inline double& lastDrawn() {
    static double value = 0;
    return value;
}

inline int32_t countDraw(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    ++drawRuns();
    if (nargin == 1) {
        const int32_t status = popRealScalar(ctx, &lastDrawn());
        if (status != kOk) return status;
    }
    return kOk;
}

inline const FunctionTableEntry* countingTable() {
    static FunctionTableEntry table[2] = {};
    if (table[0].name[0] == '\0') {
        std::strcpy(table[0].name, "countdraw");
        table[0].function = countDraw;
        table[0].maxIn = 1;
    }
    return table;
}

// A small application: one variable, a draw handler that counts its runs
// and plots.
inline const char* const kCountingApp = R"(title "Counting"
variable a = 1
idle a = a + 1
figure "Wave"
draw drawWave(a)
functions
{@
function drawWave(a)
  countdraw(a);
  plot(0:0.5:6, a * sin(0:0.5:6), 'b');
@}
)";

// Two subplots in a free layout that the init handler lays out with the
// layout built-ins, and a menu entry that changes the variable.
inline const char* const kLaidOutApp = R"(title "Laid out"
variable a = 1
init layOut
beginmenu "Gain"
menu "Double" a = 2 * a
endmenu
figure "Wave"
draw plot(0:0.5:6, a * sin(0:0.5:6))
figure "Bars"
draw plot([1, 2, 3], [3, 1, 2])
functions
{@
function layOut
  subplots(sprintf('Wave\nBars'));
  subplotpos([0 40 0 30; 40 80 0 30]);
  subplotspring([1 0.5 0.5 1 0.5 1; 0.5 0.5 1 1 0.5 1]);
  subplotsize([80 30]);
@}
)";

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostSettings settings;
        settings.memMin = 8388608;
        settings.runningPath = "/tmp/halvexon-test";
        ASSERT_EQ(host.startUp(settings), kOk);
        ASSERT_EQ(registerFunctionTable(blockEngine(host.block()), countingTable()), kOk);
        document = std::make_unique<HxDocument>(&host);
        view = new FigureView(document.get(), DriverOptions{});
        frame = std::make_unique<MainFrame>(document.get(), view);
    }

    void TearDown() override {
        frame.reset();
        document.reset();
    }

    // Compiles and initialises the counting application as a load does.
    void loadApplication(const char* source = kCountingApp) {
        AppSource app;
        app.text = source;
        app.length = static_cast<int32_t>(std::strlen(source));
        int32_t id = -1;
        int32_t status = compileApplication(app, host.holder(), &id);
        ASSERT_EQ(status, kOk) << getErrorTextOf(status);
        ASSERT_GE(id, 0);
        InstanceRecord* inst = findInstanceRecord(id, host.block());
        inst->flags = kInstanceCompilePending | kInstanceInitPending;
        resizeFigureArea(id, host.block(), 0, 400, 0, 300);
        ASSERT_EQ(processInstanceFlags(host.holder()), kOk);
        document->attachFirstInstance();
        ASSERT_EQ(document->instanceId(), id);
        drawRuns() = 0;
    }

    std::string getErrorTextOf(int32_t status);

    // Shows the frame as the active window with the view focused: window
    // shortcuts then answer keys sent with QTest.
    void showActiveFrame() {
        frame->show();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        view->setFocus();
    }

    EngineHost host;
    std::unique_ptr<HxDocument> document;
    FigureView* view = nullptr;  // owned by the frame
    std::unique_ptr<MainFrame> frame;
};

}  // namespace kvx::testing
