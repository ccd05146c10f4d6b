// The figure-control built-ins.
#include "graphics/figures/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/model/hx_errors.h"
#include "engine/context/status.h"
#include "engine/textio/printf.h"
#include "engine/values/checked_int.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "graphics/figures/plot_styles.h"

namespace kvx {

// Turns a style colour into the number a control record stores. Automatic gives
// kAutomaticControlColour, colour 1 is stored as 0, and any other colour keeps its value, e.g. 3
// gives 3.0.
double storedControlColour(uint32_t colour, bool automatic) {
    if (automatic) return kAutomaticControlColour;
    return colour == 1 ? 0.0 : static_cast<double>(colour);
}

namespace {

// A label text split into the lines of its controls: a line ends at a line
// feed, or (tabs) at a tab, which keeps the next control on the same row.
class LabelCursor {
public:
    // Only the pointer is kept, so the text must outlive the cursor.
    LabelCursor(const char* text, int32_t length, bool tabs) : text_(text), length_(length), tabs_(tabs) {}
    // One control's line and its place in its row: whether the row has more
    // than one control, and this one's position in it.
    struct Line {
        const char* text;
        int32_t length;
        // True when the line's row holds a tab; this can only happen when the cursor splits at
        // tabs.
        bool joined;
        // Zero-based index of the control within its row.
        int32_t position;
    };
    // Trace of "a\tb\nc" with tabs: the first row holds a tab, so it yields "a" (joined, 0) and
    // "b" (joined, 1); the next row yields "c" (not joined, 0). Later calls return empty lines, so
    // callers may ask for more lines than the text has.
    Line next() {
        if (position_ >= length_) return {text_ + length_, 0, false, 0};
        // Once per row, the scan looks ahead to the row's line feed to learn whether any tab joins
        // controls in it.
        if (startOfRow_) {
            rowJoined_ = false;
            for (int32_t p = position_; tabs_ && p < length_ && text_[p] != '\n'; ++p)
                if (text_[p] == '\t') rowJoined_ = true;
            indexInRow_ = 0;
        }
        int32_t end = position_;
        while (end < length_ && text_[end] != '\n' && !(tabs_ && text_[end] == '\t')) ++end;
        const Line line{text_ + position_, end - position_, rowJoined_, indexInRow_};
        // A tab keeps the next line in the same row; a line feed or the end of the text starts a
        // new row.
        startOfRow_ = end >= length_ || text_[end] == '\n';
        ++indexInRow_;
        // Steps over the separator; past the end, the first test returns the empty line.
        position_ = end + 1;
        return line;
    }
    // Lines ended by line feeds; a final line feed opens no further line.
    static int32_t countLines(const char* text, int32_t length) {
        if (length <= 0) return 0;
        int32_t lines = 1;
        for (int32_t i = 0; i + 1 < length; ++i)
            if (text[i] == '\n') ++lines;
        return lines;
    }

private:
    const char* text_;
    int32_t length_;
    bool tabs_;
    // Start of the next line in text_.
    int32_t position_ = 0;
    bool startOfRow_ = true;
    bool rowJoined_ = false;
    int32_t indexInRow_ = 0;
};

// The text at depth replaced by its encoded bytes (first, before other
// arguments are read: the values above it move).
int32_t takeText(EngineContext* ctx, int32_t depth, const char** text, int32_t* length) {
    // Encoding rewrites the value in place. Values above it move, so callers run this before
    // taking other depths.
    if (!isCharValue(ctx, depth)) return kWrongType;
    uint8_t* bytes = nullptr;
    const int32_t status = encodeStringArgument(ctx, depth, 0, &bytes, length);
    *text = reinterpret_cast<const char*>(bytes);
    return status;
}

// A copy of the text at depth, encoded, on top of the stack.
int32_t duplicateTextBytes(EngineContext* ctx, int32_t depth, const char** text, int32_t* length) {
    // The original value stays where it is; the encoded copy sits on top until the caller pops it.
    const int32_t status = duplicateValues(ctx, depth, 1);
    return status != kOk ? status : takeText(ctx, 0, text, length);
}

// The number of alternatives of a style text (0 without one).
int32_t styleTextCount(EngineContext* ctx, int32_t depth, int32_t* count) {
    *count = 0;
    // A negative depth means no style argument, which is not an error.
    if (depth < 0) return kOk;
    if (!isCharValue(ctx, depth)) return kWrongType;
    // No output style is asked for, so the parse only counts the alternatives.
    return parsePlotStyleArgument(ctx, depth, nullptr, 0, nullptr, count);
}

// Colour of alternative k of the style at depth, stored as a number.
double alternativeColour(EngineContext* ctx, int32_t depth, int32_t k) {
    // A missing style, or an alternative that fails to parse, gives the automatic colour.
    PlotStyle s;
    if (depth < 0 || parsePlotStyleArgument(ctx, depth, nullptr, k, &s, nullptr) != kOk)
        return kAutomaticControlColour;
    return storedControlColour(s.colour, (s.flags & kStyleAutoColour) != 0);
}

// The named id and the input-count limit common to all controls.
int32_t takeControlArgs(EngineContext* ctx, int32_t nargin, int32_t maxInputs, int32_t* n, double* id,
                        bool* named) {
    *n = nargin;
    // n is passed by address, so the named id can lower the positional count that the later checks
    // use.
    int32_t status = takeNamedId(ctx, n, id, named);
    if (status == kOk) status = rejectNamedArguments(ctx, *n);
    if (status == kOk && *n > maxInputs) status = kTooManyArgin;
    return status;
}

// The arguments of a labelled control: the named id, between minInputs and
// maxInputs arguments, the label (argument 0, encoded first), the id as the
// last of maxInputs arguments, and a style text at styleIndex.
struct ControlCall {
    // Positional argument count left after the named id is taken.
    int32_t n = 0;
    // -1 when no id is given, either named or as the last argument.
    double id = -1;
    const char* label = nullptr;
    int32_t labelLength = 0;
    int32_t styleDepth = -1;
    int32_t colours = 0;  // alternatives of the style text
};

// The order matters: the named id first, then the label (encoding moves the values above it), then
// the positional id, then the style. Example for a button (2..5, style 3): with 5 arguments the id
// is at depth 0 and the style is argument 3.
int32_t takeLabelledControl(EngineContext* ctx, int32_t nargin, int32_t minInputs, int32_t maxInputs,
                            int32_t styleIndex, ControlCall* c) {
    bool named = false;
    int32_t status = takeControlArgs(ctx, nargin, maxInputs, &c->n, &c->id, &named);
    if (status != kOk) return status;
    if (c->n < minInputs) return kTooFewArgin;
    if ((status = takeText(ctx, argDepth(c->n, 0), &c->label, &c->labelLength)) != kOk) return status;
    // A positional id, given only when all maxInputs arguments are present, overrides a named one.
    if (c->n == maxInputs && (status = getIdArgument(ctx, 0, &c->id)) != kOk) return status;
    c->styleDepth = c->n > styleIndex ? argDepth(c->n, styleIndex) : -1;
    return styleTextCount(ctx, c->styleDepth, &c->colours);
}

// The one argument of a layout setting (a named id is taken and ignored).
int32_t takeSettingArgument(EngineContext* ctx, int32_t nargin, int32_t* n) {
    // The id is read only so that the named argument is consumed; it plays no part in the setting.
    double id = -1;
    bool named = false;
    const int32_t status = takeControlArgs(ctx, nargin, 1, n, &id, &named);
    if (status != kOk) return status;
    // After the named id, exactly one argument must remain.
    return *n < 1 ? kTooFewArgin : kOk;
}

}  // namespace

// Writes one slider record per row of values. Each row gets its own label line, and its range
// comes from a shared range row or from its own row.
int32_t builtinSlider(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = 0;
    double id = -1;
    bool named = false;
    int32_t status = takeControlArgs(ctx, nargin, 6, &n, &id, &named);
    if (status != kOk) return status;
    // The label, the values and the ranges are required.
    if (n < 3) return kTooFewArgin;
    const char* label = nullptr;
    int32_t labelLength = 0;
    if ((status = takeText(ctx, argDepth(n, 0), &label, &labelLength)) != kOk) return status;
    int32_t kindsDepth = -1, styleDepth = -1;
    // With 6 or 5 arguments, the kinds and the style are arguments 3 and 4, and with 6 the id is
    // on top. With 4, the top argument is the style when it is a struct and the kinds otherwise.
    if (n == 6) {
        if ((status = getIdArgument(ctx, 0, &id)) != kOk) return status;
        kindsDepth = argDepth(n, 3);
        styleDepth = argDepth(n, 4);
    } else if (n == 5) {
        kindsDepth = argDepth(n, 3);
        styleDepth = argDepth(n, 4);
    } else if (n == 4) {
        (isStructValue(ctx, 0) ? styleDepth : kindsDepth) = 0;
    }
    if (styleDepth >= 0 && !isPlotOptionArgument(ctx, styleDepth)) return kWrongType;
    char16_t* kinds = nullptr;
    int32_t kindsLength = 0;
    // The kinds text is read before the lambda runs, and its letters are indexed per row below.
    if (kindsDepth >= 0 && (status = getCharArrayText(ctx, kindsDepth, &kinds, &kindsLength)) != kOk) return status;
    Matrix values, ranges;
    if ((status = readMatrix(ctx, argDepth(n, 1), &values)) != kOk) return status;
    if ((status = readMatrix(ctx, argDepth(n, 2), &ranges)) != kOk) return status;
    // With empty values or empty ranges the call still runs but writes no record.
    const bool empty = values.numel() == 0 || ranges.numel() == 0;
    // Ranges need two columns and either one row shared by all sliders or one row per values row.
    if (!empty && ranges.cols != 2) return kBadSize;
    if (!empty && ranges.rows != 1 && ranges.rows != values.rows) return kIncompSize;
    int32_t alternatives = 0;
    if (styleDepth >= 0 && (status = parsePlotStyleArgument(ctx, styleDepth, nullptr, 0, nullptr, &alternatives)))
        return status;
    // runPlotCall passes the target to the lambda; the lambda's status is the status of the plot
    // call.
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        if (empty) return kOk;
        const int32_t m = values.cols;
        // Every record's size first: the labels decide the text lengths.
        int64_t words = 0;
        {
            LabelCursor cursor(label, labelLength, true);
            // Sizing pass. It consumes one label line per values row, exactly as the writing pass
            // will, so each record's text length is known.
            for (int32_t i = 0; i < values.rows; ++i) {
                const LabelCursor::Line l = cursor.next();
                // Example with m = 2: the header plus 8 + 4 payload words, plus the label's text
                // words.
                words += kRecordHeaderWords + 8 + 2 * int64_t{m} + textWords(l.length);
            }
        }
        // Reserving all words first means a shortfall writes no slider.
        const int32_t st = reserveRecordWords(&t.list, t.axes, words);
        if (st != kOk) return st;
        // A fresh cursor replays the same lines that the sizing pass used.
        LabelCursor cursor(label, labelLength, true);
        for (int32_t i = 0; i < values.rows; ++i) {
            const LabelCursor::Line l = cursor.next();
            // The kinds cycle over the rows: "sl" with three rows gives s, l, s. Only 'l' or 'L'
            // selects a line slider.
            const char16_t kind = kindsLength > 0 ? kinds[i % kindsLength] : u'\0';
            const int32_t recordKind = kind == 'l' || kind == 'L' ? kRecordSliderLine : kRecordSlider;
            const int64_t payload = 8 + 2 * int64_t{m} + textWords(l.length);
            const int64_t at = t.list.used;
            writeRecordHeader(t.list.data, at, recordKind, id, i + 1, payload);
            double* d = t.list.data + at + 4;
            // A single range row is shared by every slider.
            const int32_t row = ranges.rows == 1 ? 0 : i;
            d[0] = ranges.at(row, 0);
            d[1] = ranges.at(row, 1);
            // A control in a tab-joined row stores twice its position, e.g. 2 for the second; a
            // control alone in its row stores -1.
            d[2] = l.joined ? 2.0 * l.position : -1.0;
            d[3] = d[4] = d[5] = d[6] = 0.0;
            d[7] = m;
            // Payload layout: the m values fill d[8]..d[7+m], and their colours fill the next m
            // words.
            for (int32_t j = 0; j < m; ++j) {
                d[8 + j] = values.at(i, j);
                double colour = kAutomaticControlColour;
                // Colour j comes from style alternative j. When no style is given, or the parse
                // fails, the automatic colour stays.
                if (alternatives > 0) {
                    PlotStyle s;
                    if (parsePlotStyleArgument(ctx, styleDepth, nullptr, j, &s, nullptr) == kOk)
                        colour = static_cast<double>(s.colour);
                }
                d[8 + m + j] = colour;
            }
            // The label text follows the values and the colours.
            writeRecordText(d, 8 + 2 * int64_t{m}, l.text, l.length);
            t.list.used += kRecordHeaderWords + payload;
        }
        return kOk;
    });
}

