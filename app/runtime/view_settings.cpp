// The view settings of the selection and the keyboard entry of a figure.
#include "app/runtime/view_settings.h"

#include <vector>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "app/model/record_queries.h"
#include "app/model/variable_store.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/layout_commands.h"
#include "app/runtime/lifecycle.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "app/runtime/text_field_edit.h"
#include "engine/textio/numtext.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/camera.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// 'j' and 'n' go no lower than 1 and 'k' and 'm' no higher than this: with 4 rows, 'k' keeps 4.
constexpr int32_t kLayoutLimit = 4;  // rows and columns the layout keys reach
// Only these bits can be changed by setSelectionScaleFlags, and only where a subplot's
// scaleKindMask allows them.
constexpr uint32_t kUserScaleBits = kScaleXLog | kScaleYLog | kScaleYDb;

int32_t subplotCount(const InstanceRecord* inst) {
    // The product is formed in 64 bits and clamped into 0..kMaxSubplots, so a negative or huge
    // grid size stays in range.
    const int64_t n = int64_t{inst->rows} * inst->columns;
    return n < 0 ? 0 : n > kMaxSubplots ? kMaxSubplots : static_cast<int32_t>(n);
}

uint32_t allSubplotBits(const InstanceRecord* inst) {
    const int32_t n = subplotCount(inst);
    // 1u << 32 would be undefined, so 32 or more subplots take all bits; 6 subplots give 0x3F.
    return n >= 32 ? 0xffffffffu : (1u << n) - 1;
}

// The subplots an operation on the selection acts on, as bits.
uint32_t selectionBits(const InstanceRecord* inst) {
    if (inst == nullptr) return 0;
    // A single-subplot grid always acts on subplot 0 whatever selectedMask holds; otherwise the
    // mask is cut to the subplots the grid has.
    if (inst->rows == 1 && inst->columns == 1) return 1;
    return static_cast<uint32_t>(inst->selectedMask) & allSubplotBits(inst);
}

// Calls f(index, subplot) for each subplot of the selection, in order.
template <typename F>
void forSelection(InstanceRecord* inst, F f) {
    const uint32_t bits = selectionBits(inst);
    for (int32_t i = 0; i < subplotCount(inst); ++i)
        if (bits & (1u << i)) f(i, inst->subplots[i]);
}

bool hasScale(const SubplotRecord& s) { return s.axes.transformValid != 0; }
bool isSynced(const SubplotRecord& s) {
    return s.syncFlags == kSyncX || s.syncFlags == kSyncY || s.syncFlags == kSyncXY;
}
bool isUnsynced(int32_t flags) { return flags == kSyncNone || flags == 0; }

// Folds one subplot's bits into the AND, the OR and the mixed bits.
struct BitsFold {
    // all is the AND, any the OR, and mixed holds bits that differ from the running AND: 0b101
    // then 0b100 give all 0b100, any 0b101 and mixed 0b001. With nothing added all three stay 0.
    bool first = true;
    uint32_t all = 0, any = 0, mixed = 0;
    void add(uint32_t v) {
        if (first) {
            all = any = v;
            first = false;
            return;
        }
        mixed |= all ^ v;
        all &= v;
        any |= v;
    }
};

template <typename T>
void put(T* out, T value) {
    if (out != nullptr) *out = value;
}

void changed(InstanceRecord* inst, int32_t bits) {
    // The bits are ORed in and worked off later by processInstanceFlags.
    if (inst != nullptr) inst->flags |= bits;
}

// Pushes the level straight on the variable store and returns no status, unlike
// pushInstanceUndoLevel.
void pushLevel(AppBlockHeader* block, int32_t id) { pushUndoLevel(variableStoreOf(block), id); }

// A redraw that a running script figure leaves to its own pass.
int32_t redrawNow(AppBlockHeader** holder, int32_t id) {
    const int32_t status = redrawInstance(holder, id);
    // The code kIdleNotDue is treated as success here.
    return status == kIdleNotDue ? int32_t{kOk} : status;
}

