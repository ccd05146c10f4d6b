// Subplot built-ins.
#include "graphics/figures/subplot_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/model/block.h"
#include "app/model/display_list_heap.h"
#include "app/model/instances.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "app/model/variable_store.h"
#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/axes_zoom.h"
#include "graphics/figures/camera.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/figures/figure_builtins.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

// The subplotprops flags and the axes bits they stand for: a scale bit, an
// option bit, or an option bit that the flag reports clear.
enum class PropsSource { kScale, kOption, kOptionClear };
// One row of kPropsBits. flag is the bit in a subplotprops value. bit is the axes bit it maps to,
// read from scaleFlags for kScale rows and from optionFlags for the other two kinds. propsFlags
// and applyPropsFlags walk this same table, so reading a subplot and writing it back use one
// mapping.
struct PropsBit {
    uint32_t flag;
    PropsSource source;
    uint32_t bit;
};
// A kOptionClear row inverts its bit. A subplot whose kOptionFrame is set reports no kPropsNoFrame
// flag. A subplot with the frame off reports kPropsNoFrame, and applyPropsFlags sets kOptionFrame
// only when kPropsNoFrame is absent.
constexpr PropsBit kPropsBits[] = {
    {kPropsXLog, PropsSource::kScale, kScaleXLog},
    {kPropsXGrid, PropsSource::kOption, kOptionXGrid},
    {kPropsYLog, PropsSource::kScale, kScaleYLog},
    {kPropsYDb, PropsSource::kScale, kScaleYDb},
    {kPropsYGrid, PropsSource::kOption, kOptionYGrid},
    {kPropsGrid, PropsSource::kOption, kOptionGrid},
    {kPropsFullGrid, PropsSource::kOption, kOptionFullGrid},
    {kPropsNoFrame, PropsSource::kOptionClear, kOptionFrame},
    {kPropsNoLabel, PropsSource::kOptionClear, kOptionLabel},
    {kPropsLegend, PropsSource::kOption, kOptionLegend},
    {kPropsNoMargin, PropsSource::kOptionClear, kOptionMargin},
    {kPropsLegendLeft, PropsSource::kOption, kOptionLegendLeft},
    {kPropsLegendBottom, PropsSource::kOption, kOptionLegendBottom},
    {kPropsMath, PropsSource::kOption, kOptionMath},
};
// Collects every option bit the table can write, plus kOptionGridNone, which applyPropsFlags may
// write without a table row. Being constexpr, it lets the static_assert below check the header's
// mask at compile time.
constexpr uint32_t propsOptionMask() {
    uint32_t mask = kOptionGridNone;
    for (const PropsBit& p : kPropsBits)
        if (p.source != PropsSource::kScale) mask |= p.bit;
    return mask;
}
// Every option bit of the table, "no margin" included: a restored figure
// keeps its margin setting.
static_assert(propsOptionMask() == kSubplotPropsOptionMask, "subplotprops option bits");
// The only scale bits the props flags own. applyPropsFlags replaces just these, and all other
// scaleFlags bits keep their values.
constexpr uint32_t kPropsScaleMask = kScaleXLog | kScaleYLog | kScaleYDb;

// Frame and label count as off when the transform is invalid or the title is empty, even if their
// option bits are set. For example, with transformValid 0 and kOptionFrame set, the kOptionClear
// row sees the bit clear and reports kPropsNoFrame.
uint32_t propsFlags(const AxesState& a) {
    uint32_t options = a.optionFlags;
    if (!a.transformValid) options &= ~kOptionFrame;
    if (a.titleText[0] == '\0') options &= ~kOptionLabel;
    uint32_t flags = 0;
    for (const PropsBit& p : kPropsBits) {
        bool on = false;
        switch (p.source) {
            case PropsSource::kScale: on = (a.scaleFlags & p.bit) != 0; break;
            case PropsSource::kOption: on = (options & p.bit) != 0; break;
            case PropsSource::kOptionClear: on = (options & p.bit) == 0; break;
        }
        if (on) flags |= p.flag;
    }
    return flags;
}

