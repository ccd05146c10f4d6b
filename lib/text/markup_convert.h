// Internal to the markup converter: what its block and inline halves share.
#pragma once
#include <cstdint>

#include "lib/text/markup.h"

namespace kvx {

enum MarkupBlock : int32_t {
  kBlockNone = 0, kBlockParagraph, kBlockHeading, kBlockItem, kBlockTerm, kBlockDefinition,
  kBlockIndented, kBlockCell, kBlockHeadingCell,
};

// Each answers false once the conversion has failed or been stopped
// (conversion.status set).
bool markupOk(const MarkupConversion& c);
bool putDriverText(MarkupConversion& c, const char* text);
bool callMarkupHook(MarkupConversion& c, MarkupHook hook, int32_t level, int32_t item, bool begin,
                    const char* markup);

// Converts the inline text of [from, to) of the source. `stops` names the
// characters that end the run where they stand as tokens (":" after a
// definition term, "|" inside a table row); *stoppedAt receives the position
// of that character, or `to`.
bool convertInlineText(MarkupConversion& c, int32_t from, int32_t to, const char* stops, int32_t* stoppedAt);
void flushPendingBlank(MarkupConversion& c);
// Runs the plugin calls standing at `p` (they write nothing); returns the
// position after them and the blanks that follow.
int32_t skipPluginCalls(MarkupConversion& c, int32_t p, int32_t to);
bool closeInlineStyles(MarkupConversion& c);

}  // namespace kvx