void setCameraFlag(AppBlockHeader* block, int32_t id, uint32_t flag, bool on) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // The undo level is pushed before the flags change so the change can be undone; the record is
    // looked up again after the push.
    pushLevel(block, id);
    inst = findInstanceRecord(id, block);
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        if (on) s.axes.cameraAutoFlags |= flag;
        else s.axes.cameraAutoFlags &= ~flag;
    });
    changed(inst, kInstanceRedraw | kInstanceViewRefresh);
}

// A key as one code point: two UTF-16 units (first in the low half) join.
uint32_t keyCodePoint(uint32_t key) {
    const uint32_t lo = key & 0xffffu, hi = key >> 16;
    // Only a high surrogate followed by a low one is joined: D800 with DC00 gives 0x10000.
    // Anything else, including a lone surrogate, is returned unchanged as the whole 32-bit key.
    if (hi != 0 && lo >= 0xd800 && lo < 0xdc00 && hi >= 0xdc00 && hi < 0xe000)
        return 0x10000 + ((lo - 0xd800) << 10) + (hi - 0xdc00);
    return key;
}

// The keydown record that takes `key`, and the words of its key string.
bool findKeyDownHandler(AppBlockHeader* block, int32_t id, uint32_t key, int32_t* pos, int32_t* skip) {
    const RecordStream s = recordStreamOf(block);
    const uint32_t wanted = keyCodePoint(key);
    bool found = false;
    // A record with an exact key wins at once; a record with an empty key string takes any key,
    // and when there are several the last one found is used. skip is the number of words the key
    // string takes after the record's two header words.
    for (int32_t at : findAllRecords(block, id, kRecKeyDown)) {
        int32_t code = 0, length = 0, next = 0;
        StringRef text{};
        if (!recordAt(s, at, &code, &length) || !readStringAt(s, at + 2, at + length, &text, &next)) continue;
        if (text.length == 0) {
            *pos = at;
            *skip = next - at - 2;
            found = true;
            continue;
        }
        uint32_t cp = 0;
        const int32_t n = decodeUtf8Sequence(reinterpret_cast<const uint8_t*>(text.text), text.length, 0, &cp);
        // The key string must be exactly one UTF-8 character equal to the key.
        if (n == text.length && cp == wanted) {
            *pos = at;
            *skip = next - at - 2;
            return true;
        }
    }
    return found;
}

// "+" and "-": the next or previous named figure in the single selected subplot.
int32_t stepFigure(AppBlockHeader** holder, int32_t id, bool forward) {
    AppBlockHeader* block = *holder;
    const int32_t subplot = getSelectedSubplot(id, block);
    int32_t section = 0;
    if (subplot < 0 || findInstanceSection(block, id, &section) != kOk) return kOk;
    const RecordStream s = recordStreamOf(block);
    std::vector<int32_t> named;
    for (int32_t at : findAllRecords(block, id, kRecFigure)) {
        int32_t code = 0, length = 0, next = 0;
        StringRef name{};
        if (recordAt(s, at, &code, &length) && readStringAt(s, at + 2, at + length, &name, &next) && name.length > 0)
            named.push_back(at - section);
    }
    if (named.empty()) return kOk;
    const int32_t n = static_cast<int32_t>(named.size());
    const int32_t current = findInstanceRecord(id, block)->subplots[subplot].figure;
    int32_t k = -1;
    for (int32_t i = 0; i < n; ++i)
        if (named[i] == current) k = i;
    // With 3 named figures, forward from index 2 gives 0 and backward from 0 gives (0 + 2) % 3 =
    // 2; a current figure that is not among them starts at the first going forward and at the last
    // going backward.
    const int32_t pick = k < 0 ? (forward ? 0 : n - 1) : (k + (forward ? 1 : n - 1)) % n;
    const int32_t status = setSubplotFigure(block, id, -1, -1, named[pick], false);
    if (status != kOk) return status;
    return redrawNow(holder, id);
}

int32_t toggleGrid(AppBlockHeader** holder, int32_t id, uint32_t grid) {
    uint32_t common = 0;
    getSelectionOptionFlags(id, *holder, &common, nullptr, nullptr);
    // When every selected subplot has the grid kind, all grids are turned off; otherwise that grid
    // kind is set across the whole selection.
    setSelectionOptionFlags(*holder, id, kOptionGridKinds, (common & grid) ? kOptionGridNone : grid);
    return kOk;
}

