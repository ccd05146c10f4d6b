/*
 * Lays out and draws the rows of a control panel, one row per call, at a flow position the caller
 * holds through a y pointer (or passes by value for text fields). Each routine fills its caller's
 * extent words before it draws anything, so a measure-only environment still reports the geometry.
 * The visible parts then go to the widget routines: drawButton, drawCheckbox, drawSliderTrack,
 * drawPopupBox, drawOpenMenu and drawTextFieldBox. Labels go through drawLabelPiece in black at
 * column positions from env.column. y moves by env.down times a row height, so the layout works
 * whichever way the page's y axis runs.
 */
#include "graphics/render/flow/controls.h"

#include <algorithm>
#include <cmath>

#include "graphics/figures/record_words.h"
#include "graphics/render/labels.h"

namespace kvx {

namespace {

// Caps how many slider values get a position and colour; further values are ignored, though
// `several` still reflects the full count.
constexpr int32_t kMaxSliderValues = 10;

// Skips empty or negative-length labels, so drawLabelPiece is never called with nothing to draw.
void label(const ControlEnv& env, const char* text, int32_t length, bool dim, double x, double y) {
    if (length <= 0) return;
    drawLabelPiece(env.math, *env.style, text, length, kColourBlack, dim, *env.driver, x, y, env.k(), env.work);
}

// The bits of a state word (a number) as an unsigned pattern.
uint32_t stateBits(double word) { return static_cast<uint32_t>(storedInt32(word)); }

int32_t stateIndex(double word) { return storedInt32(word); }

}  // namespace

// Colours repeat cyclically: with three words, item 4 takes word 0. An empty or missing list
// yields no colour, which callers turn into the default look.
std::optional<uint32_t> ColourList::at(int32_t i) const {
    if (!words || count <= 0) return std::nullopt;
    return itemColour(words[i % count]);
}

void drawTabbedText(const ControlEnv& env, double* y, const char* text, int32_t length, const FontSpec& font,
                    uint32_t colour, bool dim) {
    const RowMetrics& row = (*env.metrics)[kEntryLabel];
    const double step = env.down * (row.above + row.below);
    // Dropping one trailing newline keeps "a\n" at one line; otherwise the loop below would add an
    // empty second row.
    if (length > 0 && text[length - 1] == '\n') --length;
    FigureStyle style = *env.style;
    style.fonts[kFontControl] = font;
    int32_t at = 0;
    // The do-while runs at least once, so empty text still takes one row; "a\nb" runs twice and
    // advances y by two steps.
    do {
        int32_t column = 0;
        while (at < length && text[at] != '\n') {
            int32_t end = at;
            while (end < length && text[end] != '\t' && text[end] != '\n') ++end;
            // Adjacent tabs give empty pieces, which are skipped but still advance the column.
            if (!env.measureOnly && end > at) {
                drawLabelPiece(env.math, style, text + at, end - at, colour, dim, *env.driver, env.column(column),
                               *y + env.down * row.above, env.k(), env.work);
            }
            at = end;
            if (at < length && text[at] == '\t') {
                ++column;
                ++at;
            }
        }
        *y += step;
        // Stepping past the end (at becomes length+1) is what ends the loop after the last line.
        ++at;  // past the newline
    } while (at <= length);
}

void drawButtonControls(const ControlEnv& env, double* y, char type, double selected, double pressed,
                        const char* text, int32_t length, const ColourList& colours, bool dim, double rowExtent[3]) {
    const ControlMetrics& m = *env.metrics;
    // Push buttons use their own row metrics; check boxes and radio buttons take the taller of
    // their entry and the label row.
    const RowMetrics row = type == 'b' ? m[kEntryButton] : m.withLabel(type == 'c' ? kEntryCheckBox : kEntryRadio);
    const double height = row.above + row.below;
    // The extent is filled before the measure-only return, so measuring still reports the row.
    rowExtent[0] = *y;
    rowExtent[1] = *y + env.down * height;
    rowExtent[2] = env.columns;
    if (env.measureOnly) return;
    const double centre = *y + env.down * row.above;
    int32_t end = 0;
    while (end < length && text[end] != '\t') ++end;
    label(env, text, end, dim, env.column(0), centre);
    // Offset from a check box or radio button to its item label: in skin units when skinned, in
    // layout units otherwise.
    const double boxWidth = m.skins ? m.scale.sx * (36 / m.scale.k) : 22 * m.unit;
    int32_t item = 0;
    // Items are numbered from 1, matching the tab stop index: "L\tA\tB" puts A at column 1 and B
    // at column 2. A trailing tab adds nothing, because `at` then reaches length.
    for (int32_t at = end + 1; at < length; at = end + 1) {
        end = at;
        while (end < length && text[end] != '\t') ++end;
        ++item;
        const double x = env.column(item);
        const std::optional<uint32_t> colour = colours.at(item - 1);
        // Check box item i uses bit i-1 of the state words and wraps after 32 items, so item 33
        // shares bit 0 with item 1.
        const uint32_t bit = 1u << ((item - 1) & 31);
        if (type == 'b') {
            // A push button looks down when it is either the selected or the pressed item.
            const bool down = item == stateIndex(selected) || item == stateIndex(pressed);
            drawButton(env, down, colour, dim, text + at, end - at, x, centre);
        } else {
            int32_t state;
            if (type == 'c') {
                // Pressed wins over selected: state 2 draws the pressed look, 1 the checked look
                // and 0 unchecked.
                state = (stateBits(pressed) & bit) ? 2 : (stateBits(selected) & bit) ? 1 : 0;
                drawCheckbox(env, state, colour, dim, x, centre);
            } else {
                // Radio buttons compare whole indices instead of bits, so at most one item matches
                // each state word.
                state = item == stateIndex(pressed) ? 2 : item == stateIndex(selected) ? 1 : 0;
                drawRadioButton(env, state, colour, dim, x, centre);
            }
            label(env, text + at, end - at, dim, x + boxWidth, centre);
        }
    }
    *y += env.down * height;
}

// Linear example: 5 in 0..10 gives 0.5. Logarithmic example: 10 in 1..100 gives log 10 / log 100 =
// 0.5. Equal min and max give a non-finite result, which drawSliderTrack skips.
double sliderFraction(double value, double min, double max, bool logarithmic) {
    if (logarithmic) return std::log(value / min) / std::log(max / min);
    return (value - min) / (max - min);
}

void drawSliderControl(const ControlEnv& env, double* y, const SliderSpec& s, bool dim, double extent[4]) {
    const ControlMetrics& m = *env.metrics;
    const RowMetrics row = m.withLabel(kEntrySlider);
    const int32_t c = s.group;
    // Sign of travel along the area: +1 when the area runs toward larger coordinates, -1
    // otherwise.
    const double ahead = env.areaEnd >= env.areaStart ? 1 : -1;
    const double across = s.vertical ? 1 : env.down;
    // Group 0 or below takes the whole line, with the label at column 0 and the track from column
    // 1. A positive group c puts the label at column c and the track from column c+1 to c+2.
    const double labelAt = env.column(c < 1 ? 0 : c);
    const double trackStart = env.column(c >= 1 ? c + 1 : 1);
    // A negative group stretches the track to the end of the area.
    const double trackEnd = c < 0 ? env.areaEnd : env.column(c + 2);
    // The slider entry's extent is reserved out of the span; a result of zero or less suppresses
    // the track below.
    const double length = std::fabs(trackEnd - trackStart) - m[kEntrySlider].extent;
    // The track starts 12 skin units in from its column, in the direction of travel.
    const double from = trackStart + ahead * (s.vertical ? m.scale.sy : m.scale.sx) * (12 / m.scale.k);
    const double centre = *y + across * row.above;
    extent[0] = from;
    extent[1] = from + ahead * length;
    extent[2] = centre;
    // Half thickness is the larger of the row's halves above and below the centre.
    extent[3] = std::max(row.above, row.below);
    if (!env.measureOnly) {
        if (s.vertical) {
            const RowMetrics& lr = m[kEntryLabel];
            // When vertical, the coordinates are swapped: the flow position becomes x, and the
            // label sits half a label row along the column.
            label(env, s.label, s.labelLength, dim, *y, labelAt + ahead * (lr.above + lr.below) / 2);
        } else {
            label(env, s.label, s.labelLength, dim, labelAt, centre);
        }
        double fractions[kMaxSliderValues];
        std::optional<uint32_t> colours[kMaxSliderValues];
        const int32_t n = std::clamp(s.count, 0, kMaxSliderValues);
        for (int32_t i = 0; i < n; ++i) {
            fractions[i] = sliderFraction(s.values[i], s.min, s.max, s.logarithmic);
            colours[i] = s.colours.at(i);
        }
        // A track with no length is not drawn, though its extent is already reported.
        if (length > 0) {
            drawSliderTrack(env, from, length, centre, SliderThumbs{fractions, colours, n, s.count > 1}, s.vertical,
                            dim);
        }
    }
    *y += across * (row.above + row.below);
}

void drawPopupControl(const ControlEnv& env, double* y, const PopupSpec& p, bool open, int32_t highlight,
                      double columnX, bool dim, double extent[4]) {
    const ControlMetrics& m = *env.metrics;
    const RowMetrics row = m.withLabel(kEntryPopup);
    const double centre = *y + env.down * row.above;
    // The open list is drawn over the control and returns without moving y, so the row height is
    // counted only by the closed drawing.
    if (open) {
        drawOpenMenu(env, p.items, p.selected, highlight, columnX, centre, p.colour, dim, extent);
        return;
    }
    DrawingDriver& d = *env.driver;
    double widest = 0;
    for (int32_t i = 0; i < p.items.count; ++i) {
        const char* text = nullptr;
        int32_t n = 0;
        if (!p.items.item(i, &text, &n)) break;
        // Without text measurement, each byte counts as one label character width.
        widest = std::max(widest, d.has(kOpMeasureText) ? textWidth(d, text, n) : n * env.labelCharWidth);
    }
    extent[0] = columnX;
    // The closed box spans the widest item plus the pop-up entry's extent, so its size does not
    // change with the selection.
    extent[1] = columnX + widest + m[kEntryPopup].extent;
    extent[2] = *y;
    extent[3] = *y + env.down * (row.above + row.below);
    if (!env.measureOnly) {
        label(env, p.label, p.labelLength, dim, env.column(0), centre);
        const char* text = "";
        int32_t n = 0;
        // A selected index outside the items shows an empty box.
        if (!p.items.item(p.selected, &text, &n)) text = "", n = 0;
        drawPopupBox(env, p.colour, dim, text, n, columnX, centre, widest + 1);
    }
    *y += env.down * (row.above + row.below);
}

void drawTextFieldControl(const ControlEnv& env, double y, const FieldSpec& f, bool dim, double extent[4]) {
    const ControlMetrics& m = *env.metrics;
    const RowMetrics& row = m[kEntryTextField];
    const double spanStart = env.column(f.group + 1), spanEnd = env.column(f.group + 2);
    extent[0] = spanStart;
    extent[1] = spanEnd;
    extent[2] = y;
    extent[3] = y + env.down * (row.above + row.below);
    // Without text drawing, only the extent is reported.
    if (env.measureOnly || !env.driver->has(kOpDrawText)) return;
    const double centre = y + env.down * row.above;
    label(env, f.label, f.labelLength, dim, env.column(f.group), centre);
    BoxText box;
    box.text = f.text;
    box.length = f.textLength;
    box.align = f.align;
    // Caret and selection end are clamped to the text; negative values pass through and mean none.
    box.caret = std::min(f.caret, f.textLength);
    box.selectionEnd = std::min(f.selectionEnd, f.textLength);
    // The box fills the span minus the field entry's extent, but never drops below 10.
    const double width = std::max(std::fabs(spanEnd - spanStart) - row.extent, 10.0);
    drawTextFieldBox(env, f.colour, dim, box, spanStart, centre, width);
}

}  // namespace kvx
