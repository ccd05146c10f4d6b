// The drawing driver: the one narrow interface through which figures are
// drawn, text is measured and fonts are set. The renderer, the controls, the
// typeset-text renderer and the interaction feedback draw only through it;
// the back ends (a trace driver for tests, the painter back end of the shell)
// implement it.
//
// A driver object is also its own drawing context: it keeps the current
// font, the text colour (and whether one was set) and the clip stack. The
// application block reaches the current driver through one memory-only
// pointer.
//
// Units: coordinates are drawing units, which are device pixels on every
// surface (the pixel scale is 1, 1); font sizes are points.
#pragma once
#include <cstdint>
#include <optional>

#include "app/model/figure_style.h"

namespace kvx {

// The operations a driver may lack. Callers test `has` before calling one and
// use their own replacement when it is missing (a diamond for a circle
// marker, fixed metrics without measureText, a scale of 1 without
// getPixelScale, ...). clipBegin and clipEnd come as a pair.
enum DriverOp : uint32_t {
    kOpClip = 0x001,
    kOpPolyline = 0x002,
    kOpEllipse = 0x004,
    kOpDrawText = 0x008,
    kOpMeasureText = 0x010,
    kOpSetFont = 0x020,
    kOpFrameRect = 0x040,
    kOpDrawImage = 0x080,
    kOpPixelScale = 0x100,
    kAllDriverOps = 0x1FF,
};

// Alignment flags of drawText. Horizontally left wins over right (neither:
// centred on x); vertically bottom wins over top (neither: centred on y).
enum TextAlign : uint32_t {
    kAlignLeft = 0x1,
    kAlignRight = 0x2,
    kAlignTop = 0x4,
    kAlignBottom = 0x8,
};

// The per-surface constants that layout and hit testing read.
struct DriverConstants {
    double unitScaleX;     // drawing units per pixel (the figure size reported
    double unitScaleY;     //   to applications is pixels times these)
    double layoutStepX;    // layout unit: legend, controls, free-layout cascade
    double layoutStepY;
    double pickTolerance;  // pixels within which a hit test accepts a point
    uint8_t yUpward;       // pixel y grows upward on this surface
    uint8_t noMarkers;     // styled lines are drawn without their markers
};

// Screen (views, event-time hit tests, test images) and print surfaces.
constexpr DriverConstants kScreenDriverConstants{1.0, 1.0, 8.0, 8.0, 20.0, 0, 0};
constexpr DriverConstants kPrintDriverConstants{1.0, 1.0, 24.0, 24.0, 20.0, 0, 0};

// The vector copy (clipboard picture): the layout unit is half the height of
// "0" in the figure font on that surface, truncated toward zero.
DriverConstants vectorCopyDriverConstants(double zeroHeight);

// What measureText answers, in pixels: the advance width (trailing spaces
// included, so that carets and tab stops can be placed after them), the line
// spacing, the bottom (minus the cell descent, <= 0) and the centre offset
// (0.4 x the cell ascent: the distance from the baseline to the middle of a
// digit).
struct TextMetrics {
    double width;
    double lineHeight;
    double bottom;
    double centreOffset;
};

// Colours are RGBA with red in the lowest byte (as in PlotStyle).
struct DrawingDriver {
    virtual ~DrawingDriver() = default;
    DrawingDriver(const DrawingDriver&) = delete;
    DrawingDriver& operator=(const DrawingDriver&) = delete;

    uint32_t capabilities() const { return capabilities_; }
    // True when the driver has all of the operations `ops`.
    bool has(uint32_t ops) const { return (capabilities_ & ops) == ops; }

    const DriverConstants& constants() const { return constants_; }
    // The painting set-up of a surface rewrites them before each use.
    void setConstants(const DriverConstants& c) { constants_ = c; }

    // Saves the clip and intersects it with the rectangle; clipEnd restores
    // the clip saved by the matching clipBegin. Clips nest; an unmatched
    // clipEnd does nothing.
    virtual void clipBegin(double left, double right, double top, double bottom) = 0;
    virtual void clipEnd() = 0;
    // Fills the polygon (fill flag) and/or strokes the polyline (a line-style
    // character from ' ' to 0x7F; ' ' only together with a fill or a marker).
    // A stroke whose first and last points are equal (n >= 2) is closed.
    virtual void polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) = 0;
    // Fills and/or strokes the ellipse of centre (cx, cy) and radii rx, ry.
    virtual void ellipse(double cx, double cy, double rx, double ry, const PlotStyle& style) = 0;
    // One line of UTF-8 text aligned at (x, y) (TextAlign flags). Colour: the
    // argument, else the colour of the last setFont, else opaque black.
    virtual void drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                          std::optional<uint32_t> colour) = 0;
    // Measures text in the current font; each output may be null. A length
    // of 0 gives zeros without touching the font.
    virtual void measureText(const char* utf8, int32_t length, double* width, double* lineHeight, double* bottom,
                             double* centreOffset) = 0;
    // Replaces the current font. With a name (even empty), a size > 0 or a
    // colour: size <= 0 becomes 12 points; an absent or unknown face becomes
    // the generic sans-serif face; style & 7 (bold 1, italic 2, underline 4);
    // the colour becomes the text colour, or, without one, the text colour is
    // unset. With none of them: the figure font, text colour unset.
    virtual void setFont(const char* name, double sizePoints, uint32_t style, std::optional<uint32_t> colour) = 0;
    // Grey one-pixel outline of the rectangle with corners (x0, y0), (x1, y1)
    // (the zoom-rectangle feedback and selection frames).
    virtual void frameRect(double x0, double y0, double x1, double y1) = 0;
    // An opaque 8-bit image of columns x rows source pixels, each drawn as an
    // hRepeat x vRepeat block, top-left corner at (x, y). Planes are row-major,
    // one byte per pixel; red, green and blue when plane2 and plane3 are both
    // given, else plane1 is a grey level.
    virtual void drawImage(double x, double y, int32_t columns, int32_t rows, int32_t hRepeat, int32_t vRepeat,
                           const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3) = 0;
    // Drawing units per device pixel.
    virtual void getPixelScale(double* x, double* y) = 0;

protected:
    DrawingDriver(uint32_t capabilities, const DriverConstants& constants)
        : capabilities_(capabilities & kAllDriverOps), constants_(constants) {}

private:
    uint32_t capabilities_;
    DriverConstants constants_;
};

// The pixel scale of a driver, or 1, 1 when it has no getPixelScale.
void driverPixelScale(DrawingDriver& driver, double* x, double* y);

}  // namespace kvx
