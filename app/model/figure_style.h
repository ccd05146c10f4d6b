// The appearance records that figures store byte for byte: the plot style of
// every drawn line, marker, area and control, a font, the plot margin, and
// the figure's appearance block (ten styles, six fonts, the plot margin).
//
// Instance records, display-list records and packages hold these records as
// they are, so their layouts are stored formats: little-endian, fixed-width
// fields, explicit padding, no pointers.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvx {

// Colours are RGBA with red in the lowest byte and alpha in the highest.
constexpr uint32_t kColourBlack = 0xFF000000u;
constexpr uint32_t kColourWhite = 0xFFFFFFFFu;

// Style flags of a PlotStyle.
enum PlotStyleFlag : uint8_t {
    kStyleAutoColour = 0x01,     // take the colours of the figure's draw style
    kStyleThick = 0x02,          // thick line (an upper-case colour letter)
    kStyleFill = 0x04,           // fill with the fill colour
    kStyleArrowStart = 0x08,     // arrow head at the start
    kStyleArrowEnd = 0x10,       // arrow head at the end
    kStyleStems = 0x20,          // a line from each point to the base line
    kStyleStairs = 0x40,         // a staircase through the points
    kStyleNoMarkerFace = 0x80,   // the marker is drawn unfilled
};

// Pen flags of a PlotStyle.
enum PlotPenFlag : uint8_t {
    kPenMitredJoins = 0x01,  // else round joins
    kPenFlatCaps = 0x02,     // else round caps
};

// Line style characters: '_' solid, '-' dashed, ':' dotted, '!' dash-dot,
// 'n' the grid line of the default styles, 0 none. Marker characters: '.',
// 'o', 'x', '+', '*', '^', 'v', '<', '>', 'd' (diamond), '[' (square), 0 none.
struct PlotStyle {
    int32_t lineWidth;          // pixels x 1e6; 0 the default width
    int32_t size;               // marker or arrow-head size x 1e6; 0 the default
    char lineStyle;
    char marker;
    uint8_t flags;              // PlotStyleFlag bits
    uint8_t penFlags;           // PlotPenFlag bits
    uint32_t colour;            // line colour
    uint32_t fillColour;
    uint32_t markerEdgeColour;
    uint32_t markerFaceColour;
};
static_assert(sizeof(PlotStyle) == 28, "PlotStyle layout");
static_assert(alignof(PlotStyle) == 4, "PlotStyle alignment");
static_assert(offsetof(PlotStyle, lineWidth) == 0);
static_assert(offsetof(PlotStyle, size) == 4);
static_assert(offsetof(PlotStyle, lineStyle) == 8);
static_assert(offsetof(PlotStyle, marker) == 9);
static_assert(offsetof(PlotStyle, flags) == 10);
static_assert(offsetof(PlotStyle, penFlags) == 11);
static_assert(offsetof(PlotStyle, colour) == 12);
static_assert(offsetof(PlotStyle, fillColour) == 16);
static_assert(offsetof(PlotStyle, markerEdgeColour) == 20);
static_assert(offsetof(PlotStyle, markerFaceColour) == 24);

// Style bits of a FontSpec.
enum FontStyleBit : uint8_t {
    kFontBold = 0x01,
    kFontItalic = 0x02,
    kFontUnderline = 0x04,
    kFontNoColour = 0x40,  // no colour given: the colour field is not used
    kFontOutline = 0x80,
};

constexpr int32_t kFontNameBytes = 32;  // at most 31 characters and a NUL

// A font: an empty name or size 0 take the host's default.
struct FontSpec {
    char name[kFontNameBytes];  // zero-terminated
    double size;                // points
    uint32_t colour;            // RGBA
    uint8_t style;              // FontStyleBit bits
    uint8_t pad[3];
};
static_assert(sizeof(FontSpec) == 48, "FontSpec layout");
static_assert(offsetof(FontSpec, name) == 0);
static_assert(offsetof(FontSpec, size) == 32);
static_assert(offsetof(FontSpec, colour) == 40);
static_assert(offsetof(FontSpec, style) == 44);
static_assert(offsetof(FontSpec, pad) == 45);

// The plot margin, in the font unit of the figure.
struct PlotMargin {
    double left;
    double right;
    double top;
    double bottom;
    double centeredLabelWidth;
    double centeredLabelHeight;
    uint8_t fixedControlVPos;  // boolean
    uint8_t pad[7];
};
static_assert(sizeof(PlotMargin) == 56, "PlotMargin layout");
static_assert(offsetof(PlotMargin, left) == 0);
static_assert(offsetof(PlotMargin, right) == 8);
static_assert(offsetof(PlotMargin, top) == 16);
static_assert(offsetof(PlotMargin, bottom) == 24);
static_assert(offsetof(PlotMargin, centeredLabelWidth) == 32);
static_assert(offsetof(PlotMargin, centeredLabelHeight) == 40);
static_assert(offsetof(PlotMargin, fixedControlVPos) == 48);
static_assert(offsetof(PlotMargin, pad) == 49);

// The ten styles of a FigureStyle, in stored order, with their keys.
enum FigureStyleSlot : int32_t {
    kStyleDraw,           // "draw"
    kStyleWindowBg,       // "winbg"
    kStylePlotBg,         // "plotbg"
    kStyleControlBg,      // "controlbg"
    kStyleGrid,           // "grid"
    kStyleXyGrid,         // "xygrid"
    kStyleFrame,          // "frame"
    kStyleHighlight,      // "hilight"
    kStyleLegend,         // "legend"
    kStyleScaleOverview,  // "scaleoverview"
    kFigureStyleCount
};

// The six fonts of a FigureStyle, in stored order, with their keys.
enum FigureFontSlot : int32_t {
    kFontTitle,    // "titlefont"
    kFontTick,     // "tickfont"
    kFontLabel,    // "labelfont"
    kFontLegend,   // "legendfont"
    kFontFigure,   // "figfont"
    kFontControl,  // "controlfont"
    kFigureFontCount
};

// A figure's appearance defaults. The block keeps one default copy; every
// instance record holds its own; a display-list style record carries a whole
// one (78 cells of 8 bytes).
struct FigureStyle {
    PlotStyle styles[kFigureStyleCount];
    FontSpec fonts[kFigureFontCount];
    PlotMargin plotMargin;
};
static_assert(sizeof(FigureStyle) == 624, "FigureStyle layout");
static_assert(sizeof(FigureStyle) % 8 == 0, "FigureStyle fills whole display-list cells");
static_assert(offsetof(FigureStyle, styles) == 0);
static_assert(offsetof(FigureStyle, fonts) == 280);
static_assert(offsetof(FigureStyle, plotMargin) == 568);

// The built-in default FigureStyle, copied into a block at its creation.
const FigureStyle& builtinDefaultFigureStyle();

}  // namespace kvx
