// The GUI command table and the four operations over it.
#include "app/runtime/gui_commands.h"

#include <cstring>

#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "app/model/record_queries.h"
#include "app/runtime/layout_commands.h"
#include "app/runtime/view_settings.h"
#include "engine/context/status.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Ids of the commands that the rules below name.
enum GuiCommand : int32_t {
    kCmdReset = 1,
    kCmdManipulate = 2,
    // Id 8 is not in kNames, so no name reaches it, but the mouse-mode rules still cover it
    // (kModeOfCommand has entries for 2 to 9).
    kCmdDragReversed = 8,
    kCmdSelect = 9,
    kCmdSelectAll = 10,
    kCmdUnselectAll = 11,
    kCmdScaleLocked = 12,
    kCmdOverviewLocked = 13,
    kCmdZoomIn = 14,
    kCmdZoomOut = 15,
    kCmdZoomXIn = 16,
    kCmdZoomXOut = 17,
    kCmdLogX = 18,
    kCmdLogY = 19,
    kCmdDbY = 20,
    kCmdSyncNo = 21,
    kCmdSyncXY = 24,
    kCmdSyncSelect = 25,
    kCmdPerspective = 26,
    kCmdAutoTarget = 27,
    kCmdAutoViewPoint = 28,
    kCmdAutoUpVector = 29,
    kCmdFrame = 30,
    kCmdLegend = 33,
    kCmdGridNo = 34,
    kCmdGridBasic = 35,
    kCmdGridFull = 36,
    kCmdGridX = 37,
    kCmdGridZ = 39,
    kCmdCenteredLabels = 40,
    kCmdIdle = 41,
    kCmdSandbox = 42,
    // Layout ids run from 43 + 5·1 + 1 = 49 to 43 + 5·4 + 4 = 67. Ids such as 43 to 48, 50 or 68
    // fall in this range but give a row or column outside 1 to 4.
    kCmdFirstLayout = 43,
    kCmdLastLayout = 68,
    kCmdFreeLayout = 69,
    kCmdFixedLayout = 70,
};

// Names are stored in lower case because equalsFolded folds only the caller's text, never the
// table entry.
struct GuiCommandName {
    int32_t id;
    const char* name;
};

// Every named command but the layouts RxC.
constexpr GuiCommandName kNames[] = {
    {1, "file/reset"},
    {2, "action/manipulate"},
    {3, "action/zoom"},
    {5, "action/zoom-x"},
    {7, "action/drag"},
    {9, "action/select"},
    {10, "edit/select-all"},
    {11, "edit/unselect-all"},
    {12, "scale/locked"},
    {13, "scale/overview-locked"},
    {14, "scale/zoom-in"},
    {15, "scale/zoom-out"},
    {16, "scale/zoom-x-in"},
    {17, "scale/zoom-x-out"},
    {18, "scale/log-x"},
    {19, "scale/log-y"},
    {20, "scale/db-y"},
    {21, "scale-sync/no"},
    {22, "scale-sync/x"},
    {23, "scale-sync/y"},
    {24, "scale-sync/xy"},
    {25, "scale-sync/select"},
    {26, "3d/perspective"},
    {27, "3d/auto-target"},
    {28, "3d/auto-view-point"},
    {29, "3d/auto-up-vector"},
    {30, "figure/frame"},
    {31, "figure/margin"},
    {32, "figure/label"},
    {33, "figure/legend"},
    {34, "grid/no"},
    {35, "grid/basic"},
    {36, "grid/full"},
    {37, "grid/x"},
    {38, "grid/y"},
    {39, "grid/z"},
    {40, "figure-style/centered-labels"},
    {41, "hx/idle-processing"},
    {42, "hx/sandbox"},
    {69, "layout/free"},
    {70, "layout/fixed"},
};

// The mouse mode of ids 2 to 9.
constexpr int32_t kModeOfCommand[] = {1, 2, 6, 3, 7, 4, 8, 5};

// The option bit of ids 30 to 39 (the grid kinds for 34 to 36).
constexpr uint32_t kOptionOfCommand[] = {0x80000, 0x1000000, 0x100000, 0x200000, 0x10000,
                                         0x20000, 0x40000,   0x4,      0x80,     0x1000};

// The scale flag of ids 18 to 20.
constexpr uint32_t kScaleOfCommand[] = {0x1, 0x2, 0x10};

