// The handler engine end to end: handlers compiled from call texts by the
// record builder, run in the test host's block. Make chains, drag levels,
// cancelling, progress, growth retries, error reports, export texts and the
// reader of HX data text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/runtime/handler_engine.h"
#include "engine/context/symbols.h"
#include "engine/services/tables.h"
#include "engine/values/containers.h"
#include "engine/vm/host_run.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

// Counts the occurrences of part in text. The search resumes one character past each hit, so
// overlapping hits count: "aa" occurs twice in "aaa".
int32_t countOf(const std::string& text, const std::string& part) {
    int32_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Adds a clock that ends a slice at every pause point and a reader for the global order list.
class HandlerEngineTest : public HandlerFixture {
protected:
    // The engine's clock says a slice is over at every pause point.
    void sliceEveryLoop() {
        // The clock answers 0 on restart and 1.0 otherwise, so each reading after a restart looks
        // as if a full second has passed.
        ctx()->clock = [](void*, int, int restart, void*) { return restart ? 0.0 : 1.0; };
    }
    // The global `order` as the list of make numbers that ran.
    std::vector<double> order() {
        // A failing call returns {-1}, which no expected order contains, so the comparison fails
        // visibly.
        if (runFunctionByName(ctx(), "getorder", library, 0, 1, 0) != 0) return {-1};
        return popRow();
    }
};

// Each function appends to the global order: mkb adds 2, mkc adds 3 and show adds 100 + c, so the
// list shows which makes ran and which c the draw saw.
constexpr const char* kOrderFunctions =
    "function r = getorder\n global order\n r = order;\n"
    "function b = mkb(a)\n global order\n order = [order, 2];\n b = a + 1;\n"
    "function c = mkc(b)\n global order\n order = [order, 3];\n c = 10 * b;\n"
    "function show(c)\n global order\n order = [order, 100 + c];\n";

// Trace: with a = 1, the first draw runs mkb (b = 2), mkc (c = 20) and show, giving 2, 3, 120. The
// mousedown stores a = 7, drops b and c and flags the instance as changed, and the next draw
// reruns both makes (b = 8, c = 80) and appends 2, 3, 180.
TEST_F(HandlerEngineTest, MakeChainRecomputesInRecordOrderAfterAnInputChanges) {
    functions(kOrderFunctions);
    const int32_t a = declare("a");
    const int32_t b = declare("b");
    const int32_t c = declare("c");
    beginSection();
    handler(kRecMake, {b}, "mkb(a)");
    handler(kRecMake, {c}, "mkc(b)");
    const int32_t down = handler(kRecMouseDown, {a}, "7", {-1});
    const int32_t draw = handler(kRecDraw, {}, "show(c)");
    install();
    storeDouble(a, 1);

    ASSERT_EQ(run(top(draw, kRecDraw, "draw")), 0);
    EXPECT_EQ(order(), (std::vector<double>{2, 3, 120}));
    EXPECT_EQ(scalar(c), 20);

    ASSERT_EQ(run(top(down, kRecMouseDown, "mousedown")), 0);
    EXPECT_EQ(scalar(a), 7);
    EXPECT_FALSE(has(b));
    EXPECT_FALSE(has(c));
    EXPECT_NE(instance()->flags & kInstanceChanged, 0);

    ASSERT_EQ(run(top(draw, kRecDraw, "draw")), 0);
    EXPECT_EQ(order(), (std::vector<double>{2, 3, 120, 2, 3, 180}));
}

TEST_F(HandlerEngineTest, DragStepsReadThePressLevelOrThePreviousStep) {
    const int32_t x = declare("x");
    beginSection();
    const int32_t drag = handler(kRecMouseDrag, {x}, "x + 1", {-1});
    const int32_t cont = handler(kRecMouseDragCont, {x}, "x + 1", {-1});
    install();
    storeDouble(x, 1);
    // x is 1 at the press level saved here, and the drag steps below store into the level above
    // it.
    ASSERT_EQ(pushUndoLevel(store(), id), 0);  // the press

    HandlerRun step = top(drag, kRecMouseDrag, "mousedrag");
    step.inputsFromPreviousLevel = true;
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(run(step), 0);
    EXPECT_EQ(scalar(x), 2);  // every step from the value at the press
    // The press level itself keeps 1; only the current level changed.
    EXPECT_EQ(scalar(x, 1), 1);

    // Starting from the 2 left by the drags, the three continuation steps give 3, 4 and 5.
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(run(top(cont, kRecMouseDragCont, "mousedragcont")), 0);
    EXPECT_EQ(scalar(x), 5);  // each step from the previous one
}

TEST_F(HandlerEngineTest, HostCancelStopsTheHandlerWithOneUncaughtReport) {
    functions("function r = spin\n r = 0;\n while true\n  r = r + 1;\n end\n");
    const int32_t x = declare("x");
    beginSection();
    const int32_t down = handler(kRecMouseDown, {x}, "spin()", {-1});
    install();
    // Every loop turn ends a slice; the host cancels after 4 slices.
    sliceEveryLoop();
    host.cancelAt = 4;
    // The cancelled run returns kSuspended rather than kHandlerCancelled.
    EXPECT_EQ(run(top(down, kRecMouseDown, "mousedown")), kSuspended);
    EXPECT_EQ(host.cancelCalls, 4);
    // Although the host was polled four times, the halt and the handler kind are each reported
    // exactly once.
    EXPECT_EQ(countOf(host.errorOutput, "Execution halted"), 1) << host.errorOutput;
    EXPECT_EQ(countOf(host.errorOutput, "in mousedown handler"), 1) << host.errorOutput;
    // Nothing is stored for x, handlerRunning is cleared and frameIndex falls back below 1, so the
    // block is left ready for another run.
    EXPECT_FALSE(has(x));
    EXPECT_EQ(block()->handlerRunning, 0);
    EXPECT_LT(ctx()->frameIndex, 1);
}

TEST_F(HandlerEngineTest, CancelBuiltinEndsAsSuccessOrStops) {
    functions("function r = quiet\n r = 1;\n cancel(false);\nfunction r = loud\n r = 1;\n cancel;\n");
    const int32_t x = declare("x");
    beginSection();
    const int32_t quiet = handler(kRecMenu, {x}, "quiet()", {});
    const int32_t loud = handler(kRecMenu, {x}, "loud()", {});
    install();
    // cancel(false) ends quiet with status 0, yet x, as checked below, stays unset just as after
    // loud.
    EXPECT_EQ(run(top(quiet, kRecMenu, "menu")), 0);
    // A bare cancel ends with kHandlerCancelled and, like the quiet form, writes nothing to the
    // error output.
    EXPECT_EQ(run(top(loud, kRecMenu, "menu")), kHandlerCancelled);
    EXPECT_FALSE(has(x));  // a stopped handler stores nothing
    EXPECT_EQ(host.errorOutput, "");
}

TEST_F(HandlerEngineTest, ARunningHandlerRefusesAnotherBeforeAnyMakeRuns) {
    functions(kOrderFunctions);
    const int32_t a = declare("a");
    const int32_t b = declare("b");
    beginSection();
    handler(kRecMake, {b}, "mkb(a)");
    const int32_t draw = handler(kRecDraw, {}, "show(b)");
    install();
    storeDouble(a, 1);
    // With handlerRunning set, the draw is refused with kHandlerCancelled before the make for b
    // runs, so b stays unset.
    block()->handlerRunning = 1;
    EXPECT_EQ(run(top(draw, kRecDraw, "draw")), kHandlerCancelled);
    EXPECT_FALSE(has(b));
    block()->handlerRunning = 0;
}

// A clock whose handler timer advances by a step at every reading.
struct SteppingClock {
    double now = 0;
    double step = 0.04;
    // Each non-restart reading adds step (0.04) to now and returns it, and a restart sets now back
    // to 0. The last argument carries the clock object registered as clockData.
    static double read(void* stamp, int, int restart, void* data) {
        auto* self = static_cast<SteppingClock*>(data);
        (void)stamp;
        if (restart) {
            self->now = 0;
            return 0;
        }
        self->now += self->step;
        return self->now;
    }
};

// work calls progress 400 times. At 0.04 per clock reading, the first report must come once
// elapsed reaches 0.5 but before 0.54, and later reports come at least 0.1 apart with
// non-decreasing progress.
TEST_F(HandlerEngineTest, ProgressStartsAfterHalfASecondAndRepeatsEveryTenth) {
    functions("function r = work\n r = 0;\n k = 0;\n while k < 400\n  k = k + 1;\n  r = r + k;\n  progress(k / 400);\n end\n");
    const int32_t x = declare("x");
    beginSection();
    const int32_t menu = handler(kRecMenu, {x}, "work()");
    install();
    SteppingClock clock;
    host.hooks.clock = SteppingClock::read;
    host.hooks.clockData = &clock;
    sliceEveryLoop();
    ASSERT_EQ(run(top(menu, kRecMenu, "menu")), 0);
    // More than 20 host polls show that the run was cut into many slices.
    EXPECT_GT(host.cancelCalls, 20);
    const auto& calls = host.progressCalls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_TRUE(calls[0].busy);
    EXPECT_GE(calls[0].elapsed, 0.5);
    EXPECT_LT(calls[0].elapsed, 0.5 + clock.step + 1e-9);
    for (size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].busy);
        EXPECT_GE(calls[i].elapsed - calls[i - 1].elapsed, 0.1 - 1e-9);
        EXPECT_GE(calls[i].progress, calls[i - 1].progress);
    }
    // The last call closes the display: busy is false, elapsed 0 and progress −1.
    EXPECT_FALSE(calls.back().busy);
    EXPECT_EQ(calls.back().elapsed, 0);
    EXPECT_EQ(calls.back().progress, -1);
    // r sums 1 to 400, which is 400 × 401 / 2 = 80200.
    EXPECT_EQ(scalar(x), 400 * 401 / 2);
}

