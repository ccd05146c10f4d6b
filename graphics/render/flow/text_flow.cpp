/*
 * Runs the control flow as staged calls. measureMetrics measures the control metrics and resets
 * state. measureRecord then sums row heights and column counts per record from those metrics, and
 * startLayout places the flow cursor. drawControl decodes each record, draws it at cursor_ and
 * writes its extents back into the record words; drawOpenPopup draws the one deferred open menu
 * list last. The record readers check each stored count against the record before any byte is
 * read, and on failure the record is skipped. cursor_ and sliderLine_ persist between calls, so
 * each drawControl starts where the previous one left off.
 */
#include "graphics/render/flow/text_flow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figures/display_list.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/record_words.h"
#include "graphics/render/flow/controls.h"
#include "graphics/render/labels.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/render_kinds.h"

namespace kvx {

namespace {

// Text bytes are stored packed in the double words, so a word index gives the byte start.
const char* bytesAt(const RecordRef& r, int64_t word) { return reinterpret_cast<const char*>(r.w + word); }

// Counts tabs in the half-open range [from, to).
int32_t countTabs(const char* text, int64_t from, int64_t to) {
    int32_t tabs = 0;
    for (int64_t i = from; i < to; ++i) tabs += text[i] == '\t';
    return tabs;
}

// Kind 60: the text (length word 4, bytes from word 5).
bool paragraphText(const RecordRef& r, const char** text, int32_t* length) {
    if (r.n < 1) return false;
    const int64_t n = recordCount(r.w[4], INT32_MAX);
    // textFits guards that n bytes starting at word 5 lie within the record.
    if (!textFits(r, 5, n)) return false;
    *text = bytesAt(r, 5);
    *length = static_cast<int32_t>(n);
    return true;
}

// Kinds 71 to 73: colour count word 9, colours from 10, label after them.
bool buttonRecord(const RecordRef& r, ColourList* colours, const char** text, int32_t* length) {
    if (r.n < 6) return false;
    // The colour count is capped so that the length word after the colours (word 10+m) still lies
    // inside the record, and a negative count rejects the record. Example: m=2 puts colours at
    // words 10 and 11, the length at 12 and the text from 13.
    const int64_t m = recordCount(r.w[9], r.words() - 11);
    if (m < 0) return false;
    const int64_t n = recordCount(r.w[10 + m], INT32_MAX);
    if (!textFits(r, 11 + m, n)) return false;
    *colours = ColourList{r.w + 10, static_cast<int32_t>(m)};
    *text = bytesAt(r, 11 + m);
    *length = static_cast<int32_t>(n);
    return true;
}

// Kinds 69, 70: min, max, group, four extent words, m, values, colours, label.
bool sliderRecord(const RecordRef& r, SliderSpec* s) {
    if (r.n < 8) return false;
    // Values and colours each take m words, hence the cap at half the remaining words. With m=3,
    // values are words 12 to 14, colours 15 to 17, the label length word is 18 and the label
    // starts at word 19.
    const int64_t m = recordCount(r.w[11], (r.words() - 13) / 2);
    if (m < 0) return false;
    const int64_t n = recordCount(r.w[12 + 2 * m], INT32_MAX);
    if (!textFits(r, 13 + 2 * m, n)) return false;
    s->min = r.w[4];
    s->max = r.w[5];
    s->group = storedInt32(r.w[6]);
    // Kind kRecordSliderLine selects the logarithmic scale.
    s->logarithmic = r.kind == kRecordSliderLine;
    s->values = r.w + 12;
    s->count = static_cast<int32_t>(m);
    // Colours follow the values, one per value.
    s->colours = ColourList{r.w + 12 + m, static_cast<int32_t>(m)};
    s->label = bytesAt(r, 13 + 2 * m);
    s->labelLength = static_cast<int32_t>(n);
    return true;
}

// Kind 74: selected (from 1), open state, item count, label length, the
// items' text length (their zero bytes not counted), eight extent words,
// colour, then the label and the items, each ended by a zero byte.
bool popupRecord(const RecordRef& r, PopupSpec* p) {
    if (r.n < 14) return false;
    const int64_t count = recordCount(r.w[6], INT32_MAX);
    const int64_t labelLength = recordCount(r.w[7], INT32_MAX);
    const int64_t textLength = recordCount(r.w[8], INT32_MAX);
    if (count < 0 || labelLength < 0 || textLength < 0) return false;
    // Each item carries a zero byte not counted in the text length, so 3 items with 5 text bytes
    // in all span 8 bytes.
    const int64_t itemsLength = textLength + count;
    // Guards the int32_t narrowing below as well as the record bounds.
    if (itemsLength > INT32_MAX || !textFits(r, 18, labelLength + itemsLength)) return false;
    p->label = bytesAt(r, 18);
    p->labelLength = static_cast<int32_t>(labelLength);
    // Items begin directly after the labelLength label bytes.
    p->items = MenuItems{p->label + labelLength, static_cast<int32_t>(itemsLength), static_cast<int32_t>(count)};
    // Stored from 1; a stored 0 becomes -1, which shows an empty box.
    p->selected = storedInt32(r.w[4]) - 1;
    p->colour = itemColour(r.w[17]);
    return true;
}

// Kinds 75, 76: group word 8, colour word 10, text length word 13, then the
// label, a NUL and the field's text.
bool fieldRecord(const RecordRef& r, FieldSpec* f) {
    if (r.n < 10) return false;
    const int64_t n = recordCount(r.w[13], INT32_MAX);
    if (!textFits(r, 14, n)) return false;
    const char* bytes = bytesAt(r, 14);
    // The label ends at the first zero byte. With none, the label takes all n bytes and the text
    // is empty.
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, static_cast<size_t>(n)));
    const int64_t labelLength = nul ? nul - bytes : n;
    // Example: "Name\0Bob" with n = 8 gives label length 4, text from byte 5, rest 3 and text
    // "Bob"; a second zero byte would end the text early.
    const char* text = bytes + std::min(labelLength + 1, n);
    const int64_t rest = n - (text - bytes);
    const char* end = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(rest)));
    f->group = storedInt32(r.w[8]);
    f->label = bytes;
    f->labelLength = static_cast<int32_t>(labelLength);
    f->text = text;
    f->textLength = static_cast<int32_t>(end ? end - text : rest);
    f->colour = itemColour(r.w[10]);
    // Number fields are right-aligned and text fields left-aligned.
    f->align = r.kind == kRecordNumberField ? 'r' : 'l';
    return true;
}