namespace {

// One button record: state, four zeros, the colours, the label line.
int64_t buttonWords(int32_t colours, int32_t labelLength) {
    // Must agree with the payload that writeButton lays out.
    return kRecordHeaderWords + 6 + colours + textWords(labelLength);
}

// Layout: d[0] is the state, d[1]..d[4] are zero, d[5] is the colour count, the colours follow,
// then the label line. Advances l->used past the record; the caller must have reserved the room.
void writeButton(EngineContext* ctx, DisplayListWriter* l, int32_t kind, double id, int32_t index, double state,
                 int32_t styleDepth, int32_t colours, const char* line, int32_t length) {
    const int64_t at = l->used;
    const int64_t payload = 6 + colours + textWords(length);
    writeRecordHeader(l->data, at, kind, id, index, payload);
    double* d = l->data + at + 4;
    d[0] = state;
    d[1] = d[2] = d[3] = d[4] = 0.0;
    d[5] = colours;
    for (int32_t k = 0; k < colours; ++k) d[6 + k] = alternativeColour(ctx, styleDepth, k);
    writeRecordText(d, 6 + colours, line, length);
    l->used += kRecordHeaderWords + payload;
}

}  // namespace

// Arguments: label, states [, kind letter [, style]] [, id]. The first letter of the third
// argument picks a button ('b'), a check box ('c') or a radio button ('r'); empty text means a
// button.
int32_t builtinButton(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    ControlCall c;
    int32_t status = takeLabelledControl(ctx, nargin, 2, 5, 3, &c);
    if (status != kOk) return status;
    int32_t kind = kRecordButton;
    if (c.n >= 3) {
        char16_t* text = nullptr;
        int32_t length = 0;
        if ((status = getCharArrayText(ctx, argDepth(c.n, 2), &text, &length)) != kOk) return status;
        const char16_t letter = length > 0 ? text[0] : u'b';
        if (letter == 'b' || letter == 'B') kind = kRecordButton;
        else if (letter == 'c' || letter == 'C') kind = kRecordCheckBox;
        else if (letter == 'r' || letter == 'R') kind = kRecordRadioButton;
        else return kUnknownOpt;
    }
    // The states as doubles: a column, or empty.
    if ((status = double_(ctx, argDepth(c.n, 1), 0, nullptr)) != kOk) return status;
    Matrix states;
    if ((status = readMatrix(ctx, argDepth(c.n, 1), &states)) != kOk) return status;
    // States must be a column vector or empty.
    if (states.numel() != 0 && states.cols != 1) return kBadSize;
    const int32_t rows = states.numel() == 0 ? 0 : states.rows;
    // Plain buttons get one record per label line or per state, whichever is more. Check boxes and
    // radio buttons get one per state. Example: label "A\nB\nC" with no states gives 3 buttons but
    // no check boxes.
    const int32_t count =
        kind == kRecordButton ? std::max(rows, LabelCursor::countLines(c.label, c.labelLength)) : rows;
    return runPlotCall(ctx, c.n, nargout, [&](PlotTarget& t) -> int32_t {
        int64_t words = 0;
        {
            LabelCursor cursor(c.label, c.labelLength, false);
            for (int32_t i = 0; i < count; ++i) {
                const LabelCursor::Line l = cursor.next();
                words += buttonWords(c.colours, l.length);
            }
        }
        // With nothing to write, no room is reserved.
        const int32_t st = count > 0 ? reserveRecordWords(&t.list, t.axes, words) : kOk;
        if (st != kOk) return st;
        LabelCursor cursor(c.label, c.labelLength, false);
        for (int32_t i = 0; i < count; ++i) {
            const LabelCursor::Line l = cursor.next();
            // Plain buttons, and labels beyond the last state, start with state 0.
            const double state = kind == kRecordButton || i >= rows ? 0.0 : states.v[i];
            writeButton(ctx, &t.list, kind, c.id, i + 1, state, c.styleDepth, c.colours, l.text, l.length);
        }
        return kOk;
    });
}

