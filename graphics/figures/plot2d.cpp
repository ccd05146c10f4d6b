// The two-dimensional plot built-ins.
#include "graphics/figures/plot2d.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/values/checked_int.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/plot_styles.h"

namespace kvx {

namespace {

// Looks only at the flags of the value's descriptor, so a value counts as the name half of a named
// argument exactly when kFlagKey is set. takeNamedId and rejectNamedArguments both depend on this
// test.
bool isKeyAt(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

}  // namespace

// Reads a real matrix at the given depth. rows and cols come from getMatrix, and m->v takes the
// real-part pointer that getMatrix hands back, so nothing is allocated here. On failure m may be
// partly filled and must not be used.
int32_t readMatrix(EngineContext* ctx, int32_t depth, Matrix* m) {
    double* re = nullptr;
    double* im = nullptr;
    const int32_t status = getMatrix(ctx, depth, &m->rows, &m->cols, &re, &im);
    if (status != kOk) return status;
    // A complex matrix is refused with kWrongType even though getMatrix succeeded, so every caller
    // below handles only real data.
    if (im != nullptr) return kWrongType;
    m->v = re;
    return kOk;
}

// An id is a real scalar that must pass checkedInt32. The converted whole is used only for that
// check, so *id keeps the double exactly as given, and *id is left untouched on any failure.
int32_t getIdArgument(EngineContext* ctx, int32_t depth, double* id) {
    double v = 0;
    const int32_t status = getRealScalar(ctx, depth, &v);
    if (status != kOk) return status;
    int32_t whole = 0;
    // Any value that checkedInt32 refuses becomes kOutOfRangeArg rather than the status of the
    // scalar read.
    if (!checkedInt32(v, &whole)) return kOutOfRangeArg;
    *id = v;
    return kOk;
}

// Takes the named argument id off the trailing named arguments.
int32_t takeNamedId(EngineContext* ctx, int32_t* n, double* id, bool* given) {
    // Named pairs sit at the top of the stack, with the value at depth d and its name at d + 1.
    // The walk stops at the first position whose d + 1 is not a key, so only trailing pairs are
    // seen. Pairs are met from the last argument backwards, so a repeated id ends with the
    // earliest one. For example, with (y, id, 5, id, 7) the loop reads 7, drops that pair, then
    // reads 5.
    for (int32_t d = 0; d + 1 < *n && isKeyAt(ctx, d + 1);) {
        const char* name = nullptr;
        int32_t length = 0;
        // The match is exact and case-sensitive: the name must have length 2 and be i then d. A
        // name whose symbol lookup fails is stepped over like any other name.
        if (getSymbolName(ctx, descriptorAt(ctx, d + 1)->third, &name, &length) == kOk && length == 2 &&
            name[0] == 'i' && name[1] == 'd') {
            int32_t status = getIdArgument(ctx, d, id);
            // Dropping both the value and its name moves the deeper pairs up by two, so d stays
            // where it is and the next pair is read at the same depth.
            if (status == kOk) status = dropValues(ctx, d, 2);
            if (status != kOk) return status;
            *n -= 2;
            *given = true;
        } else {
            // Any other named pair is left on the stack for mergePlotOptionArguments, so the walk
            // steps past its value and name.
            d += 2;
        }
    }
    return kOk;
}

// 130 when a named argument is left among the n arguments.
int32_t rejectNamedArguments(EngineContext* ctx, int32_t n) {
    // Checks every one of the n remaining arguments, not only the trailing ones, so a name that
    // stands between positional arguments is also refused.
    for (int32_t d = 0; d < n; ++d)
        if (isKeyAt(ctx, d)) return kUnknownNamedArg;
    return kOk;
}

// The order matters. The id is taken out first, then the plot options are merged, which may shrink
// *n again. Only after that is a name that is still left an error. *given reports whether a named
// id was seen.
int32_t takeNamedIdAndOptions(EngineContext* ctx, int32_t* n, double* id, bool* given) {
    int32_t status = takeNamedId(ctx, n, id, given);
    if (status == kOk) status = mergePlotOptionArguments(ctx, n);
    if (status == kOk) status = rejectNamedArguments(ctx, *n);
    return status;
}

// Removes the call's n remaining arguments from the top of the stack. A void result is pushed only
// when nargout is negative; zero or more pushes nothing.
int32_t finishCall(EngineContext* ctx, int32_t n, int32_t nargout) {
    const int32_t status = n > 0 ? dropValues(ctx, 0, n) : kOk;
    if (status != kOk) return status;
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

namespace {

// The style argument of plot, area and bar-like calls: the first style
// argument must be the last, or the last but one before a real scalar id.
// *data gets the number of arguments before it (n when there is none) and
// *styleDepth its depth (-1 none).
int32_t findTrailingStyle(EngineContext* ctx, int32_t n, int32_t* data, int32_t* styleDepth, double* id) {
    *data = n;
    *styleDepth = -1;
    // Only the first argument that is a plot option decides the outcome. For example, with n = 4
    // as (x, y, style, 7), k = 2 = n - 2, so 7 is read as the id, styleDepth is 1 and data is 2. A
    // style at k = 1 of those four arguments gives kWrongType.
    for (int32_t k = 0; k < n; ++k) {
        if (!isPlotOptionArgument(ctx, argDepth(n, k))) continue;
        if (k == n - 1) {
            *styleDepth = 0;
        } else if (k == n - 2) {
            // The argument after the style, at depth 0, must be a real scalar. Any failure of that
            // read is reported as kWrongType, and the value replaces an id already taken from a
            // named argument.
            const int32_t status = getRealScalar(ctx, 0, id);
            if (status != kOk) return kWrongType;
            *styleDepth = 1;
        } else {
            return kWrongType;
        }
        *data = k;
        return kOk;
    }
    return kOk;
}

// The common argument handling of calls with a style argument.
struct StyledArgs {
    // Holds the arguments still on the stack after the named id and the options are removed; this
    // is the count that runPlotCall later drops.
    int32_t n = 0;           // arguments on the stack
    int32_t data = 0;        // data arguments before the style
    int32_t styleDepth = -1; // -1 without a style
    // Stays -1 when no id is named and none trails the style, and the records written then carry
    // -1 as their id.
    double id = -1;
};

// Named id and options are removed first, so findTrailingStyle sees only positional arguments in
// the reduced a->n.
int32_t takeStyledArgs(EngineContext* ctx, int32_t nargin, StyledArgs* a) {
    a->n = nargin;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &a->n, &a->id, &named);
    if (status == kOk) status = findTrailingStyle(ctx, a->n, &a->data, &a->styleDepth, &a->id);
    return status;
}

// Style i of the call: alternative i mod count of the style argument on the
// base, or the base itself.
int32_t styleFor(EngineContext* ctx, int32_t styleDepth, const PlotStyle& base, int32_t i, PlotStyle* style,
                 int32_t* count = nullptr) {
    // *count is cleared before anything else. Without a style argument every i gets the base
    // unchanged, and *count stays 0.
    if (count != nullptr) *count = 0;
    if (styleDepth < 0) {
        *style = base;
        return kOk;
    }
    // Choosing the alternative from i is left entirely to parsePlotStyleArgument, which also
    // reports how many alternatives the argument has.
    return parsePlotStyleArgument(ctx, styleDepth, &base, i, style, count);
}

// Passes no base and no output style, so the call only reports how many alternatives the style
// argument holds. The count is 0 when there is no style, which circle and bar use to decide how
// they split their records.
int32_t styleCount(EngineContext* ctx, int32_t styleDepth, int32_t* count) {
    *count = 0;
    return styleDepth < 0 ? kOk : parsePlotStyleArgument(ctx, styleDepth, nullptr, 0, nullptr, count);
}

// Appends a record with a full style and m points; the caller fills the
// returned x and y arrays.
void appendPointsRecord(DisplayListWriter* l, int32_t kind, double id, double index, const PlotStyle& style,
                        int64_t m, double** x, double** y) {
    // Writes at l->used without any capacity check, so the caller must already have reserved
    // pointsRecordWords(m). The count goes at offset 12 and x starts at 13, which assumes the
    // header and the full style together fill the first 12 words. y follows x directly.
    const int64_t at = l->used;
    writeRecordHeader(l->data, at, kind, id, index, kFullStyleWords + 1 + 2 * m);
    packStyleIntoRecord(style, l->data, at, false);
    l->data[at + 12] = static_cast<double>(m);
    *x = l->data + at + 13;
    *y = *x + m;
    l->used += kRecordHeaderWords + kFullStyleWords + 1 + 2 * m;
}

// Must equal the amount appendPointsRecord adds to used. Callers add these sizes up to reserve the
// whole call before any record is written.
int64_t pointsRecordWords(int64_t m) { return kRecordHeaderWords + kFullStyleWords + 1 + 2 * m; }

// The figure's draw style is the base that each style alternative is applied to in plot, line3,
// polar, line, circle and quiver.
PlotStyle drawStyle(const PlotTarget& t) { return t.figure->figureStyle.styles[kStyleDraw]; }

}  // namespace

// data selects plot3 when it is 1. The call checks the arguments, sizes every record, reserves all
// the words once, and then writes one record per line.
int32_t builtinPlot(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    // Data word 1: plot3, exactly x, y and z.
    const bool threeD = data == 1;
    StyledArgs a;
    int32_t status = takeStyledArgs(ctx, nargin, &a);
    if (status != kOk) return status;
    // A 2-D call takes y or x, y, while plot3 needs exactly x, y and z. Any other number of data
    // arguments is kWrongType.
    if (threeD ? a.data != 3 : (a.data < 1 || a.data > 2)) return kWrongType;
    Matrix x, y, z;
    if (threeD) {
        if ((status = readMatrix(ctx, argDepth(a.n, 0), &x)) != kOk) return status;
        if ((status = readMatrix(ctx, argDepth(a.n, 1), &y)) != kOk) return status;
        if ((status = readMatrix(ctx, argDepth(a.n, 2), &z)) != kOk) return status;
    } else {
        // y is always the last data argument, so with a single argument it is argument 0 and x
        // stays unread.
        if ((status = readMatrix(ctx, argDepth(a.n, a.data - 1), &y)) != kOk) return status;
        if (a.data == 2 && (status = readMatrix(ctx, argDepth(a.n, 0), &x)) != kOk) return status;
    }
    const bool hasX = a.data >= 2;
    // The counts of lines and points are the largest row and column counts over the matrices. Each
    // matrix must then have either 1 or that count in each dimension. For example, x of 1×5 and y
    // of 3×5 give 3 lines of 5 points, and the one x row serves every line.
    const int32_t lines = std::max({hasX ? x.rows : 0, y.rows, threeD ? z.rows : 0});
    const int32_t points = std::max({hasX ? x.cols : 0, y.cols, threeD ? z.cols : 0});
    auto fits = [&](const Matrix& m) {
        return (m.rows == 1 || m.rows == lines) && (m.cols == 1 || m.cols == points);
    };
    if (threeD) {
        if (!fits(x) || !fits(y) || !fits(z)) return kIncompSize;
    } else if (!fits(y) || (hasX && !fits(x))) {
        // In 2-D a size mismatch is forgiven when y, or a given x, has no rows; the drawing lambda
        // then writes nothing. In 3-D a mismatch is always kIncompSize.
        if (y.rows != 0 && (!hasX || x.rows != 0)) return kIncompSize;
    }
    return runPlotCall(ctx, a.n, nargout, [&](PlotTarget& t) -> int32_t {
        // The axes become 3-D even when the data turns out to be empty.
        if (threeD) t.axes->is3D = 1;
        if (y.rows == 0 || (hasX && x.rows == 0) || (threeD && z.rows == 0)) return kOk;
        const PlotStyle base = drawStyle(t);
        // Every line's style first: a stairs style doubles the points (in
        // 2-D only).
        int64_t words = 0;
        // The first pass only computes the total words, so that one reserveRecordWords covers
        // every record before any is written. A stairs line of p points needs 2p - 1, so 4 points
        // become 7. plot3 adds m words for z.
        for (int32_t i = 0; i < lines; ++i) {
            PlotStyle s;
            const int32_t st = styleFor(ctx, a.styleDepth, base, i, &s);
            if (st != kOk) return st;
            const bool stairs = !threeD && (s.flags & kStyleStairs) && points > 0;
            const int64_t m = stairs ? 2 * int64_t{points} - 1 : points;
            words += threeD ? pointsRecordWords(m) + m : pointsRecordWords(m);
        }
        int32_t st = reserveRecordWords(&t.list, t.axes, words);
        if (st != kOk) return st;
        auto value = [](const Matrix& m, int32_t i, int32_t j) {
            return m.at(m.rows == 1 ? 0 : i, m.cols == 1 ? 0 : j);
        };
        for (int32_t i = 0; i < lines; ++i) {
            PlotStyle s;
            // The status is ignored here because the same styleFor call for this i already
            // returned kOk in the sizing pass.
            styleFor(ctx, a.styleDepth, base, i, &s);
            if (threeD) {
                const int64_t at = t.list.used;
                // Uses the same layout as appendPointsRecord, with a z block after y, so the size
                // written is three coordinates per point.
                writeRecordHeader(t.list.data, at, kRecordPlot3, a.id, i + 1, kFullStyleWords + 1 + 3 * int64_t{points});
                packStyleIntoRecord(s, t.list.data, at, false);
                t.list.data[at + 12] = static_cast<double>(points);
                double* px = t.list.data + at + 13;
                double* py = px + points;
                double* pz = py + points;
                for (int32_t j = 0; j < points; ++j) {
                    px[j] = value(x, i, j);
                    py[j] = value(y, i, j);
                    pz[j] = value(z, i, j);
                }
                t.list.used += kRecordHeaderWords + kFullStyleWords + 1 + 3 * int64_t{points};
                extendAutoLimits(t.axes, px, py, pz, points);
                // Stems in 3-D pull z = 0 into the limits, and then the axes transform is
                // recomputed with the automatic margin.
                if (s.flags & kStyleStems) {
                    includeZeroInLimits(t.axes, false, false, true);
                    computeAxesTransform(t.axes, kAutoLimitMargin, true);
                }
                continue;
            }
            // This must give the same m as the sizing pass, or the record would overrun what was
            // reserved.
            const bool stairs = (s.flags & kStyleStairs) && points > 0;
            const int64_t m = stairs ? 2 * int64_t{points} - 1 : points;
            double *px, *py;
            appendPointsRecord(&t.list, kRecordPlot, a.id, i + 1, s, m, &px, &py);
            for (int32_t j = 0; j < points; ++j) {
                // Without x, each point's x is its 1-based column number.
                const double xv = hasX ? value(x, i, j) : j + 1.0;
                const double yv = value(y, i, j);
                if (!stairs) {
                    px[j] = xv;
                    py[j] = yv;
                    continue;
                }
                // The even slots hold the real points, and each odd slot 2j - 1 is a corner at the
                // new x with the previous y. For example, x = 1, 2, 3 and y = 5, 7, 6 give (1,5),
                // (2,5), (2,7), (3,7), (3,6).
                px[2 * j] = xv;
                py[2 * j] = yv;
                if (j > 0) {  // the step before this point
                    px[2 * j - 1] = xv;
                    py[2 * j - 1] = py[2 * j - 2];
                }
            }
            extendAutoLimits(t.axes, px, py, nullptr, m);
            // Stems in 2-D pull y = 0 into the limits.
            if (s.flags & kStyleStems) includeZeroInLimits(t.axes, false, true, false);
        }
        return kOk;
    });
}

// Takes y, or x and y, or x, y and a baseline y0. Each column of y becomes one closed, filled
// polygon.
int32_t builtinArea(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    StyledArgs a;
    int32_t status = takeStyledArgs(ctx, nargin, &a);
    if (status != kOk) return status;
    if (a.data < 1 || a.data > 3) return kBadArg;
    Matrix x, y;
    double y0 = 0.0;
    const bool hasX = a.data >= 2;
    // y is argument 1 when x is given and argument 0 otherwise, so a third data argument is always
    // y0.
    if ((status = readMatrix(ctx, argDepth(a.n, hasX ? 1 : 0), &y)) != kOk) return status;
    if (hasX && (status = readMatrix(ctx, argDepth(a.n, 0), &x)) != kOk) return status;
    if (a.data == 3 && (status = getRealScalar(ctx, argDepth(a.n, 2), &y0)) != kOk) return status;
    // The rows of y are the samples along x, and the columns are the separate areas.
    const int32_t n = y.rows, areas = y.cols;
    // x must have one row per sample and either one column shared by all areas or one column per
    // area.
    if (hasX && (x.rows != n || (x.cols != 1 && x.cols != areas))) return kIncompSize;
    // When x is missing or has a single column the areas are stacked, so area j plots the sum of
    // columns 1 to j. With one x column per area, each area plots its own column unstacked.
    const bool stacked = !hasX || x.cols == 1;
    return runPlotCall(ctx, a.n, nargout, [&](PlotTarget& t) -> int32_t {
        if (n == 0 || areas == 0) return kOk;
        // Without a style: no line and no fill, so that each area below
        // takes its colour from the cycle. A style's colour fills the area.
        PlotStyle base;
        initPlotStyle(&base);
        if (a.styleDepth < 0) base.lineStyle = 0;
        else base.flags = kStyleFill | kStyleAutoColour;
        // Each area needs n + 2 points, the samples plus two closing points on the baseline.
        int32_t st = reserveRecordWords(&t.list, t.axes, areas * pointsRecordWords(n + 2));
        if (st != kOk) return st;
        // Areas are written from the last column to the first, so with stacking the record with
        // the largest running sum comes first.
        for (int32_t j = areas; j >= 1; --j) {
            PlotStyle s;
            if ((st = styleFor(ctx, a.styleDepth, base, j - 1, &s)) != kOk) return st;
            // When the style gives no fill, a fill is forced with cycle colour (j - 1) mod the
            // cycle length, and auto colour is cleared so that this colour is kept.
            if (!(s.flags & kStyleFill)) {
                s.flags = static_cast<uint8_t>((s.flags | kStyleFill) & ~kStyleAutoColour);
                s.fillColour = kColourCycle[(j - 1) % kColourCycleLength];
            }
            double *px, *py;
            appendPointsRecord(&t.list, kRecordArea, a.id, j, s, n + 2, &px, &py);
            for (int32_t i = 0; i < n; ++i) {
                // Without x the samples sit at 1, 2, …, n. With a shared x column every area uses
                // column 0.
                px[i] = hasX ? x.at(i, x.cols == 1 ? 0 : j - 1) : i + 1.0;
                double v = 0.0;
                if (stacked)
                    for (int32_t k = 0; k < j; ++k) v += y.at(i, k);
                else
                    v = y.at(i, j - 1);
                py[i] = v;
            }
            // The two extra points drop to the baseline y0 at the last x and then at the first x,
            // which closes the polygon. For example, with x = 1, 2, 3 they are (3, y0) and (1,
            // y0). n > 0 is guaranteed by the early return above.
            px[n] = px[n - 1];
            py[n] = y0;
            px[n + 1] = px[0];
            py[n + 1] = y0;
            extendAutoLimits(t.axes, px, py, nullptr, n + 2);
        }
        return kOk;
    });
}

namespace {

// Fixed layouts: `data` data arguments, then an optional style and id.
int32_t takeFixedArgs(EngineContext* ctx, int32_t nargin, int32_t data, StyledArgs* a) {
    // Expects exactly data positional arguments, then an optional style, then an optional id. For
    // example, line(v, p, style, 4) has n = 4 with data = 2.
    a->n = nargin;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &a->n, &a->id, &named);
    if (status != kOk) return status;
    // After the named arguments are removed, fewer than data positional arguments is kTooFewArgin,
    // and more than data plus style plus id is kTooManyArgin.
    if (a->n < data) return kTooFewArgin;
    if (a->n > data + 2) return kTooManyArgin;
    a->data = data;
    if (a->n > data) {
        a->styleDepth = argDepth(a->n, data);
        // The argument right after the data must be a plot option. No other kind of argument may
        // take that place.
        if (!isPlotOptionArgument(ctx, a->styleDepth)) return kWrongType;
    }
    // A trailing id only has to be a real scalar here. Unlike getIdArgument, it is not checked
    // with checkedInt32.
    if (a->n > data + 1 && (status = getRealScalar(ctx, 0, &a->id)) != kOk) return status;
    return kOk;
}

// line3: each record the two planes a·x + b·y + c·z = d whose intersection
// is the line; the axis limits stay as they are.
int32_t writeLines3(EngineContext* ctx, const StyledArgs& a, const Matrix& v, const Matrix& p, int32_t nargout) {
    // v holds plane normals (a, b, c). p is either one column of offsets d, or three columns
    // giving a point on the line, in which case v is the line's direction.
    if (v.cols != 3 || (p.cols != 1 && p.cols != 3)) return kBadSize;
    if (p.rows != 1 && p.rows != v.rows) return kIncompSize;
    // The point form takes a single direction row, so it writes at most one record.
    if (p.cols == 3 && v.rows > 1) return kBadSize;
    // In the offset form the rows of v pair up, two planes per line, but a single row is also
    // allowed. records is (rows + 1) / 2: 1 row gives 1 record and 4 rows give 2.
    if (p.cols == 1 && v.rows > 1 && v.rows % 2 != 0) return kBadSize;
    // The records here never touch the axis limits.
    const int32_t records = p.cols == 3 ? v.rows : (v.rows + 1) / 2;
    return runPlotCall(ctx, a.n, nargout, [&](PlotTarget& t) -> int32_t {
        if (records == 0) return kOk;
        const PlotStyle base = drawStyle(t);
        // Each record carries 8 plane words right after the header and the line style. The copy to
        // offset 8 below assumes those two parts together take 8 words.
        constexpr int64_t kWords = kRecordHeaderWords + kLineStyleWords + 8;
        int32_t st = reserveRecordWords(&t.list, t.axes, records * kWords);
        if (st != kOk) return st;
        for (int32_t k = 0; k < records; ++k) {
            PlotStyle s;
            if ((st = styleFor(ctx, a.styleDepth, base, k, &s)) != kOk) return st;
            // Starting from zeros means that a lone plane, with no partner row, is followed by an
            // all-zero second plane.
            double planes[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            if (p.cols == 1) {
                for (int32_t r = 0; r < 2 && 2 * k + r < v.rows; ++r) {
                    for (int32_t c = 0; c < 3; ++c) planes[4 * r + c] = v.at(2 * k + r, c);
                    planes[4 * r + 3] = p.at(p.rows == 1 ? 0 : 2 * k + r, 0);
                }
            } else {
                // Two planes through the point that contain the direction.
                const double A = v.at(k, 0), B = v.at(k, 1), C = v.at(k, 2);
                const double x0 = p.at(k, 0), y0 = p.at(k, 1), z0 = p.at(k, 2);
                // Each plane below contains both the point and the direction. yz is C·y − B·z =
                // C·y0 − B·z0, xz is −C·x + A·z = A·z0 − C·x0, and xy is B·x − A·y = B·x0 − A·y0.
                const double yz[4] = {0, C, -B, y0 * C - z0 * B};
                const double xz[4] = {-C, 0, A, z0 * A - x0 * C};
                const double* second;
                // The pair is chosen so that neither plane has all zero coefficients. For example,
                // the direction (1, 0, 0) gives xy, which is −y = −y0, and then xz, which is z =
                // z0, because |B| is not greater than |A|.
                if (std::fabs(C) <= std::max(std::fabs(A), std::fabs(B))) {
                    const double xy[4] = {B, -A, 0, x0 * B - y0 * A};
                    std::copy(xy, xy + 4, planes);
                    second = std::fabs(B) > std::fabs(A) ? yz : xz;
                } else {
                    std::copy(yz, yz + 4, planes);
                    second = xz;
                }
                std::copy(second, second + 4, planes + 4);
            }
            const int64_t at = t.list.used;
            writeRecordHeader(t.list.data, at, kRecordLine3, a.id, k + 1, kLineStyleWords + 8);
            packStyleIntoRecord(s, t.list.data, at, true);
            // The two planes fill words 8 to 15 of the record, just after the style.
            std::copy(planes, planes + 8, t.list.data + at + 8);
            t.list.used += kWords;
        }
        return kOk;
    });
}

}  // namespace

// Takes theta and rho and converts each pair to Cartesian points, one plot record per line.
int32_t builtinPolar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    StyledArgs a;
    int32_t status = takeFixedArgs(ctx, nargin, 2, &a);
    if (status != kOk) return status;
    Matrix theta, rho;
    if ((status = readMatrix(ctx, argDepth(a.n, 0), &theta)) != kOk) return status;
    if ((status = readMatrix(ctx, argDepth(a.n, 1), &rho)) != kOk) return status;
    // theta and rho must have the same number of columns. Their rows must match, unless one of
    // them is a single row that is then shared by every line.
    if (theta.cols != rho.cols) return kIncompSize;
    if (theta.rows != rho.rows && theta.rows != 1 && rho.rows != 1) return kIncompSize;
    const int32_t lines = std::max(theta.rows, rho.rows), points = theta.cols;
    return runPlotCall(ctx, a.n, nargout, [&](PlotTarget& t) -> int32_t {
        // Equal scaling and the polar flag are set even when no data is drawn.
        t.axes->scaleFlags |= kScaleEqual;
        t.axes->polarPlot = 1;
        if (theta.rows == 0 || rho.rows == 0) return kOk;
        const PlotStyle base = drawStyle(t);
        int32_t st = reserveRecordWords(&t.list, t.axes, lines * pointsRecordWords(points));
        if (st != kOk) return st;
        for (int32_t i = 0; i < lines; ++i) {
            PlotStyle s;
            if ((st = styleFor(ctx, a.styleDepth, base, i, &s)) != kOk) return st;
            double *px, *py;
            appendPointsRecord(&t.list, kRecordPlot, a.id, i + 1, s, points, &px, &py);
            for (int32_t j = 0; j < points; ++j) {
                const double th = theta.at(theta.rows == 1 ? 0 : i, j);
                const double r = rho.at(rho.rows == 1 ? 0 : i, j);
                px[j] = r * std::cos(th);
                py[j] = r * std::sin(th);
            }
            extendAutoLimits(t.axes, px, py, nullptr, points);
            // Stems in polar form pull the origin into the limits on both axes.
            if (s.flags & kStyleStems) includeZeroInLimits(t.axes, true, true, false);
        }
        return kOk;
    });
}

// data selects line3 when it is 1. Otherwise each row of v gives one infinite 2-D line of the form
// a·x + b·y = c.
int32_t builtinLine(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    StyledArgs a;
    int32_t status = takeFixedArgs(ctx, nargin, 2, &a);
    if (status != kOk) return status;
    Matrix v, p;
    if ((status = readMatrix(ctx, argDepth(a.n, 0), &v)) != kOk) return status;
    if ((status = readMatrix(ctx, argDepth(a.n, 1), &p)) != kOk) return status;
    if (data == 1) return writeLines3(ctx, a, v, p, nargout);  // line3
    // v must have two columns. p is either one column of c values or two columns holding a point.
    if (v.cols != 2 || (p.cols != 1 && p.cols != 2)) return kBadSize;
    if (p.rows != 1 && p.rows != v.rows) return kIncompSize;
    return runPlotCall(ctx, a.n, nargout, [&](PlotTarget& t) -> int32_t {
        if (v.rows == 0) return kOk;
        // Read before anything is reserved or written, so it tells whether the list held records
        // before this call.
        const bool wasEmpty = t.list.used == 0;
        const PlotStyle base = drawStyle(t);
        constexpr int64_t kLineWords = kRecordHeaderWords + kLineStyleWords + 3;
        int32_t st = reserveRecordWords(&t.list, t.axes, v.rows * kLineWords);
        if (st != kOk) return st;
        for (int32_t i = 0; i < v.rows; ++i) {
            PlotStyle s;
            if ((st = styleFor(ctx, a.styleDepth, base, i, &s)) != kOk) return st;
            const int32_t pi = p.rows == 1 ? 0 : i;
            double coefficients[3];
            if (p.cols == 1) {
                coefficients[0] = v.at(i, 0);
                coefficients[1] = v.at(i, 1);
                coefficients[2] = p.at(pi, 0);
            } else {
                // In the point form v is a direction (vx, vy), so vy·x − vx·y = x0·vy − y0·vx is
                // the line through (x0, y0).
                const double x0 = p.at(pi, 0), y0 = p.at(pi, 1);
                coefficients[0] = v.at(i, 1);
                coefficients[1] = -v.at(i, 0);
                coefficients[2] = x0 * v.at(i, 1) - y0 * v.at(i, 0);
            }
            const int64_t at = t.list.used;
            writeRecordHeader(t.list.data, at, kRecordLine, a.id, i + 1, kLineStyleWords + 3);
            packStyleIntoRecord(s, t.list.data, at, true);
            for (int32_t k = 0; k < 3; ++k) t.list.data[at + 8 + k] = coefficients[k];
            t.list.used += kLineWords;
        }
        // A list that already held records keeps its limits, because only the first line of a new
        // list widens them.
        if (!wasEmpty) return kOk;
        // The first line is shown on a list this call started.
        double x[2], y[2];
        if (p.cols == 2) {
            // In the point form the limits take a box reaching 1 either side of the first point.
            x[0] = p.at(0, 0) - 1, x[1] = p.at(0, 0) + 1;
            y[0] = p.at(0, 1) - 1, y[1] = p.at(0, 1) + 1;
        } else {
            const double A = v.at(0, 0), B = v.at(0, 1), C = p.at(0, 0);
            if (A == 0.0 && B == 0.0) return kOk;  // no line at all
            // The box spans m = C/A along x when |B| ≤ |A|, and C/B along y otherwise, with m = 1
            // when C is near 0. For example, A = 2, B = 1, C = 4 give m = 2, so x runs from 0 to 2
            // and y from −1 to 1.
            if (std::fabs(B) <= std::fabs(A)) {
                const double m = std::fabs(C) < 1e-6 ? 1.0 : C / A;
                x[0] = 0, y[0] = m / 2, x[1] = m, y[1] = -m / 2;
            } else {
                const double m = std::fabs(C) < 1e-6 ? 1.0 : C / B;
                x[0] = m / 2, y[0] = 0, x[1] = -m / 2, y[1] = m;
            }
        }
        extendAutoLimits(t.axes, x, y, nullptr, 2);
        return kOk;
    });
}

// Takes x, y and r as three data arguments and writes circles, each one also widening the limits
// by its bounding box.
int32_t builtinCircle(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    StyledArgs a;
    int32_t status = takeFixedArgs(ctx, nargin, 3, &a);
    if (status != kOk) return status;
    Matrix m[3];
    for (int32_t k = 0; k < 3; ++k)
        if ((status = readMatrix(ctx, argDepth(a.n, k), &m[k])) != kOk) return status;
    // Each a scalar or all of one shape.
    const Matrix* shape = nullptr;
    // Each argument is either a scalar or has one shared shape, and scalars are reused for every
    // circle. For example, x of 1×3, a scalar y and r of 1×3 give 3 circles.
    for (const Matrix& e : m) {
        if (e.numel() == 1) continue;
        if (shape != nullptr && (e.rows != shape->rows || e.cols != shape->cols)) return kIncompSize;
        shape = &e;
    }
    const int64_t count = shape != nullptr ? shape->numel() : 1;
    auto value = [&](int32_t k, int64_t i) { return m[k].numel() == 1 ? m[k].v[0] : m[k].v[i]; };
    return runPlotCall(ctx, a.n, nargout, [&](PlotTarget& t) -> int32_t {
        if (count == 0) return kOk;
        const PlotStyle base = drawStyle(t);
        int32_t alternatives = 0;
        int32_t st = styleCount(ctx, a.styleDepth, &alternatives);
        if (st != kOk) return st;
        // With two or more style alternatives each circle gets its own record and a cycling style.
        // Otherwise one record holds every circle.
        const bool each = alternatives >= 2;
        const int64_t records = each ? count : 1;
        const int64_t perRecord = each ? 1 : count;
        st = reserveRecordWords(&t.list, t.axes, records * (kRecordHeaderWords + kLineStyleWords + 1 + 3 * perRecord));
        if (st != kOk) return st;
        for (int64_t r = 0; r < records; ++r) {
            PlotStyle s;
            // r mod max(alternatives, 1) picks the alternative, and the max keeps the modulus from
            // being 0 when there is no style.
            if ((st = styleFor(ctx, a.styleDepth, base, static_cast<int32_t>(r % std::max(alternatives, 1)), &s)) !=
                kOk)
                return st;
            const int64_t at = t.list.used;
            // The index is r + 1 for one record per circle, and -1 for the single shared record.
            writeRecordHeader(t.list.data, at, kRecordCircle, a.id, each ? static_cast<double>(r + 1) : -1.0,
                              kLineStyleWords + 1 + 3 * perRecord);
            packStyleIntoRecord(s, t.list.data, at, true);
            double* d = t.list.data + at + 8;
            d[0] = static_cast<double>(perRecord);
            for (int64_t i = 0; i < perRecord; ++i) {
                const int64_t e = each ? r : i;
                d[1 + i] = value(0, e);
                d[1 + perRecord + i] = value(1, e);
                d[1 + 2 * perRecord + i] = value(2, e);
                // The bounding box uses |r|, so a negative radius still widens the limits by its
                // size.
                const double radius = std::fabs(value(2, e));
                const double bx[2] = {value(0, e) - radius, value(0, e) + radius};
                const double by[2] = {value(1, e) - radius, value(1, e) + radius};
                extendAutoLimits(t.axes, bx, by, nullptr, 2);
            }
            t.list.used += kRecordHeaderWords + kLineStyleWords + 1 + 3 * perRecord;
        }
        return kOk;
    });
}

// Named options are not merged here, so only a named id is accepted. Without one, the last
// positional argument is the id.
int32_t builtinActiveregion(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    double id = -1;
    bool named = false;
    int32_t status = takeNamedId(ctx, &n, &id, &named);
    if (status == kOk) status = rejectNamedArguments(ctx, n);
    if (status != kOk) return status;
    if (!named) {
        if (n < 1) return kTooFewArgin;
        if ((status = getIdArgument(ctx, 0, &id)) != kOk) return status;
    }
    const int32_t data = named ? n : n - 1;
    // Three data arguments get a separate status from other wrong counts: kTooFewArgin, where any
    // count other than 2 or 4 is kIllegal.
    if (data == 3) return kTooFewArgin;
    if (data != 2 && data != 4) return kIllegal;
    double corners[8];
    Matrix x, y;
    if (data == 2) {
        if ((status = readMatrix(ctx, argDepth(n, 0), &x)) != kOk) return status;
        if ((status = readMatrix(ctx, argDepth(n, 1), &y)) != kOk) return status;
        // In the two-argument form x and y only need the same number of elements, not the same
        // shape.
        if (x.numel() != y.numel()) return kIncompSize;
    } else {
        double r[4];
        for (int32_t k = 0; k < 4; ++k)
            if ((status = getRealScalar(ctx, argDepth(n, k), &r[k])) != kOk) return status;
        // The four scalars describe a rectangle from r0 to r1 in x and from r2 to r3 in y. For
        // example, (0, 2, 1, 3) gives the corners (0,1), (2,1), (2,3), (0,3).
        const double c[8] = {r[0], r[1], r[1], r[0], r[2], r[2], r[3], r[3]};
        std::copy(c, c + 8, corners);
        x = {1, 4, corners};
        y = {1, 4, corners + 4};
    }
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        const int64_t k = x.numel();
        const int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + 1 + 2 * k);
        if (st != kOk) return st;
        const int64_t at = t.list.used;
        // There is no style, and the index is -1. The payload starts at offset 4, which the
        // increment of used treats as the header size, and the limits are not widened.
        writeRecordHeader(t.list.data, at, kRecordActiveRegion, id, -1, 1 + 2 * k);
        double* d = t.list.data + at + 4;
        d[0] = static_cast<double>(k);
        std::copy(x.v, x.v + k, d + 1);
        std::copy(y.v, y.v + k, d + 1 + k);
        t.list.used += kRecordHeaderWords + 1 + 2 * k;
        return kOk;
    });
}

