// Display-list records: writing, packed styles, texts, the walk over a list,
// section edits and the room rule.
#include "graphics/figures/display_list.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "app/model/block.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "engine/context/status.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/figure_builtins.h"
#include "graphics/figures/record_words.h"

namespace kvx {

namespace {

// Colours, flag bytes and marker characters are stored by bit pattern in a double slot, so they
// read back exactly, with no numeric conversion.
double bitsWord(uint64_t bits) { return std::bit_cast<double>(bits); }
uint64_t wordBits(double word) { return std::bit_cast<uint64_t>(word); }

// A double that holds a whole number in [lo, hi].
bool isWholeIn(double v, double lo, double hi) { return v >= lo && v <= hi && std::trunc(v) == v; }

}  // namespace

// The marker opens a section. Its id and index are -1 and its single payload word holds the
// subplot number; the write index moves past it.
void appendSubplotMarker(double* data, int64_t* writeIndex, int32_t subplot) {
    writeRecordHeader(data, *writeIndex, kRecordSubplot, -1, -1, 1);
    data[*writeIndex + 4] = subplot;
    *writeIndex += kSubplotMarkerWords;
}

// Header layout: word 0 is the kind, 1 the id, 2 the index and 3 the payload count n. Callers
// place the payload from offset at + 4 on.
void writeRecordHeader(double* data, int64_t at, int32_t kind, double id, double index, int64_t n) {
    data[at] = kind;
    data[at + 1] = id;
    data[at + 2] = index;
    data[at + 3] = static_cast<double>(n);
}

// Only checks room; it does not advance used for the words themselves. An empty list also needs
// room for, and gets, a subplot-0 marker, so every list starts with a section. The room check
// comes first, so a failed call leaves the list untouched.
int32_t reserveRecordWords(DisplayListWriter* list, AxesState* axes, int64_t words) {
    const bool empty = list->used == 0;
    if (!hasRecordRoom(*list, empty ? words + kSubplotMarkerWords : words)) return kHxPlotOverflow;
    if (empty) {
        appendSubplotMarker(list->data, &list->used, 0);
        if (axes != nullptr) resetAutoLimits(axes, true);
    }
    return kOk;
}

// The first four payload words hold the line part: width, the style byte with the flags at bits
// 8–15, colour and fill colour. A full record adds size, the marker byte, and the edge and face
// colours. A line-only record therefore needs four payload words, and a full one eight.
void packStyleIntoRecord(const PlotStyle& s, double* data, int64_t at, bool lineOnly) {
    auto byteOf = [](char c) { return static_cast<uint64_t>(static_cast<uint8_t>(c)); };
    data[at + 4] = s.lineWidth;
    data[at + 5] = bitsWord(byteOf(s.lineStyle) | static_cast<uint64_t>(s.flags) << 8);
    data[at + 6] = bitsWord(s.colour);
    data[at + 7] = bitsWord(s.fillColour);
    if (lineOnly) return;
    data[at + 8] = s.size;
    data[at + 9] = bitsWord(byteOf(s.marker));
    data[at + 10] = bitsWord(s.markerEdgeColour);
    data[at + 11] = bitsWord(s.markerFaceColour);
}

// This is the reverse of packStyleIntoRecord. Width and size go through storedInt32. With lineOnly
// set, the marker fields stay zero-initialised.
PlotStyle readPackedStyle(const double* data, int64_t at, bool lineOnly) {
    PlotStyle s{};
    s.lineWidth = storedInt32(data[at + 4]);
    const uint64_t lineWord = wordBits(data[at + 5]);
    s.lineStyle = static_cast<char>(lineWord & 0xFF);
    s.flags = static_cast<uint8_t>(lineWord >> 8);
    s.colour = static_cast<uint32_t>(wordBits(data[at + 6]));
    s.fillColour = static_cast<uint32_t>(wordBits(data[at + 7]));
    if (lineOnly) return s;
    s.size = storedInt32(data[at + 8]);
    s.marker = static_cast<char>(wordBits(data[at + 9]) & 0xFF);
    s.markerEdgeColour = static_cast<uint32_t>(wordBits(data[at + 10]));
    s.markerFaceColour = static_cast<uint32_t>(wordBits(data[at + 11]));
    return s;
}

// The text takes textWords(length) words: the first holds the length and the rest hold the bytes.
// Clearing the padding first leaves the bytes after the text zero. A negative length is written as
// an empty text. The return value is the total word count, so callers can step past it.
int64_t writeRecordText(double* data, int64_t at, const char* text, int32_t length) {
    if (length < 0) length = 0;
    const int64_t words = textWords(length);
    data[at] = length;
    std::memset(data + at + 1, 0, static_cast<size_t>(words - 1) * 8);
    if (length > 0) std::memcpy(data + at + 1, text, static_cast<size_t>(length));
    return words;
}

// The header is checked before anything is read from it: the kind must be a whole number in
// 1..127, and n must be whole and fit in the words left. Once the walker finds a bad header it
// stays stopped, so callers only ever see the well-formed records in front of it.
bool RecordWalker::next(RecordView* r) {
    if (malformed_ || position_ >= words_) return false;
    const double* w = data_ + position_;
    const int64_t left = words_ - position_;
    if (left < kRecordHeaderWords || !isWholeIn(w[0], 1, 127) || !isWholeIn(w[3], 0, 9.0e15) ||
        static_cast<int64_t>(w[3]) > left - kRecordHeaderWords) {
        malformed_ = true;
        return false;
    }
    r->start = position_;
    r->kind = static_cast<int32_t>(w[0]);
    r->id = w[1];
    r->index = w[2];
    r->n = static_cast<int64_t>(w[3]);
    r->payload = w + kRecordHeaderWords;
    position_ += kRecordHeaderWords + r->n;
    return true;
}

// The result is the offset of the last subplot marker, or 0 when there is none, in which case the
// whole list counts as one section.
int64_t lastSectionStart(const double* data, int64_t words) {
    RecordWalker walk(data, words);
    RecordView r;
    int64_t start = 0;
    while (walk.next(&r))
        if (r.kind == kRecordSubplot) start = r.start;
    return start;
}

// The result is the absolute offset of the last record of that kind in the last section, or -1
// when there is none.
int64_t findSectionRecord(const double* data, int64_t words, int32_t kind) {
    const int64_t section = lastSectionStart(data, words);
    RecordWalker walk(data + section, words - section);
    RecordView r;
    int64_t found = -1;
    while (walk.next(&r))
        if (r.kind == kind) found = section + r.start;
    return found;
}

// Every record of this kind in the last section is removed, and one new record is appended at the
// end. For example, if old records freed 20 words and the new one needs 15, no room check is made;
// if it needs 25, room for 10 more is checked.
int32_t replaceSectionRecord(DisplayListWriter* list, AxesState* axes, int32_t kind, double id, double index,
                             const double* payload, int64_t n) {
    const int64_t section = lastSectionStart(list->data, list->used);
    // The words the removal gives back, counted before anything moves.
    int64_t freed = 0;
    {
        RecordWalker walk(list->data + section, list->used - section);
        RecordView r;
        while (walk.next(&r))
            if (r.kind == kind) freed += kRecordHeaderWords + r.n;
    }
    const int64_t words = kRecordHeaderWords + n;
    const bool empty = list->used == 0;
    const int64_t need = empty ? words + kSubplotMarkerWords : words;
    if (need > freed && !hasRecordRoom(*list, need - freed)) return kHxPlotOverflow;
    // Compact the section in place, keeping the order of the others.
    int64_t read = section, write = section;
    // A fresh walker reads each record from the remaining tail. memmove is used because the source
    // and destination ranges can overlap.
    while (read < list->used) {
        RecordWalker walk(list->data + read, list->used - read);
        RecordView r;
        if (!walk.next(&r)) break;
        const int64_t length = kRecordHeaderWords + r.n;
        if (r.kind != kind) {
            if (write != read) std::memmove(list->data + write, list->data + read, static_cast<size_t>(length) * 8);
            write += length;
        }
        read += length;
    }
    list->used = write + (list->used - read);  // a malformed tail stays as it is
    // Room was already checked above. This call writes the subplot-0 marker when the list is
    // empty.
    if (reserveRecordWords(list, axes, words) != kOk) return kHxPlotOverflow;
    writeRecordHeader(list->data, list->used, kind, id, index, n);
    if (n > 0) std::memcpy(list->data + list->used + kRecordHeaderWords, payload, static_cast<size_t>(n) * 8);
    list->used += words;
    return kOk;
}

// An existing style record is reused only when its payload length matches kSubplotStyleWords.
// Otherwise a new record holding the initial style is appended, and since lookups return the last
// match, later lookups find the new one.
int32_t openSubplotStyleRecord(DisplayListWriter* list, AxesState* axes, const FigureStyle& initial,
                               int64_t* recordStart) {
    const int64_t found = findSectionRecord(list->data, list->used, kRecordSubplotStyle);
    if (found >= 0 && list->data[found + 3] == static_cast<double>(kSubplotStyleWords)) {
        *recordStart = found;
        return kOk;
    }
    const int64_t words = kRecordHeaderWords + kSubplotStyleWords;
    const int32_t status = reserveRecordWords(list, axes, words);
    if (status != kOk) return status;
    writeRecordHeader(list->data, list->used, kRecordSubplotStyle, -1, -1, kSubplotStyleWords);
    storeRecordFigureStyle(list->data, list->used, initial);
    *recordStart = list->used;
    list->used += words;
    return kOk;
}

// This is a raw byte copy, so the payload holds the struct's exact in-memory layout.
void loadRecordFigureStyle(const double* data, int64_t at, FigureStyle* style) {
    std::memcpy(style, data + at + kRecordHeaderWords, sizeof *style);
}

void storeRecordFigureStyle(double* data, int64_t at, const FigureStyle& style) {
    std::memcpy(data + at + kRecordHeaderWords, &style, sizeof style);
}

// A negative instance id means the block's current figure is used, and one is created first if
// none exists. Every successful call must be followed by endPlotCall, which writes the count of
// used words back to the recording.
int32_t beginPlotCall(EngineContext* ctx, PlotTarget* t) {
    RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    AppBlockHeader* block = rc->block;
    int32_t id = rc->instanceId;
    if (id < 0) {
        if (findInstanceRecord(block->currentInstanceId, block) == nullptr) {
            const int32_t status = createFigure(block);
            if (status != kOk) return status;
        }
        id = block->currentInstanceId;
    }
    InstanceRecord* figure = findInstanceRecord(id, block);
    // A plain figure's list is reopened for appending when another list was
    // committed over it.
    if (figure != nullptr && figure->plainFigure && block->recording.owner != id) {
        // The open list is committed before this figure's list is opened.
        commitOpenDisplayList(block);
        const int32_t status = openDisplayList(false, id, block);
        if (status != kOk) return status;
        block->recording.subplot = block->layoutWord;
        // The figure is looked up again after opening instead of reusing the earlier pointer.
        figure = findInstanceRecord(id, block);
    }
    const int32_t subplot = block->recording.subplot;
    // The call fails unless the open recording belongs to this figure and its subplot is in range.
    if (figure == nullptr || subplot < 0 || subplot >= kMaxSubplots || block->recording.owner != id)
        return kBadContext;
    const DisplayRecording& r = block->recording;
    t->block = block;
    t->figure = figure;
    t->axes = &figure->subplots[subplot].axes;
    // The list data starts one cell past r.start in the display-list heap. Writes update only
    // t->list.used until endPlotCall.
    t->list = {displayListHeapOf(block)->cells() + 1 + r.start, r.capacity, r.used};
    return kOk;
}

int32_t endPlotCall(PlotTarget* t, int32_t status, bool repaint) {
    // used is stored back even on failure, so records written before an error stay in the list.
    // The repaint flag is set only on success.
    t->block->recording.used = static_cast<int32_t>(t->list.used);
    if (status == kOk && repaint) t->figure->flags |= kInstanceRepaint;
    return status;
}

}  // namespace kvx