// Arguments: label [, style] [, id]. One push button is written per label line, each with state 0.
int32_t builtinPushbutton(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    ControlCall c;
    int32_t status = takeLabelledControl(ctx, nargin, 1, 3, 1, &c);
    if (status != kOk) return status;
    // An empty label gives no lines, so the call writes nothing.
    const int32_t count = LabelCursor::countLines(c.label, c.labelLength);
    return runPlotCall(ctx, c.n, nargout, [&](PlotTarget& t) -> int32_t {
        LabelCursor cursor(c.label, c.labelLength, false);
        // Room is checked button by button: the ones written stay.
        for (int32_t i = 0; i < count; ++i) {
            const LabelCursor::Line l = cursor.next();
            const int32_t st = reserveRecordWords(&t.list, t.axes, buttonWords(c.colours, l.length));
            if (st != kOk) return st;
            writeButton(ctx, &t.list, kRecordButton, c.id, i + 1, 0.0, c.styleDepth, c.colours, l.text, l.length);
        }
        return kOk;
    });
}

// Arguments: label, items, selected [, style] [, id]. Writes a single popup-menu record with index
// 0.
int32_t builtinPopupmenu(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    ControlCall c;
    int32_t status = takeLabelledControl(ctx, nargin, 3, 5, 3, &c);
    if (status != kOk) return status;
    const int32_t itemsDepth = argDepth(c.n, 1);
    if (!isListOrCellValue(ctx, itemsDepth)) return kWrongType;
    int32_t ndims = 0, items = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    // The items are read as a container of elements; items receives their count.
    if ((status = getContainerArgument(ctx, itemsDepth, 'c', &ndims, dims, &items, &fields, &first)) != kOk)
        return status;
    double selected = 0;
    if ((status = getRealScalar(ctx, argDepth(c.n, 2), &selected)) != kOk) return status;
    // The selection must be a whole number from 1 to the item count; NaN fails the range test, and
    // 2.5 fails the truncation test.
    if (!(selected >= 1 && selected <= items) || std::trunc(selected) != selected) return kIndexOutOfRange;
    // The items' encoded lengths (each item pushed, encoded and dropped).
    int64_t itemBytes = 0;
    // Each item is pushed, encoded and popped before its status is checked, so the stack stays
    // balanced on failure.
    for (int32_t k = 1; k <= items; ++k) {
        if ((status = pushContainerElement(ctx, itemsDepth, k)) != kOk) return status;
        const char* text = nullptr;
        int32_t length = 0;
        status = takeText(ctx, 0, &text, &length);
        popValue(ctx);
        if (status != kOk) return status;
        itemBytes += length;
    }
    // The whole menu takes the colour of the style's first alternative.
    const double colour = alternativeColour(ctx, c.styleDepth, 0);
    return runPlotCall(ctx, c.n, nargout, [&](PlotTarget& t) -> int32_t {
        // The label, then every item followed by a zero byte. Example: a 5-byte label with items
        // "ab" and "cde" gives 5 + 5 + 2 = 12 bytes.
        const int64_t bytes = c.labelLength + itemBytes + items;
        // Bytes are rounded up to whole words, so 12 bytes take 2 words and the payload is 16.
        const int64_t payload = 14 + (bytes + 7) / 8;
        int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + payload);
        if (st != kOk) return st;
        const int64_t at = t.list.used;
        writeRecordHeader(t.list.data, at, kRecordPopupMenu, c.id, 0, payload);
        double* d = t.list.data + at + 4;
        // Header words: d[0] is the selection, d[1] is -1, d[2] is the item count, d[3] is the
        // label length, d[4] is the item bytes, d[5]..d[12] are zero and d[13] is the colour.
        d[0] = selected;
        d[1] = -1;
        d[2] = items;
        d[3] = c.labelLength;
        d[4] = static_cast<double>(itemBytes);
        for (int32_t k = 5; k < 13; ++k) d[k] = 0.0;
        d[13] = colour;
        auto* out = reinterpret_cast<char*>(d + 14);
        // Zero-filling first provides each item's terminating byte and the word padding.
        std::memset(out, 0, static_cast<size_t>((bytes + 7) / 8) * 8);
        // The label has no terminator; the first item follows it directly.
        std::memcpy(out, c.label, static_cast<size_t>(c.labelLength));
        int64_t position = c.labelLength;
        for (int32_t k = 1; k <= items; ++k) {
            // The items are encoded again, because the measuring pass popped its copies.
            if ((st = pushContainerElement(ctx, argDepth(c.n, 1), k)) != kOk) return st;
            const char* text = nullptr;
            int32_t length = 0;
            st = takeText(ctx, 0, &text, &length);
            if (st == kOk) std::memcpy(out + position, text, static_cast<size_t>(length));
            popValue(ctx);
            if (st != kOk) return st;
            position += length + 1;  // the zero byte
        }
        t.list.used += kRecordHeaderWords + payload;
        return kOk;
    });
}

