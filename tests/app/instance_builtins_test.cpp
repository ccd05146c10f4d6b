// Instances seeing and calling each other: hxinstances, hxselect, hxcall
// (makes brought up to date, outputs stored, the target untouched when its
// handler fails), the "_HX_<name>" library source, findstr, hxload,
// hxvariables and hxinstancetitle.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/record_queries.h"
#include "app/runtime/builtin_manifest.h"
#include "app/runtime/instance_builtins.h"
#include "engine/services/tables.h"
#include "engine/context/errors.h"
#include "engine/services/command_line.h"
#include "engine/vm/vm.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

std::vector<int32_t> stringPrefix(const std::string& text) {
    std::vector<int32_t> words(static_cast<size_t>(stringTotalWords(static_cast<int32_t>(text.size()))));
    writeStringWords(words.data(), text.data(), static_cast<int32_t>(text.size()));
    return words;
}

class InstanceBuiltins : public testing::HandlerFixture {
protected:
    void SetUp() override {
        HandlerFixture::SetUp();
        ASSERT_EQ(registerFunctionTable(ctx(), dialogBuiltinTable()), kOk);  // hxload, hxvariables
    }
    // Runs KVX text as the code of instance `as` (default: the fixture's).
    int32_t exec(const std::string& text, int32_t as = -2) {
        block()->runContext.instanceId = as == -2 ? id : as;
        host.standardOutput.clear();
        int32_t status = prepareCommandLine(ctx(), text.data(), static_cast<int32_t>(text.size()));
        while (status == kSuspended) status = runInterpreter(ctx(), 0);
        return status;
    }
    std::string print(const std::string& text, int32_t as = -2) {
        EXPECT_EQ(exec(text + " fprintf('%.17g ', r);", as), kOk) << text << host.errorOutput;
        std::string out = host.standardOutput;
        if (!out.empty()) out.pop_back();
        return out;
    }
    int32_t other() {
        int32_t made = -1;
        EXPECT_EQ(createInstance(block(), &made), kOk);
        return made;
    }
};

TEST_F(InstanceBuiltins, InstancesInCreationOrder) {
    beginSection();
    install();
    const int32_t second = other();
    const int32_t third = other();
    EXPECT_EQ(print("r = hxinstances();"), std::to_string(id) + " " + std::to_string(second) + " " +
                                               std::to_string(third));
    deleteInstance(block(), second);
    EXPECT_EQ(print("r = hxinstances();", third), std::to_string(id) + " " + std::to_string(third));
    EXPECT_EQ(print("r = hxcurrentinstance();", third), std::to_string(third));
    deleteInstance(block(), third);
    deleteInstance(block(), id);
    EXPECT_EQ(print("r = size(hxinstances());", -1), "0 0");
}

TEST_F(InstanceBuiltins, SelectSubplots) {
    beginSection();
    install();
    instance()->rows = 2;
    instance()->columns = 2;
    EXPECT_EQ(print("r = hxselect([4 1]);"), "1 4");
    EXPECT_EQ(instance()->selectedMask, 0x9);
    EXPECT_TRUE(instance()->flags & kInstanceRepaint);
    EXPECT_EQ(exec("hxselect(5)"), kOutOfRangeArg);
    EXPECT_EQ(exec("hxselect({1})"), kWrongType47);
    EXPECT_EQ(instance()->selectedMask, 0x9);
    EXPECT_EQ(print("r = hxselect();"), "1 4");
    EXPECT_EQ(exec("hxselect([])", -1), kBadContext);
}

// [a, _xdata] = calc(_xdata, b) with the make b = 10 * a.
class Calls : public InstanceBuiltins {
protected:
    void SetUp() override {
        InstanceBuiltins::SetUp();
        a = declare("a");
        b = declare("b");
        functions(
            "function [a, y] = calc(x, b)\n  a = x + b;\n  y = 2 * a;\n"
            "function a = fails(x)\n  a = x;\n  error('no');\n");
        beginSection();
        handler(kRecMake, {b}, "10 * a");
        handler(kRecPublicHandler, {a, kVarXdata}, "calc(_xdata, b)", stringPrefix("calc"));
        handler(kRecPublicHandler, {a}, "fails(_xdata)", stringPrefix("fails"));
        install();
        storeDouble(a, 2);
        caller = other();
    }
    int32_t a = 0, b = 0, caller = -1;
};