// Folds ASCII A to Z only. Every other byte, including each byte of a UTF-8 sequence, compares as
// it is.
char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length test comes first, so a name that is only a prefix of a table entry, or that runs
// longer than it, never matches.
bool equalsFolded(const char* a, int32_t length, const char* b) {
    if (static_cast<size_t>(length) != std::strlen(b)) return false;
    for (int32_t i = 0; i < length; ++i)
        if (foldAscii(a[i]) != b[i]) return false;
    return true;
}

// Rows and columns of a layout id; false for ids that name no layout.
bool layoutOfCommand(int32_t id, int32_t* rows, int32_t* columns) {
    // Example: id 62 gives 19, so 3 rows and 4 columns. Id 45 gives rows 0 and is rejected. Id 68
    // gives rows 5 and is rejected.
    if (id < kCmdFirstLayout || id > kCmdLastLayout) return false;
    *rows = (id - kCmdFirstLayout) / 5;
    *columns = (id - kCmdFirstLayout) % 5;
    return *rows >= 1 && *rows <= 4 && *columns >= 1 && *columns <= 4;
}

// Only the return value of getSelection3dOptions is used. Every per-flag output is null. This
// serves as the enabled rule of ids 26 to 29.
bool any3dSelected(int32_t instance, AppBlockHeader* block) {
    return getSelection3dOptions(instance, block, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
}

// The OR state of a camera command and its mixed flag.
bool cameraState(int32_t id, int32_t instance, AppBlockHeader* block, bool* mixed) {
    // Slots are indexed by id - kCmdPerspective. The call fills slots 1, 2 and 3 first and passes
    // slot 0 last, so slot 0 matches perspective. Example: id 28 gives k = 2, so on[2] and
    // differ[2].
    bool on[4] = {}, differ[4] = {};
    getSelection3dOptions(instance, block, &on[1], &differ[1], &on[2], &differ[2], &on[3], &differ[3], &on[0],
                          &differ[0]);
    const int32_t k = id - kCmdPerspective;
    if (mixed != nullptr) *mixed = differ[k];
    return on[k];
}

// The mouse mode lives in the block, not in an instance, so every instance is redrawn.
void setMouseMode(AppBlockHeader* block, int32_t mode) {
    block->mouseMode = mode;
    requestRedrawAllInstances(block);
}

}  // namespace

// Example: "Layout/3X4" with length 10 fails every table entry. It then passes the folded
// "layout/" prefix, and 'X' folds to 'x', giving 43 + 15 + 4 = 62. A non-digit at position 7 or 9
// gives a value outside 1 to 4 and ends in 0.
int32_t findGuiCommandId(int32_t length, const char* name) {
    if (name == nullptr) return 0;
    const bool terminated = length < 0;
    if (terminated) length = static_cast<int32_t>(std::strlen(name));
    for (const GuiCommandName& c : kNames)
        if (equalsFolded(name, length, c.name)) return c.id;
    if (!terminated && length == 10 && equalsFolded(name, 7, "layout/") && foldAscii(name[8]) == 'x') {
        const int32_t rows = name[7] - '0', columns = name[9] - '0';
        if (rows >= 1 && rows <= 4 && columns >= 1 && columns <= 4) return kCmdFirstLayout + 5 * rows + columns;
    }
    return 0;
}

// The section position found is thrown away; only the status matters.
bool hasInstanceSection(AppBlockHeader* block, int32_t id) {
    int32_t pos = 0;
    return findInstanceSection(block, id, &pos) == kOk;
}

// The order of the tests matters. Every id from 43 up, including 69 and 70 and the non-layout ids
// 43 to 68, takes isPlotChoiceEnabled before any later test. Only id 41 reaches the last line.
bool isGuiCommandEnabled(int32_t id, int32_t instance, AppBlockHeader* block) {
    if (id < 1 || id > kGuiCommandCount) return true;
    if (id >= kCmdFirstLayout) return isPlotChoiceEnabled(block, instance);
    if (id == kCmdReset || id == kCmdSandbox) return hasInstanceSection(block, instance);
    if (id <= kCmdUnselectAll || id == kCmdCenteredLabels) return true;
    if (id == kCmdScaleLocked || (id >= kCmdZoomIn && id <= kCmdZoomXOut)) return hasScalableSelection(block, instance);
    if (id == kCmdOverviewLocked) return hasOverviewSelection(block, instance);
    if (id >= kCmdLogX && id <= kCmdDbY) {
        uint32_t allowed = 0;
        getSelectionScaleFlags(block, instance, nullptr, &allowed, nullptr);
        return (allowed & kScaleOfCommand[id - kCmdLogX]) != 0;
    }
    // Ids 21 to 24 map to bits 1, 2, 4 and 8 of the enabled mask.
    if (id >= kCmdSyncNo && id <= kCmdSyncXY) {
        int32_t enabled = 0;
        getSelectionScaleSync(instance, block, &enabled, nullptr);
        return (enabled & (1 << (id - kCmdSyncNo))) != 0;
    }
    if (id == kCmdSyncSelect) return hasSyncedSelection(block, instance);
    if (id >= kCmdPerspective && id <= kCmdAutoUpVector) return any3dSelected(instance, block);
    // kOptionOfCommand is indexed 0 to 9 for ids 30 to 39, so id 37 (grid/x) tests 0x4.
    if (id >= kCmdFrame && id <= kCmdGridZ) {
        uint32_t available = 0;
        getSelectionOptionFlags(instance, block, nullptr, &available, nullptr);
        return (available & kOptionOfCommand[id - kCmdFrame]) != 0;
    }
    return hasIdleHandler(block, instance);  // kCmdIdle
}