int32_t toggleScale(AppBlockHeader** holder, int32_t id, uint32_t bit) {
    uint32_t common = 0;
    // common is the AND, so the bit is cleared everywhere if every subplot had it and set
    // everywhere otherwise; user scale bits that only some subplots had are cleared along the way.
    getSelectionScaleFlags(*holder, id, &common, nullptr, nullptr);
    setSelectionScaleFlags(*holder, id, common ^ bit);
    return redrawNow(holder, id);
}

}  // namespace

// --- selection -------------------------------------------------------------------

void selectAllSubplots(int32_t id, AppBlockHeader* block, bool select) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    // While uiOptions bit 0x08 is set, the selection is left unchanged.
    if (inst == nullptr || (inst->uiOptions & 0x08) != 0) return;
    inst->selectedMask = select ? static_cast<int32_t>(allSubplotBits(inst)) : 0;
    changed(inst, kInstanceRepaint | kInstanceViewRefresh);
}

// --- scales and options ----------------------------------------------------------

void getSelectionScaleFlags(AppBlockHeader* block, int32_t id, uint32_t* common, uint32_t* allowed,
                            uint32_t* mixed) {
    BitsFold fold;
    uint32_t any = 0;
    forSelection(findInstanceRecord(id, block), [&](int32_t, SubplotRecord& s) {
        // common is the AND of the scale flags, allowed the OR of the scale kinds the subplots
        // offer, and mixed the flags that differ; an empty selection gives 0 for all three.
        fold.add(s.axes.scaleFlags);
        any |= s.axes.scaleKindMask;
    });
    put(common, fold.all);
    put(allowed, any);
    put(mixed, fold.mixed);
}

void setSelectionScaleFlags(AppBlockHeader* block, int32_t id, uint32_t flags) {
    if (findInstanceRecord(id, block) == nullptr) return;
    pushLevel(block, id);
    InstanceRecord* inst = findInstanceRecord(id, block);
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        // Only the low 8 bits are used.
        uint32_t f = flags & 0xffu;
        const uint32_t old = s.axes.scaleFlags;
        // When both log and dB are asked for on an axis, the one already on is dropped so the
        // newly chosen one wins: an X axis in log asked for log and dB ends up in dB.
        if ((f & kScaleXLog) && (f & kScaleXDb)) f &= ~(old & (kScaleXLog | kScaleXDb));
        if ((f & kScaleYLog) && (f & kScaleYDb)) f &= ~(old & (kScaleYLog | kScaleYDb));
        // A subplot changes only the user scale bits its scaleKindMask offers; all other bits keep
        // their old values.
        const uint32_t g = s.axes.scaleKindMask & kUserScaleBits;
        s.axes.scaleFlags = (old & ~g) | (f & g);
    });
    changed(inst, kInstanceRedraw | kInstanceViewRefresh);
}

void getSelectionOptionFlags(int32_t id, AppBlockHeader* block, uint32_t* common, uint32_t* available,
                             uint32_t* mixed) {
    BitsFold fold;
    uint32_t any = 0;
    forSelection(findInstanceRecord(id, block), [&](int32_t, SubplotRecord& s) {
        uint32_t w = s.axes.optionFlags;
        // A subplot without a title does not count as showing its label, and one without a scale
        // does not count as showing its frame.
        if (s.axes.titleText[0] == '\0') w &= ~uint32_t{kOptionLabel};
        if (!hasScale(s)) w &= ~uint32_t{kOptionFrame};
        fold.add(w);
        any |= getApplicableAxesOptions(&s.axes);
    });
    put(common, fold.all);
    put(available, any);
    put(mixed, fold.mixed);
}

