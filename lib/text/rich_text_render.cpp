// Markup rendered into a RichTextSink: the plain-text conversion with span
// recording hooks, then one format per span.
#include <algorithm>
#include <cstring>
#include <new>

#include "lib/text/rich_text.h"
#include "lib/text/unicode_text.h"

namespace kvx {
namespace {

// Limit of the output buffer and the span table: ten times the markup plus 64 KiB.
int64_t growthLimit(int32_t length) { return 10 * static_cast<int64_t>(length) + 65536; }

// An empty table: its capacity, no spans, the position flag, no open spans.
void resetSpanTable(MarkupJob& job) {
  // The table is a word vector of 24 header words (96 bytes) followed by 6 words (24 bytes) per
  // span, so a 120-byte table holds (120 - 96) / 24 = 1 span. Zero-filling it also clears the span
  // count, the open-span depth and the stack of open indices.
  const auto bytes = static_cast<int64_t>(job.spans.size()) * 4;
  std::fill(job.spans.begin(), job.spans.end(), 0);
  job.spans[0] = static_cast<int32_t>((bytes - 96) / 24);
  // Word 2 tells recordMarkupSpan whether spans take the conversion's character count or its
  // position.
  job.spans[2] = job.characterPositions ? 1 : 0;
}

void allocateSpanTable(MarkupJob& job, int64_t bytes) {
  // Sizes come in bytes and are rounded down to whole words before the header is written.
  job.spans.assign(static_cast<size_t>(bytes / 4), 0);
  resetSpanTable(job);
}

}  // namespace

// Inline markup (level -1) is told apart by its first character alone. Block markup must match a
// whole string, and any block markup not listed becomes kind 11, so every non-null block is
// recorded as a span.
int32_t markupSpanKind(const char* markup, int32_t level) {
  if (markup == nullptr) return 0;
  if (level == -1) {
    switch (markup[0]) {
      case '*': return 1;
      case '/': return 2;
      case '_': return 3;
      case '^': return 4;
      case ',': return 5;
      case '#': return 6;
      case '[': return 7;
      case '{': return 8;
      default: return 0;
    }
  }
  if (std::strcmp(markup, "=") == 0) return 12;
  if (std::strcmp(markup, "|") == 0 || std::strcmp(markup, "|=") == 0) return 13;
  if (std::strcmp(markup, "*") == 0) return 14;
  if (std::strcmp(markup, "#") == 0) return 15;
  if (std::strcmp(markup, ";") == 0) return 16;
  if (std::strcmp(markup, ";:") == 0) return 17;
  if (std::strcmp(markup, ":") == 0) return 18;
  if (std::strcmp(markup, "{{{") == 0) return 19;
  return 11;
}

int32_t recordMarkupSpan(int32_t level, int32_t /*item*/, int32_t begin, const char* markup, int32_t sourceOffset,
                         int32_t sourceLine, MarkupConversion* conversion, void* data) {
  auto* job = static_cast<MarkupJob*>(data);
  // Without a job, or with a table too small for its header, no span can be recorded and the hook
  // reports a bad token.
  if (job == nullptr || job->spans.size() < static_cast<size_t>(kMarkupSpanHeaderWords)) return kMarkupBadToken;
  const int32_t kind = markupSpanKind(markup, level);
  // Kind 0, an inline character not in the list, records nothing.
  if (kind == 0) return 0;
  int32_t* t = job->spans.data();
  const int32_t position = t[2] != 0 ? conversion->characters : conversion->position;
  // A definition term (';') and a heading cell ('|=') open two spans at once: their own and the
  // extra bold span 9 or 10. Closing them pops both.
  const bool twin = kind == 16 || (kind == 13 && std::strcmp(markup, "|=") == 0);
  if (begin != 0) {
    const int32_t extra = twin ? (kind == 16 ? 9 : 10) : 0;
    for (int32_t k : {kind, extra}) {
      if (k == 0) continue;
      // Word 0 is the capacity in spans and word 1 the count. A full table returns
      // kMarkupSpanTableFull, which convertMarkupWithSpans answers with a larger table.
      if (t[1] >= t[0]) return kMarkupSpanTableFull;
      // More open spans than the stack holds: the markup is not what the
      // converter should produce, and the rendering fails.
      if (t[3] >= kMarkupMaxOpenSpans) return kMarkupBadToken;
      // Both ends start at the opening position; the closing call overwrites the end.
      int32_t* s = t + kMarkupSpanHeaderWords + kMarkupSpanWords * t[1];
      s[0] = position;
      s[1] = position;
      s[2] = k;
      s[3] = level;
      s[4] = sourceOffset;
      s[5] = sourceLine;
      // Words 4 to 23 are a stack of the indices of open spans, and word 3 is its depth; this
      // pushes the new index and advances the count.
      t[4 + t[3]++] = t[1]++;
    }
    return 0;
  }
  // Closing pops the innermost open span (two for a twin) and sets its end; closing with nothing
  // open is a bad token.
  for (int32_t n = twin ? 2 : 1; n > 0; --n) {
    if (t[3] <= 0) return kMarkupBadToken;
    const int32_t index = t[4 + --t[3]];
    t[kMarkupSpanHeaderWords + kMarkupSpanWords * index + 1] = position;
  }
  return 0;
}

int32_t convertMarkupToText(MarkupJob& job, const char** text, int32_t* length) {
  if (job.text == nullptr) {
    // A null markup converts as empty, and a negative length counts as 0.
    const int32_t len = job.markup != nullptr ? std::max(job.length, 0) : 0;
    // The first buffer is twice the markup plus 1024 bytes and doubles on kMarkupFull while it is
    // under growthLimit and INT32_MAX. With 1000 bytes of markup the tries are 3024, 6048, 12096,
    // 24192, 48384 and then 96768, because 48384 is still under the 75536 limit when it is
    // doubled.
    int64_t capacity = 2 * static_cast<int64_t>(len) + 1024;
    for (;;) {
      if (capacity > INT32_MAX) capacity = INT32_MAX;
      job.buffer.assign(static_cast<size_t>(capacity), 0);
      // A repeated conversion records its spans afresh.
      if (job.spansInstalled) resetSpanTable(job);
      const char* result = nullptr;
      int32_t characters = 0;
      job.status = convertMarkup(job.buffer.data(), "\n", job.markup, len, static_cast<int32_t>(capacity),
                                 &job.driver, job.fontSize, &result, &characters);
      if (job.status == kMarkupOk) {
        job.text = result;
        // The length runs up to the result's first zero byte.
        job.textLength = static_cast<int32_t>(std::strlen(result));
        break;
      }
      if (job.status != kMarkupFull || capacity >= growthLimit(len) || capacity >= INT32_MAX) break;
      capacity *= 2;
    }
  }
  // A failure leaves job.text null, so the next call converts again instead of returning a cached
  // status.
  if (text != nullptr) *text = job.text;
  if (length != nullptr) *length = job.text != nullptr ? job.textLength : 0;
  return job.text != nullptr ? kMarkupOk : job.status;
}

int32_t convertMarkupWithSpans(MarkupJob& job, const char** text, int32_t* length) {
  const int32_t len = job.markup != nullptr ? std::max(job.length, 0) : 0;
  // The first table is the markup length plus 120 bytes: 100 bytes of markup give 220 bytes, which
  // is 55 words and room for (220 - 96) / 24 = 5 spans.
  int64_t bytes = static_cast<int64_t>(len) + 120;
  if (!job.spansInstalled) {
    job.driver.blockHook = recordMarkupSpan;
    job.driver.inlineHook = recordMarkupSpan;
    job.driver.hookData = &job;
    allocateSpanTable(job, bytes);
    job.spansInstalled = true;
    // Dropping any cached text forces a conversion that runs with the hooks in place.
    job.text = nullptr;
  }
  for (;;) {
    const int32_t r = convertMarkupToText(job, text, length);
    if (r != kMarkupSpanTableFull) return r;
    // Each retry doubles the table, since words times 8 is twice its byte size, and gives up once
    // that would pass growthLimit. The new table is reset, and because job.text is still null,
    // convertMarkupToText converts again.
    bytes = static_cast<int64_t>(job.spans.size()) * 8;
    if (bytes > growthLimit(len)) return r;
    allocateSpanTable(job, bytes);
  }
}

// Converts with spans when no table is installed yet or when the last conversion failed.
const int32_t* getMarkupSpans(MarkupJob& job) {
  if (!job.spansInstalled || job.text == nullptr) {
    if (convertMarkupWithSpans(job, nullptr, nullptr) != kMarkupOk) return nullptr;
  }
  return job.spans.data();
}

int32_t renderMarkupToRichEdit(int32_t length, RichTextSink& sink, const char* markup, const char* textFace,
                               const char* headingFace, int32_t size, bool links) {
  MarkupJob job;
  job.markup = markup;
  // A negative length measures up to the zero byte; a null markup renders as empty text.
  job.length = markup == nullptr ? 0 : length < 0 ? static_cast<int32_t>(std::strlen(markup)) : length;
  // With linkBetween set, a link comes out as target, '|' and text, and case 7 below splits it
  // there.
  if (links) job.driver.linkBetween = "|";
  const char* text = nullptr;
  int32_t textLength = 0;
  const int32_t r = convertMarkupWithSpans(job, &text, &textLength);
  if (r != kMarkupOk) return r;

  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  // The first call only counts UTF-16 units and the second fills them; the extra zero unit keeps
  // the vector non-empty even for empty text.
  std::vector<char16_t> units(static_cast<size_t>(unitsFromUtf8(bytes, textLength, nullptr)) + 1, u'\0');
  const auto n = static_cast<int32_t>(unitsFromUtf8(bytes, textLength, units.data()));
  sink.setText(units.data(), n);

  RichCharFormat base;
  base.face = textFace;
  base.sizeTwips = size;
  // The base face and size cover the whole text first, so each span below switches on only its own
  // effect on top of them.
  sink.applyCharFormat(0, n, base);

  // Half the size is the spacing around plain blocks: text at 200 twips gives 100 twips above and
  // below.
  const int32_t l = size / 2;
  const int32_t* t = job.spans.data();
  for (int32_t k = 0; k < t[1]; ++k) {
    const int32_t* s = t + kMarkupSpanHeaderWords + kMarkupSpanWords * k;
    // Clamping keeps 0 <= start <= end <= n for every span, so no format addresses units past the
    // text.
    const int32_t start = std::clamp(s[0], 0, n);
    const int32_t end = std::clamp(s[1], start, n);
    const int32_t level = s[3];
    RichCharFormat cf;
    RichParaFormat pf;
    switch (s[2]) {
      // Kinds 9 and 10 are the extra bold spans of definition terms and heading cells.
      case 1: case 9: case 10: cf.bold = true; sink.applyCharFormat(start, end, cf); break;
      case 2: cf.italic = true; sink.applyCharFormat(start, end, cf); break;
      case 3: cf.underline = true; sink.applyCharFormat(start, end, cf); break;
      case 4: cf.offsetTwips = 100; sink.applyCharFormat(start, end, cf); break;
      case 5: cf.offsetTwips = -100; sink.applyCharFormat(start, end, cf); break;
      case 6: cf.face = kRichMonospaceFace; sink.applyCharFormat(start, end, cf); break;
      case 7: {
        // With links, everything from the span start up to and including the first '|' is hidden,
        // so only the text after the bar shows; the whole span is then marked as a link.
        if (!links) break;
        const char16_t* from = units.data() + start;
        const char16_t* stop = units.data() + end;
        const char16_t* bar = std::find(from, stop, u'|');
        if (bar != stop) {
          RichCharFormat hidden;
          hidden.hidden = true;
          sink.applyCharFormat(start, static_cast<int32_t>(bar - units.data()) + 1, hidden);
        }
        cf.link = true;
        sink.applyCharFormat(start, end, cf);
        break;
      }
      // Any other block gets a hanging indent of 300 twips, with half the size above and below.
      case 11:
        pf.startIndent = 300;
        pf.firstLineOffset = -300;
        pf.spaceBefore = l;
        pf.spaceAfter = l;
        sink.applyParaFormat(start, end, pf);
        break;
      case 12:
        // Headings scale with their level. At 200 twips, level 1 is 320 twips, centred, with 400
        // before and 40 after. Level 2 is 280 twips with 200 and 25. Level 3 and deeper are 220
        // twips with 50 and 16, and only level 3 is bold.
        cf.sizeTwips = level == 1 ? size * 16 / 10 : level == 2 ? size * 14 / 10 : size * 11 / 10;
        cf.face = headingFace;
        cf.bold = level == 3;
        sink.applyCharFormat(start, end, cf);
        pf.centred = level == 1;
        pf.spaceBefore = level == 1 ? 2 * size : level == 2 ? size : size / 4;
        pf.spaceAfter = level == 1 ? size / 5 : level == 2 ? size / 8 : size / 12;
        sink.applyParaFormat(start, end, pf);
        break;
      case 18:
        // The indent grows by 600 twips per level: level 1 gives 900 and level 2 gives 1500.
        pf.startIndent = level * 600 + 300;
        pf.firstLineOffset = -300;
        pf.spaceBefore = size / 3;
        pf.spaceAfter = size / 3;
        sink.applyParaFormat(start, end, pf);
        break;
      case 19: {
        cf.face = kRichMonospaceFace;
        sink.applyCharFormat(start, end, cf);
        pf.startIndent = 300;
        pf.firstLineOffset = -300;
        sink.applyParaFormat(start, end, pf);
        RichParaFormat first;
        first.spaceBefore = l;
        // An empty range at the start formats only the block's first paragraph.
        sink.applyParaFormat(start, start, first);
        // The block's text ends with its line feed: its last paragraph
        // holds the unit before the end.
        RichParaFormat last;
        last.spaceAfter = l;
        const int32_t lastAt = end > start ? end - 1 : end;
        sink.applyParaFormat(lastAt, lastAt, last);
        break;
      }
      default: break;
    }
  }
  sink.setCaret(0);
  return kMarkupOk;
}

std::unique_ptr<char[]> convertUtf16ToUtf8(int32_t count, const char16_t* text) {
  int64_t n = 0;
  // A null text or a count of 0 gives an empty, zero-terminated string.
  if (text != nullptr) {
    if (count < 0) {
      while (text[n] != 0) ++n;
    } else {
      n = count;
    }
  }
  const int64_t bytes = n > 0 ? utf8FromUnits(text, n, nullptr) : 0;
  // The bytes are measured first and then written. The allocation holds one more byte for the
  // terminator and yields null instead of throwing.
  std::unique_ptr<char[]> out(new (std::nothrow) char[static_cast<size_t>(bytes) + 1]);
  if (out == nullptr) return nullptr;
  if (n > 0) utf8FromUnits(text, n, reinterpret_cast<uint8_t*>(out.get()));
  out[static_cast<size_t>(bytes)] = 0;
  return out;
}

}  // namespace kvx
