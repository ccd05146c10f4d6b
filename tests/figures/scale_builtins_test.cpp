// The scale, label and annotation built-ins, run as KVX text outside
// applications: the axes state they set and the records they write.
#include <string>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "figures/figure_fixture.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/scale_builtins.h"

namespace kvx {
namespace {

using ScaleBuiltins = testing::FigureTest;
using testing::Case;

// Feeds each keyword straight to parseScaleKeyword. The part before a slash sets flags and the
// part after sets allowed: "lindb/loglog" gives 0x10 and 0x3, while "/set" and "/linlin" give 0. A
// bare kind carries its own allowed mask, e.g. "lindb" gives 0x12. Matching is exact and
// case-sensitive, so "lin", "LOGLOG", an empty or unknown suffix and "equal" after a slash all
// fail.
TEST(ScaleKeywords, KindsAndTheirAllowedFlags) {
    struct Row {
        const char* text;
        bool ok;
        uint32_t flags, allowed;
    };
    for (const Row r : {Row{"equal", true, 0x40, 0}, Row{"pixel", true, 0x200, 0}, Row{"linlin", true, 0, 0},
                        Row{"linlog", true, 0x2, 0x2}, Row{"loglin", true, 0x1, 0x1}, Row{"loglog", true, 0x3, 0x3},
                        Row{"lindb", true, 0x10, 0x12}, Row{"logdb", true, 0x11, 0x13},
                        Row{"loglog/set", true, 0x3, 0}, Row{"lindb/loglog", true, 0x10, 0x3},
                        Row{"logdb/linlin", true, 0x11, 0}, Row{"lin", false, 0, 0}, Row{"loglog/equal", false, 0, 0},
                        Row{"loglog/", false, 0, 0}, Row{"loglog/lin", false, 0, 0}, Row{"LOGLOG", false, 0, 0}}) {
        // Both outputs start at 0xFFFF, so a parse that leaves one unwritten cannot pass by
        // leaving an expected zero in place.
        uint32_t flags = 0xFFFF, allowed = 0xFFFF;
        // The length is passed separately, so the parser gets the exact character count of the
        // keyword.
        const int32_t length = static_cast<int32_t>(std::string(r.text).size());
        EXPECT_EQ(parseScaleKeyword(r.text, length, &flags, &allowed), r.ok) << r.text;
        // Outputs are compared only on success; after a failed parse their contents are not
        // checked.
        if (r.ok) {
            EXPECT_EQ(flags, r.flags) << r.text;
            EXPECT_EQ(allowed, r.allowed) << r.text;
        }
    }
}

// Runs each call on a fresh figure and compares the status, the scaleFlags and scaleKindMask it
// leaves, and the list. Each of these fails with its listed code: a three-element limit vector,
// limits before a keyword, two limit vectors, three numbers, an empty vector and asking for an
// output.
TEST_F(ScaleBuiltins, ScaleSetsKindAndGivenLimits) {
    struct Row {
        const char* call;
        int32_t status;
        uint32_t flags, mask;
    };
    for (const Row r : {Row{"scale('lindb/loglog')", kOk, 0x10, 0x3}, Row{"scale('loglog', [1 10 1 100])", kOk, 3, 3},
                        Row{"scale(65)", kOk, 0x3, 0}, Row{"scale(1, 128)", kOk, 0x1, 0x10},
                        Row{"scale(4198400)", kOk, 0x240, 0}, Row{"scale('lin')", kUnknownOpt, 0, 0},
                        Row{"scale([1 2 3])", kBadArg, 0, 0}, Row{"scale([0 1], 'loglog')", kBadArg, 0, 0},
                        Row{"scale([0 1], [0 1])", kBadArg, 0, 0}, Row{"scale(1, 1, 1)", kBadArg, 0, 0},
                        Row{"scale([])", kBadArg, 0, 0}, Row{"a = scale('loglog')", kTooManyArgin, 0, 0}}) {
        fresh();
        EXPECT_EQ(run(r.call), r.status) << r.call;
        if (r.status != kOk) {
            // A rejected call leaves no display list at all.
            EXPECT_EQ(dump(), "<no list>") << r.call;
            continue;
        }
        EXPECT_EQ(axes().scaleFlags, r.flags) << r.call;
        EXPECT_EQ(axes().scaleKindMask, r.mask) << r.call;
        // A successful call leaves only the line subplot(221) also writes, the selector for
        // subplot 0.
        EXPECT_EQ(dump(), "82 -1 -1 1 | 0\n") << r.call;
    }
    fresh();
    // The four limits are read in x-min, x-max, y-min, y-max order: [1 10 1 100] puts 10 in xMax
    // and 100 in yMax, and both axes switch to given limits.
    ASSERT_EQ(run("scale('loglog', [1 10 1 100])"), kOk);
    EXPECT_EQ(axes().xLimitMode, kLimitGiven);
    EXPECT_EQ(axes().yLimitMode, kLimitGiven);
    EXPECT_EQ(axes().xMax, 10.0);
    EXPECT_EQ(axes().yMax, 100.0);
}

TEST_F(ScaleBuiltins, LockKeepsTheUsersZoom) {
    // A fresh subplot is locked at the limits given.
    ASSERT_EQ(run("scale('lock', [0 1 0 1])"), kOk);
    EXPECT_TRUE(areAxesLimitsLocked(&axes()));
    EXPECT_EQ(axes().xMax, 1.0);
    // The same call again (a redraw) keeps them.
    ASSERT_EQ(run("scale('lock', [0 1 0 1])"), kOk);
    EXPECT_EQ(axes().xMin, 0.0);
    EXPECT_EQ(axes().yMax, 1.0);
    // After the user zoomed, the call changes nothing.
    lockAxesLimits2D(&axes(), 0.2, 0.4, 0.3, 0.5);
    ASSERT_EQ(run("scale('lock', [0 1 0 1])"), kOk);
    EXPECT_EQ(axes().xMin, 0.2);
    EXPECT_EQ(axes().xMax, 0.4);
    EXPECT_EQ(axes().yMin, 0.3);
    EXPECT_EQ(axes().yMax, 0.5);
    // force sets them whatever the zoom.
    ASSERT_EQ(run("scale('force', [0 2 0 3])"), kOk);
    EXPECT_TRUE(areAxesLimitsLocked(&axes()));
    EXPECT_EQ(axes().xMax, 2.0);
    EXPECT_EQ(axes().yMax, 3.0);
}

// Without limits, 'lock' freezes whatever plot(1:3) left current on all four axes, the alternative
// y axis included. With optionsFixed set, the call still returns kOk but locks nothing.
TEST_F(ScaleBuiltins, LockAloneLocksTheCurrentLimits) {
    ASSERT_EQ(run("plot(1:3); scale('lock')"), kOk);
    EXPECT_EQ(axes().xLimitMode, kLimitLocked);
    EXPECT_EQ(axes().yLimitMode, kLimitLocked);
    EXPECT_EQ(axes().zLimitMode, kLimitLocked);
    EXPECT_EQ(axes().altYLimitMode, kLimitLocked);
    fresh();
    ASSERT_EQ(run("plot(1:3)"), kOk);
    axes().optionsFixed = 1;
    ASSERT_EQ(run("scale('lock')"), kOk);
    EXPECT_NE(axes().xLimitMode, kLimitLocked);
}

TEST_F(ScaleBuiltins, SixLimitsMakeA3DSubplot) {
    // The script calls error on a mismatch, so kOk means scale() with two outputs returned the six
    // limits exactly and the kind 'linlin'.
    ASSERT_EQ(run("scale([0 1 0 2 0 3]); [a, b] = scale(); if ~isequal(a, [0 1 0 2 0 3]) || ~strcmp(b, 'linlin'),"
                  " error('wrong'); end"),
              kOk);
    // Six limits switch the subplot to 3D and give the z axis given limits too.
    EXPECT_EQ(axes().is3D, 1);
    EXPECT_EQ(axes().zLimitMode, kLimitGiven);
}

TEST_F(ScaleBuiltins, ScaleOutputsVisibleGivenRangesAndKind) {
    // Automatic limits from plot(1:3) are not reported, and scale() returns an empty value.
    EXPECT_EQ(run("plot(1:3); a = scale(); if ~isempty(a), error('automatic limits are not given'); end"), kOk);
    // Given limits are shown with a margin: the visible range holds them.
    fresh();
    // The readback of [1 10 0.1 1] must lie outside it on every side (a(1) < 1, a(2) > 10 and so
    // on), and the kind comes back as its keyword.
    EXPECT_EQ(run("scale('lindb', [1 10 0.1 1]); [a, b] = scale(); if numel(a) ~= 4 || a(1) >= 1 || a(2) <= 10 || "
                  "a(3) >= 0.1 || a(4) <= 1 || ~strcmp(b, 'lindb'), error('wrong'); end"),
              kOk);
    fresh();
    // Given only two limits, the readback also has two elements.
    EXPECT_EQ(run("scale('logdb', [1 10]); [a, b] = scale(); if numel(a) ~= 2 || ~strcmp(b, 'logdb'),"
                  " error('wrong'); end"),
              kOk);
    fresh();
    // Locked limits, unlike given 2D ones, read back exactly, and the kind defaults to 'linlin'.
    EXPECT_EQ(run("scale('lock', [0 1 0 1]); [a, b] = scale(); if ~isequal(a, [0 1 0 1]) || ~strcmp(b, 'linlin'),"
                  " error('wrong'); end"),
              kOk);
}

// Each Case is a call, its status and, for kOk, the exact dump. In the ticks rows the axis word is
// 0 for 'x' and 1 for 2 or 'Y', whatever the case; 'z' and 3 are rejected. It is followed by a
// count and values, a second count and values, and the label string. In the legend rows the first
// number is the entry count. 'a\nb\n' makes 2 because the trailing newline ends the last entry,
// but 'a\n\nb' makes 3 because the empty line between counts as an entry.
TEST_F(ScaleBuiltins, Records) {
    const Case cases[] = {
        {"altscale(1)", kOk, "68 -1 -1 1 | 1\n"},
        {"altscale(false)", kOk, "68 -1 -1 1 | 0\n"},
        {"altscale('on')", kWrongType, nullptr},
        {"ticks('x', [1 2 3], [1.5 2.5], sprintf('a\\nb\\nc'))", kOk, "66 -1 -1 10 | 0 3 1 2 3 2 1.5 2.5 \"a\\x0Ab\\x0Ac\"\n"},
        {"ticks(2, [0 5], 'lo')", kOk, "66 -1 -1 7 | 1 2 0 5 0 \"lo\"\n"},
        {"ticks('Y', [], [1 2])", kOk, "66 -1 -1 6 | 1 0 2 1 2 \"\"\n"},
        {"ticks('z', 1:3)", kBadArg, nullptr},
        {"ticks(3, 1:3)", kBadArg, nullptr},
        {"ticks('x', 'a')", kWrongType, nullptr},
        {"ticks('y', 1:3, 'lbl', 'x')", kWrongType, nullptr},
        {"ticks('y', 1:3, [1 2], 5)", kWrongType, nullptr},
        {"tickformat('x', '%5.2f')", kOk, "67 -1 -1 3 | 0 \"%5.2f\"\n"},
        {"tickformat(2, '%n%n%n%s')", kOk, "67 -1 -1 3 | 1 \"%n%n%n%s\"\n"},
        {"tickformat('xy', '%g')", kBadArg, nullptr},
        {"legend('one')", kOk, "65 -1 -1 15 | 1 3 0 0 0 0 S8 \"one\"\n"},
        {"legend(sprintf('a\\nb\\n'), 'r-,b:')", kOk, "65 -1 -1 23 | 2 4 0 0 0 0 S8 S8 \"a\\x0Ab\\x0A\"\n"},
        {"legend(sprintf('a\\n\\nb'))", kOk, "65 -1 -1 31 | 3 4 0 0 0 0 S8 S8 S8 \"a\\x0A\\x0Ab\"\n"},
        {"legend('a', 'q!')", kUnknownOpt, nullptr},
    };
    // Checks each row's status and, where a dump is given, the list that row left.
    runCases(cases, std::size(cases));
    // An empty legend writes nothing, not even the subplot selector.
    fresh();
    ASSERT_EQ(run("legend('')"), kOk);
    EXPECT_EQ(dump(), "");
}

TEST_F(ScaleBuiltins, LegendStylesCycleOverTheEntries) {
    // Three entries with two styles: 'r,b' should give red, blue, then red again.
    ASSERT_EQ(run("legend(sprintf('a\\nb\\nc'), 'r,b')"), kOk);
    // dump(true) is the detailed form, where each style shows its colour as a c= field; the order
    // of the finds proves red comes before blue.
    const std::string d = dump(true);
    const size_t red = d.find("c=#FF0000FF"), blue = d.find("c=#FFFF0000");
    ASSERT_NE(red, std::string::npos) << d;
    ASSERT_NE(blue, std::string::npos) << d;
    EXPECT_LT(red, blue);
    EXPECT_NE(d.find("c=#FF0000FF", blue), std::string::npos) << "the third entry takes the first style: " << d;
}

TEST_F(ScaleBuiltins, TicksMarkCustomTicksAndLegendMakesOptionsApplicable) {
    ASSERT_EQ(run("ticks('x', 1:3)"), kOk);
    // Masking both custom-tick bits proves that ticks('x') set only the x bit.
    EXPECT_EQ(axes().optionFlags & (kOptionXCustomTicks | kOptionYCustomTicks), kOptionXCustomTicks);
    ASSERT_EQ(run("ticks('y', 1:3)"), kOk);
    EXPECT_EQ(axes().optionFlags & kOptionYCustomTicks, kOptionYCustomTicks);
    fresh();
    ASSERT_EQ(run("legend('a')"), kOk);
    // A legend alone makes just the margin and legend options applicable.
    EXPECT_EQ(axes().optionAvailability, kOptionMargin | kOptionLegend);
    fresh();
    ASSERT_EQ(run("plot(1:3); scale('linlin'); title('T'); legend('a')"), kOk);
    // Plotting, a scale and a title make further options applicable beyond the margin, legend and
    // label bits.
    EXPECT_EQ(axes().optionAvailability, kOptionMargin | kOptionLegend | kOptionLabel | 0x80084u);
}

TEST_F(ScaleBuiltins, AltscaleMarksTheAlternativeAxis) {
    // altscale(1) sets the target, records that an alternative scale exists, puts it on the right
    // axis and marks the margins stale; altscale(0) is checked only for clearing the target.
    ASSERT_EQ(run("altscale(1)"), kOk);
    EXPECT_EQ(axes().altYTarget, 1);
    EXPECT_EQ(axes().altScalePresent, 1);
    EXPECT_EQ(axes().altYRightAxis, 1);
    EXPECT_EQ(axes().marginsStale, 1);
    ASSERT_EQ(run("altscale(0)"), kOk);
    EXPECT_EQ(axes().altYTarget, 0);
}

TEST_F(ScaleBuiltins, FullListLeavesItUnchanged) {
    ASSERT_EQ(run("text('a')"), kOk);
    const std::string before = dump();
    // Leaves four words of room after the text record; each call below needs more and must fail
    // with kHxPlotOverflow.
    host.block()->recording.capacity = host.block()->recording.used + 4;
    for (const char* call : {"ticks('x', 1:3)", "tickformat('x', '%g')", "legend('a')", "altscale(1)"}) {
        EXPECT_EQ(run(call), kHxPlotOverflow) << call;
        // The list must match exactly, so a call that runs out of room writes none of its record.
        EXPECT_EQ(dump(), before) << call;
    }
    // altscale(1) also left the target unset, so its axes change is dropped along with its record.
    EXPECT_EQ(axes().altYTarget, 0);
}

TEST_F(ScaleBuiltins, AspectFactorsLabelsAndTitle) {
    // Each script calls error on a mismatch, so kOk means the readback matched.
    EXPECT_EQ(run("daspect([1 2 3]); if ~isequal(daspect(), [1 2 3]), error('wrong'); end"), kOk);
    EXPECT_EQ(axes().autoAspect, 0);
    // An empty vector returns daspect to automatic aspect, and two factors are a size error.
    EXPECT_EQ(run("daspect([])"), kOk);
    EXPECT_EQ(axes().autoAspect, 1);
    EXPECT_EQ(run("daspect([1 2])"), kBadSize);
    // A scalar factor applies to all three axes; two factors leave the third at 1.
    EXPECT_EQ(run("if ~isequal(scalefactor(2), [2 2 2]), error('wrong'); end"), kOk);
    EXPECT_EQ(run("if ~isequal(scalefactor([2 3]), [2 3 1]), error('wrong'); end"), kOk);
    EXPECT_EQ(run("scalefactor([2 3 4]); if ~isequal(scalefactor(), [2 3 4]), error('wrong'); end"), kOk);
    EXPECT_EQ(run("scalefactor([])"), kBadSize);
    EXPECT_EQ(run("scalefactor(1:4)"), kBadSize);

    ASSERT_EQ(run("label('time', 'volts'); title('Step')"), kOk);
    const char *x, *y, *z;
    int32_t xn, yn, zn;
    // getAxisLabels returns pointer-and-length pairs; label with two names leaves the z length at
    // 0.
    getAxisLabels(&axes(), &x, &xn, &y, &yn, &z, &zn);
    EXPECT_EQ(std::string(x, xn), "time");
    EXPECT_EQ(std::string(y, yn), "volts");
    EXPECT_EQ(zn, 0);
    EXPECT_STREQ(axes().titleText, "Step");
    EXPECT_EQ(run("label('a', 'b', 'c')"), kOk);
    // Null pointers skip the x and y outputs, so only z is read here.
    getAxisLabels(&axes(), nullptr, nullptr, nullptr, nullptr, &z, &zn);
    EXPECT_EQ(std::string(z, zn), "c");
    // Non-text labels and titles fail with kWrongType47, not kWrongType.
    EXPECT_EQ(run("label(1)"), kWrongType47);
    EXPECT_EQ(run("title(2)"), kWrongType47);
}

// Each keyword is applied to options starting at kDefaultAxesOptions, with camera 0 and grid
// false. A plain keyword sets its bits and a "no" prefix clears them, but only for some words:
// "notrlegend", "nofullgrid", a bare "no" and the capitalised "Frame" all fail. Only the grid
// kinds report grid true, and they first clear the other grid kinds. "fill3d" changes only the
// camera word.
TEST(PlotOptionKeywords, SetClearCornersAndGrids) {
    struct Row {
        const char* word;
        bool ok;
        uint32_t options, camera;
        bool grid;
    };
    const uint32_t base = kDefaultAxesOptions;  // trlegend, basic grid, xy grid and ticks ...
    for (const Row r : {Row{"nolegend", true, base & ~kOptionLegend, 0, false},
                        Row{"noxygrid", true, base & ~0x84u, 0, false},
                        Row{"xyticks", true, base | 0x42u, 0, false},
                        Row{"math", true, base | kOptionMath, 0, false},
                        Row{"nomargin", true, base & ~kOptionMargin, 0, false},
                        Row{"tllegend", true, base | kOptionLegendLeft, 0, false},
                        Row{"bllegend", true, base | kOptionLegendCorner, 0, false},
                        Row{"fullgrid", true, (base & ~kOptionGridKinds) | kOptionFullGrid, 0, true},
                        Row{"nogrid", true, (base & ~kOptionGridKinds) | kOptionGridNone, 0, true},
                        Row{"fill3d", true, base, kCameraFill3d, false},
                        Row{"notrlegend", false, 0, 0, false}, Row{"nofullgrid", false, 0, 0, false},
                        Row{"no", false, 0, 0, false}, Row{"Frame", false, 0, 0, false}}) {
        uint32_t options = base, camera = 0;
        bool grid = false;
        const int32_t length = static_cast<int32_t>(std::string(r.word).size());
        EXPECT_EQ(applyPlotOptionKeyword(r.word, length, &options, &camera, &grid), r.ok) << r.word;
        // A rejected keyword's outputs are not checked.
        if (!r.ok) continue;
        EXPECT_EQ(options, r.options) << r.word;
        EXPECT_EQ(camera, r.camera) << r.word;
        EXPECT_EQ(grid, r.grid) << r.word;
    }
}

TEST_F(ScaleBuiltins, PlotOptionChangesTheSubplotUnlessFixed) {
    // Keywords apply left to right: 'nolegend' clears the legend bit, 'xygrid' sets 0x84 and
    // 'brlegend' adds the bottom legend bit.
    ASSERT_EQ(run("plotoption('nolegend', 'xygrid', 'brlegend')"), kOk);
    EXPECT_EQ(axes().optionFlags, (kDefaultAxesOptions & ~kOptionLegend) | 0x84u | kOptionLegendBottom);
    // An unknown keyword changes nothing, even after known ones.
    const uint32_t before = axes().optionFlags;
    // 'frame' is known but 'bogus' is not, and the flags stay unchanged, so every keyword is
    // checked before any is applied. A non-text argument also leaves them unchanged, failing with
    // kWrongType.
    EXPECT_EQ(run("plotoption('frame', 'bogus')"), kUnknownOpt);
    EXPECT_EQ(run("plotoption('noframe', 3)"), kWrongType);
    EXPECT_EQ(axes().optionFlags, before);
    ASSERT_EQ(run("plotoption('grid')"), kOk);
    // 'grid' also records that a grid option was given.
    EXPECT_EQ(axes().gridOptionSet, 1);
    axes().optionsFixed = 1;
    const uint32_t fixed = axes().optionFlags;
    // With optionsFixed set, plotoption returns kOk yet leaves the flags as they were.
    EXPECT_EQ(run("plotoption('noframe', 'legend')"), kOk);
    EXPECT_EQ(axes().optionFlags, fixed);
}

TEST_F(ScaleBuiltins, SubplotChoosesACellOfThePlainFigure) {
    // Three spellings of cell 1 of a 2x2 grid must each select slot 0 and write the selector for
    // subplot 0.
    for (const char* call : {"subplot(221)", "subplot('221')", "subplot(2, 2, 1)"}) {
        fresh();
        ASSERT_EQ(run(call), kOk) << call;
        const InstanceRecord* inst = findInstanceRecord(host.block()->currentInstanceId, host.block());
        EXPECT_EQ(inst->rows, 2) << call;
        EXPECT_EQ(inst->columns, 2) << call;
        EXPECT_EQ(host.block()->recording.subplot, 0) << call;
        EXPECT_EQ(host.block()->layoutWord, 0) << call;
        EXPECT_EQ(dump(), "82 -1 -1 1 | 0\n") << call;
    }
    // Each of these is rejected: five rows or columns, cell 0, a four-digit grid word, a fraction,
    // a non-digit, a leading zero, and cell 5 of a 2x2 grid.
    for (const char* call : {"subplot(251)", "subplot(220)", "subplot(110)", "subplot(1000)", "subplot(221.5)",
                             "subplot('2x1')", "subplot('0221')", "subplot(5, 1, 1)", "subplot(2, 2, 5)"}) {
        fresh();
        EXPECT_EQ(run(call), kBadArg) << call;
    }
    // Two numbers alone are reported as too many inputs, not as a bad argument.
    EXPECT_EQ(run("subplot(2, 2)"), kTooManyArgin);
}

TEST_F(ScaleBuiltins, SubplotSectionsAndAChangedGridStartsTheListAgain) {
    // plot(1:3) records in the single cell. subplot(212) changes the grid to 2x1, which drops that
    // record and starts the list with a selector for slot 1, where plot(1:2) is then recorded.
    // subplot(2, 1, 1) keeps the grid, so it appends a selector for slot 0 before the text record.
    ASSERT_EQ(run("plot(1:3); subplot(212); plot(1:2); subplot(2, 1, 1); text(1, 1, 'a')"), kOk);
    EXPECT_EQ(dump(), "82 -1 -1 1 | 1\n1 -1 1 13 | S8 2 1 2 1 2\n82 -1 -1 1 | 0\n61 -1 -1 6 | 1 1 0 0 \"a\"\n");
    EXPECT_EQ(host.block()->recording.subplot, 0);
    const InstanceRecord* inst = findInstanceRecord(host.block()->currentInstanceId, host.block());
    // Slot 1 keeps the axes that plot(1:2) gave it, with xMax 2.
    EXPECT_EQ(inst->subplots[1].axes.xMax, 2.0);
    // The same grid keeps the list, and a cell chosen again keeps its axes;
    // another grid clears both.
    ASSERT_EQ(run("subplot(2, 1, 2)"), kOk);
    EXPECT_NE(dump().find("61 -1 -1 6"), std::string::npos);
    inst = findInstanceRecord(host.block()->currentInstanceId, host.block());
    EXPECT_EQ(inst->subplots[1].axes.xMax, 2.0);
    ASSERT_EQ(run("subplot(1, 3, 3)"), kOk);
    // The 1x3 grid clears the list down to the selector for its cell 3, which is slot 2.
    EXPECT_EQ(dump(), "82 -1 -1 1 | 2\n");
}

TEST_F(ScaleBuiltins, SubplotOnlyInPlainRuns) {
    ASSERT_EQ(run("plot(1)"), kOk);
    // With plainRun cleared, subplot fails as a context error.
    host.block()->runContext.plainRun = 0;
    EXPECT_EQ(run("subplot(221)"), kBadContext);
}

}  // namespace
}  // namespace kvx