TEST_F(HandlerEngineTest, GrowthDuringTheCallOrWhileStoringAppliesTheHandlerOnce) {
    const int32_t region0 = block()->regionSize[kRegionEngine];
    const int32_t region4 = block()->regionSize[kRegionVariableValues];
    const int32_t big = std::max(region0, region4) / 8 + 1000;
    functions("function r = grab(x, n)\n t = zeros(1, n);\n r = x + 1 + t(1);\n"
              "function [r, t] = both(x, n)\n r = x + 1;\n t = ones(1, n);\n");
    const int32_t x = declare("x");
    const int32_t t = declare("t");
    beginSection();
    const std::string n = std::to_string(big);
    // grab allocates region0 / 8 + 100 doubles, more than the engine region holds at eight bytes
    // each, so the call itself must trigger growth.
    const int32_t inCall = handler(kRecMenu, {x}, "grab(x, " + std::to_string(region0 / 8 + 100) + ")");
    // both returns a t of region4 / 8 + 100 elements, so storing the outputs must grow the
    // variable-value region after x is already stored.
    const int32_t inStore = handler(kRecMenu, {x, t}, "both(x, " + std::to_string(region4 / 8 + 100) + ")");
    install();
    storeDouble(x, 1);

    const int32_t growsBefore = host.growCalls;
    ASSERT_EQ(run(top(inCall, kRecMenu, "menu")), 0) << host.errorOutput;
    EXPECT_GT(host.growCalls, growsBefore);
    EXPECT_EQ(scalar(x), 2);

    const int32_t growsThen = host.growCalls;
    ASSERT_EQ(run(top(inStore, kRecMenu, "menu")), 0) << host.errorOutput;
    EXPECT_GT(host.growCalls, growsThen);
    EXPECT_GT(block()->regionSize[kRegionVariableValues], region4);  // the store grew for t
    EXPECT_EQ(scalar(x), 3);  // stored once, before the growth for t
    EXPECT_EQ(row(t).size(), static_cast<size_t>(region4 / 8 + 100));
    // The variable store's own consistency check must pass after both growths.
    EXPECT_EQ(checkVariableStore(store()), 0);
}