void setSelectionOptionFlags(AppBlockHeader* block, int32_t id, uint32_t mask, uint32_t value) {
    if (findInstanceRecord(id, block) == nullptr) return;
    pushLevel(block, id);
    InstanceRecord* inst = findInstanceRecord(id, block);
    forSelection(inst, [&](int32_t, SubplotRecord& s) { setAxesOptionFlags(&s.axes, value, mask); });
    // The new options go into the figure-state variables and only a repaint is requested, not a
    // redraw; the record is looked up again after the save.
    saveFigureStateVariables(block, id);
    changed(findInstanceRecord(id, block), kInstanceRepaint | kInstanceChanged);
}

bool getCenteredLabels(int32_t id, AppBlockHeader* block) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    return inst != nullptr && inst->centeredLabels != 0;
}

void setCenteredLabels(int32_t id, AppBlockHeader* block, bool on) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    inst->centeredLabels = on ? 1 : 0;
    // Applies to every subplot of the grid, not only the selection, and pushes no undo level.
    for (int32_t i = 0; i < subplotCount(inst); ++i) setAxesLabelMargins(&inst->subplots[i].axes, on);
    changed(inst, kInstanceRepaint | kInstanceChanged);
}

// --- locks -----------------------------------------------------------------------

bool hasScalableSelection(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return false;
    const bool script = isScriptInstance(block, id);
    bool found = false;
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        // A subplot counts when it has a scale and either a draw handler or the instance is a
        // script figure.
        found = found || (hasScale(s) && (s.handlers[kHandlerDraw] >= 0 || script));
    });
    return found;
}

bool getSelectionScaleLocked(AppBlockHeader* block, int32_t id, bool* mixed) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    const bool script = inst != nullptr && isScriptInstance(block, id);
    int32_t locked = 0, open = 0;
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        if (!hasScale(s) || !(s.handlers[kHandlerDraw] >= 0 || script)) return;
        // A subplot counts as locked only when both its x and y limits are locked.
        if (s.axes.xLimitMode == kLimitLocked && s.axes.yLimitMode == kLimitLocked) ++locked;
        else ++open;
    });
    put(mixed, locked > 0 && open > 0);
    // True only when every counted subplot is locked; an empty count gives false with mixed false.
    return locked > 0 && open == 0;
}

void toggleSelectionScaleLock(AppBlockHeader* block, int32_t id) {
    if (findInstanceRecord(id, block) == nullptr) return;
    // The direction is decided before the undo push: an all-locked selection is unlocked, anything
    // else is locked.
    const bool unlock = getSelectionScaleLocked(block, id, nullptr);
    pushLevel(block, id);
    InstanceRecord* inst = findInstanceRecord(id, block);
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        AxesState& a = s.axes;
        int32_t* modes[] = {&a.xLimitMode, &a.yLimitMode, &a.zLimitMode, &a.altYLimitMode};
        if (unlock) {
            for (int32_t* m : modes)
                if (*m == kLimitLocked) *m = kLimitGiven;
            // Unlocking also turns on the automatic view angle.
            a.cameraAutoFlags |= kCameraAutoViewAngle;
        } else if (hasScale(s)) {
            // Locking sets all four limit modes on each selected subplot that has a scale, whether
            // or not it has a draw handler.
            for (int32_t* m : modes) *m = kLimitLocked;
        }
    });
    changed(inst, kInstanceRedraw | kInstanceViewRefresh);
}

bool hasOverviewSelection(AppBlockHeader* block, int32_t id) {
    bool found = false;
    forSelection(findInstanceRecord(id, block),
                 [&](int32_t, SubplotRecord& s) { found = found || s.axes.overviewShown != 0; });
    return found;
}

bool getSelectionOverviewLocked(int32_t id, AppBlockHeader* block, bool* mixed) {
    int32_t locked = 0, open = 0;
    forSelection(findInstanceRecord(id, block), [&](int32_t, SubplotRecord& s) {
        // Subplots without an overview are left out of both counts.
        if (!s.axes.overviewShown) return;
        if (s.axes.overviewLimitMode == kLimitLocked) ++locked;
        else ++open;
    });
    put(mixed, locked > 0 && open > 0);
    return locked > 0 && open == 0;
}