// data selects horizontal bars when it is 1. The arguments are data, then an optional kind text,
// then an optional style, then an optional id.
int32_t builtinBar(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    const bool horizontal = data == 1;
    int32_t n = nargin;
    double id = -1;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &n, &id, &named);
    if (status != kOk) return status;
    // A trailing plain real matrix after more than three arguments is the id.
    int32_t end = n;
    // With more than three arguments, a plain, non-char matrix on top is read as the id and is
    // left out of the data scan.
    if (n > 3 && isPlainMatrixFlags(descriptorAt(ctx, 0)->flags) && !isCharValue(ctx, 0)) {
        if ((status = getIdArgument(ctx, 0, &id)) != kOk) return status;
        end = n - 1;
    }
    int32_t dataCount = end;
    // The data arguments end at the first char or plot-option argument, and there may only be one
    // to three of them.
    for (int32_t k = 0; k < end; ++k)
        if (isCharValue(ctx, argDepth(n, k)) || isPlotOptionArgument(ctx, argDepth(n, k))) {
            dataCount = k;
            break;
        }
    if (dataCount < 1 || dataCount > 3) return kBadArg;
    // The kind text, then an optional style; a style alone is a structure.
    char kind = 'g';
    int32_t styleDepth = -1;
    int32_t next = dataCount;
    if (next < end && isCharValue(ctx, argDepth(n, next))) {
        int32_t length = 0;
        char16_t* units = nullptr;
        if ((status = getCharArrayText(ctx, argDepth(n, next), &units, &length)) != kOk) return status;
        // Only the first character counts, in either case, so an empty text meets the else branch
        // and gives kUnknownOpt.
        const char16_t first = length > 0 ? units[0] : u'\0';
        if (first == 'g' || first == 'G') kind = 'g';
        else if (first == 'i' || first == 'I') kind = 'i';
        else if (first == 's' || first == 'S') kind = 's';
        else return kUnknownOpt;
        ++next;
    }
    if (next < end) {
        styleDepth = argDepth(n, next);
        if (!isPlotOptionArgument(ctx, styleDepth)) return kWrongType;
        ++next;
    }
    // Anything left after the kind and the style is kWrongType.
    if (next < end) return kWrongType;
    Matrix y, x, w;
    const bool hasX = dataCount >= 2;
    if ((status = readMatrix(ctx, argDepth(n, hasX ? 1 : 0), &y)) != kOk) return status;
    if (hasX && (status = readMatrix(ctx, argDepth(n, 0), &x)) != kOk) return status;
    // g and o default to 0.8. A third data argument gives g, and o too when it holds two elements.
    double g = 0.8, o = 0.8;
    if (dataCount == 3) {
        if ((status = readMatrix(ctx, argDepth(n, 2), &w)) != kOk) return status;
        if (w.numel() != 1 && w.numel() != 2) return kBadSize;
        g = w.v[0];
        if (w.numel() == 2) o = w.v[1];
    }
    // x must have as many columns as y has bars, and either one row or one row per row of y.
    if (hasX && (x.cols != y.cols || (x.rows != 1 && x.rows != y.rows))) return kIncompSize;
    const bool interval = kind == 'i';
    // Kind i reads the rows of y in pairs, so the row count must be even and there is one series
    // per pair.
    if (interval && y.rows % 2 != 0) return kBadSize;
    const int32_t series = interval ? y.rows / 2 : y.rows;
    const int32_t bars = y.cols;
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        if (series == 0 || bars == 0) return kOk;
        int32_t alternatives = 0;
        int32_t st = styleCount(ctx, styleDepth, &alternatives);
        if (st != kOk) return st;
        PlotStyle base;
        initPlotStyle(&base);
        base.lineStyle = 0;
        // Style of series k.
        auto seriesStyle = [&](int32_t k, PlotStyle* s) -> int32_t {
            // Without a style each series fills with an auto colour. With a style, the alternative
            // follows k only when there are two or more. A style with no line and a fixed colour
            // fills with that colour.
            if (alternatives == 0) {
                *s = base;
                s->flags = kStyleFill | kStyleAutoColour;
            } else {
                const int32_t r = styleFor(ctx, styleDepth, base, alternatives >= 2 ? k : 0, s);
                if (r != kOk) return r;
                if (s->lineStyle == 0 && !(s->flags & kStyleAutoColour)) {
                    s->flags |= kStyleFill;
                    s->fillColour = s->colour;
                }
            }
            // When fewer than two alternatives leave auto colour set, series k takes cycle colour
            // k mod the cycle length, for both its line and its fill.
            if (alternatives < 2 && (s->flags & kStyleAutoColour)) {
                s->flags &= static_cast<uint8_t>(~kStyleAutoColour);
                s->colour = s->fillColour = kColourCycle[k % kColourCycleLength];
            }
            return kOk;
        };
        // Geometry.
        const double R = hasX && x.cols >= 2 ? x.at(0, 1) - x.at(0, 0) : 1.0;
        double width, first = 0.0, step = 0.0;
        if (kind == 's') {
            // Kind s uses g itself as the width, not scaled by R.
            width = g;
        } else if (series >= 2) {
            // Grouped series share o·R and are centred on each position. For example, 3 series
            // with g = o = 0.8 and R = 1 give step ≈ 0.286 and width ≈ 0.229, so the offsets are
            // −0.286, 0 and +0.286.
            step = o * R / (g + series - 1);
            width = g * step;
            first = g * step / 2 - o * R / 2;
        } else {
            width = g * R;
        }
        // The payload is the line style, then flags, width and bar count, then the positions and
        // values. Kind i stores two value rows per bar.
        const int64_t payload = kLineStyleWords + 3 + int64_t{bars} * (interval ? 3 : 2);
        st = reserveRecordWords(&t.list, t.axes, series * (kRecordHeaderWords + payload));
        if (st != kOk) return st;
        // Bit 1 marks horizontal bars and bit 2 marks interval bars.
        const uint8_t flags = static_cast<uint8_t>((horizontal ? 1 : 0) | (interval ? 2 : 0));
        double lowPos = std::numeric_limits<double>::infinity(), highPos = -lowPos;
        for (int32_t step_ = 0; step_ < series; ++step_) {
            // Stacked series are written from the last row to the first.
            const int32_t k = kind == 's' ? series - 1 - step_ : step_;
            PlotStyle s;
            if ((st = seriesStyle(k, &s)) != kOk) return st;
            const int32_t row = interval ? 2 * k : k;  // the series' first row (from 0)
            const int64_t at = t.list.used;
            writeRecordHeader(t.list.data, at, kRecordBar, id, row + 1, payload);
            packStyleIntoRecord(s, t.list.data, at, true);
            double* d = t.list.data + at + 8;
            d[0] = flags;
            d[1] = width;
            d[2] = bars;
            double* positions = d + 3;
            double* values = positions + bars;
            const double offset = kind == 's' ? 0.0 : first + k * step;
            for (int32_t j = 0; j < bars; ++j) {
                // x follows the series' first row when it has a row per row of y. Otherwise its
                // one row is shared.
                const double p = hasX ? x.at(x.rows == 1 ? 0 : row, j) : j + 1.0;
                lowPos = std::fmin(lowPos, p);
                highPos = std::fmax(highPos, p);
                positions[j] = p + offset;
                double value = 0.0;
                // Kind s accumulates rows 0 to k. Kind i puts the pair's second row in values and
                // its first row in the block after them.
                if (kind == 's')
                    for (int32_t r = 0; r <= k; ++r) value += y.at(r, j);
                else
                    value = y.at(interval ? row + 1 : row, j);
                values[j] = value;
                if (interval) values[bars + j] = y.at(row, j);
            }
            t.list.used += kRecordHeaderWords + payload;
            // Only the value axis is widened here, by every stored value, including both rows for
            // kind i.
            const int64_t count = int64_t{bars} * (interval ? 2 : 1);
            if (horizontal)
                extendAutoLimits(t.axes, values, nullptr, nullptr, count);
            else
                extendAutoLimits(t.axes, nullptr, values, nullptr, count);
        }
        // Non-interval bars always pull 0 into the value axis.
        if (!interval) includeZeroInLimits(t.axes, horizontal, !horizontal, false);
        const int32_t spread = kind == 's' ? 0 : series - 1;
        // The position axis reaches from the lowest position plus the first offset minus half a
        // width, to the highest position plus the last series' offset plus half a width. Kind s
        // has no spread.
        const double edges[2] = {lowPos + first - width / 2, highPos + first + spread * step + width / 2};
        if (horizontal)
            extendAutoLimits(t.axes, nullptr, edges, nullptr, 2);
        else
            extendAutoLimits(t.axes, edges, nullptr, nullptr, 2);
        return kOk;
    });
}

