// Text-field editing in place and submission to the application.
#include "app/runtime/text_field_edit.h"

#include <cstring>

#include "app/model/display_list_heap.h"
#include "app/model/event_state.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/record_stream.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "engine/context/status.h"
#include "engine/textio/numtext.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/hit_test.h"

namespace kvx {

namespace {

constexpr int32_t kFieldBase = 11;   // word of the number base
constexpr int32_t kFieldWidth = 12;  // word of the capacity in bytes
constexpr int32_t kFieldBytes = 13;  // word of the byte count
// The field's bytes begin at this word: first a zero-terminated label, then the edited text with
// its own terminating zero, the two together spanning the byte count kept in word 13.
constexpr int32_t kFieldFirstByte = 14;

// The focused field's record, checked: its text, length and capacity.
struct Field {
    double* record = nullptr;
    int32_t kind = 0;
    int32_t base = 0;
    char* text = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
};

// Records are stored as arrays of doubles, so the kind is compared as a double; number fields and
// text fields are both editable.
bool isFieldKind(double kind) {
    return kind == static_cast<double>(kRecordNumberField) || kind == static_cast<double>(kRecordTextField);
}

// Reads the field record at `position` of the list; false when it is no
// text field or its byte counts do not fit the record.
bool readField(double* list, int32_t cells, int64_t position, Field* f) {
    // Word 3 can only be read once the header lies inside the list; it counts the record's words
    // after the header, must be at least 10, and the record must end inside the list.
    if (position < 0 || position + kRecordHeaderWords > cells) return false;
    double* w = list + position;
    if (!isFieldKind(w[0]) || !(w[3] >= 10) || position + kRecordHeaderWords + w[3] > cells) return false;
    const auto n = static_cast<int64_t>(w[3]);
    const double total = w[kFieldBytes];
    // The text bytes, rounded up to whole words from word 14, must lie inside the record: 20 bytes
    // take words 14 to 16, so the header plus the record length must reach at least 17.
    if (!(total >= 0) || kFieldFirstByte + (static_cast<int64_t>(total) + 7) / 8 > kRecordHeaderWords + n) return false;
    const auto bytes = static_cast<int32_t>(total);
    char* b = reinterpret_cast<char*>(w + kFieldFirstByte);
    const auto label = static_cast<int32_t>(strnlen(b, static_cast<size_t>(bytes)));
    const int32_t start = label + 1;
    // There must be at least one byte after the label's zero for the edited text.
    if (start >= bytes) return false;
    // With 20 bytes and a 5-byte label the text starts at byte 6 and the capacity is 13; a width
    // word that is not negative and is smaller lowers it further.
    int32_t capacity = bytes - start - 1;  // the terminating zero stays
    const double width = w[kFieldWidth];
    if (width >= 0 && width < capacity) capacity = static_cast<int32_t>(width);
    f->record = w;
    f->kind = static_cast<int32_t>(w[0]);
    f->base = static_cast<int32_t>(w[kFieldBase]);
    f->text = b + start;
    f->capacity = capacity;
    // The length is bounded by the capacity, so a text without its zero is read no further than
    // the capacity.
    f->length = static_cast<int32_t>(strnlen(f->text, static_cast<size_t>(capacity)));
    return true;
}

void dropFocus(InstanceRecord* inst) {
    // All four at -1 mean no focus; processTextFieldKey treats a negative focusSubplot as having
    // no field.
    inst->focusSubplot = inst->focusRecord = inst->caretStart = inst->caretEnd = -1;
}

// The focused field, checked against the focused subplot's section: a
// redraw may have left the focus on another record. A stale focus is dropped.
bool focusedField(AppBlockHeader* block, int32_t id, Field* f, bool* noList) {
    *noList = false;
    InstanceRecord* inst = findInstanceRecord(id, block);
    double* list = nullptr;
    int32_t cells = 0;
    // Without a display list the caller learns it through noList and can answer 0 instead of 12.
    if (findDisplayList(displayListHeapOf(block), id, &list, &cells) != kOk) {
        *noList = true;
        return false;
    }
    int64_t section = 0;
    bool inSection = false;
    // The section opens with the subplot's own record, and the next subplot record ends it; the
    // focus must be the exact start of one of the records between them.
    if (findSubplotSection(list, cells, &section, inst->focusSubplot)) {
        RecordWalker walker(list + section, cells - section);
        RecordView r{};
        bool first = true;
        while (walker.next(&r)) {
            if (r.kind == kRecordSubplot && !first) break;
            first = false;
            if (section + r.start == inst->focusRecord) {
                inSection = true;
                break;
            }
        }
    }
    if (!inSection || !readField(list, cells, inst->focusRecord, f)) {
        dropFocus(inst);
        return false;
    }
    // The start is clamped into 0..length here; the end is clamped by processTextFieldKey.
    if (inst->caretStart < 0) inst->caretStart = 0;
    if (inst->caretStart > f->length) inst->caretStart = f->length;
    return true;
}

// Bytes of the UTF-8 character ending at `at`.
int32_t charBefore(const char* t, int32_t at) {
    int32_t length = 1;
    // Steps back over continuation bytes (10xxxxxx) but stops before byte 0: in 61 C3 A9 with at
    // 3, byte 2 is a continuation byte and byte 1 is not, so the answer is 2. The result is never
    // more than at.
    for (int32_t i = at - 1; i > 0 && (static_cast<uint8_t>(t[i]) & 0xC0) == 0x80; --i) ++length;
    return length > at ? at : length;
}

int32_t charAfter(const char* t, int32_t at, int32_t end) {
    // Counts the lead byte plus the continuation bytes that follow it, stopping at end; at 1 in 61
    // C3 A9 this gives 2.
    int32_t length = 1;
    while (at + length < end && (static_cast<uint8_t>(t[at + length]) & 0xC0) == 0x80) ++length;
    return length;
}

int32_t encodeUtf8(uint32_t cp, char out[4]) {
    // The sequence length follows the code-point range; for U+00E9, 0xC0|3 gives C3 and 0x80|0x29
    // gives A9.
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The character of a key: one UTF-16 unit, or a surrogate pair over both
// halves; a broken pair stands for U+FFFD.
uint32_t keyCodePoint(uint32_t key) {
    const uint32_t low = key & 0xFFFF, high = key >> 16;
    // A high surrogate D800 in the low half with DC00 in the high half gives 0x10000.
    if (low >= 0xD800 && low <= 0xDBFF) {
        if (high >= 0xDC00 && high <= 0xDFFF) return 0x10000 + ((low - 0xD800) << 10) + (high - 0xDC00);
        return 0xFFFD;
    }
    if (low >= 0xDC00 && low <= 0xDFFF) return 0xFFFD;
    return low;
}

bool acceptedByBase(int32_t base, uint32_t c) {
    // Base 0 takes any character, 8 takes octal digits and 16 takes hex digits in either case; any
    // other base takes digits, '-', '.', 'e' and 'E', and parseDecimal decides on submission
    // whether the text is a number.
    if (base == 0) return true;
    if (base == 8) return c >= '0' && c <= '7';
    if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 'e' || c == 'E';
}

void deleteRange(Field& f, int32_t from, int32_t to) {
    // Needs 0 <= from <= to <= length. With length 5 and the range 1 to 3, two bytes move from 3
    // to 1, the length becomes 3 and the zero is written at 3.
    std::memmove(f.text + from, f.text + to, static_cast<size_t>(f.length - to));
    f.length -= to - from;
    f.text[f.length] = 0;
}

// The field's value by its base; false when a decimal text is no number.
bool fieldValue(const Field& f, double* value) {
    // The digits are not checked again here; 'a' gives 97 - 87 = 10 and 'A' gives 65 - 55 = 10.
    if (f.base == 8 || f.base == 16) {
        double v = 0;
        for (int32_t i = 0; i < f.length; ++i) {
            const auto c = static_cast<uint8_t>(f.text[i]);
            if (f.base == 8) v = v * 8 + (c - '0');
            else v = v * 16 + (c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 87 : c - 55);
        }
        *value = v;
        return true;
    }
    return parseDecimal(f.text, f.length, value);
}

int32_t endFocusAndRedraw(AppBlockHeader** holder, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, *holder);
    dropFocus(inst);
    if (inst->idleState == 1) inst->idleState = 2;
    const int32_t status = redrawInstance(holder, id);
    // Only the redraw's status is returned; the watch handlers' status is ignored.
    runWatchHandlers(holder, id);
    // Looked up again because redrawInstance works through the holder and may grow the block,
    // leaving inst pointing at old memory.
    findInstanceRecord(id, *holder)->flags |= kInstanceViewRefresh;
    return status;
}

// Tab: the next field of the focused subplot's section, wrapping once.
int32_t focusNextField(AppBlockHeader* block, int32_t id) {
    InstanceRecord* inst = findInstanceRecord(id, block);
    double* list = nullptr;
    int32_t cells = 0;
    int64_t section = 0;
    if (findDisplayList(displayListHeapOf(block), id, &list, &cells) != kOk ||
        !findSubplotSection(list, cells, &section, inst->focusSubplot))
        return static_cast<int32_t>(kIllegal);
    // after is the first field past the focus, and firstInSection is the wrap target: with fields
    // at 40, 70 and 95, a focus at 70 moves to 95 and a focus at 95 moves to 40.
    int64_t after = -1, firstInSection = -1;
    RecordWalker walker(list + section, cells - section);
    RecordView r{};
    bool first = true;
    while (walker.next(&r)) {
        if (r.kind == kRecordSubplot && !first) break;
        first = false;
        const int64_t at = section + r.start;
        if (r.kind != kRecordNumberField && r.kind != kRecordTextField) continue;
        if (firstInSection < 0) firstInSection = at;
        if (at > inst->focusRecord && after < 0) after = at;
    }
    const int64_t next = after >= 0 ? after : firstInSection;
    // A section without any field answers 12.
    if (next < 0) return static_cast<int32_t>(kIllegal);
    inst->focusRecord = static_cast<int32_t>(next);
    inst->caretStart = 0;
    // The new field opens with all of its text selected, and only a repaint is needed.
    inst->caretEnd = kFocusSelectAll;
    inst->flags |= kInstanceRepaint;
    return kOk;
}

}  // namespace

void rereadFieldTextOffset(AppBlockHeader* block, int32_t id) {
    Field f;
    bool noList = false;
    // The offset is counted from the block start; 0 when there is no instance or no focused field,
    // and focusedField may drop a stale focus along the way.
    block->event.str1Offset =
        findInstanceRecord(id, block) != nullptr && focusedField(block, id, &f, &noList)
            ? f.text - reinterpret_cast<char*>(block)
            : 0;
}

int32_t submitTextField(AppBlockHeader** holder, int32_t id, bool redraw) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    double* list = nullptr;
    int32_t cells = 0;
    // Without a display list there is nothing to submit, and the answer is 0.
    if (findDisplayList(displayListHeapOf(block), id, &list, &cells) != kOk) return kOk;
    block->event.eventSubplot = -1;
    const int32_t subplot = inst->focusSubplot;
    // Only a subplot that has a mousedrag handler receives submissions.
    if (subplot < 0 || !hasMouseHandler(block, id, subplot, kRecMouseDrag)) return kOk;
    Field f;
    bool noList = false;
    if (!focusedField(block, id, &f, &noList)) return kOk;
    double value = 0;
    // A number field whose text does not parse is not submitted, and the answer is still 0.
    if (f.kind == kRecordNumberField && !fieldValue(f, &value)) return kOk;
    AppEventState& e = block->event;
    e.availability = kHaveStr1 | kHaveId | kHaveNb | (f.kind == kRecordNumberField ? kHaveX1 : 0);
    // Words 1 and 2 of the field record become _id and _nb.
    e.id = static_cast<int32_t>(f.record[1]);
    e.nb = static_cast<int32_t>(f.record[2]);
    e.x1 = value;
    // The undo level is pushed before the handler runs so that a failing handler can drop it again
    // and leave the history as it was.
    int32_t status = pushInstanceUndoLevel(holder, id);
    if (status != kOk) return status;
    // The undo level may have grown the block: the text is found afresh.
    rereadFieldTextOffset(*holder, id);
    status = runMouseHandler(holder, id, subplot, kRecMouseDrag);
    // A subplot without a handler to run counts as a successful submission.
    if (status == kNoHandlerToRun) status = kOk;
    if (status != kOk) dropInstanceUndoLevel(*holder, id);
    else if (redraw) findInstanceRecord(id, *holder)->flags |= kInstanceRedraw;
    return status;
}