// Always answers kDebugging, so calling brk() inside a handler acts as a breakpoint.
int32_t breakHere(EngineContext*, int32_t, int32_t, intptr_t) { return kDebugging; }

TEST_F(HandlerEngineTest, ErrorsNameTheHandlerKindAndBreakpointsCannotStep) {
    static FunctionTableEntry table[2] = {};
    std::strcpy(table[0].name, "brk");
    table[0].function = breakHere;
    table[0].maxOut = 1;
    table[0].minOut = 0;
    ASSERT_EQ(registerFunctionTable(ctx(), table), 0);
    functions("function r = boom\n r = 1;\n error('no luck');\n"
              "function r = stop\n local = 42;\n r = brk();\n");
    const int32_t x = declare("x");
    beginSection();
    const int32_t menu = handler(kRecMenu, {x}, "boom()");
    const int32_t stepped = handler(kRecMenu, {x}, "stop()");
    install();
    EXPECT_NE(run(top(menu, kRecMenu, "menu")), 0);
    // boom's error text appears once, and the report carries the handler kind line "in menu
    // handler".
    EXPECT_EQ(countOf(host.errorOutput, "no luck"), 1) << host.errorOutput;
    EXPECT_NE(host.errorOutput.find("in menu handler\n"), std::string::npos) << host.errorOutput;

    host.errorOutput.clear();
    // The breakpoint inside stop ends the run with kDebugging. The output starts with the
    // no-stepping notice and then lists stop's local variable.
    EXPECT_EQ(run(top(stepped, kRecMenu, "menu")), kDebugging);
    EXPECT_EQ(host.errorOutput.rfind("Cannot step in HX handlers.\nLocal variables:\n", 0), 0u) << host.errorOutput;
    EXPECT_NE(host.errorOutput.find("local"), std::string::npos) << host.errorOutput;
    EXPECT_LT(ctx()->frameIndex, 1);
}