void toggleSelectionOverviewLock(AppBlockHeader* block, int32_t id) {
    if (findInstanceRecord(id, block) == nullptr) return;
    const bool unlock = getSelectionOverviewLocked(id, block, nullptr);
    pushLevel(block, id);
    InstanceRecord* inst = findInstanceRecord(id, block);
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        if (unlock) {
            if (s.axes.overviewLimitMode == kLimitLocked) s.axes.overviewLimitMode = kLimitGiven;
        } else if (s.axes.overviewShown) {
            s.axes.overviewLimitMode = kLimitLocked;
        }
    });
    changed(inst, kInstanceRedraw | kInstanceViewRefresh);
}

// --- synchronisation -------------------------------------------------------------

void setSelectionScaleSync(AppBlockHeader* block, int32_t id, int32_t flags) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    // Each selected subplot first leaves its group (group 0, kSyncNone); asking for kSyncNone ends
    // here.
    forSelection(inst, [&](int32_t i, SubplotRecord&) { setSubplotSync(id, block, i, 0, kSyncNone); });
    if (flags == kSyncNone) return;
    const int32_t group = nextFreeSyncGroup(id, block);
    int32_t first = -1;
    // All selected subplots join one new group, and each one is then matched to the lowest-indexed
    // one. No undo level is pushed and no flags are set.
    forSelection(inst, [&](int32_t i, SubplotRecord&) {
        setSubplotSync(id, block, i, group, flags);
        if (first < 0) first = i;
    });
    forSelection(inst, [&](int32_t i, SubplotRecord&) {
        if (i != first) syncSubplotPair(id, block, first, i, flags);
    });
}

void selectSyncedSubplots(int32_t id, AppBlockHeader* block) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    int32_t first = -1;
    forSelection(inst, [&](int32_t i, SubplotRecord& s) {
        if (first < 0 && isSynced(s)) first = i;
    });
    if (first < 0) return;
    const SubplotRecord& lead = inst->subplots[first];
    // The selection is replaced by the first synced selected subplot plus every later subplot of
    // its group that is not unsynced.
    uint32_t mask = 1u << first;
    for (int32_t i = first + 1; i < subplotCount(inst); ++i) {
        const SubplotRecord& s = inst->subplots[i];
        if (s.syncGroup == lead.syncGroup && !isUnsynced(s.syncFlags)) mask |= 1u << i;
    }
    inst->selectedMask = static_cast<int32_t>(mask);
    changed(inst, kInstanceRepaint | kInstanceViewRefresh);
}

int32_t getSelectionScaleSync(int32_t id, AppBlockHeader* block, int32_t* enabled, int32_t* mixed) {
    BitsFold fold;
    int32_t count = 0;
    bool firstSynced = false;
    forSelection(findInstanceRecord(id, block), [&](int32_t, SubplotRecord& s) {
        if (count++ == 0) firstSynced = isSynced(s);
        fold.add(static_cast<uint32_t>(isUnsynced(s.syncFlags) ? kSyncNone : s.syncFlags));
    });
    // enabled is 0xF with two or more selected subplots, 1 for a single synced one and 0
    // otherwise; an unsynced flag of 0 counts as kSyncNone, and an empty selection answers
    // kSyncNone.
    put(enabled, count >= 2 ? 0xF : firstSynced ? 1 : 0);
    put(mixed, static_cast<int32_t>(fold.mixed));
    return count == 0 ? kSyncNone : static_cast<int32_t>(fold.any);
}

bool hasSyncedSelection(AppBlockHeader* block, int32_t id) {
    bool found = false;
    forSelection(findInstanceRecord(id, block), [&](int32_t, SubplotRecord& s) { found = found || isSynced(s); });
    return found;
}

// --- zoom ------------------------------------------------------------------------

