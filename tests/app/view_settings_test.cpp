// View settings of the selection, the keyboard entry and the GUI commands:
// an application with two named figures, drawn in a 1 x 2 grid, whose
// subplots allow log x, log y and dB y.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/model/hx_errors.h"
#include "app/runtime/event_script.h"
#include "app/runtime/gui_commands.h"
#include "app/runtime/redraw.h"
#include "app/runtime/text_field_edit.h"
#include "app/runtime/view_settings.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/subplot_model.h"
#include "handler_fixture.h"

namespace kvx {
namespace {

class ViewSettings : public testing::HandlerFixture {
protected:
    // The section: keydown records (key, output, call) first, then the two figures.
    struct Key {
        const char* key;
        int32_t output;
        const char* call;
    };
    // Builds one instance in a fixed order: the section and its records, then install, then a 1 x
    // 2 layout with both cells showing Wave, then a redraw. The scale masks are set only after
    // that redraw, as the tests do again after each later redraw. It ends with both subplots
    // selected.
    void build(const std::vector<Key>& keys) {
        declare("k");
        functions("function drawIt(k)\n  plot(1:3);\n");
        beginSection();
        // Each Key becomes one keydown handler that writes its output variable. An empty key
        // string gives the handler that, in AKeyHandlerBesideACatchAll, receives every key without
        // a handler of its own.
        for (const Key& k : keys) handler(kRecKeyDown, {k.output}, k.call, keyWords(k.key));
        // The offset is taken before rb.text appends the Wave record, so it points at that record
        // relative to the section start.
        wave = static_cast<int32_t>(rb.words.size()) - section;
        rb.text(kRecFigure, "Wave");
        handler(kRecDraw, {}, "drawIt(k)");
        // Plain gets no draw handler after it, unlike Wave.
        plain = static_cast<int32_t>(rb.words.size()) - section;
        rb.text(kRecFigure, "Plain");
        install();
        // The flag is set by hand before the layout calls below.
        instance()->initialised = 1;
        setSubplotLayout(id, block(), 1, 2);
        ASSERT_EQ(setSubplotFigure(block(), id, 0, 0, wave, true), 0);
        ASSERT_EQ(setSubplotFigure(block(), id, 0, 1, wave, true), 0);
        ASSERT_EQ(redrawInstance(host.holder(), id), 0) << host.errorOutput;
        // 0x13 is 0x01 | 0x02 | 0x10, the log x, log y and dB y bits that
        // ScaleFlagsKeepLogAndDbApart uses.
        for (int32_t i = 0; i < 2; ++i) axes(i).scaleKindMask = 0x13;  // as `scale` allows them
        // Mask 3 sets bits 0 and 1, so both subplots are selected.
        instance()->selectedMask = 3;
    }
    // Packs a key name into the word form the handler records take. The strlen length excludes the
    // terminator, and an empty key gives n = 0.
    static std::vector<int32_t> keyWords(const char* key) {
        const int32_t n = static_cast<int32_t>(std::strlen(key));
        std::vector<int32_t> out(static_cast<size_t>(stringTotalWords(n)));
        writeStringWords(out.data(), key, n);
        return out;
    }
    // Returns a reference into the instance's subplot array, so writes through it change the live
    // axes; in the 1 x 2 grid i is 0 or 1.
    AxesState& axes(int32_t i) { return instance()->subplots[i].axes; }
    // Only the used count is returned; tests compare it before and after an action to count the
    // undo levels it pushed.
    int32_t levelsUsed() {
        int32_t used = 0, current = 0;
        getUndoState(store(), id, &used, &current);
        return used;
    }
    int32_t currentLevel() {
        int32_t used = 0, current = 0;
        getUndoState(store(), id, &used, &current);
        return current;
    }
    // Asks only for the first output of getSelectionOptionFlags. The grid tests read it as the
    // option bits of the selection after a command changed both subplots.
    uint32_t commonOptions() {
        uint32_t common = 0;
        getSelectionOptionFlags(id, block(), &common, nullptr, nullptr);
        return common;
    }
    // Section-relative record offsets filled by build, compared against subplots[].figure.
    int32_t wave = 0, plain = 0;
};

TEST(GuiCommandNames, NamesToIds) {
    struct Case {
        const char* name;
        int32_t length;
        int32_t id;
    };
    // An id of 0 means no command matched. Matching ignores case, as LAYOUT/4X4 shows. A given
    // length cuts the name, so "grid/basic and more" with 10 reads "grid/basic", and "scale/log-x"
    // with 5 reads "scale", which is no command.
    const Case cases[] = {
        {"Action/Zoom", -1, 3},
        {"layout/2x3", 10, 56},
        {"layout/2x3", -1, 0},   // a layout only with its length given
        {"LAYOUT/4X4", 10, 67},
        {"layout/5x1", 10, 0},
        {"layout/0x1", 10, 0},
        {"layout/free", -1, 69},
        {"grid/basic and more", 10, 35},  // the length ends the name
        {"scale/log-x", 5, 0},
        {"scale-sync/xy", -1, 24},
        {"file/reset ", -1, 0},
        {"", -1, 0},
    };
    // Each case prints its name and length on failure, since the same name appears with different
    // lengths.
    for (const Case& c : cases) EXPECT_EQ(findGuiCommandId(c.length, c.name), c.id) << c.name << " " << c.length;
    // A null name gives 0 even with a positive length.
    EXPECT_EQ(findGuiCommandId(3, nullptr), 0);
}

// In a 1 x 1 grid the selection is subplot 0 whatever the mask says.
TEST_F(ViewSettings, AOneByOneGridActsOnSubplotZero) {
    build({});
    // Switching to 1 x 1 and redrawing leaves the selection mask at 0, as checked below, and the
    // mask is set again after the redraw.
    setSubplotLayout(id, block(), 1, 1);
    ASSERT_EQ(redrawInstance(host.holder(), id), 0);
    axes(0).scaleKindMask = 0x13;
    EXPECT_EQ(instance()->selectedMask, 0);
    setSelectionScaleFlags(block(), id, kScaleXLog);
    // 0x1f covers all scale bits tested here, so any stray bit would show.
    EXPECT_EQ(axes(0).scaleFlags & 0x1f, kScaleXLog);
    EXPECT_TRUE(hasScalableSelection(block(), id));
    // A larger grid without a selection: nothing.
    setSubplotLayout(id, block(), 1, 2);
    EXPECT_FALSE(hasScalableSelection(block(), id));
    // With nothing selected in a 1 x 2 grid the sync query reports no sync.
    EXPECT_EQ(getSelectionScaleSync(id, block(), nullptr, nullptr), kSyncNone);
}

TEST_F(ViewSettings, ScaleFlagsKeepLogAndDbApart) {
    build({});
    struct Case {
        uint32_t before;
        uint32_t flags;
        uint32_t after;
    };
    // Traced for subplot 0 with mask 0x13: from 0x02 the flags 0x12 end at 0x10, and from 0x10
    // they end at 0x02. 0x40 lies outside the mask and survives. 0x1ff can set nothing beyond
    // 0x13.
    const Case cases[] = {
        {0x00, 0x09, 0x01},  // 0x9 turns log x on ...
        {0x01, 0x09, 0x00},  // ... and off: 0x8 is never stored
        {0x02, 0x12, 0x10},  // dB y replaces log y
        {0x10, 0x12, 0x02},  // log y replaces dB y
        {0x40, 0x00, 0x40},  // bits outside the allowed set stay
        {0x00, 0x1ff, 0x13},
    };
    // Each case sets only subplot 0 beforehand; subplot 1 is selected too and changes along, but
    // is not checked.
    for (const Case& c : cases) {
        axes(0).scaleFlags = c.before;
        setSelectionScaleFlags(block(), id, c.flags);
        EXPECT_EQ(axes(0).scaleFlags, c.after) << std::hex << c.before << " " << c.flags;
    }
    // With mask 0 subplot 1 accepts no bit of 0x3.
    axes(1).scaleKindMask = 0;  // allows nothing: keeps its flags
    axes(1).scaleFlags = 0;
    setSelectionScaleFlags(block(), id, 0x3);
    EXPECT_EQ(axes(1).scaleFlags, 0u);
    // A scale change marks the instance for redraw.
    EXPECT_NE(instance()->flags & kInstanceRedraw, 0);
}

// Enabled and checked states with two selected subplots that disagree.
TEST_F(ViewSettings, CheckedStatesReportMixedSelections) {
    build({});
    axes(0).scaleFlags = kScaleXLog;
    axes(1).scaleFlags = kScaleXLog | kScaleYLog;
    // Subplot 1 now allows only log x, so only subplot 0 allows dB y.
    axes(1).scaleKindMask = 0x1;
    struct Case {
        int32_t id;
        bool enabled, checked, mixed;
    };
    const Case cases[] = {
        {18, true, true, false},   // log x in both
        {19, true, false, true},   // log y in one
        {20, true, false, false},  // dB y allowed by subplot 0
        {12, true, false, false},  // nothing locked
        {13, false, false, false}, // no overview
        {21, true, true, false},   // two selected: every sync choice
        {24, true, false, false},
        {25, false, false, false},
        {26, false, false, false}, // no 3-D subplot
        {40, true, false, false},
        {41, false, false, false}, // no idle handler
        {56, true, false, false},
        {52, true, false, false},
        {0, true, false, false},
        {71, true, false, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the check fails unless
        // isGuiCommandChecked writes mixed.
        bool mixed = !c.mixed;
        EXPECT_EQ(isGuiCommandEnabled(c.id, id, block()), c.enabled) << c.id;
        EXPECT_EQ(isGuiCommandChecked(&mixed, block(), c.id, id), c.checked) << c.id;
        EXPECT_EQ(mixed, c.mixed) << c.id;
    }
    bool mixed = false;
    // Command 50 reads checked because the grid is 1 x 2.
    EXPECT_TRUE(isGuiCommandChecked(&mixed, block(), 50, id)) << "the grid is 1 x 2";
    // Subplot 0 alone: its sync may only be turned off when it has one.
    instance()->selectedMask = 1;
    // Only subplot 0 is selected, and it has no sync, so command 21 is disabled.
    EXPECT_FALSE(isGuiCommandEnabled(21, id, block()));
    // Subplot 0 has no log y, so command 19 is neither checked nor mixed.
    EXPECT_FALSE(isGuiCommandChecked(&mixed, block(), 19, id));
    EXPECT_FALSE(mixed);
}

TEST_F(ViewSettings, LayoutCommandsFollowThePlotChoice) {
    build({});
    instance()->uiOptions = 0x02;  // no plot choice
    // With uiOptions 0x02 the command still returns 0 but the grid stays 1 x 2.
    EXPECT_EQ(performGuiCommand(56, block(), id), 0);
    // rows * 10 + columns packs the grid into one number: 12 is 1 row by 2 columns, 23 is 2 by 3.
    EXPECT_EQ(instance()->rows * 10 + instance()->columns, 12);
    instance()->uiOptions = 0;
    // Each of these ids, 0 and 71 included, answers kNotSupported and leaves the grid alone.
    for (int32_t none : {43, 47, 48, 53, 68, 0, 71}) EXPECT_EQ(performGuiCommand(none, block(), id), kNotSupported);
    EXPECT_EQ(instance()->rows * 10 + instance()->columns, 12);
    EXPECT_EQ(performGuiCommand(findGuiCommandId(10, "layout/2x3"), block(), id), 0);
    EXPECT_EQ(instance()->rows * 10 + instance()->columns, 23);
    // A layout change sets the changed flag.
    EXPECT_NE(instance()->flags & kInstanceChanged, 0);
    EXPECT_EQ(performGuiCommand(69, block(), id), 0);
    bool mixed = false;
    EXPECT_TRUE(isGuiCommandChecked(&mixed, block(), 69, id));
    EXPECT_FALSE(isGuiCommandChecked(&mixed, block(), 70, id));
    // After command 69 the free layout is checked and the 1 x 2 grid command is not.
    EXPECT_FALSE(isGuiCommandChecked(&mixed, block(), 56, id)) << "a free layout is no grid";
}

TEST_F(ViewSettings, GridCommandsSwitchBetweenKinds) {
    build({});
    for (int32_t i = 0; i < 2; ++i) {
        // The grid commands need these kinds marked available; each subplot then starts with no
        // grid.
        axes(i).optionAvailability = kOptionGridKinds;  // as a chart grid offers them
        setAxesOptionFlags(&axes(i), kOptionGridNone, kOptionGridKinds);
    }
    // The same id, 35, that the name test finds for a 10-character "grid/basic".
    const int32_t basic = findGuiCommandId(-1, "grid/basic");
    ASSERT_EQ(performGuiCommand(basic, block(), id), 0);
    EXPECT_EQ(commonOptions() & kOptionGridKinds, kOptionGrid);
    // Basic grid toggles: a second press turns it off again.
    ASSERT_EQ(performGuiCommand(basic, block(), id), 0);
    EXPECT_EQ(commonOptions() & kOptionGridKinds, kOptionGridNone);
    ASSERT_EQ(performGuiCommand(36, block(), id), 0);
    EXPECT_EQ(commonOptions() & kOptionGridKinds, kOptionFullGrid);
    // A second full-grid command drops back to the basic grid, not to none.
    ASSERT_EQ(performGuiCommand(36, block(), id), 0);
    EXPECT_EQ(commonOptions() & kOptionGridKinds, kOptionGrid);
    // A single-bit option set where only one subplot had it.
    setAxesOptionFlags(&axes(0), 0, kOptionXGrid);
    setAxesOptionFlags(&axes(1), kOptionXGrid, kOptionXGrid);
    // Subplot 0 lacks the x grid and subplot 1 has it; command 37 leaves it on in both.
    ASSERT_EQ(performGuiCommand(37, block(), id), 0);
    EXPECT_NE(axes(0).optionFlags & axes(1).optionFlags & kOptionXGrid, 0u);
    // The figure state is saved with each change.
    EXPECT_FALSE(row(kVarLayout).empty());
}

TEST_F(ViewSettings, MouseModesRedrawEveryInstance) {
    build({});
    int32_t other = -1;
    ASSERT_EQ(createInstance(block(), &other), 0);
    // Clears the other instance's flags so the check below sees only what command 4 sets.
    findInstanceRecord(other, block())->flags = 0;
    ASSERT_EQ(performGuiCommand(4, block(), id), 0);
    // Command 4 sets the block-wide mouse mode to 6 and unchecks command 3, the zoom action.
    EXPECT_EQ(block()->mouseMode, 6);
    bool mixed = false;
    EXPECT_TRUE(isGuiCommandChecked(&mixed, block(), 4, id));
    EXPECT_FALSE(isGuiCommandChecked(&mixed, block(), 3, id));
    // The mouse mode is shared, so the other instance is also flagged for a view refresh.
    EXPECT_NE(findInstanceRecord(other, block())->flags & kInstanceViewRefresh, 0);
}

TEST_F(ViewSettings, SelectAllIsRefusedByTheApplication) {
    build({});
    instance()->selectedMask = 0;
    // With uiOptions 0x08 the select-all request leaves the mask at 0.
    instance()->uiOptions = 0x08;
    selectAllSubplots(id, block(), true);
    EXPECT_EQ(instance()->selectedMask, 0);
    instance()->uiOptions = 0;
    // With the option cleared, command 10 selects both subplots (mask 3) and command 11 clears the
    // selection.
    ASSERT_EQ(performGuiCommand(10, block(), id), 0);
    EXPECT_EQ(instance()->selectedMask, 3);
    ASSERT_EQ(performGuiCommand(11, block(), id), 0);
    EXPECT_EQ(instance()->selectedMask, 0);
}

// A zoom of the selection carries over to the unselected members of its group.
TEST_F(ViewSettings, ZoomMovesSynchronisedPeers) {
    build({});
    // Syncing x over both selected subplots gives them kSyncX and one shared group.
    performGuiCommand(findGuiCommandId(-1, "scale-sync/x"), block(), id);
    EXPECT_EQ(instance()->subplots[0].syncFlags, kSyncX);
    EXPECT_EQ(instance()->subplots[1].syncGroup, instance()->subplots[0].syncGroup);
    instance()->selectedMask = 1;
    double lo0 = 0, hi0 = 0, lo1 = 0, hi1 = 0;
    getVisibleXRange(&axes(0), &lo0, &hi0);
    const int32_t levels = levelsUsed();
    // Only subplot 0 is selected; command 14 pushes one undo level and halves its visible x width.
    ASSERT_EQ(performGuiCommand(14, block(), id), 0);
    EXPECT_EQ(levelsUsed(), levels + 1);
    getVisibleXRange(&axes(0), &lo1, &hi1);
    EXPECT_NEAR(hi1 - lo1, (hi0 - lo0) / 2, 1e-9);
    double plo = 0, phi = 0;
    getVisibleXRange(&axes(1), &plo, &phi);
    // Subplot 1 is unselected but in the same x group, so it takes the same range.
    EXPECT_DOUBLE_EQ(plo, lo1);
    EXPECT_DOUBLE_EQ(phi, hi1);
    // Select synchronised: the group comes back as the selection.
    performGuiCommand(25, block(), id);
    EXPECT_EQ(instance()->selectedMask, 3);
    // Command 21 then removes the sync from that selection.
    performGuiCommand(21, block(), id);
    EXPECT_FALSE(hasSyncedSelection(block(), id));
}

TEST_F(ViewSettings, TheScaleLockTogglesAndFreesTheViewAngle) {
    build({});
    bool mixed = true;
    // With no locked limits the lock reads off and not mixed.
    EXPECT_FALSE(getSelectionScaleLocked(block(), id, &mixed));
    EXPECT_FALSE(mixed);
    axes(0).xLimitMode = axes(0).yLimitMode = kLimitLocked;
    // Only subplot 0 is locked now, so the selection reads unlocked but mixed.
    EXPECT_FALSE(getSelectionScaleLocked(block(), id, &mixed));
    EXPECT_TRUE(mixed);
    // Toggling a mixed selection locks all of it, z of subplot 1 included.
    toggleSelectionScaleLock(block(), id);
    EXPECT_TRUE(getSelectionScaleLocked(block(), id, &mixed));
    EXPECT_EQ(axes(1).zLimitMode, kLimitLocked);
    // Clears subplot 1's camera flags to show that unlocking restores the automatic view angle.
    axes(1).cameraAutoFlags = 0;
    toggleSelectionScaleLock(block(), id);
    EXPECT_EQ(axes(1).xLimitMode, kLimitGiven);
    EXPECT_EQ(axes(1).cameraAutoFlags, kCameraAutoViewAngle);
}

// The camera commands need a 3-D subplot and flip the OR of the selection.
TEST_F(ViewSettings, CameraCommandsOfThreeDimensionalSubplots) {
    build({});
    // In 2-D the command returns 0 but leaves the auto-target bit set.
    EXPECT_EQ(performGuiCommand(27, block(), id), 0);
    EXPECT_EQ(axes(0).cameraAutoFlags & kCameraAutoTarget, kCameraAutoTarget) << "disabled in 2-D";
    axes(1).is3D = 1;
    axes(1).cameraAutoFlags = 0;
    bool mixed = false;
    // Subplot 0 has the target bit and subplot 1 lacks it, so the command reads checked and mixed.
    EXPECT_TRUE(isGuiCommandChecked(&mixed, block(), 27, id));
    EXPECT_TRUE(mixed);
    ASSERT_EQ(performGuiCommand(27, block(), id), 0);
    EXPECT_EQ((axes(0).cameraAutoFlags | axes(1).cameraAutoFlags) & kCameraAutoTarget, 0u);
    // Auto-up is on in one subplot, so the command turns it off in both; a second call turns it on
    // in both.
    ASSERT_EQ(performGuiCommand(29, block(), id), 0);  // on in one: turned off in both
    EXPECT_EQ((axes(0).cameraAutoFlags | axes(1).cameraAutoFlags) & kCameraAutoUp, 0u);
    ASSERT_EQ(performGuiCommand(29, block(), id), 0);
    EXPECT_EQ(axes(0).cameraAutoFlags & axes(1).cameraAutoFlags & kCameraAutoUp, kCameraAutoUp + 0u);
    EXPECT_FALSE(isGuiCommandChecked(&mixed, block(), 26, id));
    ASSERT_EQ(performGuiCommand(26, block(), id), 0);
    // After command 26 neither subplot is orthographic, and 26 then reads checked and unmixed.
    EXPECT_EQ(axes(0).orthographic + axes(1).orthographic, 0);
    EXPECT_TRUE(isGuiCommandChecked(&mixed, block(), 26, id));
    EXPECT_FALSE(mixed);
}

TEST_F(ViewSettings, IdleAndSandboxToggles) {
    build({});
    // A disabled command still returns 0.
    EXPECT_EQ(performGuiCommand(41, block(), id), 0) << "disabled without an idle handler";
    EXPECT_TRUE(isGuiCommandEnabled(42, id, block()));
    ASSERT_EQ(performGuiCommand(42, block(), id), 0);
    EXPECT_TRUE(isInstanceSandboxed(id, block()));
    ASSERT_EQ(performGuiCommand(42, block(), id), 0);
    // Command 42 flips the sandbox state on each call.
    EXPECT_FALSE(isInstanceSandboxed(id, block())) << "a toggle from the host";
    EXPECT_TRUE(hasInstanceSection(block(), id));
    int32_t other = -1;
    ASSERT_EQ(createInstance(block(), &other), 0);
    EXPECT_FALSE(hasInstanceSection(block(), other));
    // A freshly created instance has no section, so command 1 is disabled for it.
    EXPECT_FALSE(isGuiCommandEnabled(1, other, block()));
    ASSERT_EQ(performGuiCommand(40, block(), id), 0);
    // Command 40 turns centered labels on.
    EXPECT_TRUE(getCenteredLabels(id, block()));
}

// --- keys ------------------------------------------------------------------------

TEST_F(ViewSettings, AKeyHandlerBesideACatchAll) {
    const int32_t a = declare("a"), other = declare("other");
    // Three handlers: "a" sets a to 1, the empty key stores _key in other, and "e" multiplies two
    // 1 x 2 rows, which fails.
    build({{"a", a, "1"}, {"", other, "_key"}, {"e", a, "[1 2] * [3 4]"}});
    const int32_t levels = levelsUsed();
    ASSERT_EQ(processKeyDown(host.holder(), id, 'a'), 0) << host.errorOutput;
    EXPECT_EQ(scalar(a), 1);
    EXPECT_FALSE(has(other));
    // One handled key pushes one undo level.
    EXPECT_EQ(levelsUsed(), levels + 1);
    ASSERT_EQ(processKeyDown(host.holder(), id, 'b'), 0) << host.errorOutput;
    EXPECT_EQ(text(other), "b");
    ASSERT_EQ(processKeyDown(host.holder(), id, kKeyLeft), 0);
    // An arrow key reaches the catch-all by name, as "left".
    EXPECT_EQ(text(other), "left");
    EXPECT_NE(instance()->flags & kInstanceViewRefresh, 0);
    // A failing handler leaves no undo level behind.
    const int32_t before = levelsUsed();
    // The failing handler returns an error and pushes no undo level.
    EXPECT_NE(processKeyDown(host.holder(), id, 'e'), 0);
    EXPECT_EQ(levelsUsed(), before);
    // Keys that a handler takes are not shortcuts.
    ASSERT_EQ(processKeyDown(host.holder(), id, 'k'), 0);
    // The catch-all takes "k", so the row-adding shortcut does not run and the grid stays at one
    // row.
    EXPECT_EQ(instance()->rows, 1);
}

TEST_F(ViewSettings, ShortcutKeys) {
    build({});
    // "k" adds a row, up to 4; at 4 the same grid is built again behind an undo level.
    for (int32_t i = 0; i < 3; ++i) ASSERT_EQ(processKeyDown(host.holder(), id, 'k'), 0);
    EXPECT_EQ(instance()->rows, 4);
    const int32_t levels = levelsUsed();
    // At four rows "k" leaves the grid unchanged but still pushes an undo level.
    ASSERT_EQ(processKeyDown(host.holder(), id, 'k'), 0);
    EXPECT_EQ(instance()->rows, 4);
    EXPECT_EQ(levelsUsed(), levels + 1);
    // "j" removes a row; "9" undoes that to 4 and "0" redoes it back to 3.
    ASSERT_EQ(processKeyDown(host.holder(), id, 'j'), 0);
    EXPECT_EQ(instance()->rows, 3);
    ASSERT_EQ(processKeyDown(host.holder(), id, '9'), 0);  // undo
    EXPECT_EQ(instance()->rows, 4);
    ASSERT_EQ(processKeyDown(host.holder(), id, '0'), 0);  // redo
    EXPECT_EQ(instance()->rows, 3);
    // "n" takes the column count from 2 to 1.
    ASSERT_EQ(processKeyDown(host.holder(), id, 'n'), 0);
    EXPECT_EQ(instance()->columns, 1);
    // "g" twice: the basic grid, then none.
    setSubplotLayout(id, block(), 1, 1);
    ASSERT_EQ(redrawInstance(host.holder(), id), 0);
    // The redraw after the layout change needs the scale mask set again before "l" can act.
    axes(0).scaleKindMask = 0x13;
    // With one subplot "g" acts on subplot 0 even though the mask is empty.
    ASSERT_EQ(processKeyDown(host.holder(), id, 'g'), 0);
    EXPECT_EQ(axes(0).optionFlags & kOptionGridKinds, kOptionGrid);
    ASSERT_EQ(processKeyDown(host.holder(), id, 'g'), 0);
    EXPECT_EQ(axes(0).optionFlags & kOptionGridKinds, kOptionGridNone);
    ASSERT_EQ(processKeyDown(host.holder(), id, 'l'), 0);
    EXPECT_EQ(axes(0).scaleFlags & 0x1f, kScaleXLog);
    ASSERT_EQ(processKeyDown(host.holder(), id, 'l'), 0);
    EXPECT_EQ(axes(0).scaleFlags & 0x1f, 0u);
    // "o" locks the scale through the redraw, and unlocks it.
    double lo = 0, hi = 0, lo2 = 0, hi2 = 0;
    getVisibleXRange(&axes(0), &lo, &hi);
    // Locking through the redraw keeps the visible x range exactly as it was.
    ASSERT_EQ(processKeyDown(host.holder(), id, 'o'), 0);
    EXPECT_TRUE(getSelectionScaleLocked(block(), id, nullptr));
    getVisibleXRange(&axes(0), &lo2, &hi2);
    EXPECT_EQ(lo2, lo);
    EXPECT_EQ(hi2, hi);
    ASSERT_EQ(processKeyDown(host.holder(), id, 'o'), 0);
    EXPECT_FALSE(getSelectionScaleLocked(block(), id, nullptr));
    ASSERT_EQ(processKeyDown(host.holder(), id, '3'), 0);
    EXPECT_EQ(block()->mouseMode, kMouseZoomX);
    // "+" and "-" step through the named figures, wrapping.
    ASSERT_EQ(processKeyDown(host.holder(), id, '+'), 0);
    EXPECT_EQ(instance()->subplots[0].figure, plain);
    ASSERT_EQ(processKeyDown(host.holder(), id, '+'), 0);
    EXPECT_EQ(instance()->subplots[0].figure, wave);
    ASSERT_EQ(processKeyDown(host.holder(), id, '-'), 0);
    EXPECT_EQ(instance()->subplots[0].figure, plain);
    // A key with neither shortcut nor handler answers kHxUndefElement.
    EXPECT_EQ(processKeyDown(host.holder(), id, 'q'), kHxUndefElement);
    // An unknown instance id is reported before any key lookup.
    EXPECT_EQ(processKeyDown(host.holder(), id + 100, 'g'), kHxNonexistentInstance);
}

// The event script's key lines go the same way.
TEST_F(ViewSettings, EventScriptKeysReachTheShortcuts) {
    build({});
    std::string out, error;
    // 107 is 'k', which adds a row. 113 is 'q', which has no shortcut here. The script still
    // returns 0 and reports that key's answer in out.
    ASSERT_EQ(replayEventScript(host.holder(), id, "key 107\nkey 113\n", nullptr, &out, &error), 0) << error;
    EXPECT_EQ(instance()->rows, 2);
    EXPECT_EQ(out, "line 2: key answered 10042\n");
    // An invalid key code makes the replay return 1.
    EXPECT_EQ(replayEventScript(host.holder(), id, "key -1\n", nullptr, &out, &error), 1);
}

}  // namespace
}  // namespace kvx
