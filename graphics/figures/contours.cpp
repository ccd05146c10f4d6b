// Contour plots: the tracer, the record writer and the contour built-ins.
#include "graphics/figures/contours.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "app/model/hx_errors.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/sort.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"

namespace kvx {

namespace {

// The mark bits of a grid value (i, j).
enum ContourMark : uint8_t {
    kMarkCrossed = 0x01,     // the vertical edge above it was crossed towards larger j
    kMarkRowStart = 0x02,    // the edge to its right on the first or last row began a path
    kMarkColumnStart = 0x04, // the edge above it on the last column began a path
};

// Level k's automatic colour: black, blue, red, magenta, dark green, cyan,
// yellow (RGBA, red in the lowest byte).
constexpr int32_t kContourColourCount = 7;
constexpr uint32_t kContourColours[kContourColourCount] = {0xFF000000u, 0xFFFF0000u, 0xFF0000FFu, 0xFFFF00FFu,
                                                           0xFF008000u, 0xFFFFFF00u, 0xFF00FFFFu};

constexpr int32_t kDefaultLevelCount = 7;
constexpr int32_t kMaxLevelCount = 100;
// Words of a line record before its x values: header, style and count.
constexpr int64_t kPointsOffset = kRecordHeaderWords + kFullStyleWords + 1;

// The tracer over one level: NaN counts as high, like every value above it.
class Tracer {
public:
    Tracer(const ContourGrid& g, double level, ContourPath* path)
        : g_(g), level_(level), path_(path),
          dx_((g.x1 - g.x0) / (g.cols - 1)), dy_((g.y1 - g.y0) / (g.rows - 1)) {}

    bool low(int32_t i, int32_t j) const { return g_.at(i, j) <= level_; }
    uint8_t& mark(int32_t i, int32_t j) const { return g_.marks[static_cast<int64_t>(i) * g_.cols + j]; }

    // Appends the crossing on an edge; false when the room is used up.
    bool addCrossing(int32_t i, int32_t j, int32_t state) {
        double x, y;
        if (state == kContourRight || state == kContourLeft) {
            x = g_.x0 + j * dx_;
            y = g_.y0 + (i + fraction(g_.at(i, j), g_.at(i + 1, j))) * dy_;
        } else {
            x = g_.x0 + (j + fraction(g_.at(i, j), g_.at(i, j + 1))) * dx_;
            y = g_.y0 + i * dy_;
        }
        return addPoint(x, y);
    }
    bool addPoint(double x, double y) {
        if (path_->count >= path_->room) return false;
        path_->x[path_->count] = x;
        path_->y[path_->count] = y;
        ++path_->count;
        return true;
    }

    bool trace(bool fill, int32_t i, int32_t j, int32_t state);

private:
    // Where the level lies between a and b, from a (0 when it equals a).
    double fraction(double a, double b) const { return level_ == a ? 0.0 : (level_ - a) / (b - a); }
    bool atGridEdge(int32_t i, int32_t j, int32_t state) const {
        switch (state) {
            case kContourRight: return j == g_.cols - 1;
            case kContourUp: return i == g_.rows - 1;
            case kContourLeft: return j == 0;
            default: return i == 0;
        }
    }
    void step(int32_t* i, int32_t* j, int32_t* state) const;
    // The walk of a filled path along the grid's edge; see trace.
    enum class Walk { Closed, Entered, Full };
    Walk walkGridEdge(int32_t* i, int32_t* j, int32_t* state);
    bool isStart(int32_t i, int32_t j, int32_t state) const {
        return i == startRow_ && j == startColumn_ && state == startState_;
    }

