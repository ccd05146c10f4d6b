// MathML text for KVX programs: `mathml` writes a real or complex double
// matrix, `mathmlpoly` a polynomial from its coefficients, `latex2mathml`
// converts TeX through the converter of tex_converter.h, inserting its
// numbered parameters ("#1", ...) verbatim. All three take their scratch
// room from the free data-stack space and return a string.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

int32_t builtinMathml(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinMathmlpoly(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinLatex2mathml(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
