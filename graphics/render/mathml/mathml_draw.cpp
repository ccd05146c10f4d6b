// MathML drawing pass: parses the text again, visits the nodes in the order
// the layout pass created them, makes their positions absolute and draws
// token text, fences, accents, large operators, fraction bars and radicals.
#include "graphics/render/mathml/mathml_shapes.h"

namespace kvx {

namespace {

// Colours for the debug drawing only: box outlines, baselines and origin crosses. All three are
// sent with line code 1000.
constexpr MathmlColour kBoxGrey{170, 170, 170};
constexpr MathmlColour kBaselineGrey{100, 100, 100};
constexpr MathmlColour kOriginRed{255, 0, 0};

// A node's colour counts only when its colour flag is set; otherwise the callbacks receive no
// colour.
std::optional<MathmlColour> colourOf(const MathmlNode& n) {
    if (n.flags & kMmlColourFlag) return n.colour;
    return std::nullopt;
}

// Characters in this set are stripped from both ends of token text before it is drawn, together
// with those mathmlIsTrimmed accepts.
bool isInvisible(char16_t c) { return c == 0xE89C || c == 0xE89E || c == 0xE8A0; }

// Takes the next node in creation order, so the text must parse into the same elements as it did
// in layout. It returns false, which stops the parse, when elements outnumber the laid-out nodes
// or nesting outgrows the stack. The parent was visited earlier and is already absolute, so adding
// its position makes this node absolute: a parent at (100, 50) turns a child's (3, -2) into (103,
// 48).
bool drawStart(const char16_t*, int32_t, const char16_t*, bool, void* data) {
    auto* st = static_cast<MathmlParseState*>(data);
    if (st->next >= st->count || st->depth >= st->stackCapacity) return false;
    const int32_t n = st->next++;
    MathmlNode& node = st->nodes[n];
    if (st->depth > 0) {
        const MathmlNode& parent = st->nodes[st->stack[st->depth - 1]];
        node.box.x += parent.box.x;
        node.box.y += parent.box.y;
    }
    st->stack[st->depth++] = n;
    return true;
}

// Runs after all of the node's children were visited, so a radical can use its base's absolute
// box. The debug outline undoes the padding added in layout: it subtracts both side spaces from
// the width and the extra top and bottom from the height.
bool drawEnd(const char16_t*, int32_t, bool, void* data) {
    auto* st = static_cast<MathmlParseState*>(data);
    if (st->depth == 0) return false;
    const MathmlContext* ctx = st->context;
    const MathmlNode& n = st->nodes[st->stack[st->depth - 1]];
    const MathmlBox& b = n.box;
    const double em = mathmlEm(ctx, n.scriptLevel);
    const MathmlShapeStyle style{ctx, n.scriptLevel, colourOf(n)};
    if (ctx->showBoxes) {
        const double left = b.x, right = b.x + b.width - n.leftSpace - n.rightSpace;
        const double low = b.y + b.bottom + n.extraBottom, high = b.y + b.top - n.extraTop;
        const double xs[5] = {left, right, right, left, left}, ys[5] = {low, low, high, high, low};
        if (!mathmlDrawPolyline({ctx, 1000, kBoxGrey}, xs, ys, 5, false)) return false;
        const double bx[2] = {left, right}, by[2] = {b.y, b.y};
        if (!mathmlDrawPolyline({ctx, 1000, kBaselineGrey}, bx, by, 2, false)) return false;
    }
    if (!(n.flags & kMmlPhantomFlag)) {
        switch (n.kind) {
            // Each fence sits 0.2 em inside the box. The closing fence's x comes from
            // mathmlFenceWidth of the box height, so its right edge ends 0.2 em before the box's.
            case kMmlFenced: {
                if (n.openFence && !mathmlDrawFence(style, n.stretchy, n.openFence, b.x + 0.2 * em, b.y, b.bottom,
                                                    b.top, em)) {
                    return false;
                }
                const double close = b.x + b.width - 0.2 * em - mathmlFenceWidth(em, b.top - b.bottom);
                if (n.closeFence && !mathmlDrawFence(style, n.stretchy, n.closeFence, close, b.y, b.bottom, b.top, em)) {
                    return false;
                }
                break;
            }
            case kMmlFrac: {
                // The bar lies on the fraction's baseline across its full width; layout keeps
                // numerator and denominator 0.2 em clear of it.
                const double xs[2] = {b.x, b.x + b.width}, ys[2] = {b.y, b.y};
                if (!mathmlDrawPolyline(style, xs, ys, 2, false)) return false;
                break;
            }
            case kMmlRoot: {
                // The radical wraps the base (first child) at the base's script level and em. The
                // stroke thickness comes from the whole root's em and height, which includes the
                // raised index.
                if (n.firstChild < 0) break;
                const MathmlNode& base = st->nodes[n.firstChild];
                const MathmlShapeStyle s{ctx, base.scriptLevel, style.colour};
                if (!mathmlDrawRadical(s, base.box, mathmlEm(ctx, base.scriptLevel),
                                       mathmlStrokeThickness(em, b.top - b.bottom))) {
                    return false;
                }
                break;
            }
            case kMmlSqrt: {
                if (n.firstChild < 0) break;
                // The radical starts where the first child starts, past the lead-in of half the
                // height added in layout, and drops the 0.2 em added on top. Example: a box at x
                // 10 whose first child is at 16 draws from 16 with 6 less width.
                MathmlBox copy = b;
                const double shift = st->nodes[n.firstChild].box.x - copy.x;
                copy.x += shift;
                copy.width -= shift;
                copy.top -= 0.2 * em;
                if (!mathmlDrawRadical(style, copy, em, mathmlStrokeThickness(em, copy.top - copy.bottom))) {
                    return false;
                }
                break;
            }
            default:
                break;
        }
    }
    // Pops the node; drawText reads the innermost open node from the stack top.
    --st->depth;
    return true;
}

// Draws the text of the innermost open element when it is mi, mn, mtext or mo and not a phantom;
// text anywhere else is ignored. The buffer is edited in place: a lone '-' in mo becomes U+2212
// and a lone apostrophe becomes U+2032. Large operators, accents and fences take precedence over
// plain text, in that order.
bool drawText(char16_t* text, int32_t length, void* data) {
    auto* st = static_cast<MathmlParseState*>(data);
    MathmlContext* ctx = st->context;
    if (st->depth == 0) return true;
    const MathmlNode& n = st->nodes[st->stack[st->depth - 1]];
    if (n.flags & kMmlPhantomFlag) return true;
    while (length > 0 && (mathmlIsTrimmed(text[0]) || isInvisible(text[0]))) ++text, --length;
    while (length > 0 && (mathmlIsTrimmed(text[length - 1]) || isInvisible(text[length - 1]))) --length;
    bool italic = false, bold = false;
    switch (n.kind) {
        case kMmlI: case kMmlN: case kMmlText:
            mathmlTokenStyle(n, length, &italic, &bold);
            break;
        case kMmlO:
            if (length == 1 && text[0] == '-') text[0] = 0x2212;
            if (length == 1 && text[0] == '\'') text[0] = 0x2032;
            break;
        default:
            return true;
    }
    // With UTF-8 callbacks the text is converted into a copy from the caller's allocator, which is
    // released at the end whatever the outcome. A failed conversion stops the parse.
    const void* out = text;
    int32_t outLength = length;
    char* utf8 = nullptr;
    if (ctx->utf8Callbacks) {
        utf8 = mathmlUtf16ToUtf8(ctx, text, length, &outLength);
        if (!utf8) return false;
        out = utf8;
    }
    const MathmlBox& b = n.box;
    const double em = mathmlEm(ctx, n.scriptLevel);
    const MathmlShapeStyle style{ctx, n.scriptLevel, colourOf(n)};
    // The first character after trimming and the mo replacements, or 0 for empty text; it is what
    // the shape drawers receive.
    const char16_t c = length > 0 ? text[0] : 0;
    bool ok = true;
    if (n.flags & kMmlLargeOpFlag) {
        ok = mathmlDrawLargeOperator(style, c, out, outLength, b.x, b.width - n.leftSpace - n.rightSpace, b.y,
                                     b.bottom + n.extraBottom, b.top - n.extraTop, em);
    } else if (n.flags & kMmlAccentFlag) {
        ok = mathmlDrawAccent(style, n.stretchy, c, b.x, b.width - n.leftSpace - n.rightSpace, b.y, em);
    } else if (n.flags & kMmlFenceFlag) {
        ok = mathmlDrawFence(style, n.stretchy, c, b.x, b.y, b.bottom, b.top, em);
    } else if (length > 0) {
        ok = ctx->drawMathText(out, outLength, n.scriptLevel, italic, bold, style.colour, b.x, b.y,
                               ctx->callbackData);
    }
    if (ok && ctx->showOrigins) {
        // The origin cross has arms of em0/8 each way, a quarter of the level-0 em across,
        // whatever the node's level.
        const double r = ctx->em0 / 8;
        const MathmlShapeStyle red{ctx, 1000, kOriginRed};
        const double hx[2] = {b.x - r, b.x + r}, hy[2] = {b.y, b.y};
        const double vx[2] = {b.x, b.x}, vy[2] = {b.y - r, b.y + r};
        ok = mathmlDrawPolyline(red, hx, hy, 2, false) && mathmlDrawPolyline(red, vx, vy, 2, false);
    }
    if (utf8) ctx->release(utf8, ctx->allocatorData);
    return ok;
}

}  // namespace

// Needs a successful mathmlLayout of the same text and both drawing callbacks; otherwise it
// releases and returns kXmlNoData. It always releases at the end, so each drawing needs a new
// layout.
int mathmlDraw(MathmlContext* ctx, const char* text, int32_t length) {
    MathmlParseState* st = ctx->state;
    if (!st || !ctx->parserBuffer || st->count == 0 || !ctx->drawMathText || !ctx->drawMathPolyline) {
        mathmlRelease(ctx);
        return kXmlNoData;
    }
    // Rewinds the reader so the parser rereads the text from its start, and restarts the node walk
    // at node 0.
    ctx->reader = MemoryReader{text, length, 0};
    st->next = 0;
    st->depth = 0;
    int status = 0;
    // Plain text was laid out as one node, so it is drawn whole at node 0's origin at level 0. The
    // callback's result is ignored and the status stays 0. A negative length means the text ends
    // at its NUL.
    if (ctx->plainText) {
        const MathmlBox& b = st->nodes[0].box;
        const char* t = text ? text : "";
        int32_t n = length;
        if (n < 0) {
            n = 0;
            while (t[n]) ++n;
        }
        ctx->drawMathText(t, n, 0, false, false, std::nullopt, b.x, b.y, ctx->callbackData);
    } else {
        ctx->parser.onElementBegin = drawStart;
        ctx->parser.onElementEnd = drawEnd;
        ctx->parser.onText = drawText;
        ctx->parser.callbackContext = st;
        resetXmlParser(&ctx->parser);
        status = runXmlParser(&ctx->parser);
    }
    mathmlRelease(ctx);
    return status;
}

}  // namespace kvx