// Each arrow is written as a two-point shaft record and a three-point head record, with no named
// arguments allowed and 2 to 6 arguments in all.
int32_t builtinQuiver(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    const int32_t n = nargin;
    int32_t status = rejectNamedArguments(ctx, n);
    if (status != kOk) return status;
    if (n < 2) return kTooFewArgin;
    if (n > 6) return kTooManyArgin;
    // u, v [, scale [, style]] or x, y, u, v [, scale [, style]].
    const bool positions = n >= 4 && !(n == 4 && isPlotOptionArgument(ctx, argDepth(n, 3)));
    const int32_t first = positions ? 2 : 0;
    Matrix u, v, x, y;
    if ((status = readMatrix(ctx, argDepth(n, first), &u)) != kOk) return status;
    if ((status = readMatrix(ctx, argDepth(n, first + 1), &v)) != kOk) return status;
    if (u.rows != v.rows || u.cols != v.cols) return kIncompSize;
    double scale = 1.0;
    if (n > first + 2 && (status = getRealScalar(ctx, argDepth(n, first + 2), &scale)) != kOk) return status;
    const int32_t styleDepth = n > first + 3 ? argDepth(n, first + 3) : -1;
    if (styleDepth >= 0 && !isPlotOptionArgument(ctx, styleDepth)) return kWrongType;
    if (positions) {
        if ((status = readMatrix(ctx, argDepth(n, 0), &x)) != kOk) return status;
        if ((status = readMatrix(ctx, argDepth(n, 1), &y)) != kOk) return status;
        // x is either a full matrix of u's shape or a vector with one entry per column. y is
        // either a full matrix or a vector with one entry per row.
        const bool xVector = (x.rows == 1 || x.cols == 1) && x.numel() == u.cols;
        const bool yVector = (y.rows == 1 || y.cols == 1) && y.numel() == u.rows;
        if (!(x.rows == u.rows && x.cols == u.cols) && !xVector) return kIncompSize;
        if (!(y.rows == u.rows && y.cols == u.cols) && !yVector) return kIncompSize;
    }
    // Without positions, x is the 1-based column number and y is the 1-based row number.
    auto px = [&](int32_t i, int32_t j) {
        if (!positions) return j + 1.0;
        return x.rows == u.rows && x.cols == u.cols ? x.at(i, j) : x.v[j];
    };
    auto py = [&](int32_t i, int32_t j) {
        if (!positions) return i + 1.0;
        return y.rows == u.rows && y.cols == u.cols ? y.at(i, j) : y.v[i];
    };
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        if (u.numel() == 0) return kOk;
        PlotStyle s;
        int32_t st = styleFor(ctx, styleDepth, drawStyle(t), 0, &s);
        if (st != kOk) return st;
        st = reserveRecordWords(&t.list, t.axes, u.numel() * (pointsRecordWords(2) + pointsRecordWords(3)));
        if (st != kOk) return st;
        double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
        // This small positive floor keeps lmax above zero, so the divisions by lmax below are
        // defined even when every vector is zero.
        double longest = 2.220446049250313e-16;
        for (int32_t i = 0; i < u.rows; ++i)
            for (int32_t j = 0; j < u.cols; ++j) {
                xmin = std::fmin(xmin, px(i, j)), xmax = std::fmax(xmax, px(i, j));
                ymin = std::fmin(ymin, py(i, j)), ymax = std::fmax(ymax, py(i, j));
                longest = std::fmax(longest, u.at(i, j) * u.at(i, j) + v.at(i, j) * v.at(i, j));
            }
        // A single row or column leaves one spacing undefined: it takes the
        // other's value, and 1 when both are undefined.
        double du = (xmax - xmin) / (u.cols - 1), dv = (ymax - ymin) / (u.rows - 1);
        // A spacing that is undefined or not finite is taken from the other axis, and both become
        // 1 when neither can be used.
        const bool duOk = u.cols > 1 && std::isfinite(du), dvOk = u.rows > 1 && std::isfinite(dv);
        if (!duOk && !dvOk) du = dv = 1.0;
        else if (!duOk) du = dv;
        else if (!dvOk) dv = du;
        // The limits reach one spacing beyond the extreme positions. The arrow tips themselves do
        // not widen them.
        const double bx[2] = {xmin - du, xmax + du}, by[2] = {ymin - dv, ymax + dv};
        extendAutoLimits(t.axes, bx, by, nullptr, 2);
        const double lmax = std::sqrt(longest);
        const double spacing = std::fmin(du, dv);
        // k scales the longest arrow to 0.9 of the smaller spacing times scale, and a scale of 0
        // leaves the vectors unscaled. For example, spacing 1, longest length 2 and scale 1 give k
        // = 0.45, so that arrow is drawn 0.9 long.
        const double k = scale != 0.0 ? spacing / lmax * scale * 0.9 : 1.0;
        const double h = (scale != 0.0 ? scale : 1.0) * spacing * 0.3;
        for (int32_t i = 0; i < u.rows; ++i)
            for (int32_t j = 0; j < u.cols; ++j) {
                const double x0 = px(i, j), y0 = py(i, j);
                const double x1 = x0 + k * u.at(i, j), y1 = y0 + k * v.at(i, j);
                double *rx, *ry;
                // Shaft and head share the call's single style, and both use -1 for their id and
                // index.
                appendPointsRecord(&t.list, kRecordPlot, -1, -1, s, 2, &rx, &ry);
                rx[0] = x0, ry[0] = y0, rx[1] = x1, ry[1] = y1;
                const double ha = h * u.at(i, j) / lmax, hb = h * v.at(i, j) / lmax;
                appendPointsRecord(&t.list, kRecordPlot, -1, -1, s, 3, &rx, &ry);
                // The head's side points lie one unit h back along the vector, then half a unit to
                // each side across it.
                rx[0] = x1 - ha - hb / 2, ry[0] = y1 - hb + ha / 2;
                rx[1] = x1, ry[1] = y1;
                rx[2] = x1 - ha + hb / 2, ry[2] = y1 - hb - ha / 2;
            }
        return kOk;
    });
}

}  // namespace kvx