// The inverse of propsFlags. Scale and option words are rebuilt from the flags alone, so any
// mapped bit whose flag is absent ends up cleared, or set for kOptionClear rows.
void applyPropsFlags(AxesState* a, uint32_t flags) {
    uint32_t scale = 0, options = 0;
    for (const PropsBit& p : kPropsBits) {
        const bool on = (flags & p.flag) != 0;
        if (p.source == PropsSource::kScale && on) scale |= p.bit;
        if (p.source == PropsSource::kOption && on) options |= p.bit;
        if (p.source == PropsSource::kOptionClear && !on) options |= p.bit;
    }
    // With kPropsYLog and kPropsYDb both given, only kScaleYLog is kept.
    if (scale & kScaleYLog) scale &= ~kScaleYDb;  // log y wins over dB y
    a->scaleFlags = (a->scaleFlags & ~kPropsScaleMask) | scale;
    // The grid-kind bits the table produced are cleared and exactly one kind is chosen. Full grid
    // beats grid, and neither gives kOptionGridNone. For example, flags carrying both kPropsGrid
    // and kPropsFullGrid give kOptionFullGrid alone.
    options &= ~kOptionGridKinds;
    options |= (flags & kPropsFullGrid) ? kOptionFullGrid : (flags & kPropsGrid) ? kOptionGrid : kOptionGridNone;
    // The mask passed here is the one the static_assert ties to this table's option bits plus
    // kOptionGridNone.
    setAxesOptionFlags(a, options, kSubplotPropsOptionMask);
    // The restored choices are explicit: a later scale or grid call of the
    // draw handler keeps them.
    a->gridOptionSet = 1;
    a->scaleInitialized = 1;
}

// The instance a built-in works on, with its block.
struct Target {
    // The block and instance id only. inst() looks the record up on each call, and callers call it
    // again after pushMatrix, createFigure or setSubplotSync instead of keeping an older pointer.
    AppBlockHeader* block = nullptr;
    int32_t id = -1;
    InstanceRecord* inst() const { return findInstanceRecord(id, block); }
};

// The running instance; 400 without one.
int32_t runningTarget(EngineContext* ctx, Target* t) {
    RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    t->block = rc->block;
    t->id = rc->instanceId;
    return t->inst() != nullptr ? int32_t{kOk} : int32_t{kBadContext};
}

// The running instance, else a new plain figure.
int32_t figureTarget(EngineContext* ctx, Target* t) {
    RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    if (findInstanceRecord(rc->instanceId, rc->block) == nullptr) {
        const int32_t status = createFigure(rc->block);
        if (status != kOk) return status;
    }
    t->block = rc->block;
    t->id = rc->instanceId;
    return t->inst() != nullptr ? int32_t{kOk} : int32_t{kBadContext};
}

// The product is taken in 64 bits so large row and column counts cannot overflow. It is then
// clamped to 0..kMaxSubplots; for example, 3 rows by 4 columns give 12, and a zero or negative
// product gives 0.
int32_t subplotCount(const InstanceRecord* inst) {
    const int64_t n = int64_t{inst->rows} * inst->columns;
    return n < 1 ? 0 : n > kMaxSubplots ? kMaxSubplots : static_cast<int32_t>(n);
}

// Falls back to kScreenDriverConstants when the block has no hooks or no drawing driver.
const DriverConstants& unitsOf(const AppBlockHeader* block) {
    const DrawingDriver* driver = block->hooks != nullptr ? block->hooks->drawingDriver : nullptr;
    return driver != nullptr ? driver->constants() : kScreenDriverConstants;
}

// The figure state into the reserved variables, and the draw handlers rerun.
void saveAndRedraw(const Target& t) {
    const ModelServices* services = t.block->hooks != nullptr ? t.block->hooks->services : nullptr;
    if (services != nullptr && services->saveFigureState != nullptr) services->saveFigureState(t.block, t.id);
    if (InstanceRecord* inst = t.inst()) inst->flags |= kInstanceRedraw;
}

