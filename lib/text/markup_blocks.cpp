// The block half of the markup converter: the line loop, paragraphs,
// headings and their sections, lists, definitions, indented paragraphs,
// tables, rules and preformatted blocks, and convertMarkup itself.
#include <cstring>

#include "lib/text/markup_convert.h"

namespace kvx {

namespace {

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// The marker character of an open level, compared with a list line's markers. Definitions and
// indents share ":", both table kinds give "|", and an unknown kind gives 0.
char nestMarkup(MarkupNestKind kind) {
  switch (kind) {
    case kNestBullets: return '*';
    case kNestNumbers: return '#';
    case kNestTerm: return ';';
    case kNestDefinition:
    case kNestIndent: return ':';
    case kNestTable:
    case kNestTableHeading: return '|';
  }
  return 0;
}

const char* listHookMarkup(MarkupNestKind kind) {
  switch (kind) {
    case kNestBullets: return "*";
    case kNestNumbers: return "#";
    case kNestTerm: return ";";
    case kNestTable:
    case kNestTableHeading: return "|";
    default: return ":";
  }
}

bool isList(MarkupNestKind kind) { return kind == kNestBullets || kind == kNestNumbers; }

// Ends the open leaf block: open styles first, then its end text and hook.
bool endBlock(MarkupConversion& c) {
  if (!closeInlineStyles(c)) return false;
  c.pendingBlank = false;
  const MarkupDriver* d = c.driver;
  const int32_t block = c.block;
  // The block code is cleared first, so a second call finds kBlockNone and writes nothing more.
  c.block = kBlockNone;
  // The end template expands with the level and item the block began with, not with whatever later
  // calls left in c.level and c.item.
  c.level = c.blockLevel;
  c.item = c.blockItem;
  const char* text = nullptr;
  const char* markup = nullptr;
  switch (block) {
    case kBlockNone: return true;
    case kBlockParagraph: text = d->paragraphEnd; markup = "p"; break;
    case kBlockHeading: text = d->headingEnd; markup = "="; break;
    case kBlockItem: {
      // Whether an item was numbered is read from the innermost open level.
      const bool numbered = c.depth > 0 && c.nest[c.depth - 1].kind == kNestNumbers;
      text = numbered ? d->numberedItemEnd : d->bulletItemEnd;
      markup = numbered ? "#" : "*";
      break;
    }
    case kBlockTerm: text = d->termEnd; markup = ";"; break;
    case kBlockDefinition: text = d->definitionEnd; markup = ";:"; break;
    case kBlockIndented: text = d->indentParagraphEnd; markup = ":"; break;
    case kBlockCell: text = d->cellEnd; markup = "|"; break;
    case kBlockHeadingCell: text = d->headingCellEnd; markup = "|="; break;
    default: c.status = kMarkupBadToken; return false;
  }
  // The end text comes before the closing hook, while beginBlock calls the hook before its text,
  // so the hook calls bracket the block's output.
  return putDriverText(c, text) && callMarkupHook(c, d->blockHook, c.blockLevel, c.blockItem, false, markup);
}

bool beginBlock(MarkupConversion& c, int32_t block, int32_t level, int32_t item, const char* markup,
                const char* text) {
  c.block = block;
  c.blockLevel = level;
  c.blockItem = item;
  c.level = level;
  c.item = item;
  c.lineHasText = false;
  c.pendingBlank = false;
  return callMarkupHook(c, c.driver->blockHook, level, item, true, markup) && putDriverText(c, text);
}

bool openNest(MarkupConversion& c, MarkupNestKind kind) {
  // Past kMarkupMaxNesting (8) levels, no level is opened and the call still succeeds.
  if (c.depth >= kMarkupMaxNesting) return true;
  const MarkupDriver* d = c.driver;
  // Numbered lists count from 1.
  c.nest[c.depth++] = {kind, 1};
  c.level = c.depth;
  c.item = 0;
  const char* text = kind == kNestBullets ? d->bulletListBegin
                   : kind == kNestNumbers ? d->numberedListBegin
                   : kind == kNestTerm    ? d->definitionListBegin
                   : kind == kNestIndent  ? d->indentBegin
                                          : d->tableBegin;
  return putDriverText(c, text) && callMarkupHook(c, d->listHook, c.depth, 0, true, listHookMarkup(kind));
}

// Ends the open block and closes the nesting down to `depth` levels.
bool closeNesting(MarkupConversion& c, int32_t depth) {
  if (!endBlock(c)) return false;
  const MarkupDriver* d = c.driver;
  while (c.depth > depth) {
    const MarkupNestKind kind = c.nest[c.depth - 1].kind;
    c.level = c.depth;
    c.item = 0;
    // A table level writes the end of an open row before its own end text.
    if ((kind == kNestTable || kind == kNestTableHeading) && c.rowOpen) {
      c.rowOpen = false;
      if (!putDriverText(c, d->rowEnd)) return false;
    }
    const char* text = kind == kNestBullets ? d->bulletListEnd
                     : kind == kNestNumbers ? d->numberedListEnd
                     : kind == kNestTerm    ? d->definitionListEnd
                     : kind == kNestIndent  ? d->indentEnd
                                            : d->tableEnd;
    if (!putDriverText(c, text) || !callMarkupHook(c, d->listHook, c.depth, 0, false, listHookMarkup(kind)))
      return false;
    // The depth drops only after the hook, so the hook and the end template both see the level
    // being closed.
    --c.depth;
  }
  return true;
}

// Sections opened by headings, for the list hook: ends those of `level`
// and deeper.
bool endSections(MarkupConversion& c, int32_t level) {
  // Sections are closed deepest first, from level 9 down to `level`, each with a list hook end
  // call marked "=".
  for (int32_t lv = 9; lv >= level; --lv) {
    if (c.sections[lv] == 0) continue;
    c.sections[lv] = 0;
    if (!callMarkupHook(c, c.driver->listHook, lv, 0, false, "=")) return false;
  }
  return true;
}

bool inlineText(MarkupConversion& c, int32_t from, int32_t to, const char* stops, int32_t* stoppedAt) {
  int32_t ignored = 0;
  return convertInlineText(c, from, to, stops, stoppedAt != nullptr ? stoppedAt : &ignored);
}

// The count of "=" is the level, clamped to the driver's maximum, which is itself kept in 1..9.
// With maxHeadingLevel 4, "====== A" is a level 4 heading. All nesting closes, and sections of
// this level and deeper end, before the new section opens.
bool heading(MarkupConversion& c, int32_t p, int32_t e) {
  const char* src = c.source;
  int32_t q = p;
  while (q < e && src[q] == '=') ++q;
  int32_t level = q - p;
  const int32_t highest = c.driver->maxHeadingLevel < 1 ? 1 : (c.driver->maxHeadingLevel > 9 ? 9 : c.driver->maxHeadingLevel);
  if (level > highest) level = highest;
  if (!closeNesting(c, 0) || !endSections(c, level)) return false;
  c.sections[level] = 1;
  if (!callMarkupHook(c, c.driver->listHook, level, 0, true, "=")) return false;
  // The two counters number first- and second-level headings; a new first-level heading restarts
  // the second count.
  if (level == 1) {
    ++c.headingCounters[0];
    c.headingCounters[1] = 0;
  } else if (level == 2) {
    ++c.headingCounters[1];
  }
  // A closing run of "=" followed only by blanks is not text.
  int32_t end = e;
  while (end > q && isBlank(src[end - 1])) --end;
  // In "== A ==  " the trailing blanks and then the "==" run are cut, so the text ends after "A ".
  int32_t run = end;
  while (run > q && src[run - 1] == '=') --run;
  if (run < end) end = run;
  return beginBlock(c, kBlockHeading, level, 0, "=", c.driver->headingBegin) && inlineText(c, q, end, nullptr, nullptr) &&
         endBlock(c);
}

bool rule(MarkupConversion& c) {
  if (!closeNesting(c, 0)) return false;
  c.level = 0;
  c.item = 0;
  return callMarkupHook(c, c.driver->blockHook, 0, 0, true, "----") && putDriverText(c, c.driver->horizontalRule) &&
         callMarkupHook(c, c.driver->blockHook, 0, 0, false, "----");
}

// The first `keep` open levels stay, and each further marker opens a bullet or numbered level.
// With "*" open and the line "*#", keep is 1 and one numbered list opens inside the bullets.
bool listItem(MarkupConversion& c, int32_t p, int32_t q, int32_t e, int32_t keep) {
  const char* src = c.source;
  if (!closeNesting(c, keep)) return false;
  for (int32_t j = keep; j < q - p; ++j)
    if (!openNest(c, src[p + j] == '*' ? kNestBullets : kNestNumbers)) return false;
  MarkupNest& top = c.nest[c.depth - 1];
  const bool numbered = top.kind == kNestNumbers;
  // Post-increment: the first item of a numbered list gets 1 and the next 2; bullet items get 0.
  const int32_t item = numbered ? top.nextItem++ : 0;
  return beginBlock(c, kBlockItem, c.depth, item, numbered ? "#" : "*",
                    numbered ? c.driver->numberedItemBegin : c.driver->bulletItemBegin) &&
         inlineText(c, q, e, nullptr, nullptr);
}

bool definition(MarkupConversion& c, int32_t from, int32_t e, bool further) {
  if (further && c.driver->furtherDefinition != nullptr && !putDriverText(c, c.driver->furtherDefinition))
    return false;
  return beginBlock(c, kBlockDefinition, c.depth, 0, ";:", c.driver->definitionBegin) &&
         inlineText(c, from, e, nullptr, nullptr);
}

bool term(MarkupConversion& c, int32_t p, int32_t e) {
  // An open definition list is continued only when it is the sole open level; otherwise everything
  // closes and a new list opens.
  if (c.depth == 0 || c.nest[c.depth - 1].kind != kNestTerm || c.depth != 1) {
    if (!closeNesting(c, 0) || !openNest(c, kNestTerm)) return false;
  } else if (!endBlock(c)) {
    return false;
  }
  int32_t stopped = e;
  // The term's inline text stops at ":", so "; word : meaning" gives the term and then a
  // definition from the rest of the line.
  if (!beginBlock(c, kBlockTerm, c.depth, 0, ";", c.driver->termBegin) || !inlineText(c, p + 1, e, ":", &stopped))
    return false;
  if (stopped >= e) return true;
  // A blank run before the ":" is written into the term first, since endBlock would drop it.
  flushPendingBlank(c);
  return endBlock(c) && definition(c, stopped + 1, e, false);
}

bool indented(MarkupConversion& c, int32_t p, int32_t e) {
  const char* src = c.source;
  int32_t q = p;
  while (q < e && src[q] == ':' && q - p < kMarkupMaxNesting) ++q;
  const int32_t level = q - p;
  if (!closeNesting(c, 0)) return false;
  for (int32_t j = 0; j < level; ++j)
    if (!openNest(c, kNestIndent)) return false;
  return beginBlock(c, kBlockIndented, level, 0, ":", c.driver->indentParagraphBegin) &&
         inlineText(c, q, e, nullptr, nullptr);
}

bool tableRow(MarkupConversion& c, int32_t p, int32_t e) {
  const MarkupDriver* d = c.driver;
  const char* src = c.source;
  // As with a definition list, a table continues only while it is the sole open level.
  const bool inTable = c.depth == 1 && (c.nest[0].kind == kNestTable || c.nest[0].kind == kNestTableHeading);
  if (!inTable) {
    if (!closeNesting(c, 0) || !openNest(c, kNestTable)) return false;
  } else if (!endBlock(c)) {
    return false;
  }
  c.level = c.depth;
  c.item = 0;
  if (!putDriverText(c, d->rowBegin)) return false;
  c.rowOpen = true;
  int32_t q = p;
  // Each "|", or "|=" for a heading cell, starts a cell whose inline text stops at the next "|",
  // where the loop goes on. A "|" with only blanks after it ends the row without a cell.
  while (q < e && src[q] == '|') {
    const bool head = q + 1 < e && src[q + 1] == '=';
    q += head ? 2 : 1;
    int32_t r = q;
    while (r < e && isBlank(src[r])) ++r;
    if (r == e) break;  // a "|" that ends the line
    c.sourcePosition = q;
    int32_t stopped = e;
    if (!beginBlock(c, head ? kBlockHeadingCell : kBlockCell, c.depth, 0, head ? "|=" : "|",
                    head ? d->headingCellBegin : d->cellBegin) ||
        !inlineText(c, q, e, "|", &stopped) || !endBlock(c))
      return false;
    q = stopped;
  }
  c.level = c.depth;
  c.rowOpen = false;
  return putDriverText(c, d->rowEnd);
}

bool preformattedLine(MarkupConversion& c, int32_t s, int32_t e) {
  const MarkupDriver* d = c.driver;
  if (!putDriverText(c, d->preLineBegin)) return false;
  for (int32_t k = s; k < e && markupOk(c); ++k) {
    const char ch = c.source[k];
    // A tab writes at least one blank and pads to the next multiple of 4 columns: from column 5 it
    // writes 3 blanks.
    if (ch == '\t') {
      do {
        if (!writeMarkupOutput(c, " ", 1)) c.status = kMarkupFull;
      } while (markupOk(c) && c.column % 4 != 0);
    } else if (d->preEncoder != nullptr) {
      // The encoder is handed the source one byte at a time; any non-zero result becomes the
      // status and stops the loop.
      const int32_t r = d->preEncoder(&c, &c.source[k], 1, d->preEncoderData);
      if (r != 0) c.status = r;
    } else if (!writeMarkupOutput(c, &c.source[k], 1)) {
      c.status = kMarkupFull;
    }
  }
  return markupOk(c) && putDriverText(c, d->preLineEnd);
}

bool endPreformatted(MarkupConversion& c) {
  c.block = kBlockNone;
  return putDriverText(c, c.driver->preBlockEnd) && callMarkupHook(c, c.driver->blockHook, 0, 0, false, "{{{");
}

bool onlyBlanks(const char* src, int32_t from, int32_t to) {
  for (int32_t k = from; k < to; ++k)
    if (!isBlank(src[k])) return false;
  return true;
}

bool convertLine(MarkupConversion& c, int32_t s, int32_t e, bool* inPre) {
  const char* src = c.source;
  if (*inPre) {
    // Inside a preformatted block, only a line starting with "}}}" ends it; the rest of that line
    // is not converted.
    if (e - s >= 3 && std::strncmp(src + s, "}}}", 3) == 0) {
      *inPre = false;
      return endPreformatted(c);
    }
    return preformattedLine(c, s, e);
  }
  int32_t p = s;
  while (p < e && isBlank(src[p])) ++p;
  c.sourcePosition = p;
  c.lineHasText = false;
  c.pendingBlank = false;
  if (p == e) return closeNesting(c, 0);  // an empty line ends every block
  const char ch = src[p];
  const char next = p + 1 < e ? src[p + 1] : 0;
  const bool inTable = c.depth > 0 && (c.nest[0].kind == kNestTable || c.nest[0].kind == kNestTableHeading);
  // Table rows are tested first; any other line ends an open table before the remaining cases run.
  if (ch == '|') return tableRow(c, p, e);
  if (inTable && !closeNesting(c, 0)) return false;
  if (ch == '=') return heading(c, p, e);
  if (ch == '-' && e - p >= 4 && std::strncmp(src + p, "----", 4) == 0) return rule(c);
  // "{{{" opens a preformatted block only when the rest of the line is blank and no block is open;
  // otherwise the line goes to the text cases below.
  if (ch == '{' && e - p >= 3 && std::strncmp(src + p, "{{{", 3) == 0 && onlyBlanks(src, p + 3, e) &&
      c.block == kBlockNone) {
    if (!closeNesting(c, 0)) return false;
    *inPre = true;
    c.level = 0;
    c.item = 0;
    return callMarkupHook(c, c.driver->blockHook, 0, 0, true, "{{{") && putDriverText(c, c.driver->preBlockBegin);
  }
  if (ch == '*' || ch == '#') {
    int32_t q = p;
    while (q < e && (src[q] == '*' || src[q] == '#') && q - p < kMarkupMaxNesting) ++q;
    const bool inList = c.depth > 0 && isList(c.nest[0].kind);
    // Outside a list, a marker line opens one unless it begins with a doubled marker, so
    // "**bold**" starts a paragraph rather than a two-level list.
    if (!inList && !(next == ch)) return listItem(c, p, q, e, 0);
    if (inList) {
      // Markers matching the open lists keep them; the rest open lists.
      int32_t keep = 0;
      while (keep < q - p && keep < c.depth && isList(c.nest[keep].kind) &&
             nestMarkup(c.nest[keep].kind) == src[p + keep])
        ++keep;
      // When no marker matches the outermost open list, the line falls through to the cases below,
      // where an open item block takes it as a further line.
      if (keep > 0) return listItem(c, p, q, e, keep);
    }
  }
  if (ch == ';') return term(c, p, e);
  // A ":" adds a definition only while the innermost level is a definition list with its term or a
  // definition open. After a definition, it counts as a further one.
  if (ch == ':' && c.depth > 0 && c.nest[c.depth - 1].kind == kNestTerm &&
      (c.block == kBlockTerm || c.block == kBlockDefinition)) {
    const bool further = c.block == kBlockDefinition;
    if (!endBlock(c)) return false;
    int32_t q = p + 1;
    while (q < e && isBlank(src[q])) ++q;
    return definition(c, q, e, further);
  }
  // Within a paragraph, a leading ":" is ordinary text of the next line.
  if (ch == ':' && c.block != kBlockParagraph) return indented(c, p, e);
  if (c.block == kBlockParagraph || c.block == kBlockItem || c.block == kBlockDefinition ||
      c.block == kBlockIndented || c.block == kBlockTerm) {
    // A further line of the open block.
    if (!putDriverText(c, c.driver->softBreak)) return false;
    return inlineText(c, p, e, c.block == kBlockTerm ? ":" : nullptr, nullptr);
  }
  // Plugin calls write nothing, so they alone open no paragraph.
  p = skipPluginCalls(c, p, e);
  // A line holding only plugin calls returns here and leaves the open nesting as it was.
  if (p == e || !markupOk(c)) return markupOk(c);
  if (!closeNesting(c, 0)) return false;
  return beginBlock(c, kBlockParagraph, 0, 0, "p", c.driver->paragraphBegin) && inlineText(c, p, e, nullptr, nullptr);
}

}  // namespace

// Any non-zero status, kMarkupStop included, halts further output.
bool markupOk(const MarkupConversion& c) { return c.status == 0; }

bool putDriverText(MarkupConversion& c, const char* text) {
  if (!markupOk(c)) return false;
  if (text == nullptr || text[0] == 0) return true;
  // A failed template write is recorded as kMarkupFull.
  if (!writeMarkupTemplate(c, text, -1, c.driver->control)) {
    c.status = kMarkupFull;
    return false;
  }
  return true;
}

bool callMarkupHook(MarkupConversion& c, MarkupHook hook, int32_t level, int32_t item, bool begin,
                    const char* markup) {
  if (!markupOk(c)) return false;
  if (hook == nullptr) return true;
  const int32_t r = hook(level, item, begin ? 1 : 0, markup, c.sourcePosition, c.sourceLine, &c, c.driver->hookData);
  // A hook's non-zero result, kMarkupStop too, becomes the status and stops the conversion.
  if (r != 0) c.status = r;
  return r == 0;
}

int32_t convertMarkup(char* out, const char* endOfLine, const char* markup, int32_t length, int32_t capacity,
                      const MarkupDriver* driver, int32_t fontSize, const char** result, int32_t* characters) {
  if (result != nullptr) *result = nullptr;
  if (characters != nullptr) *characters = 0;
  if (markup == nullptr || length < 0) length = 0;
  // The result needs room for at least its terminating zero.
  if (out == nullptr || static_cast<int64_t>(capacity) < 2 * static_cast<int64_t>(length) || capacity - length < 1)
    return kMarkupFull;
  // memmove, because the markup may already lie inside `out`.
  if (length > 0) std::memmove(out, markup, static_cast<size_t>(length));
  MarkupConversion c;
  c.driver = driver != nullptr ? driver : &kDefaultMarkupDriver;
  c.out = out + length;
  c.capacity = capacity - length;
  c.out[0] = 0;
  if (endOfLine != nullptr) {
    c.endOfLine[0] = endOfLine[0];
    // The second byte is read only when the first is non-zero, so a one-byte empty text is enough.
    c.endOfLine[1] = endOfLine[0] != 0 ? endOfLine[1] : 0;
    c.endOfLine[2] = 0;
  }
  c.source = out;
  c.sourceLength = length;
  c.fontSize = fontSize >= 1 ? fontSize : c.driver->defaultFontSize;
  bool inPre = false;
  if (putDriverText(c, c.driver->documentBegin)) {
    int32_t pos = 0;
    while (pos < length && markupOk(c)) {
      int32_t e = pos;
      while (e < length && out[e] != '\n' && out[e] != '\r') ++e;
      // The line's result is not checked here; a failure stays in the status, which ends the loop.
      convertLine(c, pos, e, &inPre);
      pos = e;
      if (pos < length && out[pos] == '\r') ++pos;
      if (pos < length && out[pos] == '\n') ++pos;
      if (pos > e) ++c.sourceLine;
    }
    c.sourcePosition = length;
    // At the end, an open preformatted block, all nesting and every section close before the
    // document's end text.
    if (markupOk(c) && inPre) endPreformatted(c);
    if (markupOk(c)) closeNesting(c, 0);
    if (markupOk(c)) endSections(c, 1);
    if (markupOk(c)) putDriverText(c, c.driver->documentEnd);
  }
  // kMarkupStop is a normal end: the text written so far is returned with kMarkupOk.
  if (c.status != 0 && c.status != kMarkupStop) return c.status;
  if (result != nullptr) *result = c.out;
  if (characters != nullptr) *characters = c.characters;
  return kMarkupOk;
}

}  // namespace kvx