namespace {

// One conversion specification of a text-field format.
struct FieldFormat {
    int32_t width = -1;  // -1 not given
    int32_t precision = -1;
    char conversion = 0;  // 0 not given
};

// Reads the conversion (%...) at *position (cycling from the start when the
// text is exhausted); 109 when it is malformed.
int32_t nextFieldFormat(const char16_t* text, int32_t length, int32_t* position, FieldFormat* f) {
    if (*position >= length) *position = 0;
    int32_t p = *position;
    // Empty text, or text not starting with '%', is malformed.
    if (p >= length || text[p] != u'%') return kUnknownOpt;
    ++p;
    *f = FieldFormat{};
    auto number = [&](int32_t* value) {
        // Returns false when no digit follows. The value is capped at each step so the
        // accumulation cannot overflow int32_t.
        if (p >= length || text[p] < u'0' || text[p] > u'9') return false;
        int32_t v = 0;
        while (p < length && text[p] >= u'0' && text[p] <= u'9') v = std::min(v * 10 + (text[p++] - u'0'), 100000);
        *value = v;
        return true;
    };
    number(&f->width);
    // A '.' must be followed by at least one digit.
    if (p < length && text[p] == u'.') {
        ++p;
        if (!number(&f->precision)) return kUnknownOpt;
    }
    // When the text ends or the next character is '%', the conversion stays 0 and the caller picks
    // the default.
    if (p < length && text[p] != u'%') {
        const char16_t c = text[p++];
        // Code units above 0x7F are rejected before narrowing, so they cannot pass as ASCII
        // letters. A zero is rejected because strchr would match the string's terminator.
        if (c > 0x7F || std::strchr("gefkGEFKdoxXsc", static_cast<char>(c)) == nullptr || c == 0)
            return kUnknownOpt;
        f->conversion = static_cast<char>(c);
    }
    *position = p;
    return kOk;
}

bool isTextConversion(char c) { return c == 's' || c == 'c'; }

}  // namespace

