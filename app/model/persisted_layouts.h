// The records that packages and snapshots store byte for byte, in one place:
// the instance record with its subplot records, and (from their own headers)
// the axes state and the figure appearance records. Little-endian,
// fixed-width fields, explicit padding, no pointers; every size and the
// offsets other code relies on are checked here at compile time.
//
// tests/golden/persisted_layouts.txt lists the offset of every field, so a
// layout change shows in review.
#pragma once
#include <cstddef>
#include <cstdint>

#include "app/model/axes_record.h"
#include "app/model/figure_style.h"

namespace kvx {

constexpr int32_t kMaxSubplots = 25;
constexpr int32_t kSubplotHandlerCount = 11;
constexpr int32_t kSubplotSpringCount = 6;
constexpr int32_t kEntryStateBytes = 64;  // menu, import and export states

// Positions in a subplot's handlers array, and the record code of each.
enum SubplotHandler : int32_t {
    kHandlerDraw,              // record 41
    kHandlerMouseDown,         // 31
    kHandlerMouseDrag,         // 32
    kHandlerMouseDragCont,     // 33
    kHandlerMouseUp,           // 34
    kHandlerMouseDoubleClick,  // 35
    kHandlerMouseOver,         // 36
    kHandlerMouseOut,          // 37
    kHandlerMouseScroll,       // 38
    kHandlerDragIn,            // 39
    kHandlerDragOut,           // 40
};

// Figure and handler positions that name nothing.
constexpr int32_t kNoHandler = -2;
constexpr int32_t kUnknownFigure = -2;  // the application asked for a missing figure name
constexpr int32_t kNoFigure = -3;       // the subplot shows no figure

struct SubplotRecord {
    AxesState axes;
    int32_t syncGroup;  // 0 when not synchronised
    int32_t syncFlags;  // 1 none, 2 x, 4 y, 8 x and y; 0 never initialised
    int32_t figure;     // figure record position from the section record; kUnknownFigure, kNoFigure
    int32_t handlers[kSubplotHandlerCount];  // handler descriptor positions; kNoHandler
};
static_assert(sizeof(SubplotRecord) == 1152, "SubplotRecord layout");
static_assert(offsetof(SubplotRecord, axes) == 0);
static_assert(offsetof(SubplotRecord, syncGroup) == 1096);
static_assert(offsetof(SubplotRecord, syncFlags) == 1100);
static_assert(offsetof(SubplotRecord, figure) == 1104);
static_assert(offsetof(SubplotRecord, handlers) == 1108);

// Bits of InstanceRecord::flags.
enum InstanceFlag : int32_t {
    kInstanceRepaint = 0x001,
    kInstanceRedraw = 0x002,          // draw handlers must run again
    kInstanceResizePending = 0x004,
    kInstanceChanged = 0x008,         // menu states stale
    kInstanceInitPending = 0x010,
    kInstanceCompilePending = 0x020,
    kInstanceLanguageChanged = 0x040,
    kInstanceTextsChanged = 0x080,    // the host rebuilds menus and titles
    kInstanceViewRefresh = 0x100,
    kInstanceLoading = 0x200,
};

// Instance kinds.
enum InstanceKind : int32_t {
    kInstancePlain = 0,        // no application handlers
    kInstanceApplication = 1,
    kInstanceScriptFigure = 2, // a figure made by running plain KVX text
};

// One application instance or figure, in region 1 of the block.
struct InstanceRecord {
    int32_t id;
    int32_t kind;  // InstanceKind; 0 at creation
    uint8_t initialised;
    uint8_t figureHandlerActive;  // the last handler started was a figure (mouse) handler
    uint8_t suppressResize;       // the next window-size request is not sent
    uint8_t plainFigure;          // a figure made by the figure built-ins
    int32_t word12;
    uint8_t inputsFromPreviousLevel;
    uint8_t byte17;
    uint8_t sandboxed;
    uint8_t pad0;
    int32_t idleState;  // 2 running, 1 suspended, 0 stopped
    uint8_t idleEnabled;
    uint8_t pad1[3];
    int32_t idleMode;    // 0 default, 1 _idlerate, 2 _idleamount
    double idleDue;
    double idleLastRun;  // -1.0 at creation
    int32_t uiOptions;   // userinterface option bits
    uint8_t centeredLabels;
    uint8_t pad2[3];
    FigureStyle figureStyle;
    int32_t maxSubplots;  // always kMaxSubplots
    int32_t rows;
    int32_t columns;
    int32_t selectedMask;
    uint8_t freeLayout;
    uint8_t pad3[7];
    double figureExtent[4];  // x0, x1, y0, y1
    double designSize[2];    // width and height the subplot positions were given for
    uint8_t messageShown;
    uint8_t pad4[3];
    int32_t hoverSubplot;  // -1 none
    int32_t focusSubplot;  // -1 none
    int32_t focusRecord;   // -1 none
    int32_t caretStart;
    int32_t caretEnd;
    double progress;  // -1.0 none
    SubplotRecord subplots[kMaxSubplots];
    double springs[kMaxSubplots][kSubplotSpringCount];
    int32_t flags;  // InstanceFlag bits
    uint8_t initFailed;
    uint8_t pad5[3];
    int32_t menuStateKey;
    uint8_t menuStates[kEntryStateBytes];    // bit 0 enabled, bit 1 checked
    uint8_t importStates[kEntryStateBytes];
    uint8_t exportStates[kEntryStateBytes];
    int32_t languageRecord;  // offset of the selected beginlanguage record; -2 none
    int32_t hostWindow;      // the host's window handle number; 0 none
    uint8_t firstRun;
    uint8_t scriptRunning;
    uint8_t rerunScript;
    uint8_t pad6;
};
static_assert(sizeof(InstanceRecord) == 31000, "InstanceRecord layout");
static_assert(alignof(InstanceRecord) == 8, "InstanceRecord alignment");
static_assert(offsetof(InstanceRecord, kind) == 4);
static_assert(offsetof(InstanceRecord, initialised) == 8);
static_assert(offsetof(InstanceRecord, figureHandlerActive) == 9);
static_assert(offsetof(InstanceRecord, suppressResize) == 10);
static_assert(offsetof(InstanceRecord, plainFigure) == 11);
static_assert(offsetof(InstanceRecord, word12) == 12);
static_assert(offsetof(InstanceRecord, inputsFromPreviousLevel) == 16);
static_assert(offsetof(InstanceRecord, sandboxed) == 18);
static_assert(offsetof(InstanceRecord, idleState) == 20);
static_assert(offsetof(InstanceRecord, idleEnabled) == 24);
static_assert(offsetof(InstanceRecord, idleMode) == 28);
static_assert(offsetof(InstanceRecord, idleDue) == 32);
static_assert(offsetof(InstanceRecord, idleLastRun) == 40);
static_assert(offsetof(InstanceRecord, uiOptions) == 48);
static_assert(offsetof(InstanceRecord, centeredLabels) == 52);
static_assert(offsetof(InstanceRecord, figureStyle) == 56);
static_assert(offsetof(InstanceRecord, maxSubplots) == 680);
static_assert(offsetof(InstanceRecord, rows) == 684);
static_assert(offsetof(InstanceRecord, columns) == 688);
static_assert(offsetof(InstanceRecord, selectedMask) == 692);
static_assert(offsetof(InstanceRecord, freeLayout) == 696);
static_assert(offsetof(InstanceRecord, figureExtent) == 704);
static_assert(offsetof(InstanceRecord, designSize) == 736);
static_assert(offsetof(InstanceRecord, messageShown) == 752);
static_assert(offsetof(InstanceRecord, hoverSubplot) == 756);
static_assert(offsetof(InstanceRecord, focusSubplot) == 760);
static_assert(offsetof(InstanceRecord, focusRecord) == 764);
static_assert(offsetof(InstanceRecord, caretStart) == 768);
static_assert(offsetof(InstanceRecord, caretEnd) == 772);
static_assert(offsetof(InstanceRecord, progress) == 776);
static_assert(offsetof(InstanceRecord, subplots) == 784);
static_assert(offsetof(InstanceRecord, springs) == 29584);
static_assert(offsetof(InstanceRecord, flags) == 30784);
static_assert(offsetof(InstanceRecord, initFailed) == 30788);
static_assert(offsetof(InstanceRecord, menuStateKey) == 30792);
static_assert(offsetof(InstanceRecord, menuStates) == 30796);
static_assert(offsetof(InstanceRecord, importStates) == 30860);
static_assert(offsetof(InstanceRecord, exportStates) == 30924);
static_assert(offsetof(InstanceRecord, languageRecord) == 30988);
static_assert(offsetof(InstanceRecord, hostWindow) == 30992);
static_assert(offsetof(InstanceRecord, firstRun) == 30996);
static_assert(offsetof(InstanceRecord, scriptRunning) == 30997);
static_assert(offsetof(InstanceRecord, rerunScript) == 30998);

}  // namespace kvx