void zoomSelection(AppBlockHeader* block, int32_t id, double fx, double fy) {
    if (findInstanceRecord(id, block) == nullptr) return;
    pushLevel(block, id);
    InstanceRecord* inst = findInstanceRecord(id, block);
    const uint32_t selected = selectionBits(inst);
    forSelection(inst, [&](int32_t i, SubplotRecord& s) {
        AxesState* a = &s.axes;
        // Zooming is centred on the middle of the plot rectangle; fx above 1 zooms in and anything
        // else zooms out, while fy only chooses x-only zooming when it equals 1.
        const double cx = (a->plotLeft + a->plotRight) / 2.0, cy = (a->plotTop + a->plotBottom) / 2.0;
        const bool xOnly = fy == 1.0;
        if (fx > 1.0) {
            if (xOnly) zoomInAxesX(a, cx, cx);
            else zoomInAxes(a, cx, cx, cy, cy);
        } else {
            if (xOnly) zoomOutAxesX(a, cx);
            else zoomOutAxes(a, cx, cy);
        }
        if (!isSynced(s)) return;
        for (int32_t j = 0; j < subplotCount(inst); ++j) {
            const SubplotRecord& peer = inst->subplots[j];
            // Selected peers are zoomed by the loop itself, so only unselected peers of the same
            // group that are still synced follow this subplot, each with its own sync flags.
            if ((selected & (1u << j)) || peer.syncGroup != s.syncGroup || isUnsynced(peer.syncFlags)) continue;
            syncSubplotPair(id, block, i, j, peer.syncFlags);
        }
    });
    changed(inst, kInstanceRedraw | kInstanceViewRefresh);
}

// --- 3-D -------------------------------------------------------------------------

bool getSelection3dOptions(int32_t id, AppBlockHeader* block, bool* autoTarget, bool* autoTargetMixed,
                           bool* autoViewPoint, bool* autoViewPointMixed, bool* autoUp, bool* autoUpMixed,
                           bool* perspective, bool* perspectiveMixed) {
    BitsFold fold;
    bool any3d = false;
    constexpr uint32_t kPerspectiveBit = 0x100;
    forSelection(findInstanceRecord(id, block), [&](int32_t, SubplotRecord& s) {
        any3d = any3d || s.axes.is3D != 0;
        // The low three camera auto bits are folded together with 0x100 for a perspective
        // projection; each flag reports whether any subplot has it, and mixed reports whether the
        // subplots differ.
        fold.add((s.axes.cameraAutoFlags & 0x7u) | (s.axes.orthographic ? 0u : kPerspectiveBit));
    });
    put(autoTarget, (fold.any & kCameraAutoTarget) != 0);
    put(autoTargetMixed, (fold.mixed & kCameraAutoTarget) != 0);
    put(autoViewPoint, (fold.any & kCameraAutoViewpoint) != 0);
    put(autoViewPointMixed, (fold.mixed & kCameraAutoViewpoint) != 0);
    put(autoUp, (fold.any & kCameraAutoUp) != 0);
    put(autoUpMixed, (fold.mixed & kCameraAutoUp) != 0);
    put(perspective, (fold.any & kPerspectiveBit) != 0);
    put(perspectiveMixed, (fold.mixed & kPerspectiveBit) != 0);
    return any3d;
}

void setSelectionAutoTarget(AppBlockHeader* block, int32_t id, bool on) {
    setCameraFlag(block, id, kCameraAutoTarget, on);
}
void setSelectionAutoViewPoint(AppBlockHeader* block, int32_t id, bool on) {
    setCameraFlag(block, id, kCameraAutoViewpoint, on);
}
void setSelectionAutoUpVector(AppBlockHeader* block, int32_t id, bool on) {
    setCameraFlag(block, id, kCameraAutoUp, on);
}

void setSelectionPerspective(AppBlockHeader* block, int32_t id, bool perspective) {
    if (findInstanceRecord(id, block) == nullptr) return;
    pushLevel(block, id);
    InstanceRecord* inst = findInstanceRecord(id, block);
    forSelection(inst, [&](int32_t, SubplotRecord& s) {
        // Subplots already in the requested projection are skipped; the camera projection is
        // updated both before and after the switch.
        if ((s.axes.orthographic == 0) == perspective) return;
        updateCameraProjection(&s.axes);
        s.axes.orthographic = perspective ? 0 : 1;
        updateCameraProjection(&s.axes);
    });
    changed(inst, kInstanceRedraw | kInstanceViewRefresh);
}

// --- idle ------------------------------------------------------------------------

bool hasIdleHandler(AppBlockHeader* block, int32_t id) {
    int32_t pos = -1;
    return findInstanceRecord(id, block) != nullptr && findNextRecord(block, id, &pos, kRecIdle) == kOk;
}