// Arguments: label, format, values [, style] [, id]. Text values give one text field; numbers give
// one number field per element. Each field takes the next label line and the next format
// specification.
int32_t builtinTextfield(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    ControlCall c;
    int32_t status = takeLabelledControl(ctx, nargin, 3, 5, 3, &c);
    if (status != kOk) return status;
    const int32_t formatDepth = argDepth(c.n, 1), valuesDepth = argDepth(c.n, 2);
    if (!isCharValue(ctx, formatDepth)) return kUnknownOpt;
    const bool text = isCharValue(ctx, valuesDepth);
    Matrix values;
    if (!text && (status = readMatrix(ctx, valuesDepth, &values)) != kOk) return status;
    // A text value always makes exactly one field.
    const int64_t fields = text ? 1 : values.numel();
    return runPlotCall(ctx, c.n, nargout, [&](PlotTarget& t) -> int32_t {
        LabelCursor cursor(c.label, c.labelLength, true);
        int32_t formatPosition = 0;
        for (int64_t k = 0; k < fields; ++k) {
            // The format is read again each time: formatting uses the stack.
            char16_t* format = nullptr;
            int32_t formatLength = 0;
            int32_t st = getCharArrayText(ctx, formatDepth + 0, &format, &formatLength);
            if (st != kOk) return st;
            FieldFormat f;
            if ((st = nextFieldFormat(format, formatLength, &formatPosition, &f)) != kOk) return st;
            // The defaults are 's' for text and 'g' for numbers.
            if (f.conversion == 0) f.conversion = text ? 's' : 'g';
            // Text needs 's' or 'c', and numbers need one of the numeric conversions.
            if (isTextConversion(f.conversion) != text) return kUnknownOpt;
            // For text, the precision caps the field's byte count (default 32). For numbers, it is
            // the printf precision (default 4).
            const int32_t precision = f.precision >= 0 ? f.precision : text ? 32 : 4;
            const LabelCursor::Line l = cursor.next();
            // The colours cycle over the fields by the style's alternatives.
            const double colour = c.colours > 0 ? alternativeColour(ctx, c.styleDepth, static_cast<int32_t>(k % c.colours))
                                              : kAutomaticControlColour;
            // The field text: the value formatted (it stays in free stack
            // space until copied: nothing is pushed before), or the text.
            const char* fieldText = nullptr;
            int32_t fieldLength = 0;
            char spec[32];
            if (text) {
                // The encoded copy stays on the stack until it has been copied into the record and
                // popped.
                st = duplicateTextBytes(ctx, valuesDepth, &fieldText, &fieldLength);
                if (st != kOk) return st;
                fieldLength = std::min(fieldLength, precision);
            } else {
                // Builds a spec such as "%.4g" for the default numeric field.
                const int32_t specLength =
                    std::snprintf(spec, sizeof spec, "%%.%d%c", precision, f.conversion);
                if ((st = pushString(ctx, specLength, spec)) != kOk) return st;
                // When the number cannot be pushed, the spec is popped so the stack stays
                // balanced.
                if ((st = pushDouble(ctx, values.v[k])) != kOk) {
                    popValue(ctx);
                    return st;
                }
                char* out = nullptr;
                st = formatWithPrintf(ctx, 2, kDefaultPrintfPrecision, 0, &out, &fieldLength);
                if (st == kOk) st = dropValues(ctx, 0, 2);
                if (st != kOk) return st;
                fieldText = out;
            }
            // Default widths: text gets its length plus 10, and a number gets its label line's
            // length plus 16. Example: label "Gain" gives 20.
            int32_t width = f.width >= 0 ? f.width : text ? fieldLength + 10 : l.length + 16;
            width = std::max(width, fieldLength);  // the text always fits its field
            // The label, a zero byte, the field width and a zero byte. Example: 4 + 20 + 2 = 26
            // bytes, which needs 4 words, so the payload is 14.
            const int64_t total = int64_t{l.length} + width + 2;
            const int64_t payload = 10 + (total + 7) / 8;
            if ((st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + payload)) != kOk) return st;
            const int64_t at = t.list.used;
            writeRecordHeader(t.list.data, at, text ? kRecordTextField : kRecordNumberField, c.id,
                              static_cast<double>(k + 1), payload);
            double* d = t.list.data + at + 4;
            d[0] = d[1] = d[2] = d[3] = 0.0;
            // Unlike a slider, a field alone in its row stores 0 here, not -1.
            d[4] = 2.0 * l.position;
            d[5] = text ? 0.0 : values.v[k];
            d[6] = colour;
            // The radix for number display: 8 for 'o', 16 for 'x' or 'X', 10 otherwise, and 0 for
            // text fields.
            d[7] = text ? 0 : f.conversion == 'o' ? 8 : (f.conversion == 'x' || f.conversion == 'X') ? 16 : 10;
            d[8] = width;
            d[9] = static_cast<double>(total);
            auto* out = reinterpret_cast<char*>(d + 10);
            std::memset(out, 0, static_cast<size_t>((total + 7) / 8) * 8);
            std::memcpy(out, l.text, static_cast<size_t>(l.length));
            // The field starts after the label's zero byte; the rest of its width stays zero from
            // the memset.
            std::memcpy(out + l.length + 1, fieldText, static_cast<size_t>(fieldLength));
            // fieldText points into the duplicated text, so it is popped only after the copy.
            if (text) popValue(ctx);
            t.list.used += kRecordHeaderWords + payload;
        }
        return kOk;
    });
}

