// Wiki markup rendered as formatted rich text. The markup is converted to
// plain text by the plain-text driver while hooks record one span per block
// and inline style; the text and then one character or paragraph format per
// span go to a RichTextSink, which a toolkit implements over its rich-edit
// control. Positions are UTF-16 units of the converted text.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/text/markup.h"

namespace kvx {

// A character format applied to a range. Unset members leave the range's
// format as it is; set flags switch the effect on.
struct RichCharFormat {
  const char* face = nullptr;      // none: unchanged
  int32_t sizeTwips = -1;          // -1: unchanged
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int32_t offsetTwips = 0;         // vertical offset; 0: unchanged
  bool hidden = false;
  bool link = false;
};

// A paragraph format applied to every paragraph the range touches.
struct RichParaFormat {
  int32_t startIndent = 0;         // added to the paragraphs' start indent
  int32_t firstLineOffset = 0;     // relative to the start indent; 0: unchanged
  int32_t spaceBefore = -1;        // -1: unchanged
  int32_t spaceAfter = -1;         // -1: unchanged
  bool centred = false;
};

struct RichTextSink {
  virtual ~RichTextSink() = default;
  // Replaces the whole text.
  virtual void setText(const char16_t* text, int32_t units) = 0;
  virtual void applyCharFormat(int32_t start, int32_t end, const RichCharFormat& format) = 0;
  virtual void applyParaFormat(int32_t start, int32_t end, const RichParaFormat& format) = 0;
  virtual void setCaret(int32_t position) = 0;
};

// The face monospace and preformatted text are shown in.
inline constexpr const char* kRichMonospaceFace = "Courier New";

// Span kinds (markupSpanKind): inline styles 1-8, blocks 11-19, and the
// extra bold spans 9 (definition term) and 10 (heading cell).
int32_t markupSpanKind(const char* markup, int32_t level);

constexpr int32_t kMarkupSpanTableFull = 7;
constexpr int32_t kMarkupSpanHeaderWords = 24;   // capacity, count, flag, depth, 20 open spans
constexpr int32_t kMarkupSpanWords = 6;          // start, end, kind, level, source offset, source line
constexpr int32_t kMarkupMaxOpenSpans = 20;

// One rendering: the markup, its output buffer and result, the driver copy
// and the span table (32-bit words).
struct MarkupJob {
  const char* markup = nullptr;
  int32_t length = 0;
  MarkupDriver driver = kPlainMarkupDriver;
  int32_t fontSize = 0;
  bool characterPositions = true;
  std::vector<char> buffer;
  const char* text = nullptr;                    // the cached result
  int32_t textLength = 0;
  std::vector<int32_t> spans;
  bool spansInstalled = false;
  int32_t status = 0;                            // the last conversion's result
};

// Converts once and caches the result; 0, kMarkupFull beyond ten times the
// markup length plus 64 KiB, or the converter's error.
int32_t convertMarkupToText(MarkupJob& job, const char** text, int32_t* length);
// Installs the span hooks and table and converts, growing a full table.
int32_t convertMarkupWithSpans(MarkupJob& job, const char** text, int32_t* length);
// The span table, converting first when needed; null after a failure.
const int32_t* getMarkupSpans(MarkupJob& job);
// The hook recording spans; `data` is the job.
int32_t recordMarkupSpan(int32_t level, int32_t item, int32_t begin, const char* markup, int32_t sourceOffset,
                         int32_t sourceLine, MarkupConversion* conversion, void* data);

// Renders `length` bytes (-1: up to the zero) of UTF-8 markup into the sink:
// text face and heading face may be null, size in twips. With `links` a link
// shows as "target|text" with "target|" hidden. Returns 0, or the failure,
// in which case the sink is untouched.
int32_t renderMarkupToRichEdit(int32_t length, RichTextSink& sink, const char* markup, const char* textFace,
                               const char* headingFace, int32_t sizeTwips, bool links);

// A zero-terminated UTF-8 copy of `count` units (-1: up to a zero unit); a
// surrogate pair becomes one four-byte sequence. Null when memory runs out.
std::unique_ptr<char[]> convertUtf16ToUtf8(int32_t count, const char16_t* text);

}  // namespace kvx
