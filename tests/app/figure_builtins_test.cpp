// Figure built-ins inside application handlers and in plain figures:
// progress, the value dialog with scripted answers, window size, figure ids,
// clf and the application texts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/display_list_heap.h"
#include "app/model/hx_errors.h"
#include "app/runtime/builtin_manifest.h"
#include "engine/services/tables.h"
#include "graphics/figures/figure_builtins.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

using testing::HandlerFixture;
using Answer = testing::TestHost::DialogAnswer;

// Figure built-ins run in the fixture instance's menu handlers. The test host answers dialogs from
// a scripted queue and records window requests.
class FigureBuiltinsTest : public HandlerFixture {
protected:
    // The figure group, as the shell registers it.
    void SetUp() override {
        HandlerFixture::SetUp();
        // The dialog built-in table is registered on the context before any handler runs, so
        // handler calls to those built-ins resolve.
        ASSERT_EQ(registerFunctionTable(ctx(), dialogBuiltinTable()), 0);
    }
    // A menu handler with the outputs, run once.
    int32_t runMenu(const std::vector<int32_t>& outputs, const std::string& call) {
        // Rebuilds the record stream with one menu handler for the call, so each run sees only its
        // own handler. The variable set is reset only on the first run, so variables keep their
        // values across runs in a test, which the cancelled dialog relies on.
        rb = {};
        beginSection();
        const int32_t h = handler(kRecMenu, outputs, call);
        EXPECT_TRUE(host.setRecordStream(rb.words));
        if (!levelsLaidOut) {
            EXPECT_EQ(resetVariableSet(id, store()), 0);
        }
        levelsLaidOut = true;
        return run(top(h, kRecMenu, "menu"));
    }
    bool levelsLaidOut = false;
    // Counts host window requests with the given code over the whole test, so callers compare
    // running totals.
    int32_t windowRequests(int32_t code) const {
        int32_t n = 0;
        for (const auto& r : host.windowRequests) n += r.code == code;
        return n;
    }
};

TEST_F(FigureBuiltinsTest, ProgressIsClampedToItsRange) {
    struct Case {
        const char* call;
        double stored;
    };
    // Values outside -1..1 are clamped to the nearer end: 1.7 to 1 and -0.2 to -1, while 0.25 is
    // stored as given.
    const Case cases[] = {{"progress(1.7)", 1}, {"progress(-0.2)", -1}, {"progress(0.25)", 0.25}};
    for (const Case& c : cases) {
        ASSERT_EQ(runMenu({}, c.call), 0) << c.call << host.errorOutput;
        EXPECT_EQ(instance()->progress, c.stored) << c.call;
    }
}

TEST_F(FigureBuiltinsTest, DialogTakesTheValuesTypedOrStopsOnCancel) {
    const int32_t a = declare("a");
    const int32_t b = declare("b");
    const int32_t ok = declare("ok");
    // With two value outputs a lone "3" is too few, so the dialog asks again with the same prompt,
    // and "3, 4" then fills a and b.
    host.dialogAnswers = {Answer{true, "3"}, Answer{true, "3, 4"}};
    ASSERT_EQ(runMenu({a, b}, "dialog('Values', 1, 2)"), 0) << host.errorOutput;
    EXPECT_EQ(scalar(a), 3);
    EXPECT_EQ(scalar(b), 4);
    EXPECT_EQ(host.dialogPrompts, (std::vector<std::string>{"Values", "Values"}));  // a lone 3 asks again

    // "rand(2), 1" is refused as code rather than plain data, and the second answer sets a to [5
    // 6].
    host.dialogAnswers = {Answer{true, "rand(2), 1"}, Answer{true, "[5 6], 1"}};
    ASSERT_EQ(runMenu({a, b}, "dialog('Values', 1, 2)"), 0);
    EXPECT_EQ(row(a), (std::vector<double>{5, 6}));  // code that is no plain data asks again

    // Cancelling when every output is a value ends the handler with kHandlerCancelled and leaves a
    // unchanged.
    host.dialogAnswers = {Answer{false, ""}};
    EXPECT_EQ(runMenu({a, b}, "dialog('Values', 1, 2)"), kHandlerCancelled);
    EXPECT_EQ(row(a), (std::vector<double>{5, 6}));

    // With one value and a second output, that output tells whether OK was pressed. Cancel leaves
    // a empty and ok at 0; OK with "8" gives 8 and 1.
    host.dialogAnswers = {Answer{false, ""}};
    ASSERT_EQ(runMenu({a, ok}, "dialog('Value', 1)"), 0);
    EXPECT_TRUE(row(a).empty());
    EXPECT_EQ(truth(ok), 0);

    host.dialogAnswers = {Answer{true, "8"}};
    ASSERT_EQ(runMenu({a, ok}, "dialog('Value', 1)"), 0);
    EXPECT_EQ(scalar(a), 8);
    EXPECT_EQ(truth(ok), 1);

    // Two values need at least two outputs, so one output fails with kTooFewArgout.
    EXPECT_EQ(runMenu({a}, "dialog('Values', 1, 2)"), kTooFewArgout);
}