class ExportTest : public HandlerFixture {
protected:
    std::string exportText(int32_t offset, int32_t capacity, int32_t linkItem, int32_t* status) {
        // The buffer is one byte longer than the capacity handed to the run and is prefilled with
        // '#'. Only the reported length is kept, so a length left at −1 gives an empty string.
        std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '#');
        int32_t length = -1;
        HandlerRun r = top(offset, kRecExport, "export");
        r.textBuffer = buffer.data();
        r.textLength = capacity;
        r.outLength = &length;
        r.linkItem = linkItem;
        *status = run(r);
        return std::string(buffer.data(), static_cast<size_t>(std::max(length, 0)));
    }
};

TEST_F(ExportTest, RealMatrixAsTabSeparatedRowsOrAsTypedSource) {
    functions("function [t, v] = typed\n t = 'm\"x';\n v = [1 2; 3 4];\n");
    beginSection();
    const int32_t plain = handler(kRecExport, {kOutXdata}, "[1/3 2 3; 4 5 6e20]", {0});
    const int32_t typedExport = handler(kRecExport, {kOutXdataType, kOutXdata}, "typed()", {0});
    install();
    int32_t status = -1;
    // 1/3 prints with 15 significant digits and 6e20 as 6e+20; cells are tab-separated and each
    // row ends with a newline.
    EXPECT_EQ(exportText(plain, 200, -1, &status), "0.333333333333333\t2\t3\n4\t5\t6e+20\n");
    EXPECT_EQ(status, 0);

    const std::string typed = exportText(typedExport, 200, -1, &status);
    ASSERT_EQ(status, 0);
    // The type text m"x appears in the header with its double quote turned into a single quote,
    // and reading the type back gives m'x.
    const std::string header = "%HX xdata \"m'x\"\n";
    ASSERT_EQ(typed.rfind(header, 0), 0u) << typed;
    // The rest rebuilds the value.
    ASSERT_EQ(pushXdataValue(block(), kOutXdata, typed.data(), static_cast<int32_t>(typed.size())), 0);
    int32_t rows = 0, cols = 0;
    double* re = nullptr;
    double* im = nullptr;
    ASSERT_EQ(getMatrix(ctx(), 0, &rows, &cols, &re, &im), 0);
    EXPECT_EQ(std::vector<double>(re, re + 4), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(rows, 2);
    dropValues(ctx(), 0, 1);
    ASSERT_EQ(pushXdataValue(block(), kOutXdataType, typed.data(), static_cast<int32_t>(typed.size())), 0);
    EXPECT_EQ(popText(), "m'x");

    const std::string linked = exportText(typedExport, 200, 7, &status);
    // A link item of 7 adds the line %HX link 00 07 right after the header.
    EXPECT_EQ(linked.rfind(header + "%HX link 00 07\n", 0), 0u) << linked;

    exportText(plain, 40, -1, &status);
    // With a 40-character buffer, the export ends with kHxExhaustedRsrc.
    EXPECT_EQ(status, kHxExhaustedRsrc);
}

TEST_F(ExportTest, LineEndsFollowTheBlockMode) {
    beginSection();
    const int32_t plain = handler(kRecExport, {kOutXdata}, "[1 2]", {0});
    install();
    // The matrix and its text stay the same; only the row ending changes with lineEndMode, to CR
    // LF or to a lone CR.
    block()->lineEndMode = kLineEndCrLf;
    int32_t status = -1;
    EXPECT_EQ(exportText(plain, 100, -1, &status), "1\t2\r\n");
    block()->lineEndMode = kLineEndCr;
    EXPECT_EQ(exportText(plain, 100, -1, &status), "1\t2\r");
}

TEST_F(HandlerEngineTest, XdataReaderTakesOnePlainDataExpression) {
    functions("function r = f(x)\n r = x;\n");
    beginSection();
    install();
    struct Case {
        std::string text;
        int32_t status;
    };
    const std::string header = "%HX xdata \"m\"\n";
    // A plain row reads back as [1 2 3], also with a link line after the header. Two
    // comma-separated values give kTooManyArgin, and a function call such as rand(2) gives
    // kBadArg.
    const Case cases[] = {
        {header + "[1 2 3]", 0},
        {header + "%HX link 01 02\n[1 2 3]", 0},
        {header + "1, 2", kTooManyArgin},
        {header + "rand(2)", kBadArg},
    };
    for (const Case& c : cases) {
        const int32_t top = ctx()->descTop;
        EXPECT_EQ(pushXdataValue(block(), kOutXdata, c.text.data(), static_cast<int32_t>(c.text.size())), c.status)
            << c.text;
        if (c.status == 0) {
            int32_t rows = 0, cols = 0;
            double* re = nullptr;
            double* im = nullptr;
            ASSERT_EQ(getMatrix(ctx(), 0, &rows, &cols, &re, &im), 0);
            EXPECT_EQ(std::vector<double>(re, re + cols), (std::vector<double>{1, 2, 3}));
            dropValues(ctx(), 0, 1);
        }
        // Success (after the drop) and failure alike leave descTop where it was.
        EXPECT_EQ(ctx()->descTop, top) << c.text;
    }
    const std::string plain = "just text";
    // Text without the %HX header is taken as itself with type "text", and a null text reads as an
    // empty string.
    ASSERT_EQ(pushXdataValue(block(), kOutXdata, plain.data(), static_cast<int32_t>(plain.size())), 0);
    EXPECT_EQ(popText(), "just text");
    ASSERT_EQ(pushXdataValue(block(), kOutXdataType, plain.data(), static_cast<int32_t>(plain.size())), 0);
    EXPECT_EQ(popText(), "text");
    ASSERT_EQ(pushXdataValue(block(), kOutXdata, nullptr, 0), 0);
    EXPECT_EQ(popText(), "");
}

TEST_F(HandlerEngineTest, SpecialOutputsHaveTheirOwnEffects) {
    functions("function [m, c, r] = specials\n m = ['first line', char(10), 'second'];\n c = true;\n r = [2.5 9];\n"
              "function r = none\n r = [];\n");
    beginSection();
    // One mouseover handler feeds three special outputs: the message shows only its first line, a
    // true cursor sets cursorShown, and the idle rate [2.5 9] sets idleMode 1 with idleDue 2.5.
    const int32_t h = handler(kRecMouseOver, {kOutMsg, kOutCursor, kOutIdleRate}, "specials()", {-1});
    const int32_t empty = handler(kRecMenu, {kOutIdleAmount}, "none()");
    install();
    ASSERT_EQ(run(top(h, kRecMouseOver, "mouseover")), 0);
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"first line"}));
    EXPECT_EQ(instance()->messageShown, 1);
    EXPECT_EQ(block()->event.cursorShown, 1);
    EXPECT_EQ(instance()->idleMode, 1);
    EXPECT_EQ(instance()->idleDue, 2.5);
    // figureHandlerActive is 1 after this mouseover run and back to 0 after the menu run below.
    EXPECT_EQ(instance()->figureHandlerActive, 1);
    // An empty idle amount changes nothing.
    ASSERT_EQ(run(top(empty, kRecMenu, "menu")), 0);
    EXPECT_EQ(instance()->idleMode, 1);
    EXPECT_EQ(instance()->idleDue, 2.5);
    EXPECT_EQ(instance()->figureHandlerActive, 0);
}