// Both results start false. Ids that no branch covers (1, 10, 11, 40, and 43 to 70 without an
// instance record) answer unchecked and not mixed.
bool isGuiCommandChecked(bool* mixed, AppBlockHeader* block, int32_t id, int32_t instance) {
    bool differ = false;
    bool on = false;
    // Checked when the block's mode equals the mode of this id. Example: id 5 reads index 3, so
    // mode 3.
    if (id >= kCmdManipulate && id <= kCmdSelect) {
        on = block->mouseMode == kModeOfCommand[id - kCmdManipulate];
    } else if (id == kCmdScaleLocked) {
        on = getSelectionScaleLocked(block, instance, &differ);
    } else if (id == kCmdOverviewLocked) {
        on = getSelectionOverviewLocked(instance, block, &differ);
    } else if (id >= kCmdLogX && id <= kCmdDbY) {
        uint32_t common = 0, bits = 0;
        getSelectionScaleFlags(block, instance, &common, nullptr, &bits);
        const uint32_t bit = kScaleOfCommand[id - kCmdLogX];
        on = (common & bit) != 0;
        differ = (bits & bit) != 0;
    } else if (id >= kCmdSyncNo && id <= kCmdSyncXY) {
        int32_t bits = 0;
        const int32_t flags = getSelectionScaleSync(instance, block, nullptr, &bits);
        const int32_t bit = 1 << (id - kCmdSyncNo);
        on = (flags & bit) != 0;
        differ = (bits & bit) != 0;
    } else if (id >= kCmdPerspective && id <= kCmdAutoUpVector) {
        on = cameraState(id, instance, block, &differ);
    } else if (id >= kCmdFrame && id <= kCmdGridZ) {
        uint32_t common = 0, bits = 0;
        getSelectionOptionFlags(instance, block, &common, nullptr, &bits);
        const uint32_t bit = kOptionOfCommand[id - kCmdFrame];
        on = (common & bit) != 0;
        differ = (bits & bit) != 0;
    } else if (id == kCmdIdle) {
        on = isIdleProcessingOn(block, instance);
    } else if (id == kCmdSandbox) {
        on = isInstanceSandboxed(instance, block);
    } else if (id >= kCmdFirstLayout && id <= kCmdFixedLayout) {
        const InstanceRecord* inst = findInstanceRecord(instance, block);
        int32_t rows = 0, columns = 0;
        bool fixed = false, relative = false;
        if (inst == nullptr) {
        } else if (layoutOfCommand(id, &rows, &columns)) {
            // A fixed RxC layout counts as checked only while the instance is not in free layout
            // and both counts match.
            on = !inst->freeLayout && inst->rows == rows && inst->columns == columns;
        } else if (id == kCmdFreeLayout || id == kCmdFixedLayout) {
            getFreeLayoutState(instance, block, &fixed, &relative);
            // free-layout shows the relative state and fixed-layout shows the fixed state, both
            // read from getFreeLayoutState.
            on = id == kCmdFreeLayout ? relative : fixed;
        }
    }
    if (mixed != nullptr) *mixed = differ;
    return on;
}

