// Instance initialisation and termination, instance texts, figure-state
// variables and selection frames.
#include "app/runtime/lifecycle.h"

#include <cmath>
#include <cstring>

#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_store.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/handler_engine.h"
#include "app/runtime/redraw.h"
#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/camera.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// Per subplot, _pl holds this many values first: figure, packed word, locked x range (low, high)
// and locked y range (low, high). A row is therefore 6, 10 or 14 values wide: 10 with either an
// overview or free layout, and 14 with both.
constexpr int32_t kPlainWidth = 6;      // values per subplot in _pl
constexpr int32_t kOverviewWidth = 4;   // more with a scale overview
constexpr int32_t kFreeLayoutWidth = 4; // more in free layout
// A 3-D row holds the subplot index, camera auto flags, orthographic, auto aspect, viewpoint (3),
// target (3), up vector (3), zoom and aspect (3): 1+1+1+1+3+3+3+1+3 = 17.
constexpr int32_t k3dColumns = 17;

// Where a packed bit comes from.
enum class Source { kScale, kOption, kOptionClear, kSelected, kOverview };
// One bit of the packed _pl word: `packed` is its place in the word and `bit` is its place in the
// source flags. `bit` is unused for kSelected and kOverview.
struct PackedBit {
    uint32_t packed;
    Source source;
    uint32_t bit;
};
// Drives both packSubplotWord and unpackSubplotWord. A kOptionClear entry is inverted: the packed
// bit is set when the option bit is clear. kSelected and kOverview entries are only written;
// unpackSubplotWord ignores them, and restore reads the selected bit 0x20000 itself.
constexpr PackedBit kPackedBits[] = {
    {0x1, Source::kScale, 0x01},          {0x20, Source::kOption, 0x4},
    {0x40, Source::kScale, 0x02},         {0x80, Source::kScale, 0x10},
    {0x800, Source::kOption, 0x80},       {0x1000, Source::kScale, 0x40},
    {0x2000, Source::kOption, 0x20000},   {0x4000, Source::kOption, 0x40000},
    {0x8000, Source::kOptionClear, 0x80000}, {0x10000, Source::kOptionClear, 0x100000},
    {0x20000, Source::kSelected, 0},      {0x40000, Source::kOption, 0x200000},
    {0x80000, Source::kOptionClear, 0x1000000}, {0x100000, Source::kOption, 0x400000},
    {0x200000, Source::kOption, 0x800000}, {0x400000, Source::kScale, 0x200},
    {0x800000, Source::kOverview, 0},     {0x1000000, Source::kOption, 0x2000000},
};

// Runs every record of `code` (under the query `query`) as `kind` until one
// fails; *ran counts those run.
int32_t runRecords(AppBlockHeader** holder, int32_t id, int32_t query, int32_t kind, const char* name, int32_t* ran) {
    // pos -1 starts the search at the first record, and findNextRecord advances it.
    // kHxUndefElement means no record is left, which ends the loop normally. *ran is counted
    // before the status test, so a failing handler is included.
    int32_t pos = -1;
    if (ran != nullptr) *ran = 0;
    for (;;) {
        const int32_t found = findNextRecord(*holder, id, &pos, query);
        if (found == kHxUndefElement) return kOk;
        if (found != kOk) return found;
        const int32_t offset = descriptorOffset(*holder, id, pos, 0);
        const int32_t status = runHandler(holder, handlerRun(id, offset, kind, name));
        if (ran != nullptr) ++*ran;
        if (status != kOk) return status;
    }
}

// The value of a reserved variable at the current level as a real matrix,
// pushed; false (nothing pushed) when it has none or is no real matrix.
bool pushRealMatrix(AppBlockHeader* block, int32_t id, int32_t varId, int32_t* rows, int32_t* cols,
                    const double** values) {
    // On success the matrix stays pushed and *values points into it, so the caller must drop it
    // after reading. On a complex or non-matrix value, the value is dropped here.
    EngineContext* ctx = blockEngine(block);
    if (pushVariableValue(varId, 0, block, id) != kOk) return false;
    double* re = nullptr;
    double* im = nullptr;
    if (getMatrix(ctx, 0, rows, cols, &re, &im) != kOk || im != nullptr) {
        dropValues(ctx, 0, 1);
        return false;
    }
    *values = re;
    return true;
}

