/*
 * Checks writeMarkupTemplate, which expands '%' escapes in driver texts. These cover integer
 * expressions with variables, repeated runs, and nesting markers, written into a MarkupConversion
 * that has a fixed capacity. The expand helper fills a conversion from Variables and then checks
 * that the '#' guard bytes beyond the capacity are untouched. Other tests cover the result codes
 * of evaluateTemplateExpression, the UTF-16 character count of writeMarkupOutput, and how each
 * driver text expands at given levels and items.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/text/markup.h"

namespace kvx {
namespace {

struct Variables {
  int32_t level = 0;
  int32_t item = 0;
  int32_t line = 1;
  int32_t offset = 0;
  int32_t fontSize = 10;
  std::vector<MarkupNestKind> nest;
};

// Expands `text` alone into a fresh output of `capacity` bytes; *ok
// receives the writer's answer. Bytes past the capacity must stay intact.
std::string expand(const std::string& text, const Variables& v = {}, const MarkupDriver* driver = nullptr,
                   int32_t capacity = 4096, bool* ok = nullptr) {
  std::vector<char> buffer(static_cast<size_t>(capacity) + 8, '#');
  MarkupConversion c;
  c.driver = driver != nullptr ? driver : &kPlainMarkupDriver;
  c.out = buffer.data();
  c.capacity = capacity;
  c.level = v.level;
  c.item = v.item;
  c.sourceLine = v.line;
  c.sourcePosition = v.offset;
  c.fontSize = v.fontSize;
  for (MarkupNestKind kind : v.nest) c.nest[c.depth++] = {kind, 1};
  const bool written = writeMarkupTemplate(c, text.data(), static_cast<int32_t>(text.size()), '%');
  if (ok != nullptr) *ok = written;
  for (size_t k = static_cast<size_t>(capacity); k < buffer.size(); ++k)
    EXPECT_EQ(buffer[k], '#') << "wrote past the capacity " << capacity;
  // The result length comes from c.position, the bytes actually written, not from scanning for a
  // terminator.
  return std::string(buffer.data(), static_cast<size_t>(c.position));
}

// Expressions use 32-bit integers with precedence and parentheses, and division truncates toward
// zero: 0-7/2 gives -3. A malformed expression, leading minus, missing operand or division by zero
// gives 1. "|" returns its first operand unless that is 0, and "&" returns 0 or the right operand.
// 2147483647+1 wraps to -2147483648, while 4294967295 is rejected. "%%{n}...%%" repeats its body n
// times, and n ≤ 0 drops it. An unclosed escape writes nothing after it, and an unknown escape is
// copied literally.
TEST(MarkupTemplate, ExpandsTexts) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"%{0-5}", "-5"},
      {"%{10-3-2}", "5"},
      {"%{2+3*4}", "14"},
      {"%{2*(3+4)}", "14"},
      {"%{ 7 / 2 }", "3"},
      {"%{0-7/2}", "-3"},
      {"%{2+}", "1"},
      {"%{-5}", "1"},
      {"%{}", "1"},
      {"%{(1+2}", "1"},
      {"%{5 2}", "1"},
      {"%{7/0}", "1"},
      {"%{7/(3-3)+4}", "1"},
      {"%{0|5}", "5"},
      {"%{3|5}", "3"},
      {"%{3&5}", "5"},
      {"%{0&5}", "0"},
      {"%{3=3}", "1"},
      {"%{3!3}", "0"},
      {"%{0-1<0}", "1"},
      {"%{2>3}", "0"},
      {"%{1+1=2}", "1"},
      {"%{0?4:5}", "5"},
      {"%{4294967295+2}", "1"},
      {"%{2147483647+1}", "-2147483648"},
      {"%{(0-2147483647-1)/(0-1)}", "-2147483648"},
      {"%%{0}zz%%y", "y"},
      {"%%{0-3}zz%%y", "y"},
      {"%%{3}ab%%c", "abababc"},
      {"%%{2}%{1+1}.%%", "2.2."},
      {"%%{2}open", "openopen"},
      {"ab%{1+2", "ab"},
      {"ab%%{2", "ab"},
      {"%q", "%q"},
      {"a%", "a%"},
      {"a%{", "a%{"},
      {"x%L", "x%L"},
      {"x%Lx", "xx"},
      {"a\nb", "a\nb"},
  };
  for (const Case& c : cases) EXPECT_EQ(expand(c.text), c.expected) << c.text;
  // A count of 200 still yields only 100 copies, so the repeat is capped at 100.
  EXPECT_EQ(expand("%%{200}a%%"), std::string(100, 'a'));
}

// Sixteen nested parentheses evaluate; seventeen make the whole expression give 1.
TEST(MarkupTemplate, ParenthesesNestSixteenDeep) {
  const std::string sixteen = "%{" + std::string(16, '(') + "2+3" + std::string(16, ')') + "*2}";
  const std::string seventeen = "%{" + std::string(17, '(') + "2+3" + std::string(17, ')') + "*2}";
  EXPECT_EQ(expand(sixteen), "10");
  EXPECT_EQ(expand(seventeen), "1");
  // Depth counts open parentheses, not their number in the expression.
  std::string siblings = "%{";
  for (int k = 0; k < 20; ++k) siblings += "(1)+";
  siblings += "0}";
  EXPECT_EQ(expand(siblings), "20");

  // Called directly, evaluateTemplateExpression returns a code. On kMarkupTooDeep and
  // kMarkupMalformed it leaves 1 in value, which is the same 1 that expansion prints.
  MarkupConversion c;
  int32_t value = 0;
  const std::string deep = std::string(17, '(') + "1" + std::string(17, ')');
  EXPECT_EQ(evaluateTemplateExpression(c, deep.data(), static_cast<int32_t>(deep.size()), &value),
            kMarkupTooDeep);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(evaluateTemplateExpression(c, "2+", 2, &value), kMarkupMalformed);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(evaluateTemplateExpression(c, "9/0", 3, &value), kMarkupMalformed);
  EXPECT_EQ(evaluateTemplateExpression(c, "9/3", 3, &value), kMarkupOk);
  EXPECT_EQ(value, 3);
}

// L is the line, i the item, l the level, o the offset and s the font size; x reads 0 here, and an
// unknown letter such as q gives 1.
TEST(MarkupTemplate, ReadsVariables) {
  Variables v;
  v.level = 2;
  v.item = 4;
  v.line = 17;
  v.offset = 321;
  v.fontSize = 12;
  EXPECT_EQ(expand("%{L},%{i},%{l},%{o},%{s},%{x}", v), "17,4,2,321,12,0");
  EXPECT_EQ(expand("%%{2}%{i}.%%", v), "4.4.");
  EXPECT_EQ(expand("%{q}", v), "1");
  // p is the output position in characters at the moment of evaluation.
  EXPECT_EQ(expand("ab\xC3\xA9%{p}", v), "ab\xC3\xA9" "3");
  // Conditionals chain to the right.
  for (int32_t level : {1, 2, 3}) {
    v.level = level;
    EXPECT_EQ(expand("%{l=1?7:l=2?8:9}", v), std::to_string(6 + level));
  }
  // Capitals come from the driver's callback, 0 without one.
  EXPECT_EQ(expand("%{A+Z}"), "0");
  MarkupDriver withVariables = kPlainMarkupDriver;
  static int32_t base = 100;
  // The lambda captures nothing, so it converts to the driver's function pointer. It gets its base
  // through variableData, which is why base is static. A is 100 + 0 and Z is 100 + 25, which sums
  // to 225.
  withVariables.variable = [](char letter, const MarkupConversion*, void* data) {
    return *static_cast<int32_t*>(data) + (letter - 'A');
  };
  withVariables.variableData = &base;
  EXPECT_EQ(expand("%{A+Z}", {}, &withVariables), "225");
}

TEST(MarkupTemplate, WritesNestingMarkers) {
  Variables v;
  v.nest = {kNestBullets, kNestNumbers};
  // Bullets write '*' and numbers '#', from the outermost level inward.
  EXPECT_EQ(expand("x%Lx", v), "x*#x");
  v.nest = {kNestTerm, kNestDefinition, kNestIndent, kNestTable, kNestTableHeading};
  // Term, definition, indent, table and table heading write ';', ':', ':', '|' and '|'. A %L at
  // the very end of the text stays literal even with nesting set.
  EXPECT_EQ(expand("[%L]", v), "[;::||]");
  EXPECT_EQ(expand("x%L", v), "x%L");
}

// A length of -1 makes the writer read up to the zero byte. Each '\n' in the text is written as
// c.endOfLine.
TEST(MarkupTemplate, EndOfLineAndColumn) {
  std::vector<char> buffer(64);
  MarkupConversion c;
  c.driver = &kDefaultMarkupDriver;
  c.out = buffer.data();
  c.capacity = 64;
  std::strcpy(c.endOfLine, "\r\n");
  c.nest[0] = {kNestBullets, 1};
  c.depth = 1;
  ASSERT_TRUE(writeMarkupTemplate(c, "ab\ncd", -1, '%'));
  EXPECT_EQ(std::string(buffer.data()), "ab\r\ncd");
  // After the line end the column restarts at the indentation (3 per level).
  EXPECT_EQ(c.column, 3 + 2);
}

// A capacity of 4 holds three bytes plus a terminator. Text that does not fit is cut but kept, and
// the answer turns false. The same holds for a five-digit number, 100 repeated copies in 50 bytes,
// and four nesting markers plus "x".
TEST(MarkupTemplate, FullOutputAnswersFalse) {
  bool ok = true;
  EXPECT_EQ(expand("abc", {}, nullptr, 4, &ok), "abc");
  EXPECT_TRUE(ok);
  EXPECT_EQ(expand("abcd", {}, nullptr, 4, &ok), "abc");
  EXPECT_FALSE(ok);
  expand("%{12345}", {}, nullptr, 4, &ok);
  EXPECT_FALSE(ok);
  expand("%%{200}a%%", {}, nullptr, 50, &ok);
  EXPECT_FALSE(ok);
  Variables v;
  v.nest = {kNestBullets, kNestBullets, kNestBullets, kNestBullets};
  expand("%Lx", v, nullptr, 4, &ok);
  EXPECT_FALSE(ok);
}

// Bytes count 1+2+3+4 = 10 and UTF-16 units count 1+1+1+2 = 5. A zero byte is written after the
// text.
TEST(MarkupOutput, CountsCharactersInUtf16Units) {
  std::vector<char> buffer(32);
  MarkupConversion c;
  c.out = buffer.data();
  c.capacity = 32;
  // "a", U+00E9 (two bytes), U+20AC (three bytes), U+1F600 (four bytes).
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  ASSERT_TRUE(writeMarkupOutput(c, text, 10));
  EXPECT_EQ(c.position, 10);
  EXPECT_EQ(c.characters, 5);
  EXPECT_EQ(buffer[10], 0);
}

// Each row names a driver text through a member pointer and expands it at the given level and item
// with that driver. The default driver's lineWidth of 70 is the width the wrapping test checks.
TEST(MarkupDrivers, TextsExpandAsTabled) {
  struct Case {
    const MarkupDriver* driver;
    const char* MarkupDriver::*field;
    int32_t level;
    int32_t item;
    const char* expected;
  } cases[] = {
      {&kPlainMarkupDriver, &MarkupDriver::headingBegin, 1, 0, ""},
      {&kPlainMarkupDriver, &MarkupDriver::headingBegin, 2, 3, "3. "},
      {&kPlainMarkupDriver, &MarkupDriver::numberedItemBegin, 1, 12, "12. "},
      {&kPlainMarkupDriver, &MarkupDriver::cellEnd, 1, 0, "\t"},
      {&kDefaultMarkupDriver, &MarkupDriver::headingBegin, 1, 0, "   "},
      {&kDefaultMarkupDriver, &MarkupDriver::headingBegin, 3, 0, " "},
      {&kDefaultMarkupDriver, &MarkupDriver::headingBegin, 4, 2, "2. "},
      {&kDefaultMarkupDriver, &MarkupDriver::bulletItemBegin, 1, 0, " - "},
      {&kDefaultMarkupDriver, &MarkupDriver::bulletItemBegin, 2, 0, "    - "},
      {&kDefaultMarkupDriver, &MarkupDriver::numberedItemBegin, 2, 7, "   7. "},
      {&kDefaultMarkupDriver, &MarkupDriver::definitionBegin, 1, 0, "  "},
      {&kDefaultMarkupDriver, &MarkupDriver::indentParagraphBegin, 2, 0, "      "},
      {&kDefaultMarkupDriver, &MarkupDriver::bulletListEnd, 1, 0, "\n"},
      {&kDefaultMarkupDriver, &MarkupDriver::bulletListEnd, 2, 0, ""},
      {&kDefaultMarkupDriver, &MarkupDriver::horizontalRule, 0, 0, "----------\n\n"},
  };
  for (const Case& c : cases) {
    Variables v;
    v.level = c.level;
    v.item = c.item;
    EXPECT_EQ(expand(c.driver->*c.field, v, c.driver), c.expected)
        << c.driver->*c.field << " at level " << c.level;
  }
  EXPECT_EQ(kPlainMarkupDriver.lineWidth, -1);
  EXPECT_EQ(kDefaultMarkupDriver.lineWidth, 70);
}

}  // namespace
}  // namespace kvx