bool isIdleProcessingOn(AppBlockHeader* block, int32_t id) {
    const InstanceRecord* inst = findInstanceRecord(id, block);
    return inst != nullptr && hasIdleHandler(block, id) && inst->idleState != 0;
}

void setIdleProcessing(int32_t id, AppBlockHeader* block, bool on) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    if (!on) {
        // Turning the handler off clears the state; turning it on from 0 sets state 2 with idleDue
        // 0. A state that is already on keeps its value and its due time.
        inst->idleState = 0;
    } else if (inst->idleState == 0) {
        inst->idleState = 2;
        inst->idleDue = 0.0;
    }
    changed(inst, kInstanceChanged);
}

// --- keys ------------------------------------------------------------------------

int32_t processKeyDown(AppBlockHeader** holder, int32_t id, uint32_t key) {
    int32_t section = 0;
    if (findInstanceRecord(id, *holder) == nullptr || findInstanceSection(*holder, id, &section) != kOk)
        return kHxNonexistentInstance;
    // While a text field has the focus, every key goes to the field and never reaches keydown
    // handlers or shortcuts.
    if (findInstanceRecord(id, *holder)->focusSubplot >= 0) return processTextFieldKey(holder, id, key);
    int32_t pos = 0, skip = 0;
    // Without a matching keydown record the key falls back to the built-in shortcuts.
    if (!findKeyDownHandler(*holder, id, key, &pos, &skip)) return runBuiltinShortcut(id, holder, key);
    int32_t status = pushInstanceUndoLevel(holder, id);
    if (status != kOk) return status;
    HandlerRun run = handlerRun(id, descriptorOffset(*holder, id, pos, skip), kRecKeyDown, "keydown");
    // Only the low UTF-16 unit is passed on as the key code.
    run.keyCode = static_cast<int32_t>(key & 0xffffu);
    status = runHandler(holder, run);
    if (status != kOk) {
        // A failed or cancelled handler drops its undo level; cancelling answers 0.
        dropInstanceUndoLevel(*holder, id);
        return status == kHandlerCancelled ? int32_t{kOk} : status;
    }
    return redrawAndRunWatchHandlers(holder, id);
}

int32_t runBuiltinShortcut(int32_t id, AppBlockHeader** holder, uint32_t key) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    const int32_t rows = inst->rows, columns = inst->columns;
    auto clampCount = [](int32_t n) { return n < 1 ? 1 : n > kLayoutLimit ? kLayoutLimit : n; };
    switch (key) {
        case 8:
        // Codes 8 and 127 call choosePlotForSelection with -1.
        case 127: return choosePlotForSelection(holder, id, -1);
        case '+': return stepFigure(holder, id, true);
        case '-': return stepFigure(holder, id, false);
        case '0':
        case 'Z': return redoInstance(id, holder);
        case '9':
        case 'z': return undoInstance(id, holder);
        case '1': case '2': case '3': case '4': case '5':
            (*holder)->mouseMode = static_cast<int32_t>(key - '0');
            requestRedrawAllInstances(*holder);
            return kOk;
        case 'g': return toggleGrid(holder, id, kOptionGrid);
        case 'G': return toggleGrid(holder, id, kOptionFullGrid);
        case 'l': return toggleScale(holder, id, kScaleXLog);
        case 'L': return toggleScale(holder, id, kScaleYLog);
        case 'd': return toggleScale(holder, id, kScaleYDb);
        case 'j': return changeSubplotLayout(id, holder, clampCount(rows - 1), columns);
        case 'k': return changeSubplotLayout(id, holder, clampCount(rows + 1), columns);
        case 'n': return changeSubplotLayout(id, holder, rows, clampCount(columns - 1));
        case 'm': return changeSubplotLayout(id, holder, rows, clampCount(columns + 1));
        case 'o':
            toggleSelectionScaleLock(*holder, id);
            return redrawNow(holder, id);
        // A key with no shortcut answers kHxUndefElement.
        default: return kHxUndefElement;
    }
}

}  // namespace kvx