// The bounds are inclusive. NaN fails the comparisons, so it is never whole. Callers use it to
// make the later integer casts of stored doubles stay in range.
bool isWhole(double v, double lo, double hi) { return v >= lo && v <= hi && std::trunc(v) == v; }

// Stores the value on top into the variable at the current level and drops it.
void storeTop(AppBlockHeader* block, int32_t id, int32_t varId) {
    storeVariableFromStack(block, id, 0, varId, 0);
    dropValues(blockEngine(block), 0, 1);
}

}  // namespace

// Before packing, the frame option is dropped when the transform is invalid and the label option
// is dropped when the title is empty. Example: option 0x4 set gives packed 0x20; option 0x80000
// clear gives packed 0x8000.
uint32_t packSubplotWord(const AxesState& a, bool selected) {
    uint32_t options = a.optionFlags;
    if (!a.transformValid) options &= ~kOptionFrame;
    if (a.titleText[0] == '\0') options &= ~kOptionLabel;
    uint32_t word = 0;
    for (const PackedBit& p : kPackedBits) {
        bool on = false;
        switch (p.source) {
            case Source::kScale: on = (a.scaleFlags & p.bit) != 0; break;
            case Source::kOption: on = (options & p.bit) != 0; break;
            case Source::kOptionClear: on = (options & p.bit) == 0; break;
            case Source::kSelected: on = selected; break;
            case Source::kOverview: on = a.overviewShown != 0; break;
        }
        if (on) word |= p.packed;
    }
    return word;
}

// Inverse of the table. Because kOptionClear bits are inverted, word 0 unpacks to options 0x80000
// | 0x100000 | 0x1000000 and scale 0.
void unpackSubplotWord(uint32_t word, uint32_t* scaleFlags, uint32_t* optionFlags) {
    uint32_t scale = 0, options = 0;
    for (const PackedBit& p : kPackedBits) {
        const bool on = (word & p.packed) != 0;
        if (p.source == Source::kScale && on) scale |= p.bit;
        if (p.source == Source::kOption && on) options |= p.bit;
        if (p.source == Source::kOptionClear && !on) options |= p.bit;
    }
    if (scale & kScaleYLog) scale &= ~kScaleYDb;  // dB only without the log bit
    *scaleFlags = scale;
    *optionFlags = options;
}

namespace {

// Unions of the table's kScale bits and of its kOption and kOptionClear bits.
// applyPackedSubplotWord replaces only these, so other axes flags survive a restore.
constexpr uint32_t kPackedScaleMask = 0x01 | 0x02 | 0x10 | 0x40 | 0x200;
constexpr uint32_t kPackedOptionMask =
    0x4 | 0x80 | 0x20000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x1000000 | 0x400000 | 0x800000 | 0x2000000;

}  // namespace