TEST_F(FigureBuiltinsTest, DialogWithoutValuesAsksOkOrCancel) {
    const int32_t ok = declare("ok");
    // With only a prompt the answer is just OK or cancel. A dialogset struct supplies the prompt
    // through its Prompt field, and the instance's idle state must be unchanged after the dialog.
    host.dialogAnswers = {Answer{false, ""}};
    ASSERT_EQ(runMenu({ok}, "dialog('Proceed?')"), 0);
    EXPECT_EQ(truth(ok), 0);
    instance()->idleState = 2;
    host.dialogAnswers = {Answer{true, ""}};
    ASSERT_EQ(runMenu({ok}, "dialog(dialogset('Prompt', 'Go?', 'Title', 'T'))"), 0) << host.errorOutput;
    EXPECT_EQ(truth(ok), 1);
    EXPECT_EQ(host.dialogPrompts.back(), "Go?");
    EXPECT_EQ(instance()->idleState, 2);
}

TEST_F(FigureBuiltinsTest, WindowSizeRequestsAndChecks) {
    const int32_t s = declare("s");
    // An empty size sends nothing to the host. Three elements fail with kBadSize. Two numbers,
    // even fractional or negative ones, make one resize request.
    ASSERT_EQ(runMenu({}, "hxwindowsize([])"), 0);
    EXPECT_EQ(windowRequests(kWindowResize), 0);
    EXPECT_EQ(runMenu({}, "hxwindowsize([400 300 1])"), kBadSize);
    ASSERT_EQ(runMenu({}, "hxwindowsize([400.6 -3])"), 0);
    EXPECT_EQ(windowRequests(kWindowResize), 1);
    // suppressResize absorbs one request and is reset to 0. With no argument the call returns [640
    // 480] in this fixture.
    instance()->suppressResize = 1;
    ASSERT_EQ(runMenu({}, "hxwindowsize([400 300])"), 0);
    EXPECT_EQ(windowRequests(kWindowResize), 1);
    EXPECT_EQ(instance()->suppressResize, 0);
    ASSERT_EQ(runMenu({s}, "hxwindowsize"), 0);
    EXPECT_EQ(row(s), (std::vector<double>{640, 480}));
}

TEST_F(FigureBuiltinsTest, FigureIdsMustNamePlainFigures) {
    const int32_t f = declare("f");
    // Instance 0 is an application.
    EXPECT_EQ(runMenu({}, "figure(0)"), kHxInvalidFigureId);
    // An id with no plain figure is refused just like instance 0. clf and redraw fail with
    // kBadContext inside an application handler.
    EXPECT_EQ(runMenu({}, "figure(5)"), kHxInvalidFigureId);
    EXPECT_EQ(runMenu({}, "clf"), kBadContext);
    EXPECT_EQ(runMenu({}, "redraw"), kBadContext);
    // A plain figure made by figure(): single-instance mode needs no window.
    host.hooks.createWindow = nullptr;
    // With createWindow cleared, figure() still succeeds in single-instance mode, and the new
    // plain figure becomes current. Naming it again brings its window forward and opens its
    // display list, which the test commits to end the recording.
    ASSERT_EQ(runMenu({f}, "figure()"), 0) << host.errorOutput;
    const int32_t plain = static_cast<int32_t>(scalar(f));
    EXPECT_NE(plain, id);
    EXPECT_EQ(block()->currentInstanceId, plain);
    EXPECT_EQ(findInstanceRecord(plain, block())->plainFigure, 1);
    ASSERT_EQ(runMenu({f}, "figure(" + std::to_string(plain) + ")"), 0);
    EXPECT_EQ(windowRequests(kWindowBringForward), 1);
    EXPECT_EQ(block()->recording.owner, plain);
    commitOpenDisplayList(block());
}

