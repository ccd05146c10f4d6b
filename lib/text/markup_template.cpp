// Driver texts as templates: the expansion of "%{...}", "%%{n}text%%" and
// "%L", and the integer expressions inside the braces.
#include "lib/text/markup.h"

#include <cstring>

namespace kvx {

namespace {

// Recursive descent over one expression; the result is the first error met.
class ExpressionParser {
 public:
  ExpressionParser(const MarkupConversion& conversion, const char* text, int32_t length)
      : conversion_(conversion), text_(text), length_(length) {}

  // After the expression only blanks may remain. Any error gives the value 1. Arithmetic wraps as
  // uint32 and the result is read back as int32. Example: "2+3" gives 5, while "2+" gives
  // kMarkupMalformed and value 1.
  int32_t parse(int32_t* value) {
    uint32_t v = conditional();
    skipBlanks();
    if (error_ == 0 && at_ != length_) error_ = kMarkupMalformed;
    *value = error_ == 0 ? static_cast<int32_t>(v) : 1;
    return error_;
  }

 private:
  void skipBlanks() {
    while (at_ < length_ && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  bool take(char c) {
    skipBlanks();
    if (at_ < length_ && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void fail(int32_t code) {
    if (error_ == 0) error_ = code;
  }

  // a ? b : c, chaining to the right.
  uint32_t conditional() {
    // Both branches are always parsed, and the yes branch is chosen when the test is nonzero.
    // Example: "0?2:3" gives 3.
    const uint32_t test = either();
    if (error_ != 0 || !take('?')) return test;
    const uint32_t yes = conditional();
    if (error_ != 0) return 1;
    if (!take(':')) {
      fail(kMarkupMalformed);
      return 1;
    }
    const uint32_t no = conditional();
    return test != 0 ? yes : no;
  }
  // '|' keeps the left operand when it is nonzero and the right one otherwise, with no short cut:
  // "0|5" gives 5. Both sides are evaluated, so driver variable calls still happen.
  uint32_t either() {
    uint32_t v = both();
    while (error_ == 0 && take('|')) {
      const uint32_t w = both();
      v = v != 0 ? v : w;
    }
    return v;
  }
  // '&' gives the right operand when the left is nonzero, else 0: "3&4" gives 4.
  uint32_t both() {
    uint32_t v = equal();
    while (error_ == 0 && take('&')) {
      const uint32_t w = equal();
      v = v != 0 ? w : 0;
    }
    return v;
  }
  // '=' binds more loosely than '!', which binds more loosely than '<'. Chains run left to right:
  // "1=1=1" is (1=1)=1, which is 1.
  uint32_t equal() {
    uint32_t v = unequal();
    while (error_ == 0 && take('=')) v = v == unequal() ? 1 : 0;
    return v;
  }
  uint32_t unequal() {
    uint32_t v = less();
    while (error_ == 0 && take('!')) v = v != less() ? 1 : 0;
    return v;
  }
  uint32_t less() {
    uint32_t v = greater();
    while (error_ == 0 && take('<')) {
      const uint32_t w = greater();
      // Comparisons are made on the signed values, so a wrapped result reads as negative.
      v = static_cast<int32_t>(v) < static_cast<int32_t>(w) ? 1 : 0;
    }
    return v;
  }
  uint32_t greater() {
    uint32_t v = sum();
    while (error_ == 0 && take('>')) {
      const uint32_t w = sum();
      v = static_cast<int32_t>(v) > static_cast<int32_t>(w) ? 1 : 0;
    }
    return v;
  }
  uint32_t sum() {
    uint32_t v = product();
    while (error_ == 0) {
      if (take('+')) {
        v += product();
      } else if (take('-')) {
        v -= product();
      } else {
        break;
      }
    }
    return v;
  }
  uint32_t product() {
    uint32_t v = primary();
    while (error_ == 0) {
      if (take('*')) {
        // '*' wraps modulo 2^32. Division is signed and truncates toward zero: "7/-2" gives -3,
        // and a zero divisor is malformed.
        v *= primary();
      } else if (take('/')) {
        const auto w = static_cast<int32_t>(primary());
        if (error_ != 0) break;
        if (w == 0) {
          fail(kMarkupMalformed);
          break;
        }
        // In 64 bits so that the most negative value over -1 wraps.
        v = static_cast<uint32_t>(static_cast<int64_t>(static_cast<int32_t>(v)) / w);
      } else {
        break;
      }
    }
    return v;
  }
  uint32_t primary() {
    skipBlanks();
    if (at_ >= length_) {
      fail(kMarkupMalformed);
      return 1;
    }
    const char c = text_[at_];
    if (c == '(') {
      ++at_;
      // Every open parenthesis counts toward the depth limit until its matching close.
      if (++depth_ > kMarkupMaxParentheses) {
        fail(kMarkupTooDeep);
        return 1;
      }
      const uint32_t v = conditional();
      --depth_;
      if (error_ == 0 && !take(')')) fail(kMarkupMalformed);
      return v;
    }
    if (c >= '0' && c <= '9') {
      uint32_t v = 0;
      while (at_ < length_ && text_[at_] >= '0' && text_[at_] <= '9')
        v = v * 10 + static_cast<uint32_t>(text_[at_++] - '0');
      return v;
    }
    // Any other character is consumed as a one-letter variable. Capitals other than L go to the
    // driver's callback, and give 0 when there is none.
    ++at_;
    if (c >= 'A' && c <= 'Z' && c != 'L') {
      const MarkupDriver* d = conversion_.driver;
      if (d == nullptr || d->variable == nullptr) return 0;
      return static_cast<uint32_t>(d->variable(c, &conversion_, d->variableData));
    }
    switch (c) {
      case 'L': return static_cast<uint32_t>(conversion_.sourceLine);
      case 'i': return static_cast<uint32_t>(conversion_.item);
      case 'l': return static_cast<uint32_t>(conversion_.level);
      case 'o': return static_cast<uint32_t>(conversion_.sourcePosition);
      case 'p': return static_cast<uint32_t>(conversion_.characters);
      case 's': return static_cast<uint32_t>(conversion_.fontSize);
      case 'x': return 0;
      default: fail(kMarkupMalformed); return 1;
    }
  }

  const MarkupConversion& conversion_;
  const char* text_;
  int32_t length_;
  int32_t at_ = 0;
  int32_t depth_ = 0;
  int32_t error_ = 0;
};

// Digits are produced lowest first and then reversed. Example: -45 gives '5', '4', '-', written as
// "-45". Eleven characters hold the longest value.
bool writeDecimal(MarkupConversion& conversion, int32_t value) {
  char digits[12];
  int32_t n = 0;
  // Magnitude in 64 bits: the most negative value has no 32-bit opposite.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = '-';
  char text[12];
  for (int32_t k = 0; k < n; ++k) text[k] = digits[n - 1 - k];
  return writeMarkupOutput(conversion, text, n);
}

int32_t findByte(const char* text, int32_t from, int32_t length, char c) {
  for (int32_t k = from; k < length; ++k)
    if (text[k] == c) return k;
  return -1;
}

// Definitions and indents share ':', and both table kinds share '|'.
char nestMarker(MarkupNestKind kind) {
  switch (kind) {
    case kNestBullets: return '*';
    case kNestTerm: return ';';
    case kNestDefinition:
    case kNestIndent: return ':';
    case kNestTable:
    case kNestTableHeading: return '|';
    case kNestNumbers: return '#';
  }
  return '?';
}

// The column that a new output line starts at; it is 0 without a driver.
int32_t indentation(const MarkupConversion& conversion) {
  const int32_t perLevel = conversion.driver != nullptr ? conversion.driver->indentPerLevel : 0;
  return perLevel * conversion.depth;
}

}  // namespace

int32_t evaluateTemplateExpression(const MarkupConversion& conversion, const char* text, int32_t length,
                                   int32_t* value) {
  ExpressionParser parser(conversion, text, length);
  return parser.parse(value);
}

// A null text writes nothing, and a negative length means a NUL-terminated text. Each newline
// becomes the conversion's endOfLine, and the line start and column are reset.
bool writeMarkupTemplate(MarkupConversion& conversion, const char* text, int32_t length, char control) {
  if (text == nullptr) return true;
  const int32_t n = length < 0 ? static_cast<int32_t>(std::strlen(text)) : length;
  int32_t k = 0;
  while (k < n) {
    const char c = text[k];
    if (c == '\n') {
      const auto eol = static_cast<int32_t>(std::strlen(conversion.endOfLine));
      if (!writeMarkupOutput(conversion, conversion.endOfLine, eol)) return false;
      conversion.lineStart = conversion.position;
      conversion.column = indentation(conversion);
      ++k;
      continue;
    }
    // A control character in the last position is copied as plain text.
    if (c != control || k + 1 >= n) {
      if (!writeMarkupOutput(conversion, &c, 1)) return false;
      ++k;
      continue;
    }
    const char next = text[k + 1];
    if (next == '{' && k + 2 < n) {
      const int32_t close = findByte(text, k + 2, n, '}');
      if (close < 0) return true;  // an unclosed expression ends the expansion
      int32_t value = 1;
      // An expression error leaves value at 1, so "1" is written.
      evaluateTemplateExpression(conversion, text + k + 2, close - k - 2, &value);
      if (!writeDecimal(conversion, value)) return false;
      k = close + 1;
      continue;
    }
    // The repeat count is clamped to the range 0 to kMarkupMaxRepeat. The body is expanded by a
    // recursive call, so it may hold expressions and newlines. Example: "%%{3}ab%%" writes
    // "ababab", and k then moves past the closing pair.
    if (next == control && k + 3 < n && text[k + 2] == '{') {
      const int32_t close = findByte(text, k + 3, n, '}');
      if (close < 0) return true;
      int32_t value = 1;
      evaluateTemplateExpression(conversion, text + k + 3, close - k - 3, &value);
      // The repeated text runs to the first doubled control character, or
      // to the end of the text when it has none.
      const int32_t body = close + 1;
      int32_t end = body;
      while (end < n && !(text[end] == control && end + 1 < n && text[end + 1] == control)) ++end;
      const int32_t times = value < 0 ? 0 : (value > kMarkupMaxRepeat ? kMarkupMaxRepeat : value);
      for (int32_t t = 0; t < times; ++t)
        if (!writeMarkupTemplate(conversion, text + body, end - body, control)) return false;
      k = end < n ? end + 2 : n;
      continue;
    }
    if (next == 'L' && k + 2 < n) {
      char markers[kMarkupMaxNesting];
      // One marker per open nesting level, outermost first, with the depth clamped to the array
      // size.
      const int32_t depth = conversion.depth < 0 ? 0
                          : (conversion.depth > kMarkupMaxNesting ? kMarkupMaxNesting : conversion.depth);
      for (int32_t d = 0; d < depth; ++d) markers[d] = nestMarker(conversion.nest[d].kind);
      if (!writeMarkupOutput(conversion, markers, depth)) return false;
      k += 2;
      continue;
    }
    // Anything else is copied with the character that follows.
    if (!writeMarkupOutput(conversion, text + k, 2)) return false;
    k += 2;
  }
  return true;
}

}  // namespace kvx