double rowHeight(const ControlMetrics& m, ControlEntry e) { return m.rowHeight(e); }

// Rows with a label take the taller of the label row and the control's own row.
double rowWithLabel(const ControlMetrics& m, ControlEntry e) {
    return std::max(m.rowHeight(kEntryLabel), m.rowHeight(e));
}

}  // namespace

// Must precede measureRecord and drawing, which read metrics_. It also drops any pending open
// pop-up and resets both positions.
void TextFlow::measureMetrics(const FigureStyle& style, double fontUnit, DrawingDriver& driver) {
    metrics_ = measureControlMetrics(style.fonts[kFontControl], driver, fontUnit);
    started_ = false;
    popupOpen_ = false;
    cursor_ = sliderLine_ = 0;
}

// Adds the record's row height to contentHeight and raises columns to the count its row needs;
// records it skips leave both unchanged. In vertical control layouts, only sliders are counted.
void TextFlow::measureRecord(const RecordRef& r, bool vertical, double* contentHeight, int32_t* columns) {
    const ControlMetrics& m = metrics_;
    switch (r.kind) {
        case kRecordText: {
            const char* text = nullptr;
            int32_t length = 0;
            if (vertical || !paragraphText(r, &text, &length)) return;
            // A newline counts as a line break only when it is not the last byte, matching
            // drawTabbedText's trailing-newline rule; "a\tb\nc" gives two lines and two columns.
            int32_t lines = 1, tabs = 0;
            for (int32_t i = 0; i < length; ++i) {
                if (text[i] == '\t') {
                    ++tabs;
                    *columns = std::max(*columns, tabs + 1);
                } else if (text[i] == '\n') {
                    tabs = 0;
                    if (i + 1 < length) ++lines;
                }
            }
            *contentHeight += lines * rowHeight(m, kEntryLabel);
            return;
        }
        case kRecordSlider:
        case kRecordSliderLine: {
            if (r.n < 3) return;
            const int32_t group = storedInt32(r.w[6]);
            // Only a slider that starts a line (group 0 or below) adds height; grouped sliders
            // share the previous row.
            if (group <= 0) *contentHeight += rowWithLabel(m, kEntrySlider);
            *columns = std::max({*columns, 2, group > INT32_MAX - 2 ? INT32_MAX : group + 2});
            return;
        }
        case kRecordButton:
        case kRecordCheckBox:
        case kRecordRadioButton: {
            if (vertical) return;
            ColourList colours;
            const char* text = nullptr;
            int32_t length = 0;
            if (!buttonRecord(r, &colours, &text, &length)) return;
            *contentHeight += r.kind == kRecordButton ? rowHeight(m, kEntryButton)
                              : rowWithLabel(m, r.kind == kRecordCheckBox ? kEntryCheckBox : kEntryRadio);
            *columns = std::max(*columns, 1 + countTabs(text, 0, length));
            return;
        }
        case kRecordPopupMenu:
            if (vertical) return;
            *contentHeight += rowWithLabel(m, kEntryPopup);
            *columns = std::max(*columns, 2);
            return;
        case kRecordNumberField:
        case kRecordTextField: {
            if (vertical || r.n < 5) return;
            const int32_t group = storedInt32(r.w[8]);
            // Same rule as sliders: grouped fields share a row.
            if (group <= 0) *contentHeight += rowHeight(m, kEntryTextField);
            *columns = std::max({*columns, 2, group > INT32_MAX - 2 ? INT32_MAX : group + 2});
            return;
        }
        default:
            return;
    }
}

