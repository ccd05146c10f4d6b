/*
 * Adapts the MathML layout engine to the glue's text services for one figure-text request. layout
 * builds a MathmlContext in memory taken from the services' allocator. It wires the static
 * callbacks below to the request's MathTextContext, runs mathmlLayout and keeps the context in
 * ctx.user. draw places the root box at ctx.x, ctx.y, runs mathmlDraw and then frees the context,
 * so each draw needs its own layout first. Text that does not start with a tag skips the engine
 * and goes straight to measureText or drawText.
 */
#include "graphics/render/mathml/mathml_renderer.h"

#include <new>

#include "graphics/render/mathml/mathml.h"

namespace kvx {

namespace {

// Every callback gets back the MathTextContext that layout stored as both callbackData and
// allocatorData.
MathTextContext& glue(void* data) { return *static_cast<MathTextContext*>(data); }

// Red goes into the low byte. For example, r 0x12, g 0x34, b 0x56 pack to 0x563412, and no colour
// stays empty.
std::optional<uint32_t> rgbOf(std::optional<MathmlColour> c) {
    if (!c) return std::nullopt;
    return uint32_t{c->r} | (uint32_t{c->g} << 8) | (uint32_t{c->b} << 16);
}

// Any script level above 0 becomes the services' small-size flag. The measured ascent and depth
// become the engine box's top and bottom.
void measure(const void* text, int32_t length, int32_t level, bool italic, bool bold, MathmlBox* box, void* data) {
    MathTextContext& ctx = glue(data);
    MathBox b;
    ctx.services.measureText(ctx, static_cast<const char*>(text), length, level > 0, bold, italic, &b);
    box->width = b.width;
    box->top = b.ascent;
    box->bottom = b.depth;
}

bool drawText(const void* text, int32_t length, int32_t level, bool italic, bool bold,
              std::optional<MathmlColour> colour, double x, double y, void* data) {
    MathTextContext& ctx = glue(data);
    return ctx.services.drawText(ctx, static_cast<const char*>(text), length, level > 0, italic, bold, rgbOf(colour),
                                 x, y);
}

bool drawPolyline(const double* xs, const double* ys, int32_t n, int32_t code, std::optional<MathmlColour> colour,
                  bool filled, void* data) {
    MathTextContext& ctx = glue(data);
    // Always reports success, so a polyline never stops the MathML drawing pass.
    ctx.services.drawShape(ctx, xs, ys, n, code, rgbOf(colour), filled);
    return true;
}

void* allocate(size_t size, void* data) {
    MathTextContext& ctx = glue(data);
    return ctx.services.allocate(ctx, size);
}

void release(void* memory, void* data) {
    MathTextContext& ctx = glue(data);
    // The release service is optional; when it is absent nothing is freed.
    if (ctx.services.release) ctx.services.release(ctx, memory);
}

MathmlContext* contextOf(MathTextContext& ctx) { return static_cast<MathmlContext*>(ctx.user); }

// Text that does not begin with a tag is no markup: it is laid out as a
// plain run, like text the glue hands on as plain.
bool isPlain(const MathTextContext& ctx, const char* text, int32_t length) {
    if (ctx.plainText) return true;
    // Leading blanks are skipped before the '<' test, so empty or all-blank text also counts as
    // plain.
    int32_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) ++i;
    return i >= length || text[i] != '<';
}

// Added above and below the formula's box.
constexpr double kRootMargin = 0.1;

}  // namespace

int32_t MathmlRenderer::layout(MathTextContext& ctx, const char* text, int32_t length, MathBox* box) {
    *box = MathBox{};
    // Drops any context left from an earlier layout of this request, so at most one is ever held.
    release(ctx);
    if (isPlain(ctx, text, length)) {
        // A plain run needs no markup context: measured once, upright, at the base size.
        ctx.services.measureText(ctx, text, length, false, false, false, box);
        return 0;
    }
    // Both services are required for markup, and their absence is reported like a failed
    // allocation.
    if (!ctx.services.allocate || !ctx.services.measureText) return kXmlAllocationError;
    void* memory = ctx.services.allocate(ctx, sizeof(MathmlContext));
    if (!memory) return kXmlAllocationError;
    // Constructed in place in service memory; release later runs mathmlRelease and then hands the
    // raw block back to the service.
    auto* m = new (memory) MathmlContext;
    mathmlInitContext(m);
    m->measureMathText = measure;
    m->drawMathText = drawText;
    m->drawMathPolyline = drawPolyline;
    m->drawMathCurve = nullptr;  // the driver has no curve operation
    m->callbackData = &ctx;
    m->allocate = allocate;
    m->release = kvx::release;
    m->allocatorData = &ctx;
    m->rootMargin = kRootMargin;
    m->showBoxes = ctx.showBoxes;
    m->showOrigins = ctx.showOrigins;
    // Stored before mathmlLayout runs, so release finds the context even when layout fails.
    ctx.user = m;
    MathmlBox* root = nullptr;
    const int status = mathmlLayout(m, text, length, &root);
    // A zero status with no root box still counts as failure and is reported as kXmlNoData.
    if (status != 0 || !root) return status != 0 ? status : kXmlNoData;
    box->width = root->width;
    box->ascent = root->top;
    box->depth = root->bottom;
    return 0;
}

int32_t MathmlRenderer::draw(MathTextContext& ctx, const char* text, int32_t length) {
    if (isPlain(ctx, text, length)) {
        ctx.services.drawText(ctx, text, length, false, false, false, std::nullopt, ctx.x, ctx.y);
        return 0;
    }
    MathmlContext* m = contextOf(ctx);
    // Without a successful layout just before, there is no node state to draw from, so the request
    // is cleared and kXmlNoData returned.
    if (!m || !m->state) {
        release(ctx);
        return kXmlNoData;
    }
    // Node 0 is the root. Its position is only known at draw time, so it is set here before
    // mathmlDraw places its descendants.
    m->state->nodes[0].box.x = ctx.x;
    m->state->nodes[0].box.y = ctx.y;
    const int status = mathmlDraw(m, text, length);
    // Freed after every draw whatever the status, so drawing the same text again needs a new
    // layout.
    release(ctx);
    return status;
}

void MathmlRenderer::release(MathTextContext& ctx) {
    if (MathmlContext* m = contextOf(ctx)) {
        mathmlRelease(m);
        if (ctx.services.release) ctx.services.release(ctx, m);
        // Cleared so that a second release, or a draw without layout, sees no context.
        ctx.user = nullptr;
    }
}

}  // namespace kvx
