/*
 * Runs convertMarkup through a helper that fills a buffer with '@' bytes beyond the given
 * capacity, then checks the result code, the converted text and the UTF-16 character count. Tables
 * cover how the plain driver renders each markup construct and when a capacity that is too small
 * yields kMarkupFull. A logging hook records every block and inline style event with its
 * arguments, and its return value can stop or fail the conversion. Further cases cover link target
 * options, the eight-level nesting cap, and the default driver's layout and 70-column wrapping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/text/markup.h"

namespace kvx {
namespace {

// code starts at -1 and is always overwritten by convertMarkup's answer. text is filled only on
// kMarkupOk, and characters receives convertMarkup's count.
struct Converted {
  int32_t code = -1;
  std::string text;
  int32_t characters = 0;
};

// A negative capacity becomes 2 * length + 4096; for example, 10 bytes of markup get 4106. The
// buffer has 8 guard bytes beyond the capacity, and each must still read '@' afterwards, which
// catches any write past the limit.
Converted convert(const std::string& markup, const MarkupDriver* driver = &kPlainMarkupDriver,
                  int32_t capacity = -1) {
  const auto length = static_cast<int32_t>(markup.size());
  if (capacity < 0) capacity = 2 * length + 4096;
  std::vector<char> buffer(static_cast<size_t>(capacity) + 8, '@');
  Converted r;
  const char* result = nullptr;
  r.code = convertMarkup(buffer.data(), "\n", markup.data(), length, capacity, driver, 0, &result,
                         &r.characters);
  // result is a C string and is read only on success; on any other code the text stays empty.
  if (r.code == kMarkupOk) r.text = result;
  for (size_t k = static_cast<size_t>(capacity); k < buffer.size(); ++k)
    EXPECT_EQ(buffer[k], '@') << "wrote past the capacity for " << markup;
  return r;
}

// As the table shows, the plain driver turns a heading into its text plus a line end and a bullet
// into "- ". Numbers restart after a blank line, and a nested list keeps its own counter while the
// outer one carries on. Single line breaks and runs of spaces join into one space. Table cells end
// in a tab, styles and link markup drop out, "~" escapes the next marker, and "<<...>>" writes
// nothing. Inside "{{{ }}}" text is kept as is, with each tab padded to the next multiple of four
// columns.
TEST(MarkupConvert, PlainDriverTexts) {
  struct Case {
    const char* markup;
    const char* text;
  } cases[] = {
      {"", ""},
      {"\n\n  \n", ""},
      {"= Title", "Title\n"},
      {"== Sub ==", "Sub\n"},
      {"====== deep", "deep\n"},
      {"* a\n** b", "- a\n- b\n"},
      {"# one\n# two", "1. one\n2. two\n"},
      {"# a\n## b\n# c", "1. a\n1. b\n2. c\n"},
      {"* a\n# b", "- a # b\n"},
      {"# a\n\n# b", "1. a\n1. b\n"},
      {"a\nb", "a b\n"},
      {"a\r\nb", "a b\n"},
      {"a\n\nb", "a\nb\n"},
      {"a \t  b", "a b\n"},
      {"   lead", "lead\n"},
      {"a  \nb", "a b\n"},
      {"|= A |= B |\n| 1 | 2 |", "A\tB \t\n1\t2 \t\n"},
      {"| x |\nafter", "x \t\nafter\n"},
      {"; term : def", "term  def\n"},
      {"; term\n: def", "term def\n"},
      {": a", "a\n"},
      {"::a", "a\n"},
      {"{{{\n  two  spaces\n}}}", "  two  spaces\n"},
      {"{{{\na\tb\n\tc\n}}}", "a   b\n    c\n"},
      {"x {{{raw **not**}}} y", "x raw **not** y\n"},
      {"**bold** and //italic//", "bold and italic\n"},
      {"**a //b** c//", "a b c\n"},
      {"**open\n\nnext**", "open\nnext\n"},
      {"[[page|label]]", "label\n"},
      {"[[page]]", "page\n"},
      {"[[ page  | the label ]]", "the label\n"},
      {"{{img.png|alt}}", "alt\n"},
      {"{{img.png}}", "img.png\n"},
      {"see http://example.org/x now", "see http://example.org/x now\n"},
      {"a\\\\b", "a\nb\n"},
      {"a\\\\   b", "a\nb\n"},
      {"----", "\n"},
      {"a\n----\nb", "a\n\nb\n"},
      {"~**", "**\n"},
      {"~~x", "~x\n"},
      {"a ~ b", "a ~ b\n"},
      {"<<name arg>>", ""},
      {"a <<name arg>> b", "a b\n"},
      {"x^^2^^ H,,2,,O ##m## __u__", "x2 H2O m u\n"},
  };
  for (const Case& c : cases) {
    const Converted r = convert(c.markup);
    EXPECT_EQ(r.code, kMarkupOk) << c.markup;
    EXPECT_EQ(r.text, c.text) << c.markup;
  }
}

// é is one UTF-16 unit and U+1F600 is two, so 1 + 1 (space) + 2 + 1 (line end) gives 5.
TEST(MarkupConvert, CountsCharactersAsUtf16Units) {
  // U+00E9 is one unit, U+1F600 two.
  const Converted r = convert("\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(r.text, "\xC3\xA9 \xF0\x9F\x98\x80\n");
  EXPECT_EQ(r.characters, 5);
}

// A capacity one byte under twice the markup length fails, even though the plain text of this
// markup is far shorter. The "----" cases show output longer than its markup: 9 bytes is too few
// and 17 is enough.
TEST(MarkupConvert, SmallBufferIsResultOne) {
  const std::string markup = "= Heading\n* item one\n* item two\n|= a |= b |\n";
  const auto length = static_cast<int32_t>(markup.size());
  EXPECT_EQ(convert(markup, &kPlainMarkupDriver, 2 * length - 1).code, kMarkupFull);
  // Twice the length fits the copy but this output is longer than the markup.
  EXPECT_EQ(convert(std::string(40, '-'), &kDefaultMarkupDriver, 80).code, kMarkupOk);
  EXPECT_EQ(convert("----", &kDefaultMarkupDriver, 9).code, kMarkupFull);
  EXPECT_EQ(convert("----", &kDefaultMarkupDriver, 4 + 13).code, kMarkupOk);
}

// Holds one formatted string per hook call, in call order. Call number stopAt, counted from zero,
// returns answer; every other call returns 0.
struct HookLog {
  std::vector<std::string> lines;
  int32_t stopAt = -1;  // answer `answer` on this call
  int32_t answer = 0;
};

// Each call logs "+" for a begin or "-" for an end, then the marker text, the level, the item, the
// source offset, the source line and the characters output so far.
int32_t logHook(int32_t level, int32_t item, int32_t begin, const char* markup, int32_t offset, int32_t line,
                MarkupConversion* conversion, void* data) {
  auto* log = static_cast<HookLog*>(data);
  log->lines.push_back(std::string(begin != 0 ? "+" : "-") + markup + " l" + std::to_string(level) + " i" +
                       std::to_string(item) + " o" + std::to_string(offset) + " L" + std::to_string(line) +
                       " p" + std::to_string(conversion->characters));
  // lines.size() - 1 is the index of the call just logged.
  if (static_cast<int32_t>(log->lines.size()) - 1 == log->stopAt) return log->answer;
  return 0;
}

// Copies the plain driver so the shared constant is left alone, and installs the same logger for
// both block and inline hooks.
std::string hookLog(const std::string& markup, HookLog& log, int32_t* code = nullptr) {
  MarkupDriver d = kPlainMarkupDriver;
  d.blockHook = logHook;
  d.inlineHook = logHook;
  d.hookData = &log;
  const Converted r = convert(markup, &d);
  if (code != nullptr) *code = r.code;
  std::string all;
  for (const std::string& s : log.lines) all += s + "\n";
  return all;
}

// In the first trace, "//" opens inside "**" but closes after it. When "**" ends at offset 7, "//"
// is closed first and then reopened, so the three events share offset 7. The final p6 counts "a b
// c" plus the line end.
TEST(MarkupConvert, HooksReportBlocksAndStyles) {
  HookLog log;
  EXPECT_EQ(hookLog("**a //b** c//", log),
            "+p l0 i0 o0 L1 p0\n"
            "+** l-1 i0 o0 L1 p0\n"
            "+// l-1 i0 o4 L1 p2\n"
            "-// l-1 i0 o7 L1 p3\n"
            "-** l-1 i0 o7 L1 p3\n"
            "+// l-1 i0 o7 L1 p3\n"
            "-// l-1 i0 o11 L1 p5\n"
            "-p l0 i0 o13 L1 p6\n");
  // A nested item takes level 2 with its own item 1, and the outer list resumes at item 2. Each
  // end event has the offset and line of the next line.
  HookLog items;
  EXPECT_EQ(hookLog("# a\n## b\n# c", items),
            "+# l1 i1 o0 L1 p0\n"
            "-# l1 i1 o4 L2 p5\n"
            "+# l2 i1 o4 L2 p5\n"
            "-# l2 i1 o9 L3 p10\n"
            "+# l1 i2 o9 L3 p10\n"
            "-# l1 i2 o12 L3 p15\n");
  // Cell events report the offset after the "|=" or "|" marker. The heading on the second line
  // reports L2.
  HookLog table;
  EXPECT_EQ(hookLog("|= A | 1 |\n= T", table),
            "+|= l1 i0 o2 L1 p0\n"
            "-|= l1 i0 o5 L1 p2\n"
            "+| l1 i0 o6 L1 p2\n"
            "-| l1 i0 o9 L1 p5\n"
            "+= l1 i0 o11 L2 p6\n"
            "-= l1 i0 o13 L2 p8\n");
}

// Returning kMarkupStop on the third call ends the conversion with kMarkupOk and makes no further
// hook calls. Any other nonzero answer, such as 42, becomes the result code.
TEST(MarkupConvert, HookAnswersStopOrFail) {
  HookLog stop;
  stop.stopAt = 2;
  stop.answer = kMarkupStop;
  int32_t code = -1;
  hookLog("para one\n\npara two", stop, &code);
  EXPECT_EQ(code, kMarkupOk);
  EXPECT_EQ(stop.lines.size(), 3u);
  HookLog fail;
  fail.stopAt = 1;
  fail.answer = 42;
  hookLog("**x**", fail, &code);
  EXPECT_EQ(code, 42);
}

// With linkBetween set, a link writes its target, then "|", then its label, and a page link
// without a label uses the page as both. A prefix in the null-terminated table is replaced by its
// mapped text, and markup inside the label is still converted.
TEST(MarkupConvert, LinkTargetsWithTextBetween) {
  MarkupDriver d = kPlainMarkupDriver;
  d.linkBetween = "|";
  static const MarkupPrefix prefixes[] = {{"wiki:", "https://w.example/"}, {nullptr, nullptr}};
  d.linkPrefixes = prefixes;
  struct Case {
    const char* markup;
    const char* text;
  } cases[] = {
      {"[[page|label]]", "page|label\n"},
      {"[[page]]", "page|page\n"},
      {"[[wiki:Main|m]]", "https://w.example/Main|m\n"},
      {"[[a|**b** c]] d", "a|b c d\n"},
      {"[[a|{{i.png|pic}}]]", "a|pic\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.markup, &d).text, c.text) << c.markup;
  // linkTargetAfter swaps the order, so the label comes first.
  d.linkTargetAfter = 1;
  EXPECT_EQ(convert("[[page|label]]", &d).text, "label|page\n");
}

TEST(MarkupConvert, NestingStopsAtEightLevels) {
  // At most eight markers make the level; a ninth is text of the item.
  const Converted r = convert("* a\n** b\n*** c\n**** d\n***** e\n****** f\n******* g\n******** h\n********* i");
  // All nine lines still convert without error; the level just stops growing after eight markers.
  EXPECT_EQ(r.code, kMarkupOk);
  EXPECT_EQ(r.text, "- a\n- b\n- c\n- d\n- e\n- f\n- g\n- h\n- * i\n");
}

// A null driver gives the default driver's layout: a three-space heading indent, bullets indented
// three more per level, and the rule as ten dashes.
TEST(MarkupConvert, DefaultDriver) {
  const Converted r = convert("= Top\n* a\n** b\n\ntext\n----", nullptr);
  EXPECT_EQ(r.text, "   Top\n\n - a\n    - b\n\ntext\n\n----------\n\n");
}

// 14 "alpha " words (k = 0, 3, ..., 39) and 26 "be " words make 162 bytes, so even unindented text
// needs at least two lines of 70 columns. The "* " case repeats the check as a level-1 bullet.
TEST(MarkupConvert, DefaultDriverWrapsAtSeventyColumns) {
  std::string words;
  for (int k = 0; k < 40; ++k) words += (k % 3 == 0 ? "alpha " : "be ");
  for (const char* prefix : {"", "* "}) {
    const Converted r = convert(prefix + words, nullptr);
    ASSERT_EQ(r.code, kMarkupOk);
    const std::string indent = prefix[0] != 0 ? "   " : "";
    std::string joined;
    size_t start = 0;
    int lines = 0;
    while (start < r.text.size()) {
      const size_t end = r.text.find('\n', start);
      const std::string line = r.text.substr(start, end - start);
      start = end + 1;
      // Skips blank lines, such as the one the default driver adds after a list.
      if (line.empty()) continue;
      EXPECT_LE(line.size(), 70u) << line;
      // Later lines start at the indentation of the nesting.
      if (lines++ > 0) {
        EXPECT_EQ(line.substr(0, indent.size()), indent) << line;
        EXPECT_NE(line[indent.size()], ' ') << line;
      }
      // Strips the leading spaces and "-" bullet, then rejoins the lines with single spaces.
      // Matching words (plus the trailing space) proves every break fell at a space and no word
      // was lost.
      joined += (joined.empty() ? "" : " ") + line.substr(line.find_first_not_of(" -"));
    }
    EXPECT_GE(lines, 2);
    EXPECT_EQ(joined + " ", words);
  }
}

}  // namespace
}  // namespace kvx
