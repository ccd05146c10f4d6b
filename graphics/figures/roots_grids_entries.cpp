/*
 * Builds the display-list records of plotroots and of the four control grids in the current
 * subplot, each inside a runPlotCall callback. plotPolynomialRoots takes the matrix of
 * polynomials, writes a polynomial record per row and, from that record's trimmed coefficients, a
 * curve of its roots, widening the automatic limits to them. drawControlGrid reads an optional
 * leading style and up to two value arguments, then writes either one default grid record or one
 * per value and sets the grid option. Both call openSection before writing, so an empty list
 * starts with the selector of subplot 0.
 */
#include "graphics/figures/roots_grids_entries.h"

#include <vector>

#include "app/model/axes_record.h"
#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/containers.h"
#include "engine/values/stack.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "lib/control/control_records.h"

namespace kvx {

namespace {

// On an empty list: the subplot selector of subplot 0 and fresh automatic
// limits.
int32_t openSection(PlotTarget& t) {
    // A list that holds any words is taken as already opened.
    if (t.list.used != 0) return kOk;
    // The subplot selector takes 5 words.
    if (!hasRecordRoom(t.list, 5)) return kControlPlotOverflow;
    appendSubplotMarker(t.list.data, &t.list.used, 0);
    resetAutoLimits(t.axes, false);
    return kOk;
}

// The style's 8 curve cells (lineOnly: its 4 line cells) in cells[4..].
void packStyle(const PlotStyle& style, double* cells, bool lineOnly) {
    packStyleIntoRecord(style, cells, 0, lineOnly);
}

// The polynomial matrix sits at depth n - 1, under the style argument when there is one.
int32_t plotPolynomialRoots(EngineContext* ctx, PlotTarget& t, int32_t n, double id, int32_t styleCount) {
    PlotStyle base = t.figure->figureStyle.styles[kStyleDraw];
    base.lineStyle = 0;
    base.marker = 'x';
    const int32_t pDepth = n - 1;
    int32_t rows = 0, cols = 0;
    double* pre = nullptr;
    double* pim = nullptr;
    int32_t status = getMatrix(ctx, pDepth, &rows, &cols, &pre, &pim);
    if (status != kOk) return status;
    // A row of one coefficient has no roots: nothing is drawn and no section is opened.
    if (cols < 2 || rows < 1) return kOk;
    if ((status = openSection(t)) != kOk) return status;
    // The imaginary buffer stays empty for a real matrix.
    std::vector<double> re(static_cast<size_t>(cols)), im(pim != nullptr ? static_cast<size_t>(cols) : 0);
    for (int32_t i = 0; i < rows; ++i) {
        PlotStyle style = base;
        // Style arguments cycle over the rows: with 3 rows and 2 styles, the rows take styles 0,
        // 1, 0.
        if (styleCount > 0) {
            int32_t ignored = 0;
            if ((status = parsePlotStyleArgument(ctx, 0, &base, i % styleCount, &style, &ignored)) != kOk)
                return status;
        }
        for (int32_t j = 0; j < cols; ++j) {
            // Copies row i, reading the matrix with a row stride of cols.
            re[j] = pre[int64_t{i} * cols + j];
            if (pim != nullptr) im[j] = pim[int64_t{i} * cols + j];
        }
        // The record keeps the coefficients from the first nonzero one on,
        // where the root kernel reads them.
        const int64_t recordStart = t.list.used;
        if ((status = writePolynomialRecord(t.list.data, t.list.capacity, &t.list.used, id, i + 1, re.data(),
                                            pim != nullptr ? im.data() : nullptr, cols - 1)) != kOk)
            return status;
        // Skips the 4 header words: record[0] is the degree as stored, which can be below cols -
        // 1, and the imaginary coefficients follow the degree + 1 real ones.
        const double* record = t.list.data + recordStart + 4;
        const int32_t degree = static_cast<int32_t>(record[0]);
        const double* coefRe = record + 1;
        const double* coefIm = pim != nullptr ? coefRe + degree + 1 : nullptr;
        // packStyle fills cells[4..11], so cells + 4 is the packed style.
        double cells[12];
        packStyle(style, cells, false);
        const double* rootsRe = nullptr;
        const double* rootsIm = nullptr;
        if ((status = drawPolynomialRoots(t.list.data, t.list.capacity, &t.list.used, id, i + 1, cells + 4, coefRe,
                                          coefIm, degree, &rootsRe, &rootsIm)) != kOk)
            return status;
        // drawPolynomialRoots points rootsRe and rootsIm at the degree roots it wrote.
        extendAutoLimits(t.axes, rootsRe, rootsIm, nullptr, degree);
        // With stems, zero is added to the limits and the transform is computed again with the
        // automatic margin.
        if (style.flags & kStyleStems) {
            includeZeroInLimits(t.axes, false, true, false);
            computeAxesTransform(t.axes, kAutoLimitMargin, true);
        }
    }
    return kOk;
}

// The grid option: the selectable options become the three grid levels, and
// a subplot whose plot options were never set shows the plain grid.
void setGridOption(AxesState* axes) {
    axes->optionAvailability = kOptionGridKinds;
    if (axes->gridOptionSet) return;
    axes->optionFlags = (axes->optionFlags & ~static_cast<uint32_t>(kOptionGridKinds)) | kOptionGrid;
    axes->gridOptionSet = 1;
}

// values counts the non-style arguments; at most valueArguments() of them are accepted.
int32_t drawControlGrid(EngineContext* ctx, int32_t nargin, int32_t nargout, const ControlGridKinds& chart) {
    int32_t n = nargin;
    int32_t status = checkArgumentSignature(ctx, n, nullptr);
    if (status != kOk) return status;
    if ((status = mergePlotOptionArguments(ctx, &n)) != kOk) return status;
    // A char or struct at depth 0 is the style.
    const bool styled = n >= 1 && (isCharValue(ctx, 0) || isStructValue(ctx, 0));
    const int32_t values = n - (styled ? 1 : 0);
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        const PlotStyle gridStyle = t.figure->figureStyle.styles[kStyleGrid];
        PlotStyle style = gridStyle;
        int32_t st = kOk;
        if (styled) {
            int32_t count = 0;
            if ((st = parsePlotStyleArgument(ctx, 0, &gridStyle, 0, &style, &count)) != kOk) return st;
        }
        if ((st = openSection(t)) != kOk) return st;
        // Without a valid transform the chart's view rectangle seeds the automatic limits, x from
        // view[0..1] and y from view[2..3].
        if (!t.axes->transformValid) {
            const double x[2] = {chart.view[0], chart.view[1]};
            const double y[2] = {chart.view[2], chart.view[3]};
            extendAutoLimits(t.axes, x, y, nullptr, 2);
        }
        double cells[8];
        packStyle(style, cells, true);
        const double* line = cells + 4;
        // A record fits when the list keeps at least one free cell after it.
        auto room = [&](int64_t words) { return hasRecordRoom(t.list, words + 1); };
        if (values == 0) {
            // The default grid record takes 8 words.
            if (!room(8)) return kControlPlotOverflow;
            if ((st = writeGridRecord(t.list.data, t.list.capacity, &t.list.used, chart.defaultKind, line, 0)) !=
                kOk)
                return st;
        } else {
            if (values > chart.valueArguments()) return kTooManyArgin;
            // Every argument is read (the last first) before any is written.
            std::vector<double> elements[2];
            for (int32_t k = values - 1; k >= 0; --k) {
                int32_t ndims = 0, numel = 0;
                int32_t dims[kMaxDims];
                double* re = nullptr;
                double* im = nullptr;
                if ((st = getDoubleArray(ctx, argDepth(n, k), &ndims, dims, &numel, &re, &im)) != kOk) return st;
                elements[k].assign(re, re + numel);
            }
            for (int32_t k = 0; k < values; ++k) {
                // Room for a whole argument (9 words per value) is checked before any of its
                // records is written.
                if (!room(9 * static_cast<int64_t>(elements[k].size()))) return kControlPlotOverflow;
                for (double v : elements[k])
                    if ((st = writeGridRecord(t.list.data, t.list.capacity, &t.list.used, chart.valueKinds[k], line,
                                              v)) != kOk)
                        return st;
            }
        }
        setGridOption(t.axes);
        return kOk;
    });
}

}  // namespace