    const ContourGrid& g_;
    double level_;
    ContourPath* path_;
    double dx_, dy_;
    int32_t startRow_ = -1, startColumn_ = -1, startState_ = -1;
};

// One step through the next cell: its two far corners, tested in order,
// choose the exit edge (so that a saddle joins its two low corners).
void Tracer::step(int32_t* pi, int32_t* pj, int32_t* ps) const {
    int32_t i = *pi, j = *pj, s = *ps;
    switch (s) {
        case kContourRight:
            if (low(i, j + 1)) {
                s = kContourDown;
            } else if (low(i + 1, j + 1)) {
                j += 1;
            } else {
                s = kContourUp;
                i += 1;
            }
            break;
        case kContourUp:
            if (low(i + 1, j + 1)) {
                s = kContourRight;
                j += 1;
            } else if (low(i + 1, j)) {
                i += 1;
            } else {
                s = kContourLeft;
            }
            break;
        case kContourLeft:
            if (low(i + 1, j - 1)) {
                s = kContourUp;
                i += 1;
                j -= 1;
            } else if (low(i, j - 1)) {
                j -= 1;
            } else {
                s = kContourDown;
                j -= 1;
            }
            break;
        default:  // kContourDown: the cell below the edge
            i -= 1;
            if (low(i, j)) {
                s = kContourLeft;
            } else if (low(i, j + 1)) {
                // straight on: the edge at row i
            } else {
                s = kContourRight;
                j += 1;
            }
            break;
    }
    *pi = i;
    *pj = j;
    *ps = s;
}

// Clockwise along the grid's edge (the high region on the right) from the
// edge where the path left the grid: each side is searched for the next
// edge where the path enters again; at a corner the corner point is added
// and the next side follows. Reaching the path's own start closes it.
Tracer::Walk Tracer::walkGridEdge(int32_t* pi, int32_t* pj, int32_t* ps) {
    const int32_t last = g_.rows - 1, right = g_.cols - 1;
    int32_t side = *ps;
    // The first candidate edge on the current side.
    int32_t k = side == kContourDown ? *pj - 1 : side == kContourLeft ? *pi + 1 : side == kContourUp ? *pj + 1 : *pi - 1;
    for (int32_t corners = 0; corners <= 4; ++corners) {
        int32_t i = 0, j = 0, entry = 0;
        bool found = false;
        auto enter = [&](int32_t row, int32_t column, int32_t state) {
            found = true;
            i = row;
            j = column;
            entry = state;
        };
        switch (side) {
            case kContourDown:  // the first row, towards smaller j
                for (; k >= 0 && !found; --k)
                    if (low(0, k) && !low(0, k + 1)) enter(0, k, kContourUp);
                break;
            case kContourLeft:  // the first column, towards larger i
                for (; k <= last - 1 && !found; ++k)
                    if (!low(k, 0) && low(k + 1, 0)) enter(k, 0, kContourRight);
                break;
            case kContourUp:  // the last row, towards larger j
                for (; k <= right - 1 && !found; ++k)
                    if (!low(last, k) && low(last, k + 1)) enter(last, k, kContourDown);
                break;
            default:  // the last column, towards smaller i
                for (; k >= 0 && !found; --k)
                    if (low(k, right) && !low(k + 1, right)) enter(k, right, kContourLeft);
                break;
        }
        if (found) {
            if (isStart(i, j, entry)) return addCrossing(i, j, entry) ? Walk::Closed : Walk::Full;
            if (entry == kContourRight) mark(i, j) |= kMarkCrossed;
            else if (entry == kContourLeft) mark(i, j) |= kMarkColumnStart;
            else mark(i, j) |= kMarkRowStart;
            if (!addCrossing(i, j, entry)) return Walk::Full;
            *pi = i;
            *pj = j;
            *ps = entry;
            return Walk::Entered;
        }
        // The corner, then the next side from its first edge.
        switch (side) {
            case kContourDown:
                if (!addPoint(g_.x0, g_.y0)) return Walk::Full;
                side = kContourLeft;
                k = 0;
                break;
            case kContourLeft:
                if (!addPoint(g_.x0, g_.y1)) return Walk::Full;
                side = kContourUp;
                k = 0;
                break;
            case kContourUp:
                if (!addPoint(g_.x1, g_.y1)) return Walk::Full;
                side = kContourRight;
                k = last - 1;
                break;
            default:
                if (!addPoint(g_.x1, g_.y0)) return Walk::Full;
                side = kContourDown;
                k = right - 1;
                break;
        }
    }
    return Walk::Closed;  // around the whole grid without an entry: cannot happen from an edge start
}

bool Tracer::trace(bool fill, int32_t i, int32_t j, int32_t state) {
    startRow_ = i;
    startColumn_ = j;
    startState_ = state;
    if (!addCrossing(i, j, state)) return false;
    // The start edge is marked, so that a closed path ends on its first point
    // and no later start traces the same path again.
    if (state == kContourRight) mark(i, j) |= kMarkCrossed;
    else if (state == kContourLeft) mark(i, j) |= kMarkColumnStart;
    else mark(i, j) |= kMarkRowStart;
    // A path crosses each edge of the grid at most once, and a filled one
    // adds at most the four corners and its closing point.
    const int64_t bound = path_->count + 2 * static_cast<int64_t>(g_.rows) * g_.cols + 8;
    for (;;) {
        if (atGridEdge(i, j, state)) {
            if (!fill) return true;
            const Walk w = walkGridEdge(&i, &j, &state);
            if (w != Walk::Entered) return w == Walk::Closed;
            continue;
        }
        step(&i, &j, &state);
        if (!addCrossing(i, j, state)) return false;
        if (state == kContourRight) {
            if (mark(i, j) & kMarkCrossed) return true;
            mark(i, j) |= kMarkCrossed;
        }
        if (path_->count > bound) return true;
    }
}

// Twice the signed area of the polygon through the points, closed.
double shoelace(const double* x, const double* y, int64_t m) {
    double sum = 0;
    for (int64_t k = 0; k < m; ++k) {
        const int64_t n = k + 1 < m ? k + 1 : 0;
        sum += (x[n] - x[k]) * (y[n] + y[k]);
    }
    return sum;
}

// The style of level k: style k of the argument (or the figure's draw
// style); an automatic colour takes the level's colour.
int32_t levelStyle(EngineContext* ctx, int32_t styleDepth, const PlotStyle& base, int32_t k, PlotStyle* s) {
    *s = base;
    if (styleDepth >= 0) {
        const int32_t status = parsePlotStyleArgument(ctx, styleDepth, &base, k, s, nullptr);
        if (status != kOk) return status;
    }
    if (s->flags & kStyleAutoColour) {
        s->flags = static_cast<uint8_t>(s->flags & ~kStyleAutoColour);
        s->colour = s->fillColour = kContourColours[k % kContourColourCount];
    }
    return kOk;
}

// Reorders the records in [first, list->used) by decreasing enclosed area,
// through a copy behind the write index.
int32_t orderByArea(EngineContext* ctx, DisplayListWriter* list, int64_t first) {
    int64_t count = 0;
    {
        RecordWalker walk(list->data + first, list->used - first);
        RecordView r;
        while (walk.next(&r)) ++count;
    }
    if (count < 2) return kOk;
    const int64_t words = list->used - first;
    if (!hasRecordRoom(*list, words)) return kHxPlotOverflow;
    if (2 * count > std::numeric_limits<int32_t>::max()) return kDataOverflow;
    void* scratch = nullptr;
    const int32_t status = reserveScratch(ctx, static_cast<int32_t>(2 * count), &scratch);
    if (status != kOk) return status;
    double* keys = static_cast<double*>(scratch);
    int32_t* order = reinterpret_cast<int32_t*>(keys + count);
    int32_t* starts = order + count;
    double* copy = list->data + list->used;
    std::memcpy(copy, list->data + first, static_cast<size_t>(words) * 8);
    RecordWalker walk(copy, words);
    RecordView r;
    for (int32_t k = 0; walk.next(&r); ++k) {
        const int64_t m = r.n > kFullStyleWords ? static_cast<int64_t>(r.payload[kFullStyleWords]) : 0;
        const double* x = r.payload + kFullStyleWords + 1;
        keys[k] = m > 0 ? -std::fabs(shoelace(x, x + m, m)) : 0.0;
        order[k] = k;
        starts[k] = static_cast<int32_t>(r.start);
    }
    shellSortWithIndex(static_cast<int32_t>(count), order, keys, 1);
    int64_t at = first;
    for (int64_t k = 0; k < count; ++k) {
        const double* record = copy + starts[order[k]];
        const int64_t length = kRecordHeaderWords + static_cast<int64_t>(record[3]);
        std::memmove(list->data + at, record, static_cast<size_t>(length) * 8);
        at += length;
    }
    return kOk;
}

// The limits argument: [] or four values [x0 x1 y0 y1].
int32_t readLimits(EngineContext* ctx, int32_t depth, int32_t rows, int32_t cols, double limits[4]) {
    limits[0] = 1;
    limits[1] = cols;
    limits[2] = 1;
    limits[3] = rows;
    if (depth < 0) return kOk;
    Matrix m;
    const int32_t status = readMatrix(ctx, depth, &m);
    if (status != kOk) return status;
    if (m.numel() == 0) return kOk;
    if (m.numel() != 4) return kBadSize;
    if (m.v[0] == m.v[1] || m.v[2] == m.v[3]) return kOk;
    std::memcpy(limits, m.v, 4 * sizeof(double));
    return kOk;
}

}  // namespace

bool traceContourPath(const ContourGrid& grid, bool fill, int32_t row, int32_t column, int32_t state, double level,
                      ContourPath* path) {
    Tracer tracer(grid, level, path);
    return tracer.trace(fill, row, column, state);
}

void writeDrawingRecordHeader(DisplayListWriter* list, int32_t kind, int64_t end, const PlotStyle& style) {
    writeRecordHeader(list->data, list->used, kind, -1, -1, end - list->used - kRecordHeaderWords);
    packStyleIntoRecord(style, list->data, list->used, false);
    list->used = end;
}

namespace {

// The value of [lo, hi] (either order) nearest the middle of the visible
// [from, to], or NaN when the two do not overlap.
double visibleValueInside(double lo, double hi, double from, double to) {
    if (hi < lo) std::swap(lo, hi);
    if (!(from <= hi && lo <= to)) return std::numeric_limits<double>::quiet_NaN();
    return std::fmin(std::fmax(0.5 * (from + to), lo), hi);
}

void registerContourExtent(AxesState* axes, const double limits[4], double lowZ, double highZ, bool threeD) {
    // The grid's corners; an axis that is held (zoomed) takes only points
    // inside its visible range, so where one axis is held the grid's full
    // extent along the other is also registered at a value of the held axis
    // that the grid covers in view.
    double x[6] = {limits[0], limits[1]}, y[6] = {limits[2], limits[3]}, z[6] = {lowZ, highZ};
    int32_t n = 2;
    const bool altY = axes->altYTarget != 0;
    const int32_t yMode = altY ? axes->altYLimitMode : axes->yLimitMode;
    if (axes->xLimitMode > kLimitAutomatic) {
        const double at = visibleValueInside(limits[0], limits[1], axes->xMin, axes->xMax);
        if (!std::isnan(at)) {
            x[n] = x[n + 1] = at, y[n] = limits[2], y[n + 1] = limits[3], z[n] = lowZ, z[n + 1] = highZ;
            n += 2;
        }
    }
    if (yMode > kLimitAutomatic) {
        const double at = visibleValueInside(limits[2], limits[3], altY ? axes->altYMin : axes->yMin,
                                             altY ? axes->altYMax : axes->yMax);
        if (!std::isnan(at)) {
            y[n] = y[n + 1] = at, x[n] = limits[0], x[n + 1] = limits[1], z[n] = lowZ, z[n + 1] = highZ;
            n += 2;
        }
    }
    extendAutoLimits(axes, x, y, threeD ? z : nullptr, n);
}

}  // namespace

int32_t buildContours(EngineContext* ctx, int32_t nargin, AxesState* axes, bool threeD, DisplayListWriter* list,
                      const FigureStyle& figureStyle) {
    // The inputs: the style (if any) on top, then the levels, limits, z.
    const int32_t styleDepth = nargin >= 4 ? argDepth(nargin, 3) : -1;
    Matrix z, levelArg;
    int32_t status = readMatrix(ctx, argDepth(nargin, 0), &z);
    if (status != kOk) return status;
    if (nargin >= 3 && (status = readMatrix(ctx, argDepth(nargin, 2), &levelArg)) != kOk) return status;
    double limits[4];
    if ((status = readLimits(ctx, nargin >= 2 ? argDepth(nargin, 1) : -1, z.rows, z.cols, limits)) != kOk)
        return status;
    if (styleDepth >= 0 && !isPlotOptionArgument(ctx, styleDepth)) return kWrongType;

    // The marks, one byte per value, at the far end of the free data stack.
    const int64_t values = z.numel();
    if ((values + 7) / 8 > std::numeric_limits<int32_t>::max()) return kDataOverflow;
    void* marks = nullptr;
    if ((status = reserveScratch(ctx, static_cast<int32_t>((values + 7) / 8), &marks)) != kOk) return status;
    if ((status = reserveRecordWords(list, axes, 0)) != kOk) return status;

    double zmin = std::numeric_limits<double>::infinity(), zmax = -zmin;
    for (int64_t k = 0; k < values; ++k) {
        if (z.v[k] < zmin) zmin = z.v[k];
        if (z.v[k] > zmax) zmax = z.v[k];
    }
    // The levels: given ones as they are, else n between zmin and zmax.
    const double* given = nullptr;
    int32_t levelCount = kDefaultLevelCount;
    if (levelArg.numel() == 1) {
        const double n = std::trunc(levelArg.v[0]);
        levelCount = n >= kMaxLevelCount ? kMaxLevelCount : n >= 1 ? static_cast<int32_t>(n) : 0;
    } else if (levelArg.numel() == 2 && levelArg.v[0] == levelArg.v[1]) {
        given = levelArg.v;
        levelCount = 1;
    } else if (levelArg.numel() >= 2) {
        if (levelArg.numel() > std::numeric_limits<int32_t>::max()) return kBadSize;
        given = levelArg.v;
        levelCount = static_cast<int32_t>(levelArg.numel());
    }
    auto levelAt = [&](int32_t k) {
        return given != nullptr ? given[k] : zmin + (k + 1) * (zmax - zmin) / (levelCount + 1);
    };

    if (threeD) axes->is3D = 1;
    const double lowZ = given != nullptr ? given[0] : zmin;
    const double highZ = given != nullptr ? given[levelCount - 1] : zmax;
    registerContourExtent(axes, limits, lowZ, highZ, threeD);
    // A grid of one row or column has no cells to trace.
    if (z.rows < 2 || z.cols < 2) return kOk;

    const ContourGrid grid{z.v, z.rows, z.cols, limits[0], limits[1], limits[2], limits[3],
                           static_cast<uint8_t*>(marks)};
    const PlotStyle& base = figureStyle.styles[kStyleDraw];
    const int64_t first = list->used;
    bool anyFilled = false;
    const int32_t kind = threeD ? kRecordPlot3 : kRecordPlot;
    const int64_t perPoint = threeD ? 3 : 2;
    // Each level costs a pass over the grid: the loop polls cancelling
    // once per level, and levels that no cell can cross (below every value,
    // or at or above every value of a grid without NaN) skip the pass.
    bool hasNaN = false;
    for (int64_t k = 0; k < values && !hasNaN; ++k) hasNaN = std::isnan(z.v[k]);
    KernelCancelScope cancelScope(ctx);
    bool marksUsed = true;
    for (int32_t k = 0; k < levelCount; ++k) {
        if (kernelWork(values)) return cancelScope.status();
        const double level = levelAt(k);
        PlotStyle style;
        if ((status = levelStyle(ctx, styleDepth, base, k, &style)) != kOk) return status;
        const bool fill = (style.flags & kStyleFill) != 0;
        anyFilled = anyFilled || fill;
        if (!(level >= zmin) || (level >= zmax && !hasNaN)) continue;
        if (marksUsed) std::memset(marks, 0, static_cast<size_t>(values));
        marksUsed = false;
        Tracer probe(grid, level, nullptr);
        // One record per path, traced straight into the list.
        auto tracePath = [&](int32_t i, int32_t j, int32_t state) -> int32_t {
            marksUsed = true;
            const int64_t start = list->used;
            const int64_t room = (list->capacity - start - kPointsOffset) / perPoint;
            if (room < 1) return kHxPlotOverflow;
            double* x = list->data + start + kPointsOffset;
            ContourPath path{x, x + room, room, 0};
            if (!traceContourPath(grid, fill, i, j, state, level, &path)) return kHxPlotOverflow;
            const int64_t m = path.count;
            std::memmove(x + m, x + room, static_cast<size_t>(m) * 8);
            if (threeD)
                for (int64_t p = 0; p < m; ++p) x[2 * m + p] = level;
            list->data[start + kPointsOffset - 1] = static_cast<double>(m);
            writeDrawingRecordHeader(list, kind, start + kPointsOffset + perPoint * m, style);
            return kOk;
        };
        const int32_t last = z.rows - 1, right = z.cols - 1;
        for (int32_t j = 0; j < right && status == kOk; ++j)
            if (probe.low(0, j) && !probe.low(0, j + 1) && !(probe.mark(0, j) & kMarkRowStart))
                status = tracePath(0, j, kContourUp);
        for (int32_t j = 0; j < right && status == kOk; ++j)
            if (!probe.low(last, j) && probe.low(last, j + 1) && !(probe.mark(last, j) & kMarkRowStart))
                status = tracePath(last, j, kContourDown);
        for (int32_t i = 0; i < last && status == kOk; ++i)
            if (!probe.low(i, 0) && probe.low(i + 1, 0) && !(probe.mark(i, 0) & kMarkCrossed))
                status = tracePath(i, 0, kContourRight);
        for (int32_t i = 0; i < last && status == kOk; ++i)
            if (probe.low(i, right) && !probe.low(i + 1, right) && !(probe.mark(i, right) & kMarkColumnStart))
                status = tracePath(i, right, kContourLeft);
        for (int32_t i = 0; i < last && status == kOk; ++i)
            for (int32_t j = 1; j < right && status == kOk; ++j)
                if (!(probe.mark(i, j) & kMarkCrossed) && !probe.low(i, j) && probe.low(i + 1, j))
                    status = tracePath(i, j, kContourRight);
        if (status != kOk) return status;
    }
    if (threeD || !anyFilled) return kOk;

    // The base fill: the highest filled level below every value covers the
    // whole grid (it has no path of its own).
    int32_t baseLevel = -1;
    for (int32_t k = 0; k < levelCount && styleDepth >= 0; ++k) {
        PlotStyle style;
        if ((status = levelStyle(ctx, styleDepth, base, k, &style)) != kOk) return status;
        if (!(style.flags & kStyleFill) || !(levelAt(k) < zmin)) continue;
        if (baseLevel < 0 || levelAt(k) > levelAt(baseLevel)) baseLevel = k;
    }
    if (baseLevel >= 0) {
        PlotStyle style;
        if ((status = levelStyle(ctx, styleDepth, base, baseLevel, &style)) != kOk) return status;
        if (!hasRecordRoom(*list, kPointsOffset + 8)) return kHxPlotOverflow;
        double* w = list->data + list->used + kPointsOffset;
        const double rectangle[8] = {limits[0], limits[0], limits[1], limits[1],
                                     limits[2], limits[3], limits[3], limits[2]};
        std::memcpy(w, rectangle, sizeof rectangle);
        w[-1] = 4;
        writeDrawingRecordHeader(list, kRecordPlot, list->used + kPointsOffset + 8, style);
    }
    return orderByArea(ctx, list, first);
}

int32_t builtinContour(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 4) return kTooManyArgin;
    return runPlotCall(ctx, nargin, nargout, [&](PlotTarget& t) {
        return buildContours(ctx, nargin, t.axes, data == 1, &t.list, t.figure->figureStyle);
    });
}

}  // namespace kvx
