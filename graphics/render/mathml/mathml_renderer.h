// The typesetting renderer of figure texts: the MathML renderer driven
// through the glue's text services.
#pragma once
#include "graphics/render/math_glue.h"

namespace kvx {

// Keeps its MathML context in the work area of the request (ctx.user);
// layout, draw and release of one request get the same context.
class MathmlRenderer : public MathRenderer {
public:
    int32_t layout(MathTextContext& ctx, const char* text, int32_t length, MathBox* box) override;
    int32_t draw(MathTextContext& ctx, const char* text, int32_t length) override;
    void release(MathTextContext& ctx) override;
};

}  // namespace kvx