// A disabled command returns kOk silently. An id outside 1 to 70 passes the enabled test and then
// fails here with kNotSupported, and so do the ids 43 to 68 that name no layout. The instance is
// marked changed before the action runs.
int32_t performGuiCommand(int32_t id, AppBlockHeader* block, int32_t instance) {
    if (!isGuiCommandEnabled(id, instance, block)) return kOk;
    int32_t rows = 0, columns = 0;
    const bool layout = layoutOfCommand(id, &rows, &columns);
    const bool acts = id >= 1 && id <= kGuiCommandCount && (id < kCmdFirstLayout || id > kCmdLastLayout || layout);
    if (!acts) return kNotSupported;
    InstanceRecord* inst = findInstanceRecord(instance, block);
    if (inst != nullptr) inst->flags |= kInstanceChanged;
    if (id == kCmdReset) {
        if (inst != nullptr) inst->flags |= kInstanceInitPending;
    } else if (id <= kCmdDragReversed + 1) {
        setMouseMode(block, kModeOfCommand[id - kCmdManipulate]);
    } else if (id == kCmdSelectAll || id == kCmdUnselectAll) {
        selectAllSubplots(instance, block, id == kCmdSelectAll);
    } else if (id == kCmdScaleLocked) {
        toggleSelectionScaleLock(block, instance);
    } else if (id == kCmdOverviewLocked) {
        toggleSelectionOverviewLock(block, instance);
    } else if (id >= kCmdZoomIn && id <= kCmdZoomXOut) {
        const bool in = id == kCmdZoomIn || id == kCmdZoomXIn;
        const bool xOnly = id >= kCmdZoomXIn;
        // The first factor is 2 for zoom-in and 0.5 for zoom-out. The second copies the first
        // except for the x-only commands, where it stays 1. Example: id 17 gives (0.5, 1.0).
        zoomSelection(block, instance, in ? 2.0 : 0.5, xOnly ? 1.0 : in ? 2.0 : 0.5);
    } else if (id >= kCmdLogX && id <= kCmdDbY) {
        uint32_t common = 0;
        getSelectionScaleFlags(block, instance, &common, nullptr, nullptr);
        // Flips only this command's bit and writes every other common flag back unchanged.
        // Example: common 0x3 with log-y (0x2) gives 0x1.
        setSelectionScaleFlags(block, instance, common ^ kScaleOfCommand[id - kCmdLogX]);
    } else if (id >= kCmdSyncNo && id <= kCmdSyncXY) {
        // Exactly one sync bit is set: 1, 2, 4 or 8 for ids 21 to 24.
        setSelectionScaleSync(block, instance, 1 << (id - kCmdSyncNo));
    } else if (id == kCmdSyncSelect) {
        selectSyncedSubplots(instance, block);
    } else if (id >= kCmdPerspective && id <= kCmdAutoUpVector) {
        // The new value is the opposite of the state cameraState reports, and it goes to the whole
        // selection through one setter.
        const bool on = !cameraState(id, instance, block, nullptr);
        if (id == kCmdPerspective) setSelectionPerspective(block, instance, on);
        else if (id == kCmdAutoTarget) setSelectionAutoTarget(block, instance, on);
        else if (id == kCmdAutoViewPoint) setSelectionAutoViewPoint(block, instance, on);
        else setSelectionAutoUpVector(block, instance, on);
    } else if (id >= kCmdFrame && id <= kCmdGridZ) {
        uint32_t common = 0;
        getSelectionOptionFlags(instance, block, &common, nullptr, nullptr);
        const uint32_t bit = kOptionOfCommand[id - kCmdFrame];
        if (id >= kCmdGridNo && id <= kCmdGridFull) {
            // Each grid command switches between its kind and another one.
            constexpr uint32_t kOther[] = {0x20000, 0x10000, 0x20000};
            // The mask 0x70000 covers the three grid kinds 0x10000, 0x20000 and 0x40000. Example:
            // grid/basic already on sets 0x10000; off, it sets 0x20000. grid/no or grid/full
            // already on falls back to 0x20000.
            setSelectionOptionFlags(block, instance, 0x70000, (common & bit) ? kOther[id - kCmdGridNo] : bit);
        } else {
            // The mask is the single bit, so only that option changes: cleared when set in common,
            // set otherwise.
            setSelectionOptionFlags(block, instance, bit, (common & bit) ? 0 : bit);
        }
    } else if (id == kCmdCenteredLabels) {
        setCenteredLabels(instance, block, !getCenteredLabels(instance, block));
    } else if (id == kCmdIdle) {
        setIdleProcessing(instance, block, !isIdleProcessingOn(block, instance));
    } else if (id == kCmdSandbox) {
        setInstanceSandbox(instance, block, !isInstanceSandboxed(instance, block));
    } else if (layout) {
        setSubplotLayout(instance, block, rows, columns);
    } else {
        // Only ids 69 and 70 reach here: true asks for fixed and false for free.
        setFreeSubplotLayout(block, instance, id == kCmdFixedLayout);
    }
    return kOk;
}

}  // namespace kvx