// Takes one argument: tab text stored as given, or a vector of widths rendered as text.
int32_t builtinSettabs(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = 0;
    int32_t status = takeSettingArgument(ctx, nargin, &n);
    if (status != kOk) return status;
    const bool text = isCharValue(ctx, 0);
    const char* tabs = nullptr;
    int32_t length = 0;
    Matrix widths;
    int64_t bytes = 0;
    if (text) {
        if ((status = takeText(ctx, 0, &tabs, &length)) != kOk) return status;
        bytes = length;
    } else {
        if ((status = readMatrix(ctx, 0, &widths)) != kOk) return status;
        // Each width must fit int32_t. A width contributes its letters (when at least 1) plus one
        // tab: [3 0] gives 4 + 1 = 5 bytes.
        for (int64_t i = 0; i < widths.numel(); ++i) {
            int32_t w = 0;
            if (!checkedInt32(widths.v[i], &w)) return kOutOfRangeArg;
            bytes += 1 + (w >= 1 ? w : 0);
        }
    }
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        int64_t fields = 0;
        // A field per tab, plus one for trailing text: "ab\tcd" gives 2, "ab\t" gives 1 and empty
        // text gives 1.
        if (text) {
            for (int32_t i = 0; i < length; ++i)
                if (tabs[i] == '\t') ++fields;
            if (length == 0 || tabs[length - 1] != '\t') ++fields;
        } else {
            fields = widths.numel();
        }
        const int64_t payload = 1 + fields + textWords(bytes);
        // Byte counts above 2^40 are refused before any room is reserved.
        if (bytes > int64_t{1} << 40) return kHxPlotOverflow;
        const int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + payload);
        if (st != kOk) return st;
        const int64_t at = t.list.used;
        writeRecordHeader(t.list.data, at, kRecordTabs, -1, -1, payload);
        double* d = t.list.data + at + 4;
        d[0] = static_cast<double>(fields);
        for (int64_t i = 0; i < fields; ++i) d[1 + i] = 0.0;
        d[1 + fields] = static_cast<double>(bytes);
        auto* out = reinterpret_cast<char*>(d + 2 + fields);
        std::memset(out, 0, static_cast<size_t>((bytes + 7) / 8) * 8);
        if (text) {
            std::memcpy(out, tabs, static_cast<size_t>(length));
        } else {
            // Widths become runs of 'x' ended by tabs, with fractional widths floored: [3 0] gives
            // "xxx\t\t".
            int64_t p = 0;
            for (int64_t i = 0; i < widths.numel(); ++i) {
                const double w = widths.v[i];
                const int64_t letters = w >= 1 ? static_cast<int64_t>(std::fmin(std::floor(w), 1e12)) : 0;
                std::memset(out + p, 'x', static_cast<size_t>(letters));
                p += letters;
                out[p++] = '\t';
            }
        }
        t.list.used += kRecordHeaderWords + payload;
        return kOk;
    });
}