// Writes _pl, _ssync and _3d in that order. Nothing is written for an unknown instance or a
// subplot count outside 1..kMaxSubplots. A failed push leaves that variable unchanged.
void saveFigureStateVariables(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    EngineContext* ctx = blockEngine(block);
    const int32_t count = inst->rows * inst->columns;
    if (count < 1 || count > kMaxSubplots) return;
    bool overview = false;
    for (int32_t i = 0; i < count; ++i) overview = overview || inst->subplots[i].axes.overviewShown;
    // One width serves all rows, so a single subplot with an overview widens every row. Example: a
    // 2x2 grid with an overview in free layout gives w = 6+4+4 = 14 and a 1x58 matrix.
    const int32_t w = kPlainWidth + (overview ? kOverviewWidth : 0) + (inst->freeLayout ? kFreeLayoutWidth : 0);
    double* v = nullptr;
    if (pushMatrix(ctx, 1, 2 + w * count, &v, nullptr) == kOk) {
        v[0] = inst->rows;
        v[1] = inst->columns;
        for (int32_t i = 0; i < count; ++i) {
            const AxesState& a = inst->subplots[i].axes;
            double* p = v + 2 + i * w;
            p[0] = inst->subplots[i].figure;
            p[1] = packSubplotWord(a, (inst->selectedMask >> i) & 1);
            p[2] = p[3] = p[4] = p[5] = 0.0;
            // A range is written only when its limit mode is locked; otherwise it stays 0,0.
            if (a.xLimitMode == kLimitLocked) getVisibleXRange(&a, &p[2], &p[3]);
            // With altYTarget the alternate y axis's limit mode decides whether the y range is
            // written.
            if ((a.altYTarget ? a.altYLimitMode : a.yLimitMode) == kLimitLocked) getVisibleYRange(&a, &p[4], &p[5]);
            int32_t k = kPlainWidth;
            if (overview) {
                const bool shown = a.overviewShown != 0;
                p[k] = shown ? a.overviewXMin : 0.0;
                p[k + 1] = shown ? a.overviewXMax : 0.0;
                p[k + 2] = shown ? a.overviewYMin : 0.0;
                p[k + 3] = shown ? a.overviewYMax : 0.0;
                k += kOverviewWidth;
            }
            if (inst->freeLayout) {
                p[k] = a.outerLeft;
                p[k + 1] = a.outerRight;
                p[k + 2] = a.outerTop;
                p[k + 3] = a.outerBottom;
            }
        }
        storeTop(block, id, kVarLayout);
    }
    // _ssync: [] without synchronisation, else (kind, group) per subplot.
    bool synced = false;
    // Any X, Y or XY sync flag on any subplot makes the whole _ssync a count x 2 matrix.
    for (int32_t i = 0; i < count; ++i)
        synced = synced || (inst->subplots[i].syncFlags & (kSyncX | kSyncY | kSyncXY)) != 0;
    if (!synced) {
        if (pushEmpty(ctx) == kOk) storeTop(block, id, kVarSync);
    } else if (pushMatrix(ctx, count, 2, &v, nullptr) == kOk) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t f = inst->subplots[i].syncFlags;
            // Kind 3 for flag 8 or for 2 and 4 together, 1 for 2 alone, 2 for 4 alone, else 0.
            // Example: f = 6 gives 3. Restore maps the kinds through kFlagsOfKind.
            const int32_t kind = (f & 8) || ((f & 2) && (f & 4)) ? 3 : (f & 2) ? 1 : (f & 4) ? 2 : 0;
            v[2 * i] = kind;
            v[2 * i + 1] = inst->subplots[i].syncGroup;
        }
        storeTop(block, id, kVarSync);
    }
    // _3d: one row of 17 per 3-D subplot.
    int32_t rows3d = 0;
    for (int32_t i = 0; i < count; ++i) rows3d += inst->subplots[i].axes.is3D ? 1 : 0;
    // With no 3-D subplot rows3d is 0, and an empty 0x17 matrix is still pushed and stored.
    if (pushMatrix(ctx, rows3d, k3dColumns, &v, nullptr) == kOk) {
        for (int32_t i = 0, r = 0; i < count; ++i) {
            const AxesState& a = inst->subplots[i].axes;
            if (!a.is3D) continue;
            double* p = v + k3dColumns * r++;
            const double fields[k3dColumns] = {
                static_cast<double>(i), static_cast<double>(a.cameraAutoFlags), static_cast<double>(a.orthographic),
                static_cast<double>(a.autoAspect), a.viewpoint[0], a.viewpoint[1], a.viewpoint[2], a.target[0],
                a.target[1], a.target[2], a.upVector[0], a.upVector[1], a.upVector[2], a.zoomFactor,
                a.aspect[0], a.aspect[1], a.aspect[2]};
            // The row is copied at offset 17*r in the order the restore's checks and applyViewRow
            // read it.
            std::memcpy(p, fields, sizeof fields);
        }
        storeTop(block, id, kVar3d);
    }
}

