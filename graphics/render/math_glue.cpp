/*
 * Connects typeset labels to the drawing driver. prepareTypesetText decides whether text is TeX to
 * convert, markup, or a plain run. makeMathTextContext then bundles the driver, size, colour, work
 * area and the service callbacks that the installed MathRenderer calls during layout and drawing.
 * measureMathText runs only the layout; drawMathText lays out, positions the box by its alignment
 * bits and draws it. The renderer works in a frame where y grows upward, and the services negate y
 * for drivers whose y grows downward. mathAllocate and mathDrawShape share the context's bump
 * pointer workUsed into the work area.
 */
#include "graphics/render/math_glue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figures/record_words.h"
#include "graphics/render/mathml/mathml_renderer.h"
#include "graphics/render/render_kinds.h"
#include "lib/text/tex_converter.h"

namespace kvx {

namespace {

constexpr const char* kMathFace = "Times";
// Size the driver font returns to after each measuring or drawing run.
constexpr double kDefaultFontSize = 10;
// "$" delimiters accepted; radicals and scripts in MathML's child order.
constexpr uint32_t kTexConvertOptions = kTexDollars | kTexRootOrder | kTexSubSupOrder;

uint32_t halfAlpha(uint32_t colour) { return (colour & 0x00FFFFFFu) | (((colour >> 24) / 2) << 24); }

// A zero byte is rejected explicitly, because strchr would match the terminator of set. Empty text
// counts as all in the set.
bool allIn(const char* text, int32_t length, const char* set) {
    for (int32_t i = 0; i < length; ++i) {
        if (!std::strchr(set, text[i]) || text[i] == 0) return false;
    }
    return true;
}

// Capitals and digits always pass; lowercase must come from letters that have no descender.
bool noDescenders(const char* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const char ch = text[i];
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) continue;
        if (ch == 0 || !std::strchr("abcdehiklmnorstuvwxz.!?+-*:= ", ch)) return false;
    }
    return true;
}

// Style bits: 2 for italic and 1 for bold. A script run uses 75 % of the size, so size 12 gives 9.
void selectMathFont(MathTextContext& ctx, bool script, bool italic, bool bold, std::optional<uint32_t> colour) {
    DrawingDriver& d = *ctx.driver;
    if (!d.has(kOpSetFont)) return;
    const uint32_t style = (italic ? 2u : 0u) | (bold ? 1u : 0u);
    d.setFont(kMathFace, script ? ctx.size * 0.75 : ctx.size, style, colour);
}

void restoreDefaultFont(DrawingDriver& d) {
    if (d.has(kOpSetFont)) d.setFont(nullptr, kDefaultFontSize, 0, std::nullopt);
}

MathmlRenderer mathmlRenderer;
MathRenderer* currentRenderer = &mathmlRenderer;

}  // namespace

MathRenderer& mathRenderer() { return *currentRenderer; }

// Answers the previous renderer so that the caller can put it back; null restores the built-in
// MathML renderer.
MathRenderer* installMathRenderer(MathRenderer* renderer) {
    MathRenderer* previous = currentRenderer;
    currentRenderer = renderer ? renderer : &mathmlRenderer;
    return previous;
}

// The caller's buffer doubles as the converter's word workspace, which is why it must be 4-byte
// aligned; capacity is counted in whole words, so 1030 bytes give 257. memmove is used because the
// finished markup and its destination lie in the same buffer.
int32_t convertTexToMarkup(const char* text, int32_t length, char* out, int32_t capacity) {
    if (!text || length < 0 || !out || capacity < 0 || reinterpret_cast<uintptr_t>(out) % alignof(uint32_t) != 0)
        return -1;
    auto* workspace = reinterpret_cast<uint32_t*>(out);
    const int32_t words = capacity / static_cast<int32_t>(sizeof(uint32_t));
    if (words < kTexMinWorkspace) return -1;
    if (convertTexToMathml(workspace, text, length, nextUtf8CodePoint, writeMathmlNode, nullptr, kTexConvertOptions,
                           words) != 0)
        return -1;
    const char* markup = nullptr;
    int32_t n = 0;
    if (finishMathmlAsUtf8(workspace, &markup, &n) != 0) return -1;
    std::memmove(out, markup, static_cast<size_t>(n));
    return n;
}

// Without measuring, every run gets a fixed box of 10 per character, ascent 20 and depth -5. With
// measuring, depth is b - c, the same difference mathDrawText uses to place the text's bottom. The
// ascent uses 0.8 of the height, or 0.6 for text made only of short lowercase letters and signs,
// and the depth is halved for text without descenders.
void mathMeasureText(MathTextContext& ctx, const char* text, int32_t length, bool script, bool bold, bool italic,
                     MathBox* box) {
    DrawingDriver& d = *ctx.driver;
    if (!d.has(kOpMeasureText)) {
        box->width = 10.0 * length;
        box->ascent = 20;
        box->depth = -5;
        return;
    }
    selectMathFont(ctx, script, italic, bold, std::nullopt);
    double w = 0, h = 0, b = 0, c = 0;
    d.measureText(text, length, &w, &h, &b, &c);
    restoreDefaultFont(d);
    double depth = b - c;
    double ascent = 0.8 * h + depth;
    if (allIn(text, length, "acegmnopqrsuvwxyz.-:= ")) ascent = 0.6 * h + depth;
    if (noDescenders(text, length)) depth /= 2;
    box->width = w;
    box->ascent = ascent;
    box->depth = depth;
}