// A third argument is the id: it is read from depth 0 and dropped, so the style, if any, is again
// at depth 0 and p at depth n - 1.
int32_t builtinPlotroots(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = nargin;
    double id = -1;
    bool named = false;
    int32_t status = takeNamedIdAndOptions(ctx, &n, &id, &named);
    if (status != kOk) return status;
    if (n > 3) return kTooManyArgin;
    if (n == 3) {
        if ((status = getRealScalar(ctx, 0, &id)) != kOk) return status;
        if ((status = dropValues(ctx, 0, 1)) != kOk) return status;
        --n;
    }
    int32_t styleCount = 0;
    if (n == 2) {
        if ((status = parsePlotStyleArgument(ctx, 0, nullptr, 0, nullptr, &styleCount)) != kOk) return status;
    }
    return runPlotCall(ctx, n, nargout,
                       [&](PlotTarget& t) -> int32_t { return plotPolynomialRoots(ctx, t, n, id, styleCount); });
}

template <ControlGridChart chart>
int32_t builtinControlGrid(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return drawControlGrid(ctx, nargin, nargout, controlGridKinds(chart));
}

// One instantiation per chart: z, s, Hall and Nichols.
template int32_t builtinControlGrid<kChartZ>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinControlGrid<kChartS>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinControlGrid<kChartHall>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinControlGrid<kChartNichols>(EngineContext*, int32_t, int32_t, intptr_t);

}  // namespace kvx