// Only the masked bits are replaced. The option bits go through setAxesOptionFlags with that mask
// rather than being assigned directly.
void applyPackedSubplotWord(AxesState* a, uint32_t word) {
    uint32_t scale = 0, options = 0;
    unpackSubplotWord(word, &scale, &options);
    a->scaleFlags = (a->scaleFlags & ~kPackedScaleMask) | scale;
    setAxesOptionFlags(a, options, kPackedOptionMask);
}

// p[0], the subplot index, is not read here; the caller uses it to pick the axes. The cast of p[1]
// relies on the caller's 0..4294967295 check. The projection is updated once, after every field is
// set.
void applyViewRow(AxesState* a, const double* p) {
    a->cameraAutoFlags = static_cast<uint32_t>(p[1]);
    a->orthographic = p[2] != 0.0;
    a->autoAspect = p[3] != 0.0;
    for (int32_t k = 0; k < 3; ++k) {
        a->viewpoint[k] = p[4 + k];
        a->target[k] = p[7 + k];
        a->upVector[k] = p[10 + k];
        a->aspect[k] = p[14 + k];
    }
    a->zoomFactor = p[13];
    updateCameraProjection(a);
}

// Example: a 2x3 grid becomes 6 rows of 1 column, so subplot index i is then row i.
void useFreeLayout(int32_t id, AppBlockHeader* block) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    inst->rows = inst->rows * inst->columns;
    inst->columns = 1;
    inst->freeLayout = 1;
}