TEST_F(Calls, MakesAreUpdatedAndOutputsStored) {
    const std::string target = std::to_string(id);
    // b = 20 is made first; a = 1 + 20; the _xdata output 42 comes back.
    EXPECT_EQ(print("r = hxcall(" + target + ", 'calc', 1);", caller), "42");
    EXPECT_EQ(scalar(a), 21.0);
    EXPECT_FALSE(has(b));  // b reads a, which changed
    EXPECT_TRUE(instance()->flags & kInstanceRedraw);
    EXPECT_EQ(block()->runContext.instanceId, caller);
    // Again: b is made from a = 21.
    EXPECT_EQ(print("r = hxcall(" + target + ", 'calc', 0);", caller), "420");
    EXPECT_EQ(scalar(a), 210.0);
    // A statement returns nothing.
    EXPECT_EQ(exec("hxcall(" + target + ", 'calc')", caller), kOk);
    EXPECT_EQ(exec("hxcall(" + target + ", 'nothing')", caller), kHxUndefElement);
    EXPECT_EQ(exec("hxcall(" + std::to_string(caller) + ", 'calc')", id), kHxInvalidFigureId);
    EXPECT_EQ(exec("hxcall({1}, 'calc')", caller), kWrongType47);
}

TEST_F(Calls, AFailingHandlerLeavesTheTargetUntouched) {
    const std::string target = std::to_string(id);
    EXPECT_EQ(exec("hxcall(" + target + ", 'fails', 5)", caller), findErrorCode(ctx(), "KVX:user", -1));
    EXPECT_EQ(scalar(a), 2.0);
    EXPECT_FALSE(has(kVarXdata));
    storeDouble(kVarXdata, 7);
    EXPECT_NE(exec("hxcall(" + target + ", 'fails', 5)", caller), kOk);
    EXPECT_EQ(scalar(kVarXdata), 7.0);
    EXPECT_EQ(scalar(a), 2.0);
    EXPECT_EQ(block()->runContext.instanceId, caller);
}

// A public handler that calls itself through hxcall without end: every call
// runs the interpreter again on the native stack.
class Recursion : public InstanceBuiltins {
protected:
    void SetUp() override {
        InstanceBuiltins::SetUp();
        // Room for more nested calls than the native stack holds.
        ASSERT_EQ(ensureBlockSize(host.holder(), int64_t{64} << 20), kOk);
        functions(
            "function y = again(x)\n  global deepest\n  deepest = x;\n"
            "  y = hxcall(hxcurrentinstance(), 'again', x + 1);\n"
            "function y = once(x)\n  y = 2 * x;\n");
        beginSection();
        handler(kRecPublicHandler, {kVarXdata}, "again(_xdata)", stringPrefix("again"));
        handler(kRecPublicHandler, {kVarXdata}, "once(_xdata)", stringPrefix("once"));
        install();
    }
};

TEST_F(Recursion, EndsInStackOverflowAndTheRunGoesOn) {
    EXPECT_EQ(exec("hxcall(hxcurrentinstance(), 'again', 1)"), kStackOverflow) << host.errorOutput;
    // A larger block would not help: the host is not asked for one.
    const int64_t grows = host.growCalls;
    AppBlockHeader* b = block();
    EXPECT_EQ(growForError(&b, kStackOverflow), 0);
    EXPECT_EQ(host.growCalls, grows);
    // Caught like any error, deep enough to be of use, and nothing is left
    // in a state that stops the next call.
    EXPECT_EQ(print("global deepest; try, hxcall(hxcurrentinstance(), 'again', 1); catch err, end; "
                    "r = [strcmp(err.message, 'Stack overflow'), deepest > 50];"),
              "1 1");
    EXPECT_EQ(print("r = hxcall(hxcurrentinstance(), 'once', 4);"), "8");
    EXPECT_EQ(block()->runContext.instanceId, id);
}

