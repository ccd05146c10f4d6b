/*
 * Adapts the figure-level decoration calls to the drawing functions of the decor code: it picks
 * the tick and label fonts from the figure style, turns TickFormats into AxisTickFormats, and
 * unpacks record payloads. The ticks record is parsed by readTicksRecord, and both the custom grid
 * and the custom ticks refuse a record it rejects, so the two always agree.
 */
#include "graphics/render/decor/axes_decorations.h"

#include <cstdint>

#include "graphics/render/decor/decor.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

namespace {

// A ticks record (kind 66): axis, n majors, m minors, label text.
struct TicksRecord {
    // Axis index as read and bounded by recordCount.
    int32_t axis;
    // Both arrays and the text point into the record's own words, so they live only as long as the
    // record.
    const double* majors;
    int64_t majorCount;
    const double* minors;
    int64_t minorCount;
    const char* text;
    int32_t textLength;
};

// False when the record's counts do not fit inside it.
bool readTicksRecord(const RecordRef& r, TicksRecord* out) {
    // The payload starts four words into the record: axis, major count, majors, minor count,
    // minors, text length in bytes, then the text packed into the remaining words.
    const double* p = r.w + 4;
    const int64_t n = r.n;
    if (n < 2) return false;
    // recordCount checks each count against the room left after it and returns a negative value to
    // reject the record.
    const int64_t axis = recordCount(p[0], 1);
    const int64_t majors = recordCount(p[1], n - 3);
    if (axis < 0 || majors < 0) return false;
    const int64_t minors = recordCount(p[2 + majors], n - 4 - majors);
    if (minors < 0) return false;
    const int64_t textWords = n - 4 - majors - minors;
    // The text length may fill the words left after the minors: with n = 10, 3 majors and 2
    // minors, one word holds at most 8 bytes.
    const int64_t length = recordCount(p[3 + majors + minors], textWords * 8);
    if (length < 0 || length > INT32_MAX) return false;
    *out = {static_cast<int32_t>(axis), p + 2, majors, p + 3 + majors, minors,
            reinterpret_cast<const char*>(p + 4 + majors + minors), static_cast<int32_t>(length)};
    return true;
}

AxisTickFormats axisTickFormats(const TickFormats& formats) {
    AxisTickFormats f;
    // Copies the three format strings with their lengths, one per axis slot.
    for (int i = 0; i < 3; ++i) f.axis[i] = {formats.text[i], formats.length[i]};
    return f;
}

}  // namespace

void AxesDecorations::drawBackgroundGrid(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) {
    kvx::drawBackgroundGrid(axes, style, driver);
    // The polar axes are drawn after the background grid, so they lie over it.
    drawPolarAxes(axes, style, driver);
}

void AxesDecorations::drawCustomGrid(const AxesState& axes, const RecordRef& ticks, const PlotStyle& style,
                                     DrawingDriver& driver) {
    // A record the ticks pass would refuse gets no grid lines either.
    TicksRecord t;
    if (!readTicksRecord(ticks, &t)) return;
    drawCustomTickGrid(axes, style, t.axis, t.majorCount, t.majors, driver);
}

void AxesDecorations::drawScaleOverview(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) {
    drawScaleOverviewFrame(axes, style, driver);
}

void AxesDecorations::draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg,
                                const PlotStyle& xygrid, DrawingDriver& driver) {
    kvx::draw3DBox(axes, frame, plotbg, xygrid, driver);
}

void AxesDecorations::draw3DAxisLabels(const AxesState& axes, const PlotStyle& frame, const FigureStyle&,
                                       DrawingDriver& driver) {
    kvx::draw3DAxisLabels(axes, frame, driver);
}

void AxesDecorations::drawDesignGrid(const AxesState& axes, const RecordRef& record, const PlotStyle& style,
                                     bool fullGrid, DrawingDriver& driver) {
    // The value is the fifth payload word; a record shorter than five words passes 0.
    const double v = record.n >= 5 ? record.w[8] : 0.0;
    drawDesignGridRecord(axes, style, record.kind, v, fullGrid, driver);
}

void AxesDecorations::drawLegend(const AxesState& axes, RecordRef& legend, bool framed, const FigureStyle& style,
                                 ScratchArea work, DrawingDriver& driver) {
    // The legend gets the payload, four words past the record start, with the record's word count.
    kvx::drawLegend(axes, legend.w + 4, legend.n, framed, &style, driver, work);
}

void AxesDecorations::drawAxesAndTickLabels(const AxesState& axes, const PlotStyle& frame, bool,
                                            const FigureStyle& style, const TickFormats& formats,
                                            ScratchArea work, DrawingDriver& driver) {
    // The unnamed flag is not used; the tick and label fonts come from the figure style.
    kvx::drawAxesAndTickLabels(axes, frame, &style.fonts[kFontTick], &style.fonts[kFontLabel],
                               axisTickFormats(formats), driver, work);
}

void AxesDecorations::measureTickLabelReach(const AxesState& axes, const FigureStyle& style,
                                            const TickFormats& formats, ScratchArea work, DrawingDriver& driver,
                                            double* left, double* right) {
    kvx::measureTickLabelReach(axes, &style.fonts[kFontTick], &style.fonts[kFontLabel], axisTickFormats(formats),
                               driver, work, left, right);
}

void AxesDecorations::drawCustomTicks(const AxesState& axes, const RecordRef& ticks, const PlotStyle& frame,
                                      const FigureStyle& style, ScratchArea work, DrawingDriver& driver) {
    TicksRecord t;
    // A malformed ticks record draws nothing.
    if (!readTicksRecord(ticks, &t)) return;
    kvx::drawCustomTicks(axes, t.axis, t.majors, t.majorCount, t.minors, t.minorCount, t.text, t.textLength,
                         &style.fonts[kFontTick], &style.fonts[kFontLabel], frame, driver, work);
}

void AxesDecorations::drawSubplotTitle(const AxesState& axes, const FigureStyle& style, ScratchArea work,
                                       DrawingDriver& driver) {
    kvx::drawSubplotTitle(axes, &style, driver, work);
}

}  // namespace kvx
