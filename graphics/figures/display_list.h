// Display lists: a figure's drawing as a flat array of doubles holding
// records one after the other. Every record is
//
//   word 0 kind (1..82) | 1 id (-1 none) | 2 index within its call | 3 n |
//   n payload words
//
// Counts and flags in payloads are doubles holding integers; packed styles
// carry raw bytes and 32-bit halves (read and written only by bit pattern);
// texts are a length word followed by their bytes padded to whole words. A
// list is divided into sections, each opened by a subplot selector (kind 82).
#pragma once
#include <cstdint>
#include <string>

#include "app/model/figure_style.h"
#include "engine/context/context.h"
#include "graphics/figures/axes_state.h"

namespace kvx {

struct AppBlockHeader;
struct InstanceRecord;

enum RecordKind : int32_t {
    kRecordPlot = 1,
    kRecordResponse = 2,
    kRecordArea = 4,
    kRecordLine = 5,
    kRecordCircle = 6,
    kRecordEllipse = 7,
    kRecordBar = 8,
    kRecordRootLocus = 9,
    kRecordImage8 = 10,
    kRecordImage16 = 11,
    kRecordPcolor = 12,
    kRecordColormap = 13,
    kRecordActiveRegion = 14,
    kRecordPlot3 = 15,
    kRecordLine3 = 16,
    kRecordPolygons = 17,
    kRecordMaterial = 18,
    kRecordLights = 19,
    kRecordSensor = 20,
    kRecordErlocus = 48,
    kRecordText = 60,
    kRecordText2D = 61,
    kRecordMath2D = 62,
    kRecordText3D = 63,
    kRecordMath3D = 64,
    kRecordLegend = 65,
    kRecordTicks = 66,
    kRecordTickFormat = 67,
    kRecordAltScale = 68,
    kRecordSlider = 69,
    kRecordSliderLine = 70,
    kRecordButton = 71,
    kRecordCheckBox = 72,
    kRecordRadioButton = 73,
    kRecordPopupMenu = 74,
    kRecordNumberField = 75,
    kRecordTextField = 76,
    kRecordTabs = 77,
    kRecordVertControls = 78,
    kRecordFontBegin = 79,
    kRecordFontEnd = 80,
    kRecordSubplotStyle = 81,
    kRecordSubplot = 82,
};

constexpr int64_t kRecordHeaderWords = 4;
constexpr int64_t kFullStyleWords = 8;  // payload words 4..11
constexpr int64_t kLineStyleWords = 4;  // payload words 4..7
constexpr int64_t kSubplotMarkerWords = 5;
constexpr int64_t kSubplotStyleWords = sizeof(FigureStyle) / 8;  // 78
// The number stored for an automatic control colour; a style colour of 1 is
// stored as 0 so that the two cannot be confused.
constexpr double kAutomaticControlColour = 1.0;

// The list being written: its words, their number and the write index.
struct DisplayListWriter {
    double* data;
    int64_t capacity;
    int64_t used;
};

// Writes [82, -1, -1, 1, subplot] at *writeIndex and advances it by 5; the
// caller has checked the room.
void appendSubplotMarker(double* data, int64_t* writeIndex, int32_t subplot);
// The record header at data[at].
void writeRecordHeader(double* data, int64_t at, int32_t kind, double id, double index, int64_t n);

// The room rule of plot built-ins: the call's records take `words` words.
// On an empty list the subplot selector of subplot 0 comes first (5 words
// more) and the subplot's automatic limits are reset. 10001 when the list
// cannot take them all; nothing is written then.
int32_t reserveRecordWords(DisplayListWriter* list, AxesState* axes, int64_t words);
// Whether `words` more words fit.
inline bool hasRecordRoom(const DisplayListWriter& list, int64_t words) {
    return words >= 0 && list.used <= list.capacity && words <= list.capacity - list.used;
}

// Writes the style into words 4..11 of the record at data[recordStart]
// (lineOnly: 4..7). Bytes and colours go in as bit patterns.
void packStyleIntoRecord(const PlotStyle& style, double* data, int64_t recordStart, bool lineOnly);
// The fields packed in a record, as they stand (no base style): the pen
// flags and, for the line form, the marker fields are 0.
PlotStyle readPackedStyle(const double* data, int64_t recordStart, bool lineOnly);

// Words of a text of `length` bytes with its length word.
inline int64_t textWords(int64_t length) { return 1 + (length + 7) / 8; }
// Writes the length word and the bytes (zero padding) at data[at]; the
// words written.
int64_t writeRecordText(double* data, int64_t at, const char* text, int32_t length);

// One record of a walk.
struct RecordView {
    int64_t start;   // word index of the record
    int32_t kind;
    double id, index;
    int64_t n;       // payload words
    const double* payload;
};

// Walks a list from its start: each record is checked to lie inside the
// list (a whole kind and a whole, non-negative n) before it is handed out.
class RecordWalker {
public:
    RecordWalker(const double* data, int64_t words) : data_(data), words_(words) {}
    // The next record; false at the end or at a malformed record.
    bool next(RecordView* record);
    // A malformed record stopped the walk (its start is position()).
    bool malformed() const { return malformed_; }
    int64_t position() const { return position_; }

private:
    const double* data_;
    int64_t words_;
    int64_t position_ = 0;
    bool malformed_ = false;
};

// Word index of the last subplot selector, or 0 when there is none.
int64_t lastSectionStart(const double* data, int64_t words);
// Removes every record of `kind` from the last section, moving the records
// behind each down, then appends the record given (kind, id, index and n
// payload words). 10001 when the list cannot take it even after the removal;
// nothing changes then. An empty list gets its subplot selector first.
int32_t replaceSectionRecord(DisplayListWriter* list, AxesState* axes, int32_t kind, double id, double index,
                             const double* payload, int64_t n);
// The start of the last section's record of `kind`, or -1.
int64_t findSectionRecord(const double* data, int64_t words, int32_t kind);
// The last section's style record (kind 81), appended from `initial` when
// the section has none; its start in *recordStart. 10001 when it does not
// fit.
int32_t openSubplotStyleRecord(DisplayListWriter* list, AxesState* axes, const FigureStyle& initial,
                               int64_t* recordStart);
// The FigureStyle carried by a style record, byte for byte.
void loadRecordFigureStyle(const double* data, int64_t recordStart, FigureStyle* style);
void storeRecordFigureStyle(double* data, int64_t recordStart, const FigureStyle& style);

// The figure, subplot and open list that a plot built-in writes to.
struct PlotTarget {
    AppBlockHeader* block;
    InstanceRecord* figure;
    AxesState* axes;
    DisplayListWriter list;
};
// The entry steps of every plot built-in: the block and the instance bound
// to the call (a new figure when none is bound and none is current), the
// current subplot (400 without one) and the list open for it.
int32_t beginPlotCall(EngineContext* ctx, PlotTarget* target);
// Stores the write index back; on success marks the figure for repaint
// (unless `repaint` is false). Returns `status`.
int32_t endPlotCall(PlotTarget* target, int32_t status, bool repaint = true);
// The entry steps, `work` on the target, then `endPlotCall`.
template <typename Work>
int32_t runPlotWork(EngineContext* ctx, bool repaint, Work work) {
    PlotTarget t;
    const int32_t status = beginPlotCall(ctx, &t);
    if (status != kOk) return status;
    return endPlotCall(&t, work(t), repaint);
}

// One line per record: "kind id index n | payload", with packed styles
// decoded (S8{...}, S4{...}), texts quoted and numbers in their shortest
// exact form. A malformed record ends the dump with a line saying where.
std::string dumpDisplayList(const double* data, int64_t words);

}  // namespace kvx