TEST_F(HandlerEngineTest, SandboxedInstancesRunTheirHandlersSandboxed) {
    const int32_t x = declare("x");
    beginSection();
    const int32_t menu = handler(kRecMenu, {x}, "ispc()");
    install();
    ASSERT_EQ(run(top(menu, kRecMenu, "menu")), 0) << host.errorOutput;
    setInstanceSandbox(id, block(), true);
    // ispc() runs while the instance is unsandboxed; once sandboxed, the same handler ends with
    // status 403 and the usual handler-kind report.
    EXPECT_EQ(run(top(menu, kRecMenu, "menu")), 403);
    EXPECT_NE(host.errorOutput.find("in menu handler"), std::string::npos);
}

// Of x, hidden, unset and v, only x reaches _v: hidden is kVarNondumpable, unset has no value, and
// v had no value when the handler ran.
TEST_F(HandlerEngineTest, VariablesStructHoldsDumpableVariablesWithValues) {
    const int32_t x = declare("x");
    const int32_t hidden = declare("hidden", kVarNondumpable);
    declare("unset");
    const int32_t v = declare("v");
    beginSection();
    const int32_t menu = handler(kRecMenu, {v}, "_v");
    install();
    storeDouble(x, 2);
    storeDouble(hidden, 3);
    ASSERT_EQ(run(top(menu, kRecMenu, "menu")), 0) << host.errorOutput;
    ASSERT_EQ(pushVariableValue(v, 0, block(), id), 0);
    ASSERT_EQ(isStructValue(ctx(), 0), 1);
    std::vector<std::string> names;
    // Field indices start at 1, and the loop ends at the first index that getFieldNameId refuses.
    for (int32_t k = 1;; ++k) {
        int32_t nameId = 0;
        if (getFieldNameId(ctx(), 0, k, &nameId) != 0) break;
        const char* name = nullptr;
        int32_t length = 0;
        ASSERT_EQ(getSymbolName(ctx(), nameId, &name, &length), 0);
        names.emplace_back(name, static_cast<size_t>(length));
    }
    dropValues(ctx(), 0, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"x"}));
}

