// The drawing driver on a QPainter: one code path for the screen (a QImage
// back buffer), PDF files, SVG pictures and printers. Antialiased. Lines and
// shapes take integer coordinates as pixel centres (a one-pixel line on an
// integer ordinate is one sharp row); images, text and clip rectangles take
// them as pixel edges.
//
// On SVG, whose engine has no clipping, shapes and images are cut to the
// clip rectangle by the driver; a line of text is drawn whole unless it lies
// entirely outside the clip.
//
// Only this folder and the shell include Qt; the renderer and everything
// below it see the DrawingDriver interface.
#pragma once
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QRectF>

#include <string>
#include <vector>

#include "graphics/figures/drawing_driver.h"

namespace kvx {

// What the surface is for; each kind owns its driver constants.
enum class DrawingSurface {
    Screen,      // views, event-time hit tests, images
    Print,       // printers and PDF files
    VectorCopy,  // the picture put on the clipboard (SVG)
};

// The shell's figure font: the font of text that asks for no particular one.
struct FigureFont {
    std::string face = "Arial";  // empty: the generic sans-serif face
    int32_t height = -11;        // pixels; the sign is ignored
    int32_t weight = 400;        // bold above 400
    bool italic = false;
    bool underline = false;
};

struct DriverOptions {
    bool thickLines = false;  // default line widths doubled
    FigureFont figureFont;
    double dpiY = 0;  // vertical resolution for point sizes; 0: the device's
    // The figure font's pixel height is taken as its size in points (as the
    // shell always did); off, it is a size in device pixels.
    bool figureFontPixelsAsPoints = true;
};

class QtPainterDriver : public DrawingDriver {
public:
    // The painter must be active; its state is restored when the driver goes.
    QtPainterDriver(QPainter& painter, DrawingSurface surface, DriverOptions options = {});
    ~QtPainterDriver() override;

    // The current font (for tests and for the shell's own measurements).
    const QFont& currentFont() const { return font_; }

    void clipBegin(double left, double right, double top, double bottom) override;
    void clipEnd() override;
    void polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) override;
    void ellipse(double cx, double cy, double rx, double ry, const PlotStyle& style) override;
    void drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                  std::optional<uint32_t> colour) override;
    void measureText(const char* utf8, int32_t length, double* width, double* lineHeight, double* bottom,
                     double* centreOffset) override;
    void setFont(const char* name, double sizePoints, uint32_t style, std::optional<uint32_t> colour) override;
    void frameRect(double x0, double y0, double x1, double y1) override;
    void drawImage(double x, double y, int32_t columns, int32_t rows, int32_t hRepeat, int32_t vRepeat,
                   const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3) override;
    void getPixelScale(double* x, double* y) override;

private:
    QFont makeFont(const QString& family, double sizePoints, uint32_t style) const;
    QFont figureFont() const;
    double figureFontPoints() const;
    uint32_t figureFontStyle() const;  // bold 1, italic 2, underline 4
    QPen pen(const PlotStyle& style) const;
    // Filling and stroking, clipped by geometry where the engine cannot clip.
    bool clipsByGeometry() const { return geometricClip_ && !clipRects_.empty(); }
    void fill(const QPainterPath& path, const QColor& colour);
    void fillPlaced(const QPainterPath& path, const QColor& colour);  // already on pixel centres
    void stroke(const QPainterPath& path, const QPen& pen);

    QPainter& painter_;
    DriverOptions options_;
    double deviceDpiY_;
    double dpiY_;
    QFont font_;
    std::optional<uint32_t> textColour_;
    int32_t clipDepth_ = 0;
    // The SVG engine ignores clips: there the driver clips shapes itself.
    // Clips are rectangles, so the current one is their intersection.
    bool geometricClip_ = false;
    std::vector<QRectF> clipRects_;
};

// A white screen image of the given size: premultiplied ARGB at 96 dpi.
QImage newScreenImage(int width, int height);

}  // namespace kvx
