// The planar-image engine that composes skinned control pictures in the
// caller's scratch memory and hands them to the driver's image operation:
// the scale choice, tinting, filled rectangles, line replication, blitting
// with alpha (and box-filter downscaling by k = 2 or 4), nine-slice frames,
// toggles and the slider picture. Nothing is allocated; a picture that does
// not fit the work buffer is not drawn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "graphics/figures/drawing_driver.h"
#include "graphics/render/skins/skin_data.h"

namespace kvx {

// The driver's pixel scale and the integer divisor of design pixels.
struct SkinScale {
    double sx = 1, sy = 1;
    int32_t k = 1;
};
// e = u / min(sx, sy): k = 1 from 2 on, 4 up to 0.5, else 2.
SkinScale skinScale(DrawingDriver& driver, double u);
SkinScale skinScaleFor(double sx, double sy, double u);

// A design length divided by k (integer division); a length of 1 stays 1.
int32_t designPixels(int32_t length, int32_t k);

// The target picture: three planes of width x height bytes.
struct PlanarImage {
    int32_t width = 0, height = 0;
    uint8_t* r = nullptr;
    uint8_t* g = nullptr;
    uint8_t* b = nullptr;
};

// A caller's work buffer in bytes.
struct SkinBuffer {
    uint8_t* bytes = nullptr;
    size_t size = 0;
};

// Points the planes into the buffer (false when 3 x width x height bytes do
// not fit) and, with a colour, fills every pixel with it.
bool initPlanarImage(int32_t width, int32_t height, PlanarImage* image, std::optional<uint32_t> colour,
                     SkinBuffer buffer);

// The colour's brightness with the tint's chroma (alpha kept); the colour
// unchanged without a tint.
uint32_t tintColour(std::optional<uint32_t> tint, uint32_t colour);

// Fills width x rows pixels at (x, y) (cut to the image) with the colour,
// halved per channel first when darken is set, then tinted.
void fillImageRect(uint32_t colour, int32_t rows, int32_t x, int32_t y, int32_t width,
                   std::optional<uint32_t> tint, bool darken, PlanarImage& image);

// For `count` lines from (x, y) (rows when horizontal, else columns) copies
// the line's first pixel over the next n - 1 pixels (right or down).
void replicateImageLine(int32_t count, PlanarImage& image, int32_t x, int32_t y, bool horizontal, int32_t n);

// Blends the picture at (x, y), scaled down by k (alpha-weighted box
// filter), darkened, tinted, with its alpha halved on request.
void blitSkinPicture(int32_t k, std::optional<uint32_t> tint, bool darken, bool halfAlpha, PlanarImage& image,
                     int32_t x, int32_t y, const SkinPicture& picture);

// {extent, above, below} of a layout entry.
struct RowMetrics {
    double extent = 0, above = 0, below = 0;
};

// The layout size of a framed control whose content is contentWidth wide
// and as high as textHeight.
RowMetrics frameMetrics(const FrameMargins& margins, const SkinScale& scale, double contentWidth, double textHeight);

// The height of a text (or "M" when none) in the driver's current font; 10
// without measuring.
double measuredTextHeight(DrawingDriver& driver, const char* text, int32_t length);

// Where a composed picture goes and what lies under it.
struct SkinTarget {
    DrawingDriver* driver;
    SkinBuffer buffer;
    SkinScale scale;
    uint32_t background;
    std::optional<uint32_t> tint;
    bool dim;
};

// A nine-slice frame around content of the given size, left edge x0 (the
// outer spacing C included), vertically centred on y0, with a selection
// band (width 0: none) at selX, selY inside the content. Answers whether it
// was drawn.
bool composeNineSlice(const FrameSkin& skin, const FrameMargins& margins, const SkinTarget& target, double x0,
                      double y0, double contentWidth, double contentHeight, double selX, double selWidth,
                      double selHeight, double selY = 0);

// A check box or radio button in state 0, 1 or 2 at x0, centred on y0.
bool drawSkinnedToggle(const ToggleSkin& skin, int32_t state, const SkinTarget& target, double x0, double y0);

// The slider picture for a track of `length` pixels from x0, centred on y0;
// fractions of up to `count` values, colours (none: default), several
// thumbs when `several`. rotate: drawn upward (vertical controls), x0 then
// being the bottom and y0 the column centre.
bool drawSkinnedSlider(const SkinTarget& target, double x0, double y0, double length, const double* fractions,
                       const std::optional<uint32_t>* colours, int32_t count, bool several, bool rotate);

}  // namespace kvx
