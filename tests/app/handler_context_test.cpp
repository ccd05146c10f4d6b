// Handler-context built-ins and the standard variables they read, inside
// handlers and without an instance; the instance-variable hook in its
// recording and value modes.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "app/runtime/handler_context_builtins.h"
#include "app/runtime/handler_engine.h"
#include "engine/values/containers.h"
#include "graphics/figures/figure_builtins.h"
#include "graphics/render/trace_driver.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;

// Adds two helpers on top of HandlerFixture: runText compiles and runs a single handler whose one
// output is s, and declareOnce lets repeated runText calls in one test share that variable.
class HandlerContextTest : public HandlerFixture {
protected:
    // Runs a handler whose one output is `s` and returns its text.
    std::string runText(int32_t kind, const char* call, int32_t keyCode = 0) {
        // Declaring s only when it is missing lets the table loops below call runText many times
        // against the same variable id.
        const int32_t s = declareOnce("s");
        rb = {};
        beginSection();
        // The mouse-kind check is a numeric range, so every kind whose constant lies from
        // kRecMouseDown through kRecDragOut gets the argument list {-1}, and every other kind gets
        // an empty list.
        const int32_t h = handler(kind, {s}, call, kind >= kRecMouseDown && kind <= kRecDragOut ? std::vector<int32_t>{-1}
                                                                                               : std::vector<int32_t>{});
        install();
        HandlerRun r = top(h, kind, "test");
        // The key code is set on the run record after top builds it, so a _key call in the handler
        // sees it; the default 0 gives an empty key name.
        r.keyCode = keyCode;
        // A failed run is reported with the call text and the host's error output, but the text of
        // s is still read and returned.
        EXPECT_EQ(run(r), 0) << call << host.errorOutput;
        return text(s);
    }
    int32_t declareOnce(const char* name) {
        int32_t var = 0;
        // findVariableId returns 0 when the name already exists and writes its id into var; any
        // other result falls through to declare.
        if (findVariableId(name, variableNamesOf(block()), -1, &var) == 0) return var;
        return declare(name);
    }
};