// Removes the nargin arguments from the stack. A void value is pushed only when nargout is
// negative; a setter called with outputs pushes nothing here.
int32_t finishSetter(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    const int32_t status = nargin > 0 ? dropValues(ctx, 0, nargin) : kOk;
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

// A real matrix argument; 47 for anything else.
struct Matrix {
    int32_t rows = 0, cols = 0;
    const double* v = nullptr;
    double at(int32_t r, int32_t c) const { return v[int64_t{r} * cols + c]; }
    int32_t numel() const { return rows * cols; }
};
// Any getMatrix failure becomes kWrongType47. The imaginary pointer is requested but never used,
// so only real parts are read.
int32_t readMatrix(EngineContext* ctx, int32_t depth, Matrix* m) {
    double* re = nullptr;
    double* im = nullptr;
    if (getMatrix(ctx, depth, &m->rows, &m->cols, &re, &im) != kOk) return kWrongType47;
    m->v = re;
    return kOk;
}

// A kind text "x", "y" or "xy" (default "xy"): 1, 2 or 3; 109 otherwise.
int32_t readAxesKind(EngineContext* ctx, int32_t depth, int32_t* kind) {
    char text[4] = {};
    int32_t length = 0;
    if (!isCharValue(ctx, depth) || copyStringArgument(ctx, depth, text, sizeof text, &length) != kOk)
        return kUnknownOpt;
    const std::string k(text, static_cast<size_t>(length));
    *kind = k == "x" ? 1 : k == "y" ? 2 : k == "xy" ? 3 : 0;
    return *kind != 0 ? int32_t{kOk} : int32_t{kUnknownOpt};
}

// The instance's figure record named `name` (exact bytes): its position
// from the section record, or kUnknownFigure.
int32_t findFigureByName(AppBlockHeader* block, int32_t id, const char* name, int32_t length) {
    int32_t section = 0;
    if (findInstanceSection(block, id, &section) != kOk) return kUnknownFigure;
    const RecordStream s = recordStreamOf(block);
    for (int32_t pos : findAllRecords(block, id, kRecFigure)) {
        int32_t code = 0, words = 0, next = 0;
        StringRef text{};
        if (!recordAt(s, pos, &code, &words) || !readStringAt(s, pos + 2, pos + words, &text, &next)) continue;
        if (text.length == length && std::memcmp(text.text, name, static_cast<size_t>(length)) == 0)
            return pos - section;
    }
    return kUnknownFigure;
}

// Every record code from kRecMouseDown through kRecFigHandler, inclusive, counts as a figure
// handler.
bool isFigureHandlerKind(int32_t code) { return code >= kRecMouseDown && code <= kRecFigHandler; }

}  // namespace

