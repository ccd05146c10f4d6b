// Typeset text: the glue between figure labels and the typesetting renderer.
//
// A piece of typeset text is laid out by a `MathRenderer` into a box (width,
// ascent, depth; y grows upward in its frame) and drawn through four text
// services that this glue hands it in a `MathTextContext`: text measuring
// and drawing in the "Times" face, shape drawing, and bump allocation from a
// caller's work area (there is nothing to free: the whole work area is
// dropped at once).
//
// `mathRenderer()` is the MathML renderer (mathml/mathml_renderer.h);
// `convertTexToMarkup` turns TeX text into MathML for it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "graphics/figures/drawing_driver.h"
#include "graphics/render/render_services.h"

namespace kvx {

// A laid-out box: width, ascent above the reference point and depth (<= 0)
// below it.
struct MathBox {
    double width = 0;
    double ascent = 0;
    double depth = 0;
};

struct MathTextContext;

// Services the renderer calls back (all receive the context).
struct MathServices {
    // Width, ascent and depth of a run of text (script: 75 % size).
    void (*measureText)(MathTextContext& ctx, const char* text, int32_t length, bool script, bool bold, bool italic,
                        MathBox* box);
    // Draws a run with its reference point at (x, y) in the renderer's frame;
    // rgb: 0xRRGGBB in the low bytes (red lowest) or none.
    bool (*drawText)(MathTextContext& ctx, const char* text, int32_t length, bool script, bool italic, bool bold,
                     std::optional<uint32_t> rgb, double x, double y);
    // A polyline or polygon in the renderer's frame; weight 1000 is a hairline.
    void (*drawShape)(MathTextContext& ctx, const double* xs, const double* ys, int32_t n, int32_t weight,
                      std::optional<uint32_t> rgb, bool fill);
    // size bytes from the work area (8-byte aligned), or null.
    void* (*allocate)(MathTextContext& ctx, size_t size);
    void (*release)(MathTextContext& ctx, void* p);
};

struct MathTextContext {
    DrawingDriver* driver = nullptr;
    double size = 14;          // points
    uint32_t colour = kColourBlack;
    double lineFactor = 0.1;
    bool plainText = false;    // lay the text out as one plain run
    bool showBoxes = false;    // debug drawing
    bool showOrigins = false;
    MathServices services{};
    void* user = nullptr;
    uint8_t* workBase = nullptr;  // the work area
    size_t workCapacity = 0;
    size_t workUsed = 0;
    double x = 0, y = 0;  // where the box's reference point is drawn (renderer frame)
};

// The typesetting renderer. layout answers 0 or an error number (30 when an
// allocation failed); draw draws the laid-out box at ctx.x, ctx.y.
struct MathRenderer {
    virtual ~MathRenderer() = default;
    virtual int32_t layout(MathTextContext& ctx, const char* text, int32_t length, MathBox* box) = 0;
    virtual int32_t draw(MathTextContext& ctx, const char* text, int32_t length) = 0;
    virtual void release(MathTextContext& ctx) = 0;
};

// The renderer in use, and the one place that replaces it (null: the MathML
// renderer); answers the renderer it replaced.
MathRenderer& mathRenderer();
MathRenderer* installMathRenderer(MathRenderer* renderer);

// TeX text (starting with "$") to MathML. `out` (capacity bytes, 4-byte
// aligned) is the converter's whole workspace: it needs at least 1 KiB and
// room for the tree and the output. The markup ends at its start, not
// zero-terminated; answers its length, or -1 when the text cannot be
// converted or does not fit.
int32_t convertTexToMarkup(const char* text, int32_t length, char* out, int32_t capacity);

// Text as the typesetter takes it: "$" text converted from TeX into the
// start of the work area (which shrinks from the front by that much), "<"
// text as markup, other text a plain run. False when the conversion fails.
struct TypesetText {
    const char* text;
    int32_t length;
    bool plain;
    ScratchArea work;
};
bool prepareTypesetText(const char* text, int32_t length, ScratchArea work, TypesetText* out);

// A context with the driver, the size, the colour and the services of this
// glue, taking its allocations from `work`.
MathTextContext makeMathTextContext(DrawingDriver& driver, double size, uint32_t colour, ScratchArea work);

// The four services (and the empty release), public for tests.
void mathMeasureText(MathTextContext& ctx, const char* text, int32_t length, bool script, bool bold, bool italic,
                     MathBox* box);
bool mathDrawText(MathTextContext& ctx, const char* text, int32_t length, bool script, bool italic, bool bold,
                  std::optional<uint32_t> rgb, double x, double y);
void mathDrawShape(MathTextContext& ctx, const double* xs, const double* ys, int32_t n, int32_t weight,
                   std::optional<uint32_t> rgb, bool fill);
void* mathAllocate(MathTextContext& ctx, size_t size);

// Default size of typeset text: the height of "M" in the current driver
// font / 1.25, or 14 when the driver cannot measure.
double defaultMathSize(DrawingDriver& driver);

// Lays text out and answers its width and 2 x max(ascent, -depth); false
// (zeros) when the layout fails. size <= 0: the default size.
bool measureMathText(const char* text, int32_t length, bool plain, double size, DrawingDriver& driver,
                     ScratchArea work, double* width, double* height);

// Debug drawing of a piece (show the boxes and origins).
struct MathDebug {
    bool showBoxes = false;
    bool showOrigins = false;
};

// Lays out and draws typeset text at (x, y) with TextAlign bits: colour
// none is opaque black, dim halves the alpha, size <= 0 the default size.
void drawMathText(uint32_t alignment, const char* text, int32_t length, std::optional<uint32_t> colour, bool dim,
                  bool plain, ScratchArea work, DrawingDriver& driver, double x, double y, double size,
                  MathDebug debug = {});

// Kinds 62 and 64: alignment word 7, size word 8, colour word 9 (RGBA),
// debug word 10 (both debug drawings), text length word 11, text from word
// 12; "$" text is converted from TeX, other text that is not markup ("<")
// is laid out as plain text.
class RecordMathText : public MathText {
public:
    void drawMathText(double x, double y, const RecordRef& record, ScratchArea work, DrawingDriver& driver) override;
};

}  // namespace kvx