// cursor_ starts where controlBlockStart places the block. sliderLine_ starts there too, so a
// leading grouped slider has a line to return to.
void TextFlow::startLayout(AxesState& axes, bool verticalControls, bool fixedVPos, double contentHeight) {
    vertical_ = verticalControls;
    cursor_ = controlBlockStart(axes, verticalControls, fixedVPos, contentHeight);
    sliderLine_ = cursor_;
    started_ = true;
}

// Builds the per-call environment. The area spans the plot horizontally, and env.down is +1 when
// the plot's bottom has the larger coordinate and -1 otherwise.
ControlEnv TextFlow::envFor(const AxesState& axes, const ControlCall& call, DrawingDriver& driver) const {
    ControlEnv env{&driver, &metrics_, call.style, call.backgroundColour, call.scratch};
    env.math = call.math;
    env.measureOnly = call.measureOnly;
    env.areaStart = axes.plotLeft;
    env.areaEnd = axes.plotRight;
    env.columns = call.columns;
    env.tabStops = call.tabStops;
    env.tabCount = call.tabStopCount;
    env.down = axes.plotBottom >= axes.plotTop ? 1 : -1;
    env.labelCharWidth = std::fabs(axes.labelUnitX);
    return env;
}

void TextFlow::drawControl(AxesState& axes, const ControlCall& call, DrawingDriver& driver) {
    const RecordRef& r = call.record;
    ControlEnv env = envFor(axes, call, driver);
    // Interactive controls without an id have no handler: drawn dimmed.
    const bool dim = r.kind != kRecordText && r.w[1] < 0;
    double* w = r.w;
    const FontSpec& controlFont = call.style->fonts[kFontControl];
    // Each drawn control switches to the control font first and back to the figure font at the
    // end.
    selectControlFont(driver, controlFont, controlFont);
    switch (r.kind) {
        case kRecordText: {
            const char* text = nullptr;
            int32_t length = 0;
            if (!paragraphText(r, &text, &length)) return;
            FontSpec font = call.style->fonts[kFontControl];
            // Only a non-default style or colour changes the font. The low three style bits are
            // replaced and the no-colour flag is cleared, so the colour takes effect.
            if (call.textStyle != 0 || call.textColour != kColourBlack) {
                font.style = static_cast<uint8_t>((font.style & ~(7 | kFontNoColour)) | (call.textStyle & 7));
                font.colour = call.textColour;
            }
            drawTabbedText(env, &cursor_, text, length, font, call.textColour, dim);
            break;
        }
        case kRecordSlider:
        case kRecordSliderLine: {
            SliderSpec s;
            if (!sliderRecord(r, &s)) return;
            s.vertical = call.verticalControls;
            const int32_t mode = call.verticalControls ? axes.yLimitMode : axes.xLimitMode;
            // While the slider with id w[1] and index w[2] is being dragged, the drag's limits
            // replace the stored min and max.
            if ((mode & kLimitSliderDrag) && w[1] == axes.dragSliderId && w[2] == axes.dragSliderIndex) {
                s.min = axes.dragSliderMin;
                s.max = axes.dragSliderMax;
            }
            // Vertical sliders run along the plot's vertical span.
            if (s.vertical) {
                env.areaStart = axes.plotBottom;
                env.areaEnd = axes.plotTop;
            }
            // A grouped slider returns to the line saved by the slider that began it. Example: a
            // group-0 slider at y 100 saves 100 and moves the cursor to 100 plus a row; a group-1
            // slider then draws at 100 again and leaves the cursor at that same next row.
            if (s.group > 0) {
                cursor_ = sliderLine_;
            } else {
                sliderLine_ = cursor_;
            }
            drawSliderControl(env, &cursor_, s, dim, w + kSliderExtentFrom);
            break;
        }
        case kRecordButton:
        case kRecordCheckBox:
        case kRecordRadioButton: {
            ColourList colours;
            const char* text = nullptr;
            int32_t length = 0;
            if (!buttonRecord(r, &colours, &text, &length)) return;
            const char type = r.kind == kRecordButton ? 'b' : r.kind == kRecordCheckBox ? 'c' : 'r';
            drawButtonControls(env, &cursor_, type, w[kButtonSelected], w[kButtonPressed], text, length, colours, dim,
                               w + kButtonRowFrom);
            break;
        }
        case kRecordPopupMenu: {
            PopupSpec p;
            if (!popupRecord(r, &p)) return;
            const double column = env.column(1);
            // A non-negative open state defers the list to drawOpenPopup, so the list is drawn
            // over later controls; a closed pop-up has its open extent zeroed.
            if (w[kPopupOpenState] >= 0) {
                popupOpen_ = true;
                popupCall_ = call;
                popupCursor_ = cursor_;
                popupColumn_ = column;
            } else {
                std::fill(w + kPopupOpenExtent, w + kPopupOpenExtent + 4, 0.0);
            }
            // The closed box is drawn in both cases and moves the cursor.
            drawPopupControl(env, &cursor_, p, false, -1, column, dim, w + kPopupClosedExtent);
            break;
        }
        case kRecordNumberField:
        case kRecordTextField: {
            FieldSpec f;
            if (!fieldRecord(r, &f)) return;
            f.caret = call.caretStart;
            f.selectionEnd = call.caretEnd;
            const double height = env.down * metrics_.rowHeight(kEntryTextField);
            // A grouped field steps back one row to share the previous row, then the cursor moves
            // forward again. A group-0 field therefore advances one row, while a grouped one
            // leaves the cursor where it was.
            if (f.group > 0) cursor_ -= height;
            drawTextFieldControl(env, cursor_, f, dim, w + kFieldExtentXFrom);
            cursor_ += height;
            break;
        }
        default:
            return;
    }
    const FontSpec& figure = call.style->fonts[kFontFigure];
    setFontWithFallback(driver, figure, figure);
}

// Draws the list saved by drawControl at most once per open flag. The flag is cleared first, so an
// unreadable record does not leave it set.
void TextFlow::drawOpenPopup(AxesState& axes, DrawingDriver& driver) {
    if (!popupOpen_) return;
    popupOpen_ = false;
    const ControlCall& call = popupCall_;
    PopupSpec p;
    if (!popupRecord(call.record, &p)) return;
    ControlEnv env = envFor(axes, call, driver);
    selectControlFont(driver, call.style->fonts[kFontControl], call.style->fonts[kFontControl]);
    double* w = call.record.w;
    // A copy of the saved position is used, so the list does not move cursor_.
    double y = popupCursor_;
    // The open state is stored from 1, so 0 gives highlight -1 (none).
    drawPopupControl(env, &y, p, true, storedInt32(w[kPopupOpenState]) - 1, popupColumn_, w[1] < 0,
                     w + kPopupOpenExtent);
    const FontSpec& figure = call.style->fonts[kFontFigure];
    setFontWithFallback(driver, figure, figure);
}

}  // namespace kvx