bool mathDrawText(MathTextContext& ctx, const char* text, int32_t length, bool script, bool italic, bool bold,
                  std::optional<uint32_t> rgb, double x, double y) {
    DrawingDriver& d = *ctx.driver;
    if (!d.has(kOpDrawText)) return true;
    // The renderer's frame has y upward; drivers with y downward get y negated here.
    const bool yUp = d.constants().yUpward != 0;
    if (!yUp) y = -y;
    // An explicit rgb is drawn fully opaque, so only the context colour carries a dimmed alpha.
    const uint32_t colour = rgb ? ((*rgb & 0x00FFFFFFu) | 0xFF000000u) : ctx.colour;
    selectMathFont(ctx, script, italic, bold, colour);
    if (d.has(kOpMeasureText)) {
        double b = 0, c = 0;
        d.measureText(text, length, nullptr, nullptr, &b, &c);
        // The text's bottom lies (centre offset - bottom) below the reference
        // point on the page.
        y += yUp ? (b - c) : (c - b);
        d.drawText(x, y, text, length, kAlignLeft | kAlignBottom, colour);
    } else {
        // Without measuring, the bottom offset is unknown, so the run is drawn with the driver's
        // default vertical alignment at y.
        d.drawText(x, y, text, length, kAlignLeft, colour);
    }
    restoreDefaultFont(d);
    return true;
}

// Weight 1000 draws a 1 px hairline, weight 0 or less size / 16, and any other weight about size /
// 19; at size 16 these are 1 and about 0.84. The width is stored in millionths, and an explicit
// rgb keeps the context's alpha.
void mathDrawShape(MathTextContext& ctx, const double* xs, const double* ys, int32_t n, int32_t weight,
                   std::optional<uint32_t> rgb, bool fill) {
    DrawingDriver& d = *ctx.driver;
    if (n <= 0 || !xs || !ys) return;
    double px = 1;
    if (weight != 1000) px = ctx.size * (weight <= 0 ? 0.0625 : 0.052631);
    PlotStyle style{};
    style.lineWidth = storedInt32(px * 1e6);
    style.lineStyle = '_';
    style.penFlags = kPenMitredJoins | kPenFlatCaps;
    style.colour = rgb ? ((*rgb & 0x00FFFFFFu) | (ctx.colour & 0xFF000000u)) : ctx.colour;
    // A single point becomes a filled circle whose diameter is the line width.
    if (n == 1 && d.has(kOpEllipse)) {
        PlotStyle dot{};
        dot.flags = kStyleFill;
        dot.fillColour = style.colour;
        const double r = px / 2;
        const double y = d.constants().yUpward ? ys[0] : -ys[0];
        d.ellipse(xs[0], y, r, r, dot);
        return;
    }
    if (!d.has(kOpPolyline)) return;
    if (fill) {
        style.flags = kStyleFill;
        style.fillColour = style.colour;
    }
    if (d.constants().yUpward) {
        d.polyline(xs, ys, n, style);
        return;
    }
    // Flipped copies of all points from the free part of the work area.
    const size_t start = (ctx.workUsed + 7) & ~size_t{7};
    const size_t need = 2 * sizeof(double) * static_cast<size_t>(n);
    if (!ctx.workBase || start > ctx.workCapacity || ctx.workCapacity - start < need) return;
    double* fx = reinterpret_cast<double*>(ctx.workBase + start);
    double* fy = fx + n;
    for (int32_t i = 0; i < n; ++i) {
        fx[i] = xs[i];
        fy[i] = -ys[i];
    }
    d.polyline(fx, fy, n, style);
}

// Bump allocation rounded up to 8 bytes; workUsed 13 starts the block at 16. start is tested
// against the capacity before the subtraction so that the unsigned difference cannot wrap.
// mathRelease does nothing because space is never returned.
void* mathAllocate(MathTextContext& ctx, size_t size) {
    const size_t start = (ctx.workUsed + 7) & ~size_t{7};
    if (!ctx.workBase || start > ctx.workCapacity || ctx.workCapacity - start < size) return nullptr;
    ctx.workUsed = start + size;
    return ctx.workBase + start;
}

namespace {
void mathRelease(MathTextContext&, void*) {}
}  // namespace