// Takes one logical or real scalar; any nonzero value turns vertical controls on. Text, and values
// that are not scalars, give kWrongType47.
int32_t builtinVertcontrols(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    int32_t n = 0;
    int32_t status = takeSettingArgument(ctx, nargin, &n);
    if (status != kOk) return status;
    double value = 0;
    if (isCharValue(ctx, 0)) return kWrongType47;
    const bool logical = isLogicalValue(ctx, 0) != 0;
    uint8_t on = 0;
    if (logical) {
        if (getBooleanScalar(ctx, 0, &on) != kOk) return kWrongType47;
    } else {
        if (getRealScalar(ctx, 0, &value) != kOk) return kWrongType47;
        on = value != 0.0;
    }
    return runPlotCall(ctx, n, nargout, [&](PlotTarget& t) -> int32_t {
        // The record's payload is the single on/off word.
        const int32_t st = reserveRecordWords(&t.list, t.axes, kRecordHeaderWords + 1);
        if (st != kOk) return st;
        writeRecordHeader(t.list.data, t.list.used, kRecordVertControls, -1, -1, 1);
        t.list.data[t.list.used + 4] = on ? 1.0 : 0.0;
        t.list.used += kRecordHeaderWords + 1;
        return kOk;
    });
}

}  // namespace kvx
