// The inline half of the markup converter: text, blank runs, escapes,
// styles and their overlaps, links, images, unformatted text and plugins.
#include <cstring>

#include "lib/text/markup_convert.h"

namespace kvx {

namespace {

const char kStyleCharacters[] = "*/_^,#";
const char* const kStyleMarkup[9] = {"**", "//", "__", "^^", ",,", "##", "", "[[", "{{"};

// Length of the UTF-8 sequence a lead byte starts: 0xC0–0xDF gives 2, 0xE0–0xEF gives 3, 0xF0–0xF7
// gives 4. Continuation bytes and 0xF8–0xFF count as one byte, so a stray byte still moves the
// scan forward. Callers cut the length back to the end of their range.
int32_t sequenceLength(uint8_t lead) {
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A failed write is recorded as kMarkupFull, so markupOk turns false and every loop that checks it
// stops.
bool writeBytes(MarkupConversion& c, const char* bytes, int32_t n) {
  if (!writeMarkupOutput(c, bytes, n)) {
    c.status = kMarkupFull;
    return false;
  }
  return true;
}

// One character of text, through the driver's text encoder when it has one.
bool writeTextCharacter(MarkupConversion& c, const char* bytes, int32_t n) {
  // Any nonzero result from the encoder becomes the conversion status, which ends the conversion
  // the same way a full output does.
  const MarkupDriver* d = c.driver;
  if (d->textEncoder != nullptr) {
    const int32_t r = d->textEncoder(&c, bytes, n, d->textEncoderData);
    if (r != 0) c.status = r;
    return r == 0;
  }
  return writeBytes(c, bytes, n);
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Gives the style's position in the open-style stack, or -1 when it is not open. toggleInlineStyle
// uses the position to know which later styles must be closed first.
int32_t styleIndex(const MarkupConversion& c, int32_t code) {
  for (int32_t k = 0; k < c.styleCount; ++k)
    if (c.styles[k] == code) return k;
  return -1;
}

// The source text of a link target or image source, with its prefix
// replaced and the rest through the driver's target encoder.
bool writeLinkTarget(MarkupConversion& c, int32_t from, int32_t length) {
  // The prefixes are tried in list order until the entry with a null prefix, and only the first
  // match is replaced. A null replacement just drops the prefix. Example: with prefix "wiki:" and
  // the 9-byte target "wiki:Page", the replacement is written and then the 4 bytes "Page" go
  // through the encoder.
  const MarkupDriver* d = c.driver;
  const char* target = c.source + from;
  if (d->linkPrefixes != nullptr) {
    for (const MarkupPrefix* p = d->linkPrefixes; p->prefix != nullptr; ++p) {
      const auto n = static_cast<int32_t>(std::strlen(p->prefix));
      if (n <= length && std::strncmp(target, p->prefix, static_cast<size_t>(n)) == 0) {
        if (p->replacement != nullptr &&
            !writeBytes(c, p->replacement, static_cast<int32_t>(std::strlen(p->replacement))))
          return false;
        target += n;
        length -= n;
        break;
      }
    }
  }
  if (d->linkEncoder != nullptr) {
    const int32_t r = d->linkEncoder(&c, target, length, d->linkEncoderData);
    if (r != 0) c.status = r;
    return r == 0;
  }
  return writeBytes(c, target, length);
}

bool openStyle(MarkupConversion& c, int32_t code) {
  const MarkupDriver* d = c.driver;
  // With nine styles open, the new one is neither recorded nor written.
  if (c.styleCount >= 9) return true;
  c.styles[c.styleCount++] = code;
  // Unformatted text takes a stack slot but writes no hook call and no driver text; closeTopStyle
  // skips it the same way.
  if (code == kMarkupUnformatted) return true;
  if (!callMarkupHook(c, d->inlineHook, -1, 0, true, kStyleMarkup[code])) return false;
  const char* text = code < 6 ? d->styles[code].begin : (code == kMarkupLink ? d->linkBegin : d->imageBegin);
  return putDriverText(c, text);
}

bool closeTopStyle(MarkupConversion& c) {
  const MarkupDriver* d = c.driver;
  // The style is popped before anything is written, so the stack shrinks even when the write
  // fails.
  const int32_t code = c.styles[--c.styleCount];
  if (code == kMarkupUnformatted) return true;
  if (code == kMarkupLink || code == kMarkupImage) {
    const bool link = code == kMarkupLink;
    const char* between = link ? d->linkBetween : d->imageBetween;
    const int32_t after = link ? d->linkTargetAfter : d->imageSourceAfter;
    // The target is written here only when the driver wants it after the link text (after != 0).
    // beginLinkOrImage writes it before the text otherwise. It was saved as {start, length} in
    // slot 0 for links and slot 1 for images.
    if (between != nullptr && after != 0) {
      const int32_t* t = c.linkTarget[link ? 0 : 1];
      if (!putDriverText(c, between) || !writeLinkTarget(c, t[0], t[1])) return false;
    }
  }
  const char* text = code < 6 ? d->styles[code].end : (code == kMarkupLink ? d->linkEnd : d->imageEnd);
  return putDriverText(c, text) && callMarkupHook(c, d->inlineHook, -1, 0, false, kStyleMarkup[code]);
}

// Opens a closed style; closes an open one, closing and then reopening in
// their order the styles opened after it.
bool toggleInlineStyle(MarkupConversion& c, int32_t code) {
  // Example: the open styles are [bold, italic] and "**" arrives. at is 0 and later is [italic].
  // Italic and then bold are closed, and italic is reopened, so the driver's tags stay properly
  // nested.
  const int32_t at = styleIndex(c, code);
  if (at < 0) return openStyle(c, code);
  int32_t later[9];
  const int32_t count = c.styleCount - at - 1;
  for (int32_t k = 0; k < count; ++k) later[k] = c.styles[at + 1 + k];
  while (c.styleCount > at)
    if (!closeTopStyle(c)) return false;
  for (int32_t k = 0; k < count; ++k)
    if (!openStyle(c, later[k])) return false;
  return true;
}

// After "[[" or "{{" at `p`: reads the target and opens the link or image.
// Returns the position where the link text continues.
int32_t beginLinkOrImage(MarkupConversion& c, int32_t p, int32_t to, bool link) {
  // The target starts after any blanks following the opener and runs to "|" or the doubled closer,
  // with trailing blanks trimmed. Example: in "[[ a b |t]]" the target is start 3, length 3 ("a
  // b"), and the function returns 8.
  const MarkupDriver* d = c.driver;
  const char close = link ? ']' : '}';
  const char* src = c.source;
  int32_t q = p + 2;
  while (q < to && isBlank(src[q])) ++q;
  const int32_t start = q;
  while (q < to && src[q] != '|' && !(src[q] == close && q + 1 < to && src[q + 1] == close)) ++q;
  int32_t end = q;
  while (end > start && isBlank(src[end - 1])) --end;
  c.linkTarget[link ? 0 : 1][0] = start;
  c.linkTarget[link ? 0 : 1][1] = end - start;
  flushPendingBlank(c);
  // Returning `to` makes the caller's loop end, because the status is now set.
  if (!markupOk(c) || !openStyle(c, link ? kMarkupLink : kMarkupImage)) return to;
  const char* between = link ? d->linkBetween : d->imageBetween;
  const int32_t after = link ? d->linkTargetAfter : d->imageSourceAfter;
  if (between != nullptr && after == 0) {
    if (!writeLinkTarget(c, start, end - start) || !putDriverText(c, between)) return to;
  }
  if (q < to && src[q] == '|') {
    c.lineHasText = false;  // blanks after the "|" are not written
    return q + 1;
  }
  // With no "|", the target itself is the visible text, written one byte at a time through the
  // text encoder. q is left on the closer, so the caller's next pass closes the link.
  for (int32_t k = start; k < end; ++k)
    if (!writeTextCharacter(c, src + k, 1)) return to;
  c.lineHasText = true;
  return q;
}

// "<<name argument>>" or "<<<name argument>>>": the plugin of that name is
// called when the driver has one; the call itself writes nothing. Returns
// the position after the call, or -1 when it is not closed.
int32_t runPlugin(MarkupConversion& c, int32_t p, int32_t to) {
  const char* src = c.source;
  // A third "<" selects the ">>>" closer. The search stops at the first closer, and -1 lets the
  // caller write the "<" as ordinary text.
  const int32_t marks = p + 2 < to && src[p + 2] == '<' ? 3 : 2;
  const char* closer = marks == 3 ? ">>>" : ">>";
  int32_t end = -1;
  for (int32_t q = p + marks; q + marks <= to; ++q)
    if (std::strncmp(src + q, closer, static_cast<size_t>(marks)) == 0) {
      end = q;
      break;
    }
  if (end < 0) return -1;
  const MarkupDriver* d = c.driver;
  if (d->plugins != nullptr) {
    // The name ends at a blank or '>'; the argument is the rest up to the closer, with leading
    // blanks skipped. Example: "<<toc 2>>" calls "toc" with the 1-byte argument "2" and returns p
    // + 9. Only the first plugin with exactly that name is called, and an unknown name is consumed
    // silently.
    int32_t nameEnd = p + marks;
    while (nameEnd < end && !isBlank(src[nameEnd]) && src[nameEnd] != '>') ++nameEnd;
    const int32_t nameLength = nameEnd - p - marks;
    int32_t arg = nameEnd;
    while (arg < end && isBlank(src[arg])) ++arg;
    for (const MarkupPlugin* plugin = d->plugins; plugin->name != nullptr; ++plugin) {
      if (static_cast<int32_t>(std::strlen(plugin->name)) == nameLength &&
          std::strncmp(plugin->name, src + p + marks, static_cast<size_t>(nameLength)) == 0) {
        if (plugin->call != nullptr) {
          const int32_t r = plugin->call(&c, src + arg, end - arg, plugin->data);
          if (r != 0) c.status = r;
        }
        break;
      }
    }
  }
  return end + marks;
}

// "//" right after "scheme:" and before a non-blank: part of a web address.
bool isAddressSlashes(const char* src, int32_t from, int32_t p, int32_t to) {
  if (p - 2 < from || src[p - 1] != ':' || p + 2 >= to || isBlank(src[p + 2])) return false;
  const char b = src[p - 2];
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '+' || b == '-' ||
         b == '.';
}

}  // namespace

int32_t skipPluginCalls(MarkupConversion& c, int32_t p, int32_t to) {
  const char* src = c.source;
  // The loop stops at the first unclosed call or once the status is set.
  while (p + 1 < to && src[p] == '<' && src[p + 1] == '<' && markupOk(c)) {
    const int32_t next = runPlugin(c, p, to);
    if (next < 0) break;
    p = next;
    while (p < to && isBlank(src[p])) ++p;
  }
  return p;
}

void flushPendingBlank(MarkupConversion& c) {
  // Runs of blanks come out as one space, and only when text follows. A failed write is already
  // recorded in the status by the writer.
  if (!c.pendingBlank) return;
  c.pendingBlank = false;
  if (markupOk(c)) writeTextCharacter(c, " ", 1);
}

// Styles are closed from the top of the stack down, the reverse of the order they were opened.
bool closeInlineStyles(MarkupConversion& c) {
  while (c.styleCount > 0)
    if (!closeTopStyle(c)) return false;
  return markupOk(c);
}

bool convertInlineText(MarkupConversion& c, int32_t from, int32_t to, const char* stops, int32_t* stoppedAt) {
  const char* src = c.source;
  const MarkupDriver* d = c.driver;
  int32_t p = from;
  *stoppedAt = to;
  while (p < to && markupOk(c)) {
    // Updated at every token, so a template's 'o' sees the offset of the construct being written.
    c.sourcePosition = p;
    const char ch = src[p];
    // two is 0 at the end of the range, so a doubled mark never spans `to`.
    const char two = p + 1 < to ? src[p + 1] : 0;
    if (isBlank(ch)) {
      while (p < to && isBlank(src[p])) ++p;
      // Blanks before the first text of a line set nothing, so leading blanks are dropped.
      if (c.lineHasText) c.pendingBlank = true;
      continue;
    }
    if (stops != nullptr && std::strchr(stops, ch) != nullptr) {
      // A "|" followed only by blanks does not stop the run: stoppedAt stays `to`. A real cell
      // stop drops the pending blank, so the cell text gets no trailing space.
      if (ch == '|') {
        int32_t q = p + 1;
        while (q < to && isBlank(src[q])) ++q;
        if (q == to) {  // a "|" that ends the line is ignored
          flushPendingBlank(c);
          return markupOk(c);
        }
        c.pendingBlank = false;
      }
      *stoppedAt = p;
      return markupOk(c);
    }
    // "~" escapes the whole UTF-8 sequence after it. A "~" before a blank or at the end of the
    // range falls through and is written as text.
    if (ch == '~' && two != 0 && !isBlank(two)) {
      flushPendingBlank(c);
      int32_t n = sequenceLength(static_cast<uint8_t>(two));
      if (p + 1 + n > to) n = to - p - 1;
      writeTextCharacter(c, src + p + 1, n);
      c.lineHasText = true;
      p += 1 + n;
      continue;
    }
    // A forced line break drops the blanks on both sides of it.
    if (ch == '\\' && two == '\\') {
      c.pendingBlank = false;
      putDriverText(c, d->lineBreak);
      p += 2;
      while (p < to && isBlank(src[p])) ++p;
      continue;
    }
    // "{{{" is checked before "{{". Its contents go out raw through writeBytes, not the text
    // encoder, and an unclosed block runs to the end of the range.
    if (ch == '{' && two == '{' && p + 2 < to && src[p + 2] == '{') {
      flushPendingBlank(c);
      int32_t end = p + 3;
      while (end + 3 <= to && std::strncmp(src + end, "}}}", 3) != 0) ++end;
      if (end + 3 > to) end = to;
      writeBytes(c, src + p + 3, end - p - 3);
      c.lineHasText = true;
      p = end + 3 <= to ? end + 3 : to;
      continue;
    }
    const bool inLink = styleIndex(c, kMarkupLink) >= 0;
    const bool inImage = styleIndex(c, kMarkupImage) >= 0;
    // Inside a link, "[[" is ordinary text. Inside a link but not an image, "{{" still opens an
    // image.
    if (ch == '[' && two == '[' && !inLink && !inImage) {
      p = beginLinkOrImage(c, p, to, true);
      continue;
    }
    if (ch == '{' && two == '{' && !inImage) {
      p = beginLinkOrImage(c, p, to, false);
      continue;
    }
    // A closer counts only while its link or image is open; otherwise it is written as text.
    if ((ch == ']' && two == ']' && inLink) || (ch == '}' && two == '}' && inImage)) {
      c.pendingBlank = false;
      toggleInlineStyle(c, ch == ']' ? kMarkupLink : kMarkupImage);
      p += 2;
      continue;
    }
    if (ch == '<' && two == '<') {
      const int32_t next = runPlugin(c, p, to);
      if (next >= 0) {
        p = next;
        continue;
      }
    }
    // The ch != 0 test is needed because strchr also finds the terminating NUL.
    const char* style = ch != 0 && ch == two ? std::strchr(kStyleCharacters, ch) : nullptr;
    if (style != nullptr && !(ch == '/' && isAddressSlashes(src, from, p, to)) &&
        !(inImage && d->noStyleInImage != 0)) {
      flushPendingBlank(c);
      toggleInlineStyle(c, static_cast<int32_t>(style - kStyleCharacters));
      c.lineHasText = true;
      p += 2;
      continue;
    }
    flushPendingBlank(c);
    int32_t n = sequenceLength(static_cast<uint8_t>(ch));
    if (p + n > to) n = to - p;
    // Both slashes of an address "//" are written together, so the second cannot pair with a
    // following '/'.
    if (ch == '/' && two == '/') n = 2;
    writeTextCharacter(c, src + p, n);
    c.lineHasText = true;
    p += n;
  }
  return markupOk(c);
}

}  // namespace kvx