// Empty text and text that starts with neither "$" nor "<" become a plain run and always succeed;
// "<" text passes through unchanged as markup.
bool prepareTypesetText(const char* text, int32_t length, ScratchArea work, TypesetText* out) {
    *out = TypesetText{text, length, false, work};
    if (length > 0 && text[0] == '$') {
        // The whole work area is the converter's workspace; the markup then
        // moves to its start and the renderer gets what lies behind it.
        if (!work.words || work.count <= 0) return false;
        // work.count is in 8-byte words, capped so that the byte count fits the converter's int32
        // capacity.
        const int64_t bytes = std::min<int64_t>(work.count, INT32_MAX / 8) * 8;
        char* buffer = reinterpret_cast<char*>(work.words);
        const int32_t n = convertTexToMarkup(text, length, buffer, static_cast<int32_t>(bytes));
        if (n < 0) return false;
        // Example: 13 bytes of markup reserve (13 + 8) / 8 = 2 words, while 16 bytes reserve 3.
        const int64_t used = (int64_t{n} + 8) / 8;  // the text and a zero byte, in whole words
        out->text = buffer;
        out->length = n;
        out->work = ScratchArea{work.words + used, work.count - used};
    } else if (!(length > 0 && text[0] == '<')) {
        out->plain = true;
    }
    return true;
}

MathTextContext makeMathTextContext(DrawingDriver& driver, double size, uint32_t colour, ScratchArea work) {
    MathTextContext ctx;
    ctx.driver = &driver;
    ctx.size = size;
    ctx.colour = colour;
    ctx.services = MathServices{mathMeasureText, mathDrawText, mathDrawShape, mathAllocate, mathRelease};
    // Without a work area workBase stays null, so every allocation fails.
    if (work.words && work.count > 0) {
        ctx.workBase = reinterpret_cast<uint8_t*>(work.words);
        ctx.workCapacity = static_cast<size_t>(work.count) * sizeof(double);
    }
    return ctx;
}

// Example: an "M" 20 high gives size 16. The absolute value keeps the size positive if the driver
// reports a negative height.
double defaultMathSize(DrawingDriver& driver) {
    if (!driver.has(kOpMeasureText)) return 14;
    double h = 0;
    driver.measureText("M", 1, nullptr, &h, nullptr, nullptr);
    return std::fabs(h) / 1.25;
}

// The renderer is released whatever the layout answered. The height is symmetric about the
// reference point: ascent 8 with depth -3 gives 16.
bool measureMathText(const char* text, int32_t length, bool plain, double size, DrawingDriver& driver,
                     ScratchArea work, double* width, double* height) {
    *width = 0;
    *height = 0;
    if (!text || length <= 0) return false;
    MathTextContext ctx = makeMathTextContext(driver, size > 0 ? size : defaultMathSize(driver), kColourBlack, work);
    ctx.plainText = plain;
    MathRenderer& renderer = mathRenderer();
    MathBox box;
    const int32_t status = renderer.layout(ctx, text, length, &box);
    renderer.release(ctx);
    if (status != 0) return false;
    *width = box.width;
    *height = 2 * std::max(box.ascent, -box.depth);
    return true;
}

void drawMathText(uint32_t alignment, const char* text, int32_t length, std::optional<uint32_t> colour, bool dim,
                  bool plain, ScratchArea work, DrawingDriver& driver, double x, double y, double size,
                  MathDebug debug) {
    if (!text || length <= 0) return;
    if (size <= 0) size = defaultMathSize(driver);
    uint32_t c = colour.value_or(kColourBlack);
    if (dim) c = halfAlpha(c);
    MathTextContext ctx = makeMathTextContext(driver, size, c, work);
    ctx.plainText = plain;
    ctx.showBoxes = debug.showBoxes;
    ctx.showOrigins = debug.showOrigins;
    MathRenderer& renderer = mathRenderer();
    MathBox box;
    if (renderer.layout(ctx, text, length, &box) != 0) {
        renderer.release(ctx);
        return;
    }
    // Left puts the reference at x, right shifts it back by the whole width, and any other
    // alignment centres the box on x.
    if (alignment & kAlignLeft) {
        ctx.x = x;
    } else if (alignment & kAlignRight) {
        ctx.x = x - box.width;
    } else {
        ctx.x = x - box.width / 2;
    }
    // Top lowers the reference by the ascent so that the box's top lies at y. Bottom subtracts the
    // non-positive depth, which raises the reference so that the bottom lies at y. Otherwise the
    // reference point itself sits at y.
    double ry = driver.constants().yUpward ? y : -y;
    if (alignment & kAlignTop) {
        ry -= box.ascent;
    } else if (alignment & kAlignBottom) {
        ry -= box.depth;
    }
    ctx.y = ry;
    renderer.draw(ctx, text, length);
}

// Text of length 0 is skipped. A size word of 0 or less falls back to defaultMathSize, and record
// text is never dimmed.
void RecordMathText::drawMathText(double x, double y, const RecordRef& r, ScratchArea work, DrawingDriver& driver) {
    if (r.n < 8) return;
    const int64_t length = recordCount(r.w[11], INT32_MAX);
    if (!textFits(r, 12, length) || length == 0) return;
    TypesetText t;
    if (!prepareTypesetText(reinterpret_cast<const char*>(r.w + 12), static_cast<int32_t>(length), work, &t)) return;
    MathDebug debug;
    debug.showBoxes = debug.showOrigins = r.w[10] != 0;
    kvx::drawMathText(static_cast<uint32_t>(storedInt32(r.w[7])), t.text, t.length, numericColour(r.w[9]), false,
                      t.plain, t.work, driver, x, y, r.w[8], debug);
}

}  // namespace kvx