// Each case runs a fresh handler of the given kind and reads _event or _key: key code 0xF702 gives
// "left", 0xF700 gives "up", 'a' gives "a" and 0 gives an empty name, while kRecMouseDragCont and
// kRecMenu give no event name.
TEST_F(HandlerContextTest, EventAndKeyNamesInsideHandlers) {
    struct Case {
        int32_t kind;
        const char* call;
        int32_t key;
        const char* expected;
    };
    const Case cases[] = {
        {kRecMouseDrag, "_event", 0, "mousedrag"},
        {kRecMouseDragCont, "_event", 0, ""},
        {kRecDraw, "_event", 0, "draw"},
        {kRecMenu, "_event", 0, ""},
        {kRecKeyDown, "_key", 0xF702, "left"},
        {kRecKeyDown, "_key", 0xF700, "up"},
        {kRecKeyDown, "_key", 'a', "a"},
        {kRecKeyDown, "_key", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(runText(c.kind, c.call, c.key), c.expected) << c.call << " " << c.kind;
    instance()->rerunScript = 1;  // a redraw that mouse processing asked for
    // With rerunScript set to 1, the same draw kind that gave "draw" in the table now gives an
    // empty event name.
    EXPECT_EQ(runText(kRecDraw, "_event"), "");
}

TEST_F(HandlerContextTest, MessageShowsItsFirstLineOnly) {
    beginSection();
    // The message is 'one', CR, LF, 'two'; only "one" reaches the status texts, so the text is cut
    // at the first line end.
    const int32_t h = handler(kRecMenu, {}, "_msg(['one', char(13), char(10), 'two'])");
    install();
    ASSERT_EQ(run(top(h, kRecMenu, "menu")), 0) << host.errorOutput;
    EXPECT_EQ(host.statusTexts, (std::vector<std::string>{"one"}));
    EXPECT_EQ(instance()->messageShown, 1);
}

// Both extent spans here are 0.9 − 0.1 = 0.8, so with the driver factors the width is 0.8 × 500 =
// 400 and the height 0.8 × 2 = 1.6; with the driver removed, the width is the bare 0.8.
TEST_F(HandlerContextTest, FigureSizeUsesTheDriverFactors) {
    const int32_t w = declare("w");
    const int32_t h = declare("h");
    beginSection();
    const int32_t draw = handler(kRecDraw, {w, h}, "deal(_width, _height)");
    install();
    TraceOptions options;
    options.constants.unitScaleX = 500;
    options.constants.unitScaleY = 2;
    TraceDriver driver(options);
    host.hooks.drawingDriver = &driver;
    double* e = instance()->figureExtent;
    e[0] = 0.1;
    e[1] = 0.9;
    e[2] = 0.9;
    e[3] = 0.1;
    ASSERT_EQ(run(top(draw, kRecDraw, "draw")), 0) << host.errorOutput;
    EXPECT_DOUBLE_EQ(scalar(w), 400);
    EXPECT_DOUBLE_EQ(scalar(h), 1.6);
    host.hooks.drawingDriver = nullptr;
    ASSERT_EQ(run(top(draw, kRecDraw, "draw")), 0);
    EXPECT_DOUBLE_EQ(scalar(w), 0.8);
}

// instanceId −1 means there is no instance, and availability −1 sets every bit, so each built-in
// must give its fixed answer whatever the event record holds.
TEST_F(HandlerContextTest, WithoutAnInstanceEachBuiltInAnswersItsFixedValue) {
    beginSection();
    install();
    block()->runContext.instanceId = -1;
    block()->event.availability = -1;  // everything would be available
    struct Case {
        const char* name;
        TableFunction f;
        intptr_t data;
        const char* kind;  // "empty", "struct", "null", "text", "zero", "false"
    };
    const Case cases[] = {
        {"_x", builtinStandardVariable, kStdX, "empty"},
        {"_id", builtinStandardVariable, kStdId, "empty"},
        {"_v", builtinStandardVariable, kStdV, "struct"},
        {"_str1", builtinStandardVariable, kStdStr1, "null"},
        {"_event", builtinEvent, 0, "text"},
        {"_key", builtinKey, 0, "text"},
        {"_fd", builtinFd, 0, "empty"},
        {"_width", builtinFigureExtent, 'w', "zero"},
        {"_xdata", builtinXdata, kOutXdata, "text"},
        {"_xdatatype", builtinXdata, kOutXdataType, "text"},
        {"firstrun", builtinFirstrun, 0, "false"},
    };
    for (const Case& c : cases) {
        const int32_t top = ctx()->descTop;
        // Each built-in is called as a table function with no inputs, one output and its data
        // word, and it must raise descTop by exactly 3.
        ASSERT_EQ(c.f(ctx(), 0, 1, c.data), 0) << c.name;
        ASSERT_EQ(ctx()->descTop, top + 3) << c.name;
        const std::string kind = c.kind;
        // numel starts at −1 so that a getDimensions call that fills nothing fails the zero check.
        int32_t ndims = 0, numel = -1;
        int32_t dims[kMaxDims];
        if (kind == "struct") {
            EXPECT_EQ(isStructValue(ctx(), 0), 1) << c.name;
        } else if (kind == "null") {
            EXPECT_EQ(isNullValue(ctx(), 0), 1) << c.name;
        } else if (kind == "text") {
            EXPECT_EQ(isCharValue(ctx(), 0), 1) << c.name;
            getDimensions(ctx(), 0, &ndims, dims, &numel);
            EXPECT_EQ(numel, 0) << c.name;
        } else if (kind == "empty") {
            getDimensions(ctx(), 0, &ndims, dims, &numel);
            EXPECT_EQ(numel, 0) << c.name;
            EXPECT_EQ(isCharValue(ctx(), 0), 0) << c.name;
        } else {
            // b starts at 9 so that a getBooleanScalar call that leaves it untouched fails the
            // check.
            uint8_t b = 9;
            ASSERT_EQ(getBooleanScalar(ctx(), 0, &b), 0) << c.name;
            EXPECT_EQ(b, 0) << c.name;
        }
        // Dropping the value restores the stack before the next case measures descTop.
        dropValues(ctx(), 0, 1);
    }
    // The setters take their argument and change nothing else.
    const int32_t top = ctx()->descTop;
    ASSERT_EQ(pushDouble(ctx(), 2), 0);
    // With no instance, the idle setter with data 1 takes its argument off the stack and leaves
    // idleMode at 0.
    EXPECT_EQ(builtinIdle(ctx(), 1, 0, 1), 0);
    EXPECT_EQ(instance()->idleMode, 0);
    EXPECT_EQ(ctx()->descTop, top);
}

// A wrong argument is refused without being consumed: the string "x" serves both the cursor and
// idle calls and is dropped once, and the 3 refused by _msg is dropped together with the 1×2
// matrix.
TEST_F(HandlerContextTest, ArgumentsOfTheWrongKind) {
    beginSection();
    install();
    block()->runContext.instanceId = id;
    const int32_t top = ctx()->descTop;
    ASSERT_EQ(pushString(ctx(), 1, "x"), 0);
    EXPECT_EQ(builtinCursor(ctx(), 1, 0, 0), kWrongType47);
    EXPECT_EQ(builtinIdle(ctx(), 1, 0, 1), kWrongType47);
    dropValues(ctx(), 0, 1);
    ASSERT_EQ(pushDouble(ctx(), 3), 0);
    EXPECT_EQ(builtinMsg(ctx(), 1, 0, 0), kWrongType47);
    double* re = nullptr;
    ASSERT_EQ(pushMatrix(ctx(), 1, 2, &re, nullptr), 0);
    re[0] = re[1] = 1;
    EXPECT_EQ(builtinIdle(ctx(), 1, 0, 2), kNonScalarArg);
    dropValues(ctx(), 0, 2);
    // A scalar 0.25 with data 2 is accepted: idleMode becomes 2 and idleDue 0.25, and the argument
    // is consumed, so descTop returns to top.
    ASSERT_EQ(pushDouble(ctx(), 0.25), 0);
    EXPECT_EQ(builtinIdle(ctx(), 1, 0, 2), 0);
    EXPECT_EQ(instance()->idleMode, 2);
    EXPECT_EQ(instance()->idleDue, 0.25);
    // builtinAuto, called here directly with no inputs and one output, answers kBadContext.
    EXPECT_EQ(builtinAuto(ctx(), 0, 1, 0), kBadContext);
    EXPECT_EQ(ctx()->descTop, top);
    block()->runContext.instanceId = -1;
}

// The standard variables from the event record and its availability bits.
TEST_F(HandlerContextTest, StandardVariablesFollowTheAvailabilityBits) {
    // Each case sets only the availability bits and reads one standard variable, so a variable
    // whose bits are missing must come back empty even though the event record holds values.
    beginSection();
    install();
    AppEventState& e = block()->event;
    e.x = 3;
    e.y = 4;
    e.x0 = 1;
    e.y0 = 2;
    e.z0 = 5;
    e.x1 = 6;
    e.y1 = 8;
    e.q1 = 7;
    e.q2 = 9;
    e.id = 12;
    e.dx = 0.5;
    e.dy = -0.5;
    // values pushes the standard variable and flattens it element by element, with each imaginary
    // part after its real part, so 3 + 4i reads as {3, 4}; a value that getMatrix cannot read
    // gives an empty list, and the pushed value is always dropped.
    auto values = [&](int32_t var) {
        std::vector<double> out;
        EXPECT_EQ(pushStandardVariable(var, block(), id, false), 0);
        int32_t rows = 0, cols = 0;
        double* re = nullptr;
        double* im = nullptr;
        if (getMatrix(ctx(), 0, &rows, &cols, &re, &im) == 0) {
            // The element count is formed in 64 bits so rows × cols cannot overflow int32.
            for (int64_t i = 0; i < int64_t{rows} * cols; ++i) {
                out.push_back(re[i]);
                if (im != nullptr) out.push_back(im[i]);
            }
        }
        dropValues(ctx(), 0, 1);
        return out;
    };
    using V = std::vector<double>;
    struct Case {
        int32_t availability;
        int32_t var;
        V expected;
    };
    const int32_t xy = kHaveX | kHaveY, all1 = kHaveX1 | kHaveY1;
    // Traced: _z needs both X and Y and is 3 + 4i, and _rho is |3 + 4i| = 5. _kx is 6/3 = 2, as in
    // the _kz note. _dx is 3 without kHaveDelta and 0.5 with it, and _dz is 0.5 − 0.5i. _p0 keeps
    // only a leading run of x0, y0 and z0, so x0 and z0 without y0 give {1}.
    const Case cases[] = {
        {kHaveX, kStdX, {3}},
        {kHaveY, kStdX, {}},
        {xy, kStdZ, {3, 4}},
        {kHaveX, kStdZ, {}},
        {xy, kStdRho, {5}},
        {kHaveX0 | kHaveY0 | kHaveZ0, kStdP0, {1, 2, 5}},
        {kHaveX0 | kHaveY0, kStdP0, {1, 2}},
        {kHaveX0 | kHaveZ0, kStdP0, {1}},
        {kHaveY0, kStdP0, {}},
        {kHaveX | kHaveX1, kStdKx, {2}},
        {xy | all1, kStdKz, {2}},  // (6 + 8i) / (3 + 4i), real
        {xy | all1, kStdDx, {3}},
        {xy | all1 | kHaveDelta, kStdDx, {0.5}},
        {kHaveDelta, kStdDz, {0.5, -0.5}},
        {kHaveQ, kStdQ, {7}},
        {kHaveQ | kHaveQPair, kStdQ, {7, 9}},
        {kHaveId, kStdId, {12}},
        {0, kStdId, {}},
    };
    for (const Case& c : cases) {
        e.availability = c.availability;
        EXPECT_EQ(values(c.var), c.expected) << "var " << c.var << " bits " << c.availability;
    }
    // Availability is cleared so no bits stay set after the test.
    e.availability = 0;
}

class VariableHookTest : public HandlerFixture {};

// The expression names x twice and _x once, yet the inputs list x once, followed by kStdX. Running
// it with x = 2 and _x = 10 gives 2 + 2 × 10 + 2 = 24.
TEST_F(VariableHookTest, RecordingListsEachVariableOnceAndNotesStandardOnes) {
    const int32_t x = declare("x");
    const int32_t y = declare("y");
    beginSection();
    const int32_t h = handler(kRecMouseDown, {y}, "x + x * _x + 2", {-1});
    install();
    HandlerDescriptor d;
    ASSERT_TRUE(readHandlerDescriptor(rb.stream(), section + h, rb.size(), &d));
    EXPECT_EQ(std::vector<int32_t>(d.inputs, d.inputs + d.nin), (std::vector<int32_t>{x, kStdX}));
    // It runs: _x is the built-in, x the variable.
    storeDouble(x, 2);
    block()->event.x = 10;
    block()->event.availability = kHaveX;
    ASSERT_EQ(run(top(h, kRecMouseDown, "mousedown")), 0) << host.errorOutput;
    EXPECT_EQ(scalar(y), 24);
}

// Four names are refused: foreign exists only in another instance, _title is reserved, nosuchname
// is undeclared, and x asked for from library + 1 comes from another library's code.
TEST_F(VariableHookTest, ForeignReservedOrUnlistedNamesAreRefused) {
    const int32_t x = declare("x");
    int32_t other = -1;
    ASSERT_EQ(createInstance(block(), &other), 0);
    int32_t foreign = 0;
    ASSERT_EQ(addVariableName("foreign", variableNamesOf(block()), -1, &foreign), 0);
    ASSERT_EQ(declareVariable(other, store(), foreign, 0), 0);
    beginSection();
    rb.begin(kRecMenu);
    rb.str("m");
    // recordingInputs is set to this position. After x is accepted twice, the word here reads 1
    // and the word two further on holds x's id, so a repeated name is recorded only once.
    const int32_t ninAt = rb.size();
    rb.word(0).word(0);
    install();
    block()->recordingInputs = ninAt;
    block()->runContext.instanceId = id;
    auto hook = [&](const char* name, int32_t scope) {
        return instanceVariableHook(ctx(), name, static_cast<int32_t>(std::strlen(name)), scope, 0, 0, 0, 0);
    };
    EXPECT_EQ(hook("foreign", library), kHxVarNotFound);
    EXPECT_EQ(hook("_title", library), kHxVarNotFound);
    EXPECT_EQ(hook("nosuchname", library), kHxVarNotFound);
    EXPECT_EQ(hook("x", library + 1), kHxVarNotFound);  // code of another library
    EXPECT_EQ(hook("x", library), 0);
    EXPECT_EQ(hook("x", library), 0);
    const auto* words = reinterpret_cast<const int32_t*>(regionData(block(), kRegionRecordStream));
    EXPECT_EQ(words[ninAt], 1);
    EXPECT_EQ(words[ninAt + 2], x);
    block()->recordingInputs = -1;
    EXPECT_EQ(hook("x", library), kHxVarNotFound);  // no record open
    block()->runContext.instanceId = -1;
}

// Two values of x exist: 1 at the level saved by pushUndoLevel and 2 after it. With
// inputsFromPreviousLevel 0 the hook reads 2; with 1 it reads 1.
TEST_F(VariableHookTest, ValueModeReadsThePreviousLevelWhenTheRunDoes) {
    const int32_t x = declare("x");
    beginSection();
    install();
    storeDouble(x, 1);
    ASSERT_EQ(pushUndoLevel(store(), id), 0);
    storeDouble(x, 2);
    block()->runContext.instanceId = id;
    for (int32_t previous = 0; previous < 2; ++previous) {
        instance()->inputsFromPreviousLevel = static_cast<uint8_t>(previous);
        ASSERT_EQ(pushString(ctx(), 1, "x"), 0);
        // With a null name, the hook takes the name from the string pushed just before the call.
        ASSERT_EQ(instanceVariableHook(ctx(), nullptr, 0, 0, 1, 1, 1, 0), 0);
        double v = 0;
        ASSERT_EQ(popRealScalar(ctx(), &v), 0);
        EXPECT_EQ(v, previous ? 1 : 2);
    }
    ASSERT_EQ(pushString(ctx(), 6, "_title"), 0);
    EXPECT_EQ(instanceVariableHook(ctx(), nullptr, 0, 0, 1, 1, 1, 0), kHxVarNotFound);
    // The refused name leaves its string on the stack, hence the drop.
    dropValues(ctx(), 0, 1);
    block()->runContext.instanceId = -1;
}

}  // namespace
}  // namespace kvx