int32_t processTextFieldKey(AppBlockHeader** holder, int32_t id, uint32_t key) {
    AppBlockHeader* block = *holder;
    InstanceRecord* inst = findInstanceRecord(id, block);
    if (inst == nullptr) return kHxNonexistentInstance;
    if (inst->focusSubplot < 0) return kOk;
    Field f;
    bool noList = false;
    if (!focusedField(block, id, &f, &noList)) return noList ? kOk : static_cast<int32_t>(kIllegal);
    const int32_t s = inst->caretStart;
    // An end past the text is clamped to the length and an end before the start collapses to it,
    // so s..e is always a valid range and s < e means a selection.
    const int32_t e = inst->caretEnd < f.length ? (inst->caretEnd < s ? s : inst->caretEnd) : f.length;
    const bool selection = s < e;
    const uint32_t low = key & 0xFFFF;
    int32_t caret = s;
    switch (low) {
        case kKeyEscape: return endFocusAndRedraw(holder, id);
        case kKeyLineFeed:
        case kKeyReturn: {
            int32_t status = submitTextField(holder, id, true);
            // Submission may have grown the block; the focus is dropped whatever the submission
            // answered.
            inst = findInstanceRecord(id, *holder);
            dropFocus(inst);
            if (inst->idleState == 1) inst->idleState = 2;
            // The redraw flag is set only by a successful submission with redraw, so a failed one
            // skips the redraw.
            if (inst->flags & kInstanceRedraw) {
                const int32_t redraw = redrawInstance(holder, id);
                runWatchHandlers(holder, id);
                findInstanceRecord(id, *holder)->flags |= kInstanceViewRefresh;
                // A submission error takes precedence over the redraw's status.
                if (status == kOk) status = redraw;
            }
            return status;
        }
        case kKeyTab: {
            const int32_t status = submitTextField(holder, id, false);
            // A failed submission keeps the focus on the current field.
            if (status != kOk) return status;
            return focusNextField(*holder, id);
        }
        case kKeyBackspace:
            if (selection) {
                deleteRange(f, s, e);
            } else if (s > 0) {
                const int32_t n = charBefore(f.text, s);
                deleteRange(f, s - n, s);
                caret = s - n;
            }
            break;
        case kKeyLeft:
            if (!selection && s > 0) caret = s - charBefore(f.text, s);
            break;
        case kKeyRight:
            if (selection) caret = e;
            else if (s < f.length) caret = s + charAfter(f.text, s, f.length);
            break;
        case kKeyUp:
        case kKeyDown: break;
        default: {
            const uint32_t cp = keyCodePoint(key);
            if (!acceptedByBase(f.base, cp)) return kOk;
            char bytes[4];
            const int32_t n = encodeUtf8(cp, bytes);
            if (selection) deleteRange(f, s, e);
            // A character that does not fit is not inserted, though a selection it replaced is
            // still deleted and the caret stays at s.
            if (f.length + n <= f.capacity) {
                std::memmove(f.text + s + n, f.text + s, static_cast<size_t>(f.length - s));
                std::memcpy(f.text + s, bytes, static_cast<size_t>(n));
                f.length += n;
                f.text[f.length] = 0;
                caret = s + n;
            }
            break;
        }
    }
    if (!isFieldKind(f.record[0])) return static_cast<int32_t>(kIllegal);
    inst->flags |= kInstanceRepaint;
    inst->caretStart = inst->caretEnd = caret;
    return kOk;
}

}  // namespace kvx