TEST_F(InstanceBuiltins, InstanceLibrarySource) {
    beginSection();
    // The text holds a header line before the function block.
    const std::string text = "title \"x\"\nfunction y = twice(x)\n  y = 2 * x;\n";
    rb.begin(kRecSource);
    rb.word(-1).word(-1).word(0).str("ignored").end();  // a record without a block is passed over
    rb.begin(kRecSource);
    rb.word(10).word(static_cast<int32_t>(text.size()) - 10).word(2).str(text).end();
    install();
    struct Case {
        const char* name;
        const char* extension;
        int32_t status;
    };
    const Case cases[] = {
        {"_HX_demo", "kvl", kOk}, {"_HX_demo.hx", "kvl", kOk}, {"_HX_demo", nullptr, kOk},
        {"_HX_demo", "hlp", kFileNotFound}, {"_HX_other", "kvl", kFileNotFound}, {"demo", "kvl", kFileNotFound},
    };
    for (const Case& c : cases) {
        char buffer[64] = {};
        int32_t length = -1, line = -1;
        uint8_t sandboxed = 9;
        EXPECT_EQ(instanceLibraryHook(ctx(), c.name, c.extension, nullptr, buffer, sizeof buffer, &length, 0, &line,
                                      &sandboxed, 0),
                  c.status)
            << c.name;
        if (c.status != kOk) continue;
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), text.substr(10)) << c.name;
        EXPECT_EQ(line, 2);
        EXPECT_EQ(sandboxed, 0);
    }
    // From an offset, into a small buffer; without a buffer only the length.
    char small[5] = {};
    int32_t length = 0, line = 0;
    ASSERT_EQ(instanceLibraryHook(ctx(), "_HX_demo", "kvl", nullptr, small, 5, &length, 13, &line, nullptr, 0), kOk);
    EXPECT_EQ(std::string(small, 5), "twice");
    ASSERT_EQ(instanceLibraryHook(ctx(), "_HX_demo", "kvl", nullptr, nullptr, 0, &length, 0, nullptr, nullptr, 0),
              kOk);
    EXPECT_EQ(length, static_cast<int32_t>(text.size()) - 10);
    // The functions are found by `use`.
    EXPECT_EQ(print("use _HX_demo; r = twice(4);", -1), "8");
}

TEST_F(InstanceBuiltins, GuiCommands) {
    beginSection();
    install();
    // The sandbox only ever goes on from an application; a second perform
    // changes nothing and answers that it was already on.
    EXPECT_EQ(print("r = [hxguicmd('hx/sandbox', 'c') hxguicmd('hx/sandbox', 'e')];"), "0 1");
    EXPECT_EQ(print("r = hxguicmd('HX/Sandbox');"), "1");
    EXPECT_EQ(print("r = [hxguicmd('hx/sandbox', 'c') hxguicmd('hx/sandbox', 'Enabled')];"), "1 0");
    EXPECT_EQ(print("r = hxguicmd('hx/sandbox');"), "0");
    EXPECT_EQ(print("r = hxguicmd(" + std::to_string(id) + ", 'hx/sandbox', 'C');"), "1");
    // Other commands run as the host's menus run them; the perform form
    // answers the enabled state afterwards.
    EXPECT_EQ(print("r = hxguicmd('action/zoom', 'c');"), "0");
    EXPECT_EQ(print("r = hxguicmd('Action/Zoom');"), "1");
    EXPECT_EQ(print("r = hxguicmd('action/zoom', 'c');"), "1");
    EXPECT_EQ(exec("hxguicmd('action/manipulate');"), kOk);
    EXPECT_EQ(host.standardOutput, "");
    EXPECT_EQ(print("r = hxguicmd('action/zoom', 'c');"), "0");
    EXPECT_EQ(print("r = hxguicmd('figure-style/centered-labels');"), "1");
    EXPECT_EQ(instance()->centeredLabels, 1);
    EXPECT_EQ(exec("hxguicmd('figure-style/centered-labels');"), kOk);
    EXPECT_EQ(instance()->centeredLabels, 0);
    // The second output of "c": the selected subplots disagree.
    instance()->rows = 1;
    instance()->columns = 2;
    instance()->selectedMask = 3;
    instance()->subplots[0].axes.optionFlags |= 0x80;  // y grid
    EXPECT_EQ(print("[c, m] = hxguicmd('grid/y', 'c'); r = [c m];"), "0 1");
    instance()->subplots[1].axes.optionFlags |= 0x80;
    EXPECT_EQ(print("[c, m] = hxguicmd('grid/y', 'c'); r = [c m];"), "1 0");
    // Names and modes.
    for (const char* bad : {"hxguicmd('hx/nothing', 'c')", "hxguicmd('hx/sandbox', 'x')", "hxguicmd('hx/sandbox', '')",
                            "hxguicmd('hx/sandbox', 3)", "hxguicmd('layout/5x1')"})
        EXPECT_EQ(exec(bad), kUnknownOpt) << bad;
    EXPECT_EQ(exec("hxguicmd(99, 'hx/sandbox', 'c')"), kHxInvalidFigureId);
}