TEST_F(HandlerEngineTest, ImportHandlersReadTheDataTextHandedOver) {
    const int32_t v = declare("v");
    const int32_t t = declare("t");
    beginSection();
    const int32_t import = handler(kRecImport, {v, t}, "deal(_xdata, _xdatatype)", {0, 0, 0});
    install();
    struct Case {
        std::string text;
        std::vector<double> value;
        std::string type;
    };
    // The header line may end in CR LF, and a link line after it is skipped; each case's value
    // lands in v and its type in t.
    const Case cases[] = {
        {"%HX xdata \"curve\"\r\n[4 5]", {4, 5}, "curve"},
        {"%HX xdata \"m\"\n%HX link 01 02\n7", {7}, "m"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        HandlerRun r = top(import, kRecImport, "import");
        r.textBuffer = text.data();
        r.textLength = static_cast<int32_t>(text.size());
        ASSERT_EQ(run(r), 0) << c.text << host.errorOutput;
        EXPECT_EQ(row(v), c.value) << c.text;
        EXPECT_EQ(this->text(t), c.type) << c.text;
    }
    std::string plain = "a,b";
    HandlerRun r = top(import, kRecImport, "import");
    r.textBuffer = plain.data();
    r.textLength = 3;
    // Text without a header arrives as itself, with the type "text".
    ASSERT_EQ(run(r), 0);
    EXPECT_EQ(text(v), "a,b");
    EXPECT_EQ(text(t), "text");
    EXPECT_EQ(block()->event.xdataOffset, 0);  // the caller's text is not named after the run
}

}  // namespace
}  // namespace kvx