// Each variable is checked in full before any of it is applied. A malformed _pl, _3d or _ssync is
// skipped whole, while the others are still applied.
void restoreFigureStateVariables(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return;
    EngineContext* ctx = blockEngine(block);
    int32_t rows = 0, cols = 0;
    const double* v = nullptr;
    // _pl, checked before use: a grid of at most 25 subplots, a width of
    // 6, 10 or 14 and the matching count, finite values.
    if (pushRealMatrix(block, id, kVarLayout, &rows, &cols, &v)) {
        // The element count is computed in 64 bits so that rows * cols cannot overflow.
        const int64_t n = int64_t{rows} * cols;
        // n >= 2 is tested before v[0] and v[1] are read. Grid dimensions must be whole numbers
        // from 1 to 25 with a product of at most 25.
        bool sound = n >= 2 && isWhole(v[0], 1, 25) && isWhole(v[1], 1, 25) && v[0] * v[1] <= 25;
        const int32_t R = sound ? static_cast<int32_t>(v[0]) : 0, C = sound ? static_cast<int32_t>(v[1]) : 0;
        const int32_t count = R * C;
        // Integer division guesses the width; the equality test then rejects any remainder.
        // Example: R=2, C=3, n=62 gives w = 60/6 = 10 and 2+10*6 = 62, which is accepted. n=63
        // also gives w = 10, but fails the equality.
        const int64_t w = sound ? (n - 2) / count : 0;
        sound = sound && (w == 6 || w == 10 || w == 14) && n == 2 + w * count;
        for (int64_t i = 0; sound && i < n; ++i) sound = std::isfinite(v[i]);
        for (int32_t i = 0; sound && i < count; ++i)
            sound = isWhole(v[2 + i * w], -2147483648.0, 2147483647.0) && isWhole(v[3 + i * w], 0, 4294967295.0);
        if (sound) {
            // Taken from the layout in place before setSubplotLayout. A width of 10 is ambiguous:
            // it means free layout when none of the current subplots shows an overview, and an
            // overview otherwise.
            bool anyOverview = false;
            for (int32_t i = 0; i < inst->rows * inst->columns && i < kMaxSubplots; ++i)
                anyOverview = anyOverview || inst->subplots[i].axes.overviewShown;
            setSubplotLayout(id, block, R, C);
            const bool free = w == 14 || (w == 10 && !anyOverview);
            if (free) useFreeLayout(id, block);
            const bool hasOverview = w == 14 || (w == 10 && !free);
            // The instance record is looked up again after the layout calls before its subplots
            // are written.
            inst = findInstanceRecord(id, block);
            int32_t selected = 0;
            for (int32_t i = 0; i < count; ++i) {
                const double* p = v + 2 + i * w;
                const int32_t columns = inst->columns;
                // The row and column come from the index with the current column count, which is 1
                // in free layout.
                setSubplotFigure(block, id, i / columns, i % columns, static_cast<int32_t>(p[0]), true);
                AxesState* a = &inst->subplots[i].axes;
                const auto word = static_cast<uint32_t>(p[1]);
                applyPackedSubplotWord(a, word);
                a->marginsStale = 1;
                // Locked modes become given first; then the saved ranges, zeros when they were
                // saved unlocked, go to lockAxesLimits2D.
                for (int32_t* mode : {&a->xLimitMode, &a->yLimitMode, &a->zLimitMode, &a->altYLimitMode})
                    if (*mode == kLimitLocked) *mode = kLimitGiven;
                lockAxesLimits2D(a, p[2], p[3], p[4], p[5]);
                // 0x20000 is the kSelected bit of the packed word. The mask is rebuilt from
                // scratch and replaces selectedMask after the loop.
                if (word & 0x20000) selected |= 1 << i;
                // Overview values sit at 6..9 whenever present. With width 14 the free-layout
                // rectangle follows at 10..13, which are the last four values.
                if (hasOverview) setScaleOverviewRect(a, p[6], p[7], p[8], p[9], true);
                else setScaleOverviewRect(a, 0.0, 0.0, 0.0, 0.0, true);
                if (free) setAxesPixelRect(a, p[w - 4], p[w - 3], p[w - 2], p[w - 1]);
                // Every subplot's sync is cleared here; _ssync, applied later, sets it again.
                setSubplotSync(id, block, i, 0, kSyncNone);
            }
            inst->selectedMask = selected;
        }
        // The _pl value is dropped whether or not it was applied.
        dropValues(ctx, 0, 1);
    }
    inst = findInstanceRecord(id, block);
    // The count comes from the layout now in place, restored or not, and bounds the _3d indices
    // and the _ssync rows.
    const int32_t count = inst->rows * inst->columns;
    // _3d: 17 columns, each row naming a subplot of the grid.
    if (pushRealMatrix(block, id, kVar3d, &rows, &cols, &v)) {
        bool sound = cols == k3dColumns;
        for (int32_t r = 0; sound && r < rows; ++r) {
            // Indices must lie in 0..count-1, so with count 0 every row fails. Any bad row rejects
            // the whole matrix, since the apply loop runs only when all rows passed.
            sound = isWhole(v[r * k3dColumns], 0, count - 1) && isWhole(v[r * k3dColumns + 1], 0, 4294967295.0);
            for (int32_t k = 2; sound && k < k3dColumns; ++k) sound = std::isfinite(v[r * k3dColumns + k]);
        }
        for (int32_t r = 0; sound && r < rows; ++r) {
            const double* p = v + r * k3dColumns;
            applyViewRow(&inst->subplots[static_cast<int32_t>(p[0])].axes, p);
        }
        dropValues(ctx, 0, 1);
    }
    // _ppl: its elements back from the last to the first.
    if (pushVariableValue(kVarParams, 0, block, id) == kOk) {
        int32_t elements = 0;
        if (isListOrCellValue(ctx, 0) && expandList(ctx, &elements) == kOk) {
            // A value that is not a list or cell, or that fails to expand, is dropped without
            // being used.
            for (int32_t i = elements - 1; i >= 0; --i) storeSubplotParam(block, i, id);
        } else {
            dropValues(ctx, 0, 1);
        }
    }
    // _ssync: two columns of kind and group.
    if (pushRealMatrix(block, id, kVarSync, &rows, &cols, &v)) {
        // Kinds must be whole numbers from 0 to 3 and groups must fit int32. Rows past the subplot
        // count are checked but not applied.
        bool sound = cols == 2;
        for (int32_t r = 0; sound && r < rows; ++r)
            sound = isWhole(v[2 * r], 0, 3) && isWhole(v[2 * r + 1], -2147483648.0, 2147483647.0);
        // Indexed by the kind that saveFigureStateVariables derives from the sync flags.
        constexpr int32_t kFlagsOfKind[4] = {kSyncNone, kSyncX, kSyncY, kSyncXY};
        for (int32_t r = 0; sound && r < rows && r < count; ++r)
            setSubplotSync(id, block, r, static_cast<int32_t>(v[2 * r + 1]), kFlagsOfKind[static_cast<int32_t>(v[2 * r])]);
        dropValues(ctx, 0, 1);
    }
}

