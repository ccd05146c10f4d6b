// The LTI plot driver through a test entry, ltiprobe, that runs the entry
// steps with a response built-in's parameters and a recording evaluation
// routine in place of the real one.
#include "graphics/figures/lti_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/model/instances.h"
#include "app/runtime/builtin_manifest.h"
#include "control_fixture.h"
#include "engine/services/tables.h"
#include "engine/values/stack.h"
#include "graphics/figures/control_entries.h"
#include "graphics/figures/figure_builtins.h"

namespace kvx::testing {
namespace {

// The parameters the probe entry runs with. start replaces them for each case with a response
// built-in's own parameters and swaps in recordCall as the evaluator, so probeEntry and recordCall
// both read them from here.
LtiDriverParameters gProbe;
// Holds one line per evaluation that recordCall receives. Each case compares the whole text
// against its expected calls, so start must clear it before every case.
std::string gCalls;

// Formats with %g, which fixes how the expected strings read: 0.1 prints as "0.1" and 1.0 as "1".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Joins count values with single spaces inside brackets, e.g. {1, 2} gives "[1 2]"; a count of 0
// gives "[]".
std::string row(const double* v, int64_t count) {
    std::string s = "[";
    for (int64_t k = 0; k < count; ++k) s += (k ? " " : "") + number(v[k]);
    return s + "]";
}

// Stands in for the evaluation routine. It writes down the model (a transfer function's rows, or a
// state-space model's sizes and D), then id, index, nargout, Ts only when discrete, the options
// depth only when it is non-negative, the vector, one width:colour pair per curve and a missing
// subplot. It then pushes values as outputs so that the driver's handling of them can be seen.
int32_t recordCall(EngineContext* ctx, int32_t nargout, double*, int64_t, int64_t*, const LtiSystem& s, bool discrete,
                   double ts, int32_t optionsDepth, const double* vector, int32_t vectorCount, const PlotStyle* styles,
                   double id, double index, SubplotRecord* subplot) {
    std::string call;
    int32_t curves = 1;
    if (s.form == kLtiTransferFunction) {
        call = "tf " + row(s.num, s.numDegree + 1) + "/" + row(s.den, s.denDegree + 1);
    } else {
        call = "ss n=" + number(s.n) + " m=" + number(s.m) + " p=" + number(s.p) +
               " D=" + (s.d ? row(s.d, int64_t{s.p} * s.m) : "null");
        // For a state-space model there is one style per output when singleInput is set, otherwise
        // one per input. The bodemag case with p=3 records three styles, and the sigma case with
        // m=2 and p=1 records two.
        curves = gProbe.singleInput ? s.p : s.m;
    }
    call += " id=" + number(id) + " ix=" + number(index) + " out=" + number(nargout);
    if (discrete) call += " ts=" + number(ts);
    if (optionsDepth >= 0) call += " opt@" + number(optionsDepth);
    if (vector) call += " vec=" + row(vector, vectorCount);
    call += " w=";
    for (int32_t k = 0; k < curves; ++k) {
        char colour[16];
        // The colour prints as eight hex digits: 'r' shows as ff0000ff, the default as ff000000.
        std::snprintf(colour, sizeof colour, "%08x", styles[k].colour);
        // The width is divided by 1e6, so LineWidth 2 records as "2" and an unset width as "0".
        call += (k ? "," : "") + number(styles[k].lineWidth / 1e6) + ":" + colour;
    }
    if (!subplot) call += " nosubplot";
    gCalls += call + "\n";
    // Pushes 1 up to nargout, so the last value pushed is nargout. With nargout -1, as for a call
    // without outputs, nothing is pushed. A full stack stops it with kDataOverflow.
    for (int32_t k = 0; k < nargout; ++k)
        if (pushDouble(ctx, k + 1) != kOk) return kDataOverflow;
    return kOk;
}

// Forwards to the driver with whatever start put in gProbe; the table's data word is not used.
int32_t probeEntry(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return runLtiEntry(ctx, nargin, nargout, gProbe);
}

struct DriverCase {
    LtiEntry entry;
    const char* call;
    int32_t status;
    const char* calls;  // the recorded evaluations
    const char* dump;   // the records after the selector ("-": no selector either); null: not checked
};

class LtiDriver : public ControlTest {
protected:
    // Gives every case a fresh context with ltiprobe registered. maxIn kNamedArgumentsAccepted
    // lets named arguments such as id= and LineWidth= reach the driver, and maxOut 3 caps the
    // outputs.
    void start(LtiEntry entry) {
        fresh();
        static FunctionTableEntry table[2] = {};
        std::strcpy(table[0].name, "ltiprobe");
        table[0].function = probeEntry;
        table[0].minIn = 0;
        table[0].maxIn = kNamedArgumentsAccepted;
        table[0].minOut = 0;
        table[0].maxOut = 3;
        ASSERT_EQ(registerFunctionTable(ctx(), table), 0);
        // Takes the chosen built-in's parameters, so parsing, checks and records follow that
        // built-in. Only the evaluation is replaced, by recordCall.
        gProbe = ltiEntryParameters(entry);
        gProbe.evaluator = recordCall;
        gCalls.clear();
    }