// With no argument, the layout is returned as text: rows joined by line feeds, cells by tabs, each
// cell holding its figure's name or nothing. With one text argument, the same format is parsed
// back into the layout.
int32_t builtinSubplots(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    if (nargin == 0) {
        RunContext* rc = blockRunContext(ctx);
        if (rc == nullptr || rc->block == nullptr) return kBadContext;
        t.block = rc->block;
        t.id = rc->instanceId;
        const InstanceRecord* inst = t.inst();
        if (inst == nullptr) return kBadContext;
        std::string text;
        for (int32_t i = 0; i < inst->rows; ++i) {
            if (i > 0) text += '\n';
            for (int32_t j = 0; j < inst->columns; ++j) {
                if (j > 0) text += '\t';
                int32_t length = 0;
                if (const char* name = getSubplotFigureName(t.id, t.block, i, j, &length))
                    text.append(name, static_cast<size_t>(length));
            }
        }
        return pushCharsetString(ctx, static_cast<int32_t>(text.size()), text.data());
    }
    int32_t status = runningTarget(ctx, &t);
    if (status != kOk) return status;
    int32_t section = 0;
    // Changing the layout is refused while a figure handler kind is active, or when the instance
    // has no section to resolve figure names against.
    if (isFigureHandlerKind(t.block->event.handlerKind) || findInstanceSection(t.block, t.id, &section) != kOk)
        return kBadContext;
    if (!isCharValue(ctx, 0)) return kWrongType47;
    uint8_t* bytes = nullptr;
    int32_t length = 0;
    status = encodeStringArgument(ctx, 0, 0, &bytes, &length);
    if (status != kOk) return status;
    const std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));

    // Rows and columns: a tab starts a cell, a line feed or carriage return a row.
    int32_t rows = 1, columns = 1, cells = 1;
    for (char c : text) {
        if (c == '\t') {
            columns = std::max(columns, ++cells);
        } else if (c == '\n' || c == '\r') {
            ++rows;
            cells = 1;
        }
    }
    // Every cell is reset and the new size set before the second pass assigns figures cell by
    // cell.
    resetAllSubplots(t.id, t.block);
    setSubplotLayout(t.id, t.block, rows, columns);
    // Second pass: i and j follow the current cell. Each separator first marks the cell it enters
    // as kNoFigure, so a cell without a name stays empty.
    int32_t i = 0, j = 0;
    for (size_t k = 0; k < text.size();) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c == '\t') {
            ++j;
            setSubplotFigure(t.block, t.id, i, j, kNoFigure, false);
            ++k;
        } else if (c == '\n' || c == '\r') {
            ++i;
            j = 0;
            setSubplotFigure(t.block, t.id, i, j, kNoFigure, false);
            ++k;
        } else if (c >= 32) {
            size_t e = k;
            while (e < text.size() && static_cast<unsigned char>(text[e]) >= 32) ++e;
            const int32_t figure =
                findFigureByName(t.block, t.id, text.data() + k, static_cast<int32_t>(e - k));
            setSubplotFigure(t.block, t.id, i, j, figure, false);
            k = e;
        } else {
            ++k;
        }
    }
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// With no argument, one or two matrices are returned. With nargout of 2 or more, the 3-D view
// matrix is pushed first, then the per-subplot props matrix. The props matrix is 9 columns wide if
// any subplot shows a scale overview, otherwise 5.
int32_t builtinSubplotprops(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = figureTarget(ctx, &t);
    if (status != kOk) return status;
    InstanceRecord* inst = t.inst();
    const int32_t n = subplotCount(inst);
    if (nargin == 0) {
        bool overview = false;
        int32_t rows3d = 0;
        for (int32_t i = 0; i < n; ++i) {
            overview = overview || inst->subplots[i].axes.overviewShown;
            rows3d += inst->subplots[i].axes.is3D ? 1 : 0;
        }
        double* v = nullptr;
        if (nargout >= 2) {
            status = pushMatrix(ctx, rows3d, kSubplotViewColumns, &v, nullptr);
            if (status != kOk) return status;
            inst = t.inst();
            // View row layout: column 0 holds the zero-based subplot index, 1 the camera auto
            // flags, 2 orthographic, 3 auto aspect, 4-6 the viewpoint, 7-9 the target, 10-12 the
            // up vector, 13 the zoom and 14-16 the aspect. That makes kSubplotViewColumns, 17.
            for (int32_t i = 0, r = 0; i < n; ++i) {
                const AxesState& a = inst->subplots[i].axes;
                if (!a.is3D) continue;
                double* p = v + int64_t{r++} * kSubplotViewColumns;
                p[0] = i;
                p[1] = a.cameraAutoFlags;
                p[2] = a.orthographic;
                p[3] = a.autoAspect;
                for (int32_t k = 0; k < 3; ++k) {
                    p[4 + k] = a.viewpoint[k];
                    p[7 + k] = a.target[k];
                    p[10 + k] = a.upVector[k];
                    p[14 + k] = a.aspect[k];
                }
                p[13] = a.zoomFactor;
            }
        }
        const int32_t width = overview ? 9 : 5;
        status = pushMatrix(ctx, n, width, &v, nullptr);
        if (status != kOk) return status;
        inst = t.inst();
        for (int32_t i = 0; i < n; ++i) {
            const AxesState& a = inst->subplots[i].axes;
            double* p = v + int64_t{i} * width;
            p[0] = propsFlags(a);
            // The limit columns stay 0 unless that axis's limits are locked. The y range comes
            // from whichever y axis altYTarget selects.
            p[1] = p[2] = p[3] = p[4] = 0.0;
            if (a.xLimitMode == kLimitLocked) getVisibleXRange(&a, &p[1], &p[2]);
            if ((a.altYTarget ? a.altYLimitMode : a.yLimitMode) == kLimitLocked) getVisibleYRange(&a, &p[3], &p[4]);
            if (overview) getScaleOverviewRect(&a, &p[5], &p[6], &p[7], &p[8]);
        }
        return kOk;
    }
    // Setter: the props matrix is the first argument (depth nargin-1) and the optional view matrix
    // the last (depth 0). An empty props matrix skips the 2-D part. A non-empty one needs exactly
    // n rows and 5 or 9 columns, and all sizes are checked before anything is changed.
    Matrix props, views;
    status = readMatrix(ctx, nargin - 1, &props);
    if (status != kOk) return status;
    if (nargin > 1) {
        status = readMatrix(ctx, 0, &views);
        if (status != kOk) return status;
        if (views.numel() > 0 && views.cols != kSubplotViewColumns) return kBadSize;
    }
    if (props.numel() > 0 && (props.rows != n || (props.cols != 5 && props.cols != 9))) return kBadSize;
    for (int32_t i = 0; i < n && props.numel() > 0; ++i) {
        AxesState* a = &inst->subplots[i].axes;
        applyPropsFlags(a, static_cast<uint32_t>(static_cast<int64_t>(props.at(i, 0))));
        lockAxesLimits2D(a, props.at(i, 1), props.at(i, 2), props.at(i, 3), props.at(i, 4));
        if (props.cols == 9) setScaleOverviewRect(a, props.at(i, 5), props.at(i, 6), props.at(i, 7), props.at(i, 8), true);
    }
    // View rows name their subplot by a zero-based index, truncated toward zero, so 1.7 selects
    // subplot 1. An out-of-range or NaN index stops the loop. The props and earlier rows already
    // applied are saved and redrawn before the error is returned.
    for (int32_t r = 0; r < views.rows && views.numel() > 0; ++r) {
        const double index = views.at(r, 0);
        if (!(index >= 0 && index < n)) {
            saveAndRedraw(t);
            return kIndexOutOfRange;
        }
        AxesState* a = &inst->subplots[static_cast<int32_t>(index)].axes;
        a->cameraAutoFlags = static_cast<uint32_t>(static_cast<int64_t>(views.at(r, 1)));
        a->orthographic = views.at(r, 2) != 0.0;
        a->autoAspect = views.at(r, 3) != 0.0;
        for (int32_t k = 0; k < 3; ++k) {
            a->viewpoint[k] = views.at(r, 4 + k);
            a->target[k] = views.at(r, 7 + k);
            a->upVector[k] = views.at(r, 10 + k);
            a->aspect[k] = views.at(r, 14 + k);
        }
        a->zoomFactor = views.at(r, 13);
        // The projection is rebuilt only after every camera field of the row is written.
        updateCameraProjection(a);
    }
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// With no argument, an empty value means no subplot has a sync bit. Otherwise the result is
// n-by-2: the kind (1 x, 2 y, 3 xy, 0 for any other flag value) and the group number.
int32_t builtinSubplotsync(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = figureTarget(ctx, &t);
    if (status != kOk) return status;
    InstanceRecord* inst = t.inst();
    const int32_t n = subplotCount(inst);
    if (nargin == 0) {
        bool synced = false;
        for (int32_t i = 0; i < n; ++i) synced = synced || (inst->subplots[i].syncFlags & (kSyncX | kSyncY | kSyncXY));
        if (!synced) return pushEmpty(ctx);
        double* v = nullptr;
        status = pushMatrix(ctx, n, 2, &v, nullptr);
        if (status != kOk) return status;
        inst = t.inst();
        for (int32_t i = 0; i < n; ++i) {
            const int32_t f = inst->subplots[i].syncFlags;
            v[2 * i] = f == kSyncXY ? 3 : f == kSyncX ? 1 : f == kSyncY ? 2 : 0;
            v[2 * i + 1] = inst->subplots[i].syncGroup;
        }
        return kOk;
    }
    Matrix m;
    status = readMatrix(ctx, 0, &m);
    if (status != kOk) return status;
    // An empty matrix clears every subplot's sync. A non-empty one must be n-by-2. A kind other
    // than exactly 1, 2 or 3 means no sync, so 1.5 gives kSyncNone.
    if (m.numel() == 0) {
        for (int32_t i = 0; i < n; ++i) setSubplotSync(t.id, t.block, i, 0, kSyncNone);
    } else {
        if (m.rows != n || m.cols != 2) return kBadSize;
        static constexpr int32_t kFlagsOfKind[] = {kSyncNone, kSyncX, kSyncY, kSyncXY};
        for (int32_t i = 0; i < n; ++i) {
            const double kind = m.at(i, 0);
            const int32_t flags = kind == 1 || kind == 2 || kind == 3 ? kFlagsOfKind[static_cast<int32_t>(kind)] : kSyncNone;
            const auto group = static_cast<int32_t>(m.at(i, 1));
            setSubplotSync(t.id, t.block, i, group, flags);
            if (flags == kSyncNone) continue;
            // Each synced subplot is paired with the first earlier subplot that has the same flags
            // and group. For rows [1 5; 1 5; 3 5], subplot 1 pairs with subplot 0, while subplot 2
            // (xy) has no earlier xy partner and is left unpaired.
            inst = t.inst();
            for (int32_t r = 0; r < i; ++r)
                if (inst->subplots[r].syncFlags == flags && inst->subplots[r].syncGroup == group) {
                    syncSubplotPair(t.id, t.block, r, i, flags);
                    break;
                }
        }
    }
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// Rectangles are given in layout steps relative to the figure's left and top edges. uy is negated
// when the driver's y runs upward, so row values grow downward in both cases. For example, with
// step 10, top 100 and upward y, an outerTop of 80 gives (80-100)/-10 = 2.
int32_t builtinSubplotpos(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = figureTarget(ctx, &t);
    if (status != kOk) return status;
    InstanceRecord* inst = t.inst();
    const int32_t n = subplotCount(inst);
    const DriverConstants& units = unitsOf(t.block);
    const double ux = units.layoutStepX;
    const double uy = units.yUpward ? -units.layoutStepY : units.layoutStepY;
    const double left = inst->figureExtent[0], top = inst->figureExtent[2];
    if (nargin == 0) {
        if (!inst->freeLayout) return pushEmpty(ctx);
        double* v = nullptr;
        status = pushMatrix(ctx, n, 4, &v, nullptr);
        if (status != kOk) return status;
        inst = t.inst();
        for (int32_t i = 0; i < n; ++i) {
            const AxesState& a = inst->subplots[i].axes;
            v[4 * i] = (a.outerLeft - left) / ux;
            v[4 * i + 1] = (a.outerRight - left) / ux;
            v[4 * i + 2] = (a.outerTop - top) / uy;
            v[4 * i + 3] = (a.outerBottom - top) / uy;
        }
        return kOk;
    }
    Matrix m;
    status = readMatrix(ctx, 0, &m);
    if (status != kOk) return status;
    if (m.rows != n || m.cols != 4) return kBadSize;
    // On the first switch from the fixed layout, every springs entry gets the kFixed values before
    // the rectangles are set. A figure already in free layout keeps its springs.
    if (!inst->freeLayout) {
        static constexpr double kFixed[kSubplotSpringCount] = {1, 1, 0, 1, 1, 0};
        for (auto& springs : inst->springs) std::copy(kFixed, kFixed + kSubplotSpringCount, springs);
    }
    inst->freeLayout = 1;
    // The inverse of the getter's conversion: left + ux * column and top + uy * row for each edge.
    for (int32_t i = 0; i < n; ++i)
        setAxesPixelRect(&inst->subplots[i].axes, left + ux * m.at(i, 0), left + ux * m.at(i, 1), top + uy * m.at(i, 2),
                         top + uy * m.at(i, 3));
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// With no argument, the result is empty unless the layout is free; otherwise it is one springs row
// per subplot. Setting requires exactly n rows of kSubplotSpringCount values. NaN becomes 0 and
// other values are clamped to 0..1.
int32_t builtinSubplotspring(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = figureTarget(ctx, &t);
    if (status != kOk) return status;
    InstanceRecord* inst = t.inst();
    const int32_t n = subplotCount(inst);
    if (nargin == 0) {
        if (!inst->freeLayout) return pushEmpty(ctx);
        double* v = nullptr;
        status = pushMatrix(ctx, n, kSubplotSpringCount, &v, nullptr);
        if (status != kOk) return status;
        inst = t.inst();
        for (int32_t i = 0; i < n; ++i)
            std::copy(inst->springs[i], inst->springs[i] + kSubplotSpringCount, v + int64_t{i} * kSubplotSpringCount);
        return kOk;
    }
    Matrix m;
    status = readMatrix(ctx, 0, &m);
    if (status != kOk) return status;
    if (m.rows != n || m.cols != kSubplotSpringCount) return kBadSize;
    // n never exceeds kMaxSubplots because subplotCount clamps it, so this buffer always has room.
    double springs[kMaxSubplots][kSubplotSpringCount];
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t k = 0; k < kSubplotSpringCount; ++k) {
            const double x = m.at(i, k);
            springs[i][k] = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
        }
        // Each axis's triple (near margin, size, far margin) made usable.
        for (int32_t axis = 0; axis < 2; ++axis) {
            double& near = springs[i][3 * axis];
            double& size = springs[i][3 * axis + 1];
            double& far = springs[i][3 * axis + 2];
            // A triple with two of near, size and far zero gets a default, and an all-zero triple
            // takes the first branch. For example, [0 0 0.7] becomes [0.5 0.5 1], and [1 1 1]
            // becomes [1 1 0].
            if (near == 0 && size == 0) {
                near = 0.5, size = 0.5, far = 1;
            } else if (near == 0 && far == 0) {
                near = 0.5, size = 1, far = 0.5;
            } else if (size == 0 && far == 0) {
                near = 1, size = 0.5, far = 0.5;
            } else if (near == 1 && size == 1 && far == 1) {
                far = 0;
            }
        }
    }
    // An undo level and a free layout of relative springs first.
    pushUndoLevel(variableStoreOf(t.block), t.id);
    makeFreeLayout(t.block, t.id, false);
    inst = t.inst();
    for (int32_t i = 0; i < n; ++i) std::copy(springs[i], springs[i] + kSubplotSpringCount, inst->springs[i]);
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// Reading: one output gives a 1-by-2 [width height] in layout steps. Two or more outputs push the
// raw extent values, height first and then width. fabs keeps the height positive whichever way the
// extent's y runs.
int32_t builtinSubplotsize(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = figureTarget(ctx, &t);
    if (status != kOk) return status;
    const InstanceRecord* inst = t.inst();
    const DriverConstants& units = unitsOf(t.block);
    if (nargin == 0) {
        const double width = inst->figureExtent[1] - inst->figureExtent[0];
        const double height = std::fabs(inst->figureExtent[3] - inst->figureExtent[2]);
        if (nargout >= 2) {
            status = pushDouble(ctx, height);
            return status != kOk ? status : pushDouble(ctx, width);
        }
        double* v = nullptr;
        status = pushMatrix(ctx, 1, 2, &v, nullptr);
        if (status != kOk) return status;
        v[0] = width / units.layoutStepX;
        v[1] = height / units.layoutStepY;
        return kOk;
    }
    // Two scalar arguments are taken as raw width (first) and height (second), unscaled. A
    // 2-element matrix is in layout steps and scaled by the driver. An empty matrix changes
    // nothing. A zero, negative or NaN size fails the check below with kBadArg.
    double width = 0, height = 0;
    if (nargin >= 2) {
        status = getRealScalar(ctx, 1, &width);
        if (status == kOk) status = getRealScalar(ctx, 0, &height);
        if (status != kOk) return status;
    } else {
        Matrix m;
        status = readMatrix(ctx, 0, &m);
        if (status != kOk) return status;
        if (m.numel() == 0) return finishSetter(ctx, nargin, nargout);
        if (m.numel() != 2) return kBadSize;
        width = m.v[0] * units.layoutStepX;
        height = m.v[1] * units.layoutStepY;
    }
    if (!(width > 0) || !(height > 0)) return kBadArg;
    setFigureDesignSize(t.block, t.id, width, height);
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// Reading pushes one parameter value per subplot and packs those n values into one result. Writing
// expects a cell container; any other argument stores nothing but still flags the redraw.
int32_t builtinSubplotparam(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = runningTarget(ctx, &t);
    if (status != kOk) return status;
    const int32_t n = subplotCount(t.inst());
    if (nargin == 0) {
        for (int32_t i = 0; i < n; ++i) {
            status = pushSubplotParam(t.block, i, t.id, false);
            if (status != kOk) return status;
        }
        return packValues(ctx, n, 0, nullptr, 0);
    }
    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (getContainerArgument(ctx, 0, 'c', &ndims, dims, &numel, &fields, &first) == kOk) {
        // From the last element to the first, stopping at the first error.
        for (int32_t k = numel; k >= 1; --k) {
            if (pushContainerElement(ctx, 0, k) != kOk) break;
            if (storeSubplotParam(t.block, k - 1, t.id) != kOk) break;
        }
    }
    if (InstanceRecord* inst = t.inst()) inst->flags |= kInstanceRedraw;
    if (nargout >= 1) return kOk;  // the argument is the result
    return finishSetter(ctx, nargin, nargout);
}

// The matrix is the first argument and the optional kind text the last; the default kind is xy.
// Indices are one-based, and values outside 1..n, including NaN, are dropped. For [1 3] with "x",
// subplots 0 and 2 share one new group with kSyncX.
int32_t builtinScalesync(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = runningTarget(ctx, &t);
    if (status != kOk) return status;
    int32_t kind = 3;
    if (nargin > 1) {
        status = readAxesKind(ctx, 0, &kind);
        if (status != kOk) return status;
    }
    Matrix m;
    status = readMatrix(ctx, nargin - 1, &m);
    if (status != kOk) return status;
    const int32_t n = subplotCount(t.inst());
    std::vector<int32_t> indices;
    for (int32_t k = 0; k < m.numel(); ++k) {
        const double x = m.v[k];
        if (x >= 1 && x <= n) indices.push_back(static_cast<int32_t>(x) - 1);
    }
    // The chosen subplots drop their old sync before nextFreeSyncGroup is asked for a group. An
    // empty or fully out-of-range matrix still saves and redraws.
    for (int32_t i : indices) setSubplotSync(t.id, t.block, i, 0, kSyncNone);
    const int32_t group = nextFreeSyncGroup(t.id, t.block);
    static constexpr int32_t kFlagsOfKind[] = {kSyncNone, kSyncX, kSyncY, kSyncXY};
    for (int32_t i : indices) setSubplotSync(t.id, t.block, i, group, kFlagsOfKind[kind]);
    saveAndRedraw(t);
    return finishSetter(ctx, nargin, nargout);
}

// Works only on the subplot currently being recorded, which must be in range and not 3-D. Unlike
// the other setters, it only flags a repaint and does not save the figure state.
int32_t builtinScaleoverview(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    Target t;
    int32_t status = figureTarget(ctx, &t);
    if (status != kOk) return status;
    const int32_t subplot = t.block->recording.subplot;
    InstanceRecord* inst = t.inst();
    if (subplot < 0 || subplot >= subplotCount(inst)) return kBadContext;
    AxesState* a = &inst->subplots[subplot].axes;
    if (a->is3D) return kBadContext;
    int32_t kind = 3;
    if (nargin > 1) {
        status = readAxesKind(ctx, 0, &kind);
        if (status != kOk) return status;
    }
    Matrix m;
    status = readMatrix(ctx, nargin - 1, &m);
    if (status != kOk) return status;
    // xy takes four values as given. x or y takes two, placed in slots 0-1 for x or 2-3 for y, and
    // the other slots stay 0. For example, kind y with [5 9] gives r = {0, 0, 5, 9}.
    if (m.numel() != (kind == 3 ? 4 : 2)) return kBadSize;
    double r[4] = {0, 0, 0, 0};
    if (kind == 3) std::copy(m.v, m.v + 4, r);
    else std::copy(m.v, m.v + 2, r + (kind == 1 ? 0 : 2));
    setScaleOverviewRect(a, r[0], r[1], r[2], r[3], false);
    inst->flags |= kInstanceRepaint;
    return finishSetter(ctx, nargin, nargout);
}

}  // namespace kvx