int32_t runTerminateHandlers(InstanceRecord* inst, AppBlockHeader** holder, int32_t id) {
    // An uninitialised or unknown instance returns kOk without running anything. A missing section
    // returns an error and leaves the initialised mark set. Otherwise both marks are cleared
    // before the handlers run, so even a failing handler leaves the instance uninitialised.
    if (inst == nullptr || !inst->initialised) return kOk;
    int32_t section = 0;
    if (findInstanceSection(*holder, id, &section) != kOk) return kHxNonexistentInstance;
    inst->initialised = 0;
    inst->idleState = 0;
    return runRecords(holder, id, kRecTerminate, kRecTerminate, "terminate", nullptr);
}

// A failure sets initFailed, which makes later calls return kHxInitInstanceFailed until
// resetInstance clears it.
int32_t initInstance(AppBlockHeader** holder, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    if (inst->initFailed) return kHxInitInstanceFailed;
    // Script instances run no handlers; only their layout is reset and they are redrawn.
    // kIdleNotDue does not count as a failure.
    if (isScriptInstance(*holder, id)) {
        inst->kind = kInstanceScriptFigure;
        inst->firstRun = 1;
        resetInstanceLayout(*holder, id, false);
        const int32_t status = redrawInstance(holder, id);
        if (status != kOk && status != kIdleNotDue) findInstanceRecord(id, *holder)->initFailed = 1;
        return status;
    }
    int32_t section = 0;
    if (findInstanceSection(*holder, id, &section) != kOk) {
        inst->initFailed = 1;
        return kHxNonexistentInstance;
    }
    inst->kind = hasApplicationRecords(*holder, id) ? kInstanceApplication : kInstancePlain;
    inst->idleDue = -1.0;
    inst->idleLastRun = -1.0;
    inst->idleState = 1;
    int32_t status = kOk;
    // On re-initialisation the terminate handlers run first. If they fail, the resets still
    // happen, the init handlers are skipped and the instance is marked failed below.
    if (inst->initialised) status = runTerminateHandlers(inst, holder, id);
    inst = findInstanceRecord(id, *holder);
    inst->selectedMask = 0;
    resetVariableSet(id, variableStoreOf(*holder));
    resetInstanceLayout(*holder, id, false);
    int32_t pos = -1;
    if (findNextRecord(*holder, id, &pos, kRecFigure) == kOk)
        setSubplotFigure(*holder, id, 0, 0, pos - section, true);
    pos = -1;
    if (findNextRecord(*holder, id, &pos, kRecUserInterface) == kOk) {
        const RecordStream s = recordStreamOf(*holder);
        // The word at pos+2 is read only when it lies inside the record stream.
        if (pos + 2 < s.length) findInstanceRecord(id, *holder)->uiOptions = s.words[pos + 2];
    }
    // The loading flag is held only while the init handlers run.
    findInstanceRecord(id, *holder)->flags |= kInstanceLoading;
    if (status == kOk) status = runRecords(holder, id, kRecInit, kRecInit, "init", nullptr);
    inst = findInstanceRecord(id, *holder);
    inst->flags &= ~kInstanceLoading;
    freeDisplayList(id, displayListHeapOf(*holder));
    if (status == kOk) {
        pos = -1;
        if (findNextRecord(*holder, id, &pos, kRecData) == kOk) {
            const RecordStream s = recordStreamOf(*holder);
            int32_t code = 0, length = 0, next = 0;
            StringRef data{nullptr, 0};
            // The data text is read as a string from pos+2 up to the record's end. A record that
            // cannot be read answers kHxUndefElement, which fails the initialisation.
            if (recordAt(s, pos, &code, &length) && readStringAt(s, pos + 2, pos + length, &data, &next))
                status = runInputStep(holder, id, data.text, data.length);
            else
                status = kHxUndefElement;
        }
        inst = findInstanceRecord(id, *holder);
        if (status == kOk) inst->initialised = 1;
    }
    pos = -1;
    const bool idle = findNextRecord(*holder, id, &pos, kRecIdle) == kOk;
    // Idle processing is enabled (state 2) only after a successful initialisation of an instance
    // that has an idle record.
    inst->idleState = status == kOk && idle ? 2 : 0;
    inst->idleMode = 0;
    if (status != kOk) {
        inst->initFailed = 1;
        return status;
    }
    // The redraw's result becomes the return value, but the flags below are updated regardless of
    // it.
    status = redrawInstance(holder, id);
    // Layout built-ins in init handlers push levels as they do for the
    // user; the state the application starts in is the oldest level, with
    // nothing before it to undo (undo there left the figure without its
    // layout).
    keepOnlyCurrentLevel(variableStoreOf(*holder), id);
    inst = findInstanceRecord(id, *holder);
    // Clears the resize and init pending marks and requests a view refresh.
    inst->flags = (inst->flags & ~(kInstanceResizePending | kInstanceInitPending)) | kInstanceViewRefresh;
    return status;
}