TEST_F(InstanceBuiltins, FindstrWarnsThenFinds) {
    beginSection();
    install();
    EXPECT_EQ(print("r = findstr('abcab', 'b');"), "2 5");
    EXPECT_EQ(host.errorOutput, "Warning: call to obsolete function findstr, replaced by strfind\n");
}

TEST_F(InstanceBuiltins, VariablesAndTitle) {
    const int32_t x = declare("x");
    declare("y");
    declare("hidden", 1);
    beginSection();
    rb.text(kRecTitle, "Demo title");
    install();
    storeDouble(x, 3);
    EXPECT_EQ(print("s = hxvariables(" + std::to_string(id) + "); r = [numel(fieldnames(s)) s.x];"), "1 3");
    EXPECT_EQ(exec("t = hxinstancetitle(" + std::to_string(id) + "); fprintf('%s', t);"), kOk);
    EXPECT_EQ(host.standardOutput, "Demo title");
    EXPECT_EQ(exec("try, hxinstancetitle(99), catch e; fprintf('%s|%s', e.identifier, e.message); end"), kOk);
    EXPECT_EQ(host.standardOutput, "hx:badInstanceId|Bad HX instance ID");
    EXPECT_EQ(exec("hxinstancetitle({1})"), kWrongType47);
}

TEST_F(InstanceBuiltins, LoadNeedsAWindowCallback) {
    beginSection();
    install();
    const std::string load = "r = hxload(sprintf('title \"Loaded\"\\nvariables v\\n'), struct('v', 3));";
    const CreateWindowCallback create = host.hooks.createWindow;
    host.hooks.createWindow = nullptr;
    EXPECT_EQ(exec(load), kHxCreateFigureUnsupported);
    host.hooks.createWindow = create;
    host.onCreateWindow = [](AppBlockHeader*, int32_t, int32_t* window) {
        *window = 5;
        return true;
    };
    const std::string made = print(load);
    const int32_t loaded = std::stoi(made);
    const InstanceRecord* inst = findInstanceRecord(loaded, block());
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->hostWindow, 5);
    EXPECT_EQ(inst->flags, kInstanceInitPending | kInstanceCompilePending);
    ASSERT_FALSE(host.windowRequests.empty());
    EXPECT_EQ(host.windowRequests.back().code, kWindowSetTitle);
    EXPECT_EQ(host.windowRequests.back().text, "Loaded");
    EXPECT_EQ(block()->runContext.instanceId, id);
    int32_t pos = -1;
    EXPECT_EQ(findNextRecord(block(), loaded, &pos, kRecData), kOk);
}

}  // namespace
}  // namespace kvx