    // Every case gets its own start, then its status and recorded calls are compared. Unless dump
    // is null, the record list is compared too: "-" expects an empty list, and any other text is
    // expected after the selector record.
    void runDriverCases(const DriverCase* cases, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const DriverCase& c = cases[i];
            start(c.entry);
            EXPECT_EQ(run(c.call), c.status) << c.call;
            EXPECT_EQ(gCalls, c.calls) << c.call;
            if (c.dump) {
                // Calls refused before the model is read leave the list empty.
                const std::string expected =
                    std::strcmp(c.dump, "-") == 0 ? "" : std::string("82 -1 -1 1 | 0\n") + c.dump;
                EXPECT_EQ(dump(), expected) << c.call;
            }
        }
    }
};

TEST_F(LtiDriver, CallsToEvaluationsAndRecords) {
    const DriverCase cases[] = {
        // Style and positional id in either order.
        {kLtiStep, "ltiprobe([1 2], [1 3 2], 'r', 3);", 0, "tf [1 2]/[1 3 2] id=3 ix=1 out=-1 opt@0 w=0:ff0000ff\n",
         "36 3 1 7 | 1 2 1 2 1 3 2\n"},
        {kLtiStep, "ltiprobe([1 2], [1 3 2], 3, 'r');", 0, "tf [1 2]/[1 3 2] id=3 ix=1 out=-1 opt@0 w=0:ff0000ff\n",
         "36 3 1 7 | 1 2 1 2 1 3 2\n"},
        {kLtiStep, "ltiprobe(1, [1 1], id=7);", 0, "tf [1]/[1 1] id=7 ix=1 out=-1 w=0:ff000000\n",
         "36 7 1 5 | 0 1 1 1 1\n"},
        {kLtiStep, "ltiprobe(1, [1 1], foo=1);", kUnknownNamedArg, "", nullptr},
        // The vector, and the id after it by name or after a style.
        {kLtiBodemag, "ltiprobe(1, [1 1], [1 2 3], id=5);", 0,
         "tf [1]/[1 1] id=5 ix=1 out=-1 vec=[1 2 3] w=0:ff000000\n", "21 5 1 5 | 0 1 1 1 1\n"},
        {kLtiBodemag, "ltiprobe(1, [1 1], [1 2 3], 'r', 5);", 0,
         "tf [1]/[1 1] id=5 ix=1 out=-1 opt@0 vec=[1 2 3] w=0:ff0000ff\n", "21 5 1 5 | 0 1 1 1 1\n"},
        // Arguments 3 and 4 numeric: a state-space model, whose sizes fail.
        {kLtiBodemag, "ltiprobe(1, [1 1], [1 2 3], 5);", kIncompSize, "", ""},
        // Three outputs, two styles: the styles cycle.
        {kLtiBodemag,
         "ltiprobe([0 1; 1 0], [0; 1], [1 0; 0 1; 1 1], [0; 0; 0], {struct('LineWidth', 1), struct('LineWidth', 2)});",
         0, "ss n=2 m=1 p=3 D=[0 0 0] id=-1 ix=1 out=-1 opt@0 w=1:ff000000,2:ff000000,1:ff000000\n",
         "29 -1 1 17 | 2 3 0 1 1 0 0 1 1 0 0 1 1 1 0 0 0\n"},
        // A style merged from named options lies above the options.
        {kLtiStep, "ltiprobe(1, [1 1], LineWidth=3);", 0, "tf [1]/[1 1] id=-1 ix=1 out=-1 opt@1 w=3:ff000000\n",
         nullptr},
        {kLtiStep, "ltiprobe(1, [1 1], responseset('Delay', 1), 'r');", 0,
         "tf [1]/[1 1] id=-1 ix=1 out=-1 opt@0 w=0:ff0000ff\n", nullptr},
        {kLtiStep, "ltiprobe(1, [1 1], 'r', 'g');", kBadArg, "", "-"},
        // Refused forms and sizes.
        {kLtiNyquist, "ltiprobe([0 1; 1 0], [0; 1], [1 0], 0);", kBadArg, "", "-"},
        {kLtiSigma, "ltiprobe(1, [1 1]);", kBadArg, "", "-"},
        {kLtiSigma, "ltiprobe(-1, [1 0.5], 2, [0 0.5]);", 0,
         "ss n=1 m=2 p=1 D=[0 0.5] id=-1 ix=1 out=-1 w=0:ff000000,0:ff000000\n",
         "33 -1 1 9 | 1 1 2 -1 1 0.5 2 0 0.5\n"},
        {kLtiBodemag, "ltiprobe(-1, [1 0.5], 2, [0 0.5]);", kInvalidMultiIn, "", ""},
        {kLtiImpulse, "ltiprobe(-1, 1, 1, 2);", kBadArg, "", ""},
        {kLtiDimpulse, "ltiprobe(-1, 1, 1, 2, 0.1);", 0, "ss n=1 m=1 p=1 D=[2] id=-1 ix=1 out=-1 ts=0.1 w=0:ff000000\n",
         "41 -1 1 7 | 0.1 1 1 -1 1 1 2\n"},
        {kLtiImpulse, "ltiprobe([1 2], [1 3]);", kIncompSize, "", ""},
        {kLtiStep, "ltiprobe([1 2], [1 3]);", 0, "tf [1 2]/[1 3] id=-1 ix=1 out=-1 w=0:ff000000\n",
         "36 -1 1 6 | 1 1 1 2 1 3\n"},
        {kLtiStep, "ltiprobe([1 2 3], [1 3]);", kIncompSize, "", ""},
        // Rows are systems with indices from 1; one only with an output.
        {kLtiBodemag, "ltiprobe([1; 2], [1 1; 1 2], 'r', 4);", 0,
         "tf [1]/[1 1] id=4 ix=1 out=-1 opt@0 w=0:ff0000ff\ntf [2]/[1 2] id=4 ix=2 out=-1 opt@0 w=0:ff0000ff\n",
         "21 4 1 5 | 0 1 1 1 1\n21 4 2 5 | 0 1 2 1 2\n"},
        {kLtiBodemag, "y = ltiprobe([1; 2], [1 1; 1 2]);", kBadSize, "", nullptr},
        {kLtiBodemag, "ltiprobe([1; 2], [1 1]);", kIncompSize, "", ""},
        {kLtiStep, "ltiprobe(zeros(0, 1), zeros(0, 2));", 0, "", ""},
        {kLtiStep, "ltiprobe([0 0], [0 1]);", 0, "tf [0]/[1] id=-1 ix=1 out=-1 w=0:ff000000\n",
         "36 -1 1 4 | 0 0 0 1\n"},
        // Ts: a positive finite scalar; dnyquist takes none and gets 1.
        {kLtiDstep, "ltiprobe(1, [1 -0.5], 0);", kBadArg, "", "-"},
        {kLtiDstep, "ltiprobe(1, [1 -0.5], NaN);", kBadArg, "", "-"},
        {kLtiDbodemag, "ltiprobe(1, [1 -0.5], 0.1, Delay=2);", 0,
         "tf [1]/[1 -0.5] id=-1 ix=1 out=-1 ts=0.1 opt@0 w=0:ff000000\n", "25 -1 1 6 | 0.1 0 1 1 1 -0.5\n"},
        {kLtiDnyquist, "ltiprobe(1, [1 -0.5]);", 0, "tf [1]/[1 -0.5] id=-1 ix=1 out=-1 ts=1 w=0:ff000000\n",
         "27 -1 1 5 | 0 1 1 1 -0.5\n"},
    };
    runDriverCases(cases, sizeof cases / sizeof cases[0]);
}

// A call with outputs must evaluate without adding records and without setting the figure's
// repaint flag, unlike the drawing call that runs first.
TEST_F(LtiDriver, OutputsLeaveTheListAndTheRepaintFlagAlone) {
    start(kLtiStep);
    ASSERT_EQ(run("ltiprobe(1, [1 1]);"), 0);
    AppBlockHeader* block = host.block();
    InstanceRecord* figure = findInstanceRecord(block->currentInstanceId, block);
    ASSERT_NE(figure, nullptr);
    EXPECT_TRUE(figure->flags & kInstanceRepaint);
    const std::string drawn = dump();
    // Clears the flag so that any set by the next call would show.
    figure->flags &= ~kInstanceRepaint;
    gCalls.clear();
    // The first output on top: the probe pushes 1 then 2.
    ASSERT_EQ(run("[a, b] = ltiprobe(1, [1 2]); if a ~= 2 || b ~= 1, error('order'); end"), 0);
    EXPECT_EQ(gCalls, "tf [1]/[1 2] id=-1 ix=1 out=2 w=0:ff000000\n");
    EXPECT_EQ(dump(), drawn);
    EXPECT_FALSE(figure->flags & kInstanceRepaint);
    // An optional output: the evaluation pushes nothing, the call one void.
    gCalls.clear();
    // Without a semicolon the result is displayed, yet the evaluation still sees out=-1, the
    // optional output.
    ASSERT_EQ(run("ltiprobe(1, [1 3])"), 0);
    EXPECT_EQ(gCalls, "tf [1]/[1 3] id=-1 ix=1 out=-1 w=0:ff000000\n");
}

// With no subplot being drawn, a call without outputs fails with kBadContext before any
// evaluation. A call with one output is still evaluated, and receives a null subplot.
TEST_F(LtiDriver, WithoutASubplotOnlyOutputsAreServed) {
    start(kLtiStep);
    ASSERT_EQ(run("ltiprobe(1, [1 1]);"), 0);
    const std::string drawn = dump();
    host.block()->recording.subplot = -1;  // no draw handler drawing a subplot
    gCalls.clear();
    EXPECT_EQ(run("ltiprobe(1, [1 2]);"), kBadContext);
    EXPECT_EQ(gCalls, "");
    ASSERT_EQ(run("y = ltiprobe(1, [1 2]);"), 0);
    EXPECT_EQ(gCalls, "tf [1]/[1 2] id=-1 ix=1 out=1 w=0:ff000000 nosubplot\n");
    // Restores the subplot index before comparing the list, which must equal the one drawn before
    // the two calls.
    host.block()->recording.subplot = 0;
    EXPECT_EQ(dump(), drawn);
}

// The control plot rows carry no data word of their own, so that the
// virtual machine hands them the run context like every HX plot built-in.
TEST(ControlPlotRows, HandOverTheRunContext) {
    const char* const names[] = {"step", "dstep", "impulse", "dimpulse", "hstep", "lsim",
                                 "dlsim", "initial", "dinitial", "bodemag", "dbodemag", "sigma"};
    for (const char* name : names) {
        // The search stops at the row with an empty name, so a name missing from the table fails
        // the ASSERT_STREQ rather than running past the end.
        const FunctionTableEntry* row = mainBuiltinTable();
        while (row->name[0] != '\0' && std::strcmp(row->name, name) != 0) ++row;
        ASSERT_STREQ(row->name, name);
        EXPECT_EQ(row->data, 0) << name;
    }
}

}  // namespace
}  // namespace kvx::testing