TEST_F(FigureBuiltinsTest, CreatingAFigureNeedsAWindowOutsideSingleInstanceMode) {
    // Outside single-instance mode a figure needs the createWindow hook. With no hook the call
    // fails with kHxCreateFigureUnsupported. A hook that fails gives kHxCannotCreateFigure and
    // adds no instance. A hook that succeeds stores its window, 77, on the new current figure,
    // which starts a plain run with its list open on subplot 0.
    block()->singleInstance = 0;
    host.hooks.createWindow = nullptr;
    EXPECT_EQ(createFigure(block()), kHxCreateFigureUnsupported);
    host.install();
    host.onCreateWindow = [](AppBlockHeader*, int32_t, int32_t*) { return false; };
    const int32_t before = block()->instanceCount;
    EXPECT_EQ(createFigure(block()), kHxCannotCreateFigure);
    EXPECT_EQ(block()->instanceCount, before);
    host.onCreateWindow = [](AppBlockHeader*, int32_t, int32_t* window) {
        *window = 77;
        return true;
    };
    ASSERT_EQ(createFigure(block()), 0);
    const InstanceRecord* fig = findInstanceRecord(block()->currentInstanceId, block());
    ASSERT_NE(fig, nullptr);
    EXPECT_EQ(fig->hostWindow, 77);
    EXPECT_EQ(block()->runContext.plainRun, 1);
    EXPECT_EQ(block()->recording.owner, fig->id);
    EXPECT_EQ(block()->recording.subplot, 0);
    commitOpenDisplayList(block());
}

TEST_F(FigureBuiltinsTest, ApplicationTextsAndIdleState) {
    const int32_t t = declare("t");
    const int32_t on = declare("on");
    // hxtitle gives back the title that was set, and hxversion gives empty text here.
    // idlestate(false) clears idleEnabled and leaves on at 0.
    ASSERT_EQ(runMenu({t}, "hxtitle('Demo')"), 0) << host.errorOutput;
    EXPECT_EQ(text(t), "Demo");
    ASSERT_EQ(runMenu({t}, "hxversion"), 0);
    EXPECT_EQ(text(t), "");
    ASSERT_EQ(runMenu({on}, "idlestate(false)"), 0);
    EXPECT_EQ(instance()->idleEnabled, 0);
    EXPECT_EQ(truth(on), 0);
}

TEST_F(FigureBuiltinsTest, LanguageSelectedByCodeOrName) {
    const int32_t code = declare("code");
    const int32_t name = declare("name");
    beginSection();
    // Two languages, each a "code;name" record closed by kRecEndLanguage. 'FRANCAIS' selects fr by
    // name regardless of case and flags the change. 'de' matches neither and fails with
    // kHxUndefElement. With no argument the call returns the current code and name.
    rb.language("en;English");
    rb.bare(kRecEndLanguage);
    rb.language("fr;Francais");
    rb.bare(kRecEndLanguage);
    const int32_t choose = handler(kRecMenu, {}, "hxcurrentlanguage('FRANCAIS')");
    const int32_t wrong = handler(kRecMenu, {}, "hxcurrentlanguage('de')");
    const int32_t read = handler(kRecMenu, {code, name}, "hxcurrentlanguage");
    install();
    ASSERT_EQ(run(top(choose, kRecMenu, "menu")), 0) << host.errorOutput;
    EXPECT_NE(instance()->flags & kInstanceLanguageChanged, 0);
    EXPECT_EQ(run(top(wrong, kRecMenu, "menu")), kHxUndefElement);
    ASSERT_EQ(run(top(read, kRecMenu, "menu")), 0) << host.errorOutput;
    EXPECT_EQ(text(code), "fr");
    EXPECT_EQ(text(name), "Francais");
}

}  // namespace
}  // namespace kvx
