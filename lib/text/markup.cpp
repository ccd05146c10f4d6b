// The two constant output drivers and the output primitive of the markup
// converter.
#include "lib/text/markup.h"

#include <cstring>

namespace kvx {

namespace {

constexpr const char* kLf = "\n";

// Starts from a value-initialised record, so every member not set below, including all hooks,
// encoders and callbacks, is null or zero. The heading template writes the item number and ". "
// only when i is positive, and lineWidth -1 turns wrapping off.
constexpr MarkupDriver plainDriver() {
  MarkupDriver d{};
  d.softBreak = " ";
  d.indentPerLevel = 0;
  d.defaultFontSize = 10;
  d.control = '%';
  d.documentBegin = "";
  d.documentEnd = "";
  d.maxHeadingLevel = 4;
  d.headingBegin = "%%{i>0}%{i}. %%";
  d.headingEnd = kLf;
  d.paragraphBegin = "";
  d.paragraphEnd = kLf;
  d.lineBreak = kLf;
  d.preBlockBegin = "";
  d.preBlockEnd = "";
  d.preLineBegin = "";
  d.preLineEnd = kLf;
  d.nestListsInItems = 0;
  d.bulletListBegin = "";
  d.bulletListEnd = "";
  d.bulletItemBegin = "- ";
  d.bulletItemEnd = kLf;
  d.numberedListBegin = "";
  d.numberedListEnd = "";
  d.numberedItemBegin = "%{i}. ";
  d.numberedItemEnd = kLf;
  d.definitionListBegin = "";
  d.definitionListEnd = "";
  d.termBegin = "";
  d.termEnd = " ";
  d.furtherDefinition = nullptr;
  d.definitionBegin = "";
  d.definitionEnd = kLf;
  d.indentBegin = "";
  d.indentEnd = "";
  d.indentParagraphBegin = "";
  d.indentParagraphEnd = kLf;
  d.tableBegin = "";
  d.tableEnd = "";
  d.rowBegin = "";
  d.rowEnd = kLf;
  d.headingCellBegin = "";
  d.headingCellEnd = "\t";
  d.cellBegin = "";
  d.cellEnd = "\t";
  d.horizontalRule = kLf;
  for (MarkupStyleTexts& s : d.styles) s = {"", ""};
  d.linkBegin = "";
  d.linkEnd = "";
  d.linkBetween = nullptr;
  d.imageBegin = "";
  d.imageEnd = "";
  d.imageBetween = nullptr;
  d.lineWidth = -1;
  return d;
}

// Reuses the plain record and changes only indentation, blank lines and wrapping. List ends add
// one more line feed only when l is 1, so only the outermost list is followed by a blank line.
// Items indent by template: bulletItemBegin at level 2 writes 3*2-2 = 4 blanks, then "- ".
constexpr MarkupDriver defaultDriver() {
  MarkupDriver d = plainDriver();
  d.indentPerLevel = 3;
  d.paragraphEnd = "\n\n";
  d.headingEnd = "\n\n";
  d.termEnd = "\n\n";
  d.bulletListEnd = "%%{l=1}\n%%";
  d.numberedListEnd = "%%{l=1}\n%%";
  d.definitionListEnd = "%%{l=1}\n%%";
  d.bulletItemBegin = "%%{3*l-2} %%- ";
  d.numberedItemBegin = "%%{3*l-3} %%%{i}. ";
  d.termBegin = "%%{3*l-3} %%";
  d.definitionBegin = "%%{3*l-1} %%";
  d.indentParagraphBegin = "%%{3*l} %%";
  // The blank repeats 4-l times: three before a level 1 heading, none from level 4 on.
  d.headingBegin = "%%{4-l} %%%%{i>0}%{i}. %%";
  d.horizontalRule = "%%{10}-%%\n\n";
  d.lineWidth = 70;
  return d;
}

}  // namespace

const MarkupDriver kPlainMarkupDriver = plainDriver();
const MarkupDriver kDefaultMarkupDriver = defaultDriver();

namespace {

// Counts UTF-16 units. Each byte that is not a continuation byte (10xxxxxx) starts a character,
// and a lead byte of 0xF0 or more counts two. For example "é" (C3 A9) gives 1 and a four-byte
// character gives 2.
int32_t countCharacters(const char* bytes, int32_t length) {
  int32_t units = 0;
  for (int32_t k = 0; k < length; ++k) {
    const auto b = static_cast<uint8_t>(bytes[k]);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;  // four-byte sequences are surrogate pairs
  }
  return units;
}

// Once the column passes the driver's line width, the last blank of the
// output line (after its first non-blank, or the place the driver's
// wrap-point callback names) becomes a line end and the indentation.
bool wrapOutputLine(MarkupConversion& c) {
  const MarkupDriver* d = c.driver;
  char* line = c.out + c.lineStart;
  const int32_t length = c.position - c.lineStart;
  int32_t at = -1;
  if (d->wrapPoint != nullptr) {
    at = d->wrapPoint(line, length, d->wrapPointData);
    // A callback result counts only when it lies strictly inside the line and on a blank;
    // otherwise the last-blank search below runs.
    if (at <= 0 || at >= length || line[at] != ' ') at = -1;
  }
  if (at < 0) {
    int32_t first = 0;
    while (first < length && line[first] == ' ') ++first;
    // The search stops above the first non-blank, so the line's leading indentation is never taken
    // as the break.
    for (int32_t k = length - 1; k > first; --k)
      if (line[k] == ' ') {
        at = k;
        break;
      }
  }
  if (at < 0) return true;  // a line without a blank stays long
  const auto eol = static_cast<int32_t>(std::strlen(c.endOfLine));
  const int32_t indent = d->indentPerLevel * c.depth;
  // The blank gives way to the line end and the indentation. With "\n", depth 2 and 3 blanks per
  // level, the output grows by 1 + 6 - 1 = 6 bytes.
  const int32_t grow = eol + indent - 1;
  // Fails rather than writes when the grown line would leave no byte for the terminating zero.
  if (c.capacity - 1 - c.position < grow) return false;
  const int32_t tail = length - at - 1;
  std::memmove(line + at + 1 + grow, line + at + 1, static_cast<size_t>(tail));
  std::memcpy(line + at, c.endOfLine, static_cast<size_t>(eol));
  std::memset(line + at + eol, ' ', static_cast<size_t>(indent));
  c.position += grow;
  c.characters += countCharacters(c.endOfLine, eol) + indent - 1;
  // The new output line starts right after the line end, so the indentation belongs to it and the
  // column counts the indentation plus the moved tail.
  c.lineStart += at + eol;
  c.column = indent + countCharacters(line + at + eol + indent, tail);
  c.out[c.position] = 0;
  return true;
}

}  // namespace

bool writeMarkupOutput(MarkupConversion& conversion, const char* bytes, int32_t length) {
  if (length <= 0) return true;
  if (conversion.out == nullptr || conversion.position < 0 ||
      conversion.capacity - 1 - conversion.position < length)
    return false;
  std::memcpy(conversion.out + conversion.position, bytes, static_cast<size_t>(length));
  conversion.position += length;
  const int32_t units = countCharacters(bytes, length);
  conversion.characters += units;
  conversion.column += units;
  conversion.out[conversion.position] = 0;
  const MarkupDriver* d = conversion.driver;
  if (d != nullptr && d->lineWidth > 0 && conversion.column > d->lineWidth) return wrapOutputLine(conversion);
  return true;
}

}  // namespace kvx