int32_t resetInstance(int32_t id, AppBlockHeader** holder) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    inst->initFailed = 0;
    return initInstance(holder, id);
}

// The section and the instance are removed even when a terminate handler fails; that failure is
// returned.
int32_t closeInstance(AppBlockHeader** holder, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    const int32_t status = runTerminateHandlers(inst, holder, id);
    removeInstanceSection(id, *holder);
    deleteInstance(*holder, id);
    return status;
}

int32_t runLanguageInitHandlers(AppBlockHeader** holder, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    if (inst == nullptr) return kHxNonexistentInstance;
    int32_t ran = 0;
    // Runs the language-init records in order until one fails.
    int32_t status = runRecords(holder, id, kQueryLanguageInit, kQueryLanguageInit, "init", &ran);
    // The redraw happens only when at least one handler ran. Its result is returned only if the
    // handlers succeeded.
    if (ran > 0) {
        findInstanceRecord(id, *holder)->flags &= ~kInstanceLanguageChanged;
        const int32_t redrawn = redrawInstance(holder, id);
        if (status == kOk) status = redrawn;
    }
    inst = findInstanceRecord(id, *holder);
    // The texts-changed mark is set whether or not any handler ran.
    if (inst != nullptr) inst->flags = (inst->flags & ~kInstanceLanguageChanged) | kInstanceTextsChanged;
    return status;
}

// The text is pushed, encoded as 8-bit bytes and dropped. An encoding of length 0 is reported as
// kHxUndefElement, the same as a missing text.
int32_t getInstanceText(AppBlockHeader* block, int32_t id, char letter, const char** text, int32_t* length) {
    EngineContext* ctx = blockEngine(block);
    int32_t status = pushInstanceText(letter, block, id);
    if (status != kOk) return status;
    uint8_t* bytes = nullptr;
    int32_t n = 0;
    status = encodeStringArgument(ctx, 0, 1, &bytes, &n);
    if (status == kOk && n == 0) status = kHxUndefElement;
    if (status != kOk) {
        dropValues(ctx, 0, 1);
        return status;
    }
    // The bytes stay readable in free stack space once the value is dropped.
    dropValues(ctx, 0, 1);
    *text = reinterpret_cast<const char*>(bytes);
    *length = n;
    return kOk;
}

}  // namespace kvx
