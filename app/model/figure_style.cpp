// The built-in default FigureStyle.
#include "app/model/figure_style.h"

namespace kvx {

namespace {

// In the header's colour order (red in the lowest byte, alpha in the highest), each of these is
// opaque, and kRed is pure red.
constexpr uint32_t kGrey = 0xFFC0C0C0u;      // grid lines, scale overview
constexpr uint32_t kLightGrey = 0xFFEEEEEEu;  // window and control backgrounds
constexpr uint32_t kRed = 0xFF0000FFu;        // highlight

// Line width and marker size are 0, which the header defines as the default width and size, and
// the marker is 0 (none). Only the line style, the two flag bytes and the four colours vary
// between the default styles.
constexpr PlotStyle style(char lineStyle, uint8_t flags, uint8_t penFlags, uint32_t colour, uint32_t fill,
                          uint32_t markerEdge, uint32_t markerFace) {
    return PlotStyle{0, 0, lineStyle, 0, flags, penFlags, colour, fill, markerEdge, markerFace};
}

// A font with the host's face and size and no colour of its own.
constexpr FontSpec hostFont(uint8_t extraStyle) {
    // An empty name and size 0 take the host's face and size. kFontNoColour is always set, so the
    // black colour field is never used. The caller's bits are ORed on top.
    return FontSpec{{}, 0.0, kColourBlack, static_cast<uint8_t>(kFontNoColour | extraStyle), {}};
}

constexpr FigureStyle makeDefault() {
    const uint8_t fill = kStyleFill;
    const uint8_t automatic = kStyleAutoColour;
    // Value-initialised, so every field that the assignments below do not set stays zero.
    FigureStyle s{};
    s.styles[kStyleDraw] = style('_', automatic, 0, kColourBlack, kColourBlack, kColourWhite, kColourWhite);
    s.styles[kStyleWindowBg] = style(0, fill, kPenMitredJoins, kLightGrey, kLightGrey, kColourBlack, kLightGrey);
    s.styles[kStylePlotBg] = style(0, fill, kPenMitredJoins, kColourWhite, kColourWhite, kColourBlack, kColourWhite);
    s.styles[kStyleControlBg] = style(0, fill, kPenMitredJoins, kLightGrey, kLightGrey, kColourBlack, kLightGrey);
    s.styles[kStyleGrid] = style('n', 0, 0, kGrey, kColourWhite, kColourWhite, kColourWhite);
    s.styles[kStyleXyGrid] = style('n', 0, 0, kGrey, kColourWhite, kColourWhite, kColourWhite);
    s.styles[kStyleFrame] = style('_', automatic, 0, kColourBlack, kColourBlack, kColourWhite, kColourWhite);
    s.styles[kStyleHighlight] = style('_', automatic, 0, kRed, kColourBlack, kColourWhite, kColourWhite);
    s.styles[kStyleLegend] = style('_', automatic | fill, kPenMitredJoins | kPenFlatCaps, kColourBlack, kColourWhite,
                                   kColourWhite, kColourWhite);
    s.styles[kStyleScaleOverview] = style(0, fill, kPenMitredJoins, kGrey, kGrey, kColourBlack, kGrey);
    // Of the six fonts, only the title font is bold.
    for (int32_t i = 0; i < kFigureFontCount; ++i) s.fonts[i] = hostFont(i == kFontTitle ? kFontBold : 0);
    // Centred-label width and height are 0 here, so createInstance starts instances with centred
    // labels off.
    s.plotMargin = PlotMargin{5.0, 3.0, 1.5, 1.5, 0.0, 0.0, 0, {}};
    return s;
}

// Built once at compile time. Callers get a reference to this constant and copy it.
constexpr FigureStyle kBuiltinDefault = makeDefault();

}  // namespace

const FigureStyle& builtinDefaultFigureStyle() { return kBuiltinDefault; }

}  // namespace kvx
