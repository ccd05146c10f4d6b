// Text built-ins: text places a string in the current subplot, without a
// position (kind 60), at a 2-D point (61) or at a 3-D point (63); math places
// a formula given as MathML, or as TeX when it begins with '$' (converted to
// MathML), at a 2-D or 3-D point (62, 64). A font options structure (fontset,
// or named font options) sets the text's font: text wraps its record in a
// font-begin (79) and a font-end (80) record, math stores the size and the
// colour in its record.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinText(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinMath(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The alignment flags (TextAlign of the drawing driver; 0 centres both ways) of an alignment text of at most two letters among l, r, t, b, c
// (either case); false for anything else.
bool parseTextAlignment(const char* text, int32_t length, int32_t* flags);

}  // namespace kvx
