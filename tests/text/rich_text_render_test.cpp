/*
 * Checks the markup renderer through a sink that records each call it makes on a rich-edit
 * control: the text set, the character and paragraph format ranges, and the caret. From these come
 * the text, the styled characters, heading sizes and the paragraph spacing. The span hook and the
 * span table that convertMarkupWithSpans fills are tested on their own. The table is read as
 * header words followed by kMarkupSpanWords per record, with spans[0] used as its capacity and
 * spans[1] as its count. Growth of the table and of the output buffer on retry, and UTF-16 to
 * UTF-8 conversion, close the file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/text/rich_text.h"

namespace kvx {
namespace {

// One applyCharFormat call: the half-open unit range [start, end) and the format given for it.
struct CharCall {
  int32_t start, end;
  RichCharFormat format;
};
// One applyParaFormat call, with the same half-open range as CharCall.
struct ParaCall {
  int32_t start, end;
  RichParaFormat format;
};

// Records what the renderer asks of a rich-edit control.
struct RecordingSink : RichTextSink {
  bool textSet = false;
  std::u16string text;
  std::vector<CharCall> chars;
  std::vector<ParaCall> paras;
  // Stays -1 until setCaret is called, so expecting 0 shows that the renderer placed the caret.
  int32_t caret = -1;
  void setText(const char16_t* t, int32_t units) override {
    textSet = true;
    text.assign(t, static_cast<size_t>(units));
  }
  void applyCharFormat(int32_t s, int32_t e, const RichCharFormat& f) override { chars.push_back({s, e, f}); }
  void applyParaFormat(int32_t s, int32_t e, const RichParaFormat& f) override { paras.push_back({s, e, f}); }
  void setCaret(int32_t p) override { caret = p; }

  // The characters some call made bold / italic / hidden / a link, in text order.
  std::string ranges(bool RichCharFormat::*flag) const {
    // A unit counts once however many calls set the flag over it, so overlapping ranges cannot
    // duplicate characters in the result.
    std::vector<bool> on(text.size(), false);
    for (const CharCall& c : chars)
      if (c.format.*flag)
        for (int32_t k = c.start; k < c.end; ++k) on[static_cast<size_t>(k)] = true;
    std::string out;
    for (size_t k = 0; k < text.size(); ++k)
      if (on[k]) out += static_cast<char>(text[k]);
    return out;
  }
};

// Every unit at or above 0x80, surrogate halves included, becomes '?', so expected strings stay
// plain ASCII.
std::string narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

// size goes to renderMarkupToRichEdit. HeadingsAndBaseFormat shows that the default of 200 comes
// back as the base call's sizeTwips.
RecordingSink render(const std::string& markup, bool links = false, int32_t size = 200) {
  RecordingSink sink;
  EXPECT_EQ(renderMarkupToRichEdit(-1, sink, markup.c_str(), nullptr, nullptr, size, links), kMarkupOk) << markup;
  return sink;
}

TEST(RichTextRender, TextAndStyledRanges) {
  struct Case {
    const char* markup;
    bool links;
    const char* text;
    const char* bold;
    const char* italic;
    const char* hidden;
    const char* link;
  };
  // With links on, a link becomes "page|label" with its "page|" hidden, and [[page]] repeats the
  // page as its label. Markup of blank lines alone gives empty text.
  const Case cases[] = {
      {"**a //b** c//", false, "a b c\n", "a b", "b c", "", ""},
      {"; term : def", false, "term  def\n", "term  ", "", "", ""},
      {"|= A | 1 |", false, "A\t1 \t\n", "A\t", "", "", ""},
      {"[[page|label]]", false, "label\n", "", "", "", ""},
      {"[[page|label]]", true, "page|label\n", "", "", "page|", "page|label"},
      {"[[page]]", true, "page|page\n", "", "", "page|", "page|page"},
      {"\n\n   \n\n", false, "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    const RecordingSink s = render(c.markup, c.links);
    EXPECT_EQ(narrow(s.text), c.text) << c.markup;
    EXPECT_EQ(s.ranges(&RichCharFormat::bold), c.bold) << c.markup;
    EXPECT_EQ(s.ranges(&RichCharFormat::italic), c.italic) << c.markup;
    EXPECT_EQ(s.ranges(&RichCharFormat::hidden), c.hidden) << c.markup;
    EXPECT_EQ(s.ranges(&RichCharFormat::link), c.link) << c.markup;
    EXPECT_EQ(s.caret, 0) << c.markup;
  }
}

TEST(RichTextRender, HeadingsAndBaseFormat) {
  const RecordingSink s = render("= Title\n== Sub\n=== Third");
  EXPECT_EQ(narrow(s.text), "Title\nSub\nThird\n");
  ASSERT_FALSE(s.chars.empty());
  // The first character call covers the whole text at the base size, and only later calls cover
  // parts of it.
  EXPECT_EQ(s.chars[0].start, 0);
  EXPECT_EQ(s.chars[0].end, static_cast<int32_t>(s.text.size()));
  EXPECT_EQ(s.chars[0].format.sizeTwips, 200);
  std::vector<int32_t> sizes;
  for (const CharCall& c : s.chars)
    if (c.start > 0 || c.end < static_cast<int32_t>(s.text.size())) sizes.push_back(c.format.sizeTwips);
  // Sizes for heading levels 1 to 3, taken from calls narrower than the whole text.
  EXPECT_EQ(sizes, (std::vector<int32_t>{320, 280, 220}));
  EXPECT_TRUE(s.chars.back().format.bold);  // level 3 is also bold
  // One paragraph call per heading: only level 1 is centred, and spacing shrinks with level.
  ASSERT_EQ(s.paras.size(), 3u);
  EXPECT_TRUE(s.paras[0].format.centred);
  EXPECT_EQ(s.paras[0].start, 0);
  EXPECT_EQ(s.paras[0].format.spaceBefore, 400);
  EXPECT_EQ(s.paras[0].format.spaceAfter, 40);
  EXPECT_FALSE(s.paras[1].format.centred);
  EXPECT_EQ(s.paras[1].format.spaceBefore, 200);
  EXPECT_EQ(s.paras[1].format.spaceAfter, 25);
  EXPECT_EQ(s.paras[2].format.spaceBefore, 50);
  EXPECT_EQ(s.paras[2].format.spaceAfter, 16);
}

TEST(RichTextRender, ParagraphsIndentsAndPreformatted) {
  const RecordingSink s = render("para\n\n:: deep\n\n{{{\nx\ny\n}}}\n\n##m##", false, 240);
  EXPECT_EQ(narrow(s.text), "para\ndeep\nx\ny\nm\n");
  std::vector<std::string> got;
  for (const ParaCall& p : s.paras)
    got.push_back(std::to_string(p.start) + "-" + std::to_string(p.end) + ":" + std::to_string(p.format.startIndent) +
                  "/" + std::to_string(p.format.firstLineOffset) + "/" + std::to_string(p.format.spaceBefore) + "/" +
                  std::to_string(p.format.spaceAfter));
  // Each entry reads start-end:startIndent/firstLineOffset/spaceBefore/spaceAfter. The
  // preformatted block spans 10-14, "x\ny\n", with two empty-range calls at its start and end that
  // carry its space before and after.
  EXPECT_EQ(got, (std::vector<std::string>{"0-5:300/-300/120/120", "5-10:1500/-300/80/80", "10-14:300/-300/-1/-1",
                                           "10-10:0/0/120/-1", "13-13:0/0/-1/120", "14-16:300/-300/120/120"}))
      << narrow(s.text);
  EXPECT_EQ(s.ranges(&RichCharFormat::bold), "");
  std::vector<std::string> mono;
  for (const CharCall& c : s.chars)
    if (c.format.face != nullptr) mono.push_back(std::to_string(c.start) + "-" + std::to_string(c.end));
  // Calls with a face set cover the preformatted block and the "m" of ##m##, which is 14-15
  // without its newline.
  EXPECT_EQ(mono, (std::vector<std::string>{"10-14", "14-15"}));
}

// A character above U+FFFF is two UTF-16 units in the text; later spans
// stay on their characters.
TEST(RichTextRender, SupplementaryCharacterKeepsSpansInPlace) {
  // These four UTF-8 bytes encode U+1F600, which becomes the surrogate pair D83D DE00 in the text.
  const RecordingSink s = render("\xF0\x9F\x98\x80 **bold** //it//");
  ASSERT_GE(s.text.size(), 2u);
  EXPECT_EQ(s.text[0], 0xD83D);
  EXPECT_EQ(s.text[1], 0xDE00);
  EXPECT_EQ(narrow(s.text.substr(2)), " bold it\n");
  EXPECT_EQ(s.ranges(&RichCharFormat::bold), "bold");
  EXPECT_EQ(s.ranges(&RichCharFormat::italic), "it");
}

// The hook on its own: more than 20 open spans, an end without a begin and
// a full table fail; markup the converter produces never gets there.
TEST(RichTextRender, SpanHookLimits) {
  const std::string text(600, 'x');  // a table with room for more than 20 spans
  MarkupJob job;
  job.markup = text.c_str();
  job.length = static_cast<int32_t>(text.size());
  // Converting 600 units of plain text gives the job a table large enough to take more than 20
  // spans.
  ASSERT_EQ(convertMarkupWithSpans(job, nullptr, nullptr), kMarkupOk);
  MarkupConversion c;
  c.characters = 3;
  EXPECT_EQ(recordMarkupSpan(0, 0, 0, "p", 0, 1, &c, &job), kMarkupBadToken);  // nothing open
  EXPECT_EQ(recordMarkupSpan(-1, 0, 1, "", 0, 1, &c, &job), 0);               // unformatted: no span
  EXPECT_EQ(job.spans[1], 1);  // only the paragraph
  for (int k = 0; k < kMarkupMaxOpenSpans; ++k) ASSERT_EQ(recordMarkupSpan(-1, 0, 1, "**", k, 1, &c, &job), 0);
  EXPECT_EQ(recordMarkupSpan(-1, 0, 1, "//", 20, 1, &c, &job), kMarkupBadToken);
  // The innermost record was opened when characters was 3 and is closed at 9, which yields its
  // start 3 and end 9.
  c.characters = 9;
  EXPECT_EQ(recordMarkupSpan(-1, 0, 0, "**", 30, 1, &c, &job), 0);
  const int32_t* last = job.spans.data() + kMarkupSpanHeaderWords + kMarkupSpanWords * (job.spans[1] - 1);  // the innermost
  EXPECT_EQ(last[0], 3);
  EXPECT_EQ(last[1], 9);
  EXPECT_EQ(last[4], 19);

  MarkupJob small;
  small.markup = "";
  ASSERT_EQ(convertMarkupWithSpans(small, nullptr, nullptr), kMarkupOk);
  // Empty markup gets the smallest table. Filling it up to spans[0] records works, and the hook
  // then refuses the next one instead of growing the table.
  const int32_t capacity = small.spans[0];
  for (int k = 0; k < capacity; ++k) ASSERT_EQ(recordMarkupSpan(0, 0, 1, "p", 0, 1, &c, &small), 0) << k;
  EXPECT_EQ(recordMarkupSpan(0, 0, 1, "p", 0, 1, &c, &small), kMarkupSpanTableFull);
}

TEST(RichTextRender, SpanTableGrows) {
  // Many spans in a short text outgrow the first table (length + 120 bytes).
  std::string many;
  for (int k = 0; k < 60; ++k) many += "**a**";
  MarkupJob job;
  job.markup = many.c_str();
  job.length = static_cast<int32_t>(many.size());
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(convertMarkupWithSpans(job, &text, &length), kMarkupOk);
  // Sixty bold a's and the closing newline give 61 units of text from 300 bytes of markup.
  EXPECT_EQ(length, 61);
  const int32_t* t = getMarkupSpans(job);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t[1], 61);     // one paragraph and sixty bold spans
  EXPECT_EQ(t[3], 0);      // every span closed
  // Record k, for k from 1 to 60, is the bold span over unit k - 1 alone.
  for (int32_t k = 1; k < t[1]; ++k) {
    const int32_t* s = t + kMarkupSpanHeaderWords + kMarkupSpanWords * k;
    EXPECT_EQ(s[2], 1);
    EXPECT_EQ(s[0], k - 1);
    EXPECT_EQ(s[1], k);
  }
}

// Tabs in a preformatted block widen the output past the first buffer
// (twice the markup plus 1 KiB): the retry succeeds and records its spans
// afresh, not after those of the failed attempt.
TEST(RichTextRender, BufferRetryRecordsSpansOnce) {
  const std::string markup = "{{{\n" + std::string(2000, '\t') + "x\n}}}";
  MarkupJob job;
  job.markup = markup.c_str();
  job.length = static_cast<int32_t>(markup.size());
  const char* text = nullptr;
  int32_t length = 0;
  ASSERT_EQ(convertMarkupWithSpans(job, &text, &length), kMarkupOk);
  // Each of the 2000 tabs comes out as four units, plus x and the newline: 8002 units. That is
  // more than the first buffer of 2 * 2009 + 1024 = 5042 bytes, so one retry is needed.
  EXPECT_EQ(length, 8002);
  EXPECT_GT(static_cast<int64_t>(job.buffer.size()), 2 * static_cast<int64_t>(markup.size()) + 1024);
  const int32_t* t = getMarkupSpans(job);
  ASSERT_NE(t, nullptr);
  // A single record spanning 0 to 8002 shows that the failed attempt left no records behind.
  ASSERT_EQ(t[1], 1);
  EXPECT_EQ(t[kMarkupSpanHeaderWords + 0], 0);
  EXPECT_EQ(t[kMarkupSpanHeaderWords + 1], 8002);
  EXPECT_EQ(t[kMarkupSpanHeaderWords + 2], 19);
}

TEST(RichTextRender, Utf16ToUtf8) {
  const char16_t text[] = {u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
  // A count of -1 converts up to the terminating zero, and the surrogate pair becomes one
  // four-byte sequence.
  const auto out = convertUtf16ToUtf8(-1, text);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::string(out.get()), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A count of 2 converts only the first two units, and a count of 0 gives an empty string.
  const auto two = convertUtf16ToUtf8(2, text);
  EXPECT_EQ(std::string(two.get()), "A\xC3\xA9");
  EXPECT_EQ(std::string(convertUtf16ToUtf8(0, text).get()), "");
}

}  // namespace
}  // namespace kvx
