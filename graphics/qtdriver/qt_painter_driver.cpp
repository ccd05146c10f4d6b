#include "graphics/qtdriver/qt_painter_driver.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPathStroker>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QPolygonF>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "graphics/figures/record_words.h"

namespace kvx {

namespace {

constexpr double kDefaultFontPoints = 12.0;
// Larger sizes are drawn at this size: beyond it glyphs stop fitting any
// surface, and the toolkit's integer pixel sizes overflow.
constexpr double kLargestFontPoints = 5000.0;
constexpr int kLargestImageSide = 32767;
// Lines and shapes are placed so that integer coordinates are pixel centres:
// a one-pixel line on an integer ordinate covers one row of pixels. Images,
// text and clip rectangles keep integer coordinates on pixel edges.
constexpr double kPixelCentre = 0.5;

QColor rgba(uint32_t c) {
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), int(c >> 24));
}

bool finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// Points are single precision on their way to the painter.
float single(double v) { return static_cast<float>(std::clamp(v, -double(FLT_MAX), double(FLT_MAX))); }

QString genericSans() { return QStringLiteral("sans-serif"); }

// The installed face that the system's font configuration matches for a
// face: distributions make "Times" an alias that accepts "Liberation Serif"
// or "Nimbus Roman" rather than a family of its own. A face the
// configuration has no rule for matches its default face; that one, like
// no match at all, gives the generic sans-serif face.
QString substituteFamily(const QString& face) {
    QFont generic(genericSans());
    generic.setStyleHint(QFont::SansSerif);
    const QString matched = QFontInfo(QFont(face)).family();
    if (matched.isEmpty() || matched == QFontInfo(generic).family() || !QFontDatabase::hasFamily(matched))
        return genericSans();
    return matched;
}

// The face when the font database knows it, else the installed face that
// stands for it, else the generic sans-serif face. The answers are kept:
// asking the database resolves aliases through the system's font
// configuration, which is slow, and a figure sets its fonts many times per
// paint. (Painting is confined to the GUI thread.)
QString installedFamilyOr(const QString& face) {
    if (face.isEmpty()) return genericSans();
    static QHash<QString, QString> known;
    auto it = known.find(face);
    if (it == known.end()) it = known.insert(face, QFontDatabase::hasFamily(face) ? face : substituteFamily(face));
    return it.value();
}

}  // namespace

QtPainterDriver::QtPainterDriver(QPainter& painter, DrawingSurface surface, DriverOptions options)
    : DrawingDriver(kAllDriverOps, kScreenDriverConstants), painter_(painter), options_(std::move(options)) {
    painter_.save();
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QPaintDevice* device = painter_.device();
    geometricClip_ = painter_.paintEngine() && painter_.paintEngine()->type() == QPaintEngine::SVG;
    deviceDpiY_ = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
    dpiY_ = options_.dpiY > 0 && std::isfinite(options_.dpiY) ? options_.dpiY : deviceDpiY_;
    font_ = figureFont();
    switch (surface) {
        case DrawingSurface::Screen:
            setConstants(kScreenDriverConstants);
            break;
        case DrawingSurface::Print:
            setConstants(kPrintDriverConstants);
            break;
        case DrawingSurface::VectorCopy:
            setConstants(vectorCopyDriverConstants(QFontMetricsF(font_, device).height()));
            break;
    }
}

QtPainterDriver::~QtPainterDriver() {
    for (; clipDepth_ > 0; --clipDepth_) painter_.restore();
    painter_.restore();
}

QFont QtPainterDriver::makeFont(const QString& family, double sizePoints, uint32_t style) const {
    QFont f(family);
    if (family == genericSans()) f.setStyleHint(QFont::SansSerif);
    f.setHintingPreference(QFont::PreferNoHinting);
    // The point size the device needs for an em of size x dpiY / 72 pixels.
    f.setPointSizeF(std::min(sizePoints, kLargestFontPoints) * dpiY_ / deviceDpiY_);
    f.setBold(style & 1);
    f.setItalic(style & 2);
    f.setUnderline(style & 4);
    return f;
}

double QtPainterDriver::figureFontPoints() const {
    double size = std::abs(double(options_.figureFont.height));
    if (!options_.figureFontPixelsAsPoints) size = size * 72.0 / dpiY_;
    return size > 0 && std::isfinite(size) ? size : kDefaultFontPoints;
}

uint32_t QtPainterDriver::figureFontStyle() const {
    const FigureFont& ff = options_.figureFont;
    return (ff.weight > 400 ? 1u : 0u) | (ff.italic ? 2u : 0u) | (ff.underline ? 4u : 0u);
}

QFont QtPainterDriver::figureFont() const {
    const QString family = installedFamilyOr(QString::fromStdString(options_.figureFont.face));
    return makeFont(family, figureFontPoints(), figureFontStyle());
}

QPen QtPainterDriver::pen(const PlotStyle& style) const {
    double width = 0;
    if (style.lineWidth > 0) {
        width = style.lineWidth * 1e-6;
    } else {
        width = (style.flags & kStyleThick) ? 2.0 : 1.0;
        if (options_.thickLines) width *= 2;
    }
    QPen p(rgba(style.colour), width);
    p.setJoinStyle((style.penFlags & kPenMitredJoins) ? Qt::MiterJoin : Qt::RoundJoin);
    p.setMiterLimit(10);
    Qt::PenCapStyle cap = (style.penFlags & kPenFlatCaps) ? Qt::FlatCap : Qt::RoundCap;
    // Dash lengths are in pen widths; dots have round ends, dashes flat ones
    // (the painter has one cap style for dash and line ends alike).
    switch (style.lineStyle) {
        case '-':
            p.setDashPattern({8, 4});
            cap = Qt::FlatCap;
            break;
        case ':':
            p.setDashPattern({1, 4});
            cap = Qt::RoundCap;
            break;
        case '!':
            p.setDashPattern({8, 4, 1, 4});
            cap = Qt::FlatCap;
            break;
        default:
            break;
    }
    p.setCapStyle(cap);
    return p;
}

void QtPainterDriver::fill(const QPainterPath& path, const QColor& colour) {
    fillPlaced(path.translated(kPixelCentre, kPixelCentre), colour);
}

void QtPainterDriver::fillPlaced(const QPainterPath& path, const QColor& colour) {
    if (clipsByGeometry()) {
        QPainterPath clip;
        clip.addRect(clipRects_.back());
        painter_.fillPath(path.intersected(clip), colour);
    } else {
        painter_.fillPath(path, colour);
    }
}

void QtPainterDriver::stroke(const QPainterPath& path, const QPen& pen) {
    const QPainterPath placed = path.translated(kPixelCentre, kPixelCentre);
    if (clipsByGeometry()) {
        QPainterPath outline = QPainterPathStroker(pen).createStroke(placed);
        outline.setFillRule(Qt::WindingFill);
        fillPlaced(outline, pen.color());
    } else {
        painter_.strokePath(placed, pen);
    }
}

void QtPainterDriver::clipBegin(double left, double right, double top, double bottom) {
    painter_.save();
    ++clipDepth_;
    // A rectangle that is not finite leaves the clip as it was.
    QRectF rect = clipRects_.empty() ? QRectF() : clipRects_.back();
    if (finite(left, right) && finite(top, bottom)) {
        const QRectF r = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
        painter_.setClipRect(r, Qt::IntersectClip);
        rect = clipRects_.empty() ? r : rect.intersected(r);
    } else if (clipRects_.empty()) {
        rect = QRectF(-FLT_MAX / 2, -FLT_MAX / 2, FLT_MAX, FLT_MAX);
    }
    clipRects_.push_back(rect);
}

void QtPainterDriver::clipEnd() {
    if (clipDepth_ == 0) return;
    painter_.restore();
    --clipDepth_;
    clipRects_.pop_back();
}

void QtPainterDriver::polyline(const double* x, const double* y, int32_t n, const PlotStyle& style) {
    if (n <= 0 || !x || !y) return;
    const bool filled = (style.flags & kStyleFill) != 0;
    const bool stroked = hasLine(style.lineStyle);
    // A blank line style strokes only together with a fill or a marker.
    if ((!stroked || style.lineStyle == ' ') && style.marker == 0 && !filled) return;
    QPolygonF pts(n);
    for (int32_t i = 0; i < n; ++i) {
        if (!finite(x[i], y[i])) return;
        pts[i] = QPointF(single(x[i]), single(y[i]));
    }
    if (filled) {
        QPainterPath area;
        area.setFillRule(Qt::OddEvenFill);
        area.addPolygon(pts);
        area.closeSubpath();
        fill(area, rgba(style.fillColour));
    }
    if (stroked) {
        // Equal first and last points close the outline (no caps there).
        const bool closed = n >= 2 && pts[0] == pts[n - 1];
        const int32_t m = closed ? n - 1 : n;
        if (!clipsByGeometry()) {
            // Straight to the painter: a polygon strokes like the same path
            // without building one, which matters for long data lines.
            pts.translate(kPixelCentre, kPixelCentre);
            painter_.save();
            painter_.setPen(pen(style));
            painter_.setBrush(Qt::NoBrush);
            if (closed) {
                painter_.drawPolygon(pts.constData(), m);
            } else {
                painter_.drawPolyline(pts.constData(), m);
            }
            painter_.restore();
            return;
        }
        QPainterPath outline(pts[0]);
        for (int32_t i = 1; i < m; ++i) outline.lineTo(pts[i]);
        if (closed) outline.closeSubpath();
        stroke(outline, pen(style));
    }
}

void QtPainterDriver::ellipse(double cx, double cy, double rx, double ry, const PlotStyle& style) {
    const bool filled = (style.flags & kStyleFill) != 0;
    const bool stroked = hasLine(style.lineStyle);
    if (!filled && (!stroked || style.lineStyle == ' ')) return;
    if (!finite(cx, cy) || !finite(rx, ry)) return;
    QPainterPath shape;
    shape.addEllipse(QRectF(cx - std::fabs(rx), cy - std::fabs(ry), 2 * std::fabs(rx), 2 * std::fabs(ry)));
    if (filled) fill(shape, rgba(style.fillColour));
    if (stroked) stroke(shape, pen(style));
}

void QtPainterDriver::drawText(double x, double y, const char* utf8, int32_t length, uint32_t align,
                               std::optional<uint32_t> colour) {
    if (!utf8 || length <= 0 || !finite(x, y)) return;
    const uint32_t c = colour ? *colour : textColour_ ? *textColour_ : kColourBlack;
    int flags = Qt::TextDontClip;
    flags |= (align & kAlignLeft) ? Qt::AlignLeft : (align & kAlignRight) ? Qt::AlignRight : Qt::AlignHCenter;
    flags |= (align & kAlignBottom) ? Qt::AlignBottom : (align & kAlignTop) ? Qt::AlignTop : Qt::AlignVCenter;
    const QString text = QString::fromUtf8(utf8, length);
    const QRectF anchor(x, y, 0, 0);
    if (clipsByGeometry() &&
        !QFontMetricsF(font_, painter_.device()).boundingRect(anchor, flags, text).intersects(clipRects_.back())) {
        return;
    }
    painter_.setFont(font_);
    painter_.setPen(rgba(c));
    painter_.drawText(anchor, flags, text);
}

void QtPainterDriver::measureText(const char* utf8, int32_t length, double* width, double* lineHeight, double* bottom,
                                  double* centreOffset) {
    TextMetrics m{0, 0, 0, 0};
    if (utf8 && length > 0) {
        const QFontMetricsF fm(font_, painter_.device());
        m.width = fm.horizontalAdvance(QString::fromUtf8(utf8, length));
        m.lineHeight = fm.lineSpacing();
        m.bottom = -fm.descent();
        m.centreOffset = 0.4 * fm.ascent();
    }
    if (width) *width = m.width;
    if (lineHeight) *lineHeight = m.lineHeight;
    if (bottom) *bottom = m.bottom;
    if (centreOffset) *centreOffset = m.centreOffset;
}

void QtPainterDriver::setFont(const char* name, double sizePoints, uint32_t style, std::optional<uint32_t> colour) {
    // A missing (or empty) face or a size of 0 keeps the figure font's; the
    // style bits always apply, added to the figure font's own when its face
    // is kept. So text that names neither face nor size measures and draws
    // alike whatever colour it asks for.
    const bool named = name != nullptr && name[0] != '\0';
    const QString family = installedFamilyOr(named ? QString::fromUtf8(name)
                                                   : QString::fromStdString(options_.figureFont.face));
    const double size = sizePoints > 0 ? sizePoints : figureFontPoints();
    font_ = makeFont(family, size, (style & 7) | (named ? 0u : figureFontStyle()));
    textColour_ = colour;
}

void QtPainterDriver::frameRect(double x0, double y0, double x1, double y1) {
    if (!finite(x0, y0) || !finite(x1, y1)) return;
    // The device's area in drawing units (a printed page scales them).
    const QPaintDevice* device = painter_.device();
    const QRectF area = painter_.worldTransform().inverted().mapRect(
        QRectF(0, 0, device ? device->width() : 0, device ? device->height() : 0));
    const double l = area.left(), r = area.right(), t = area.top(), b = area.bottom();
    if ((x0 < l && x1 < l) || (x0 > r && x1 > r) || (y0 < t && y1 < t) || (y0 > b && y1 > b)) return;
    QPainterPath outline;
    outline.addRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized());
    stroke(outline, QPen(QColor(128, 128, 128, 255), 1.0));
}

void QtPainterDriver::drawImage(double x, double y, int32_t columns, int32_t rows, int32_t hRepeat, int32_t vRepeat,
                                const uint8_t* plane1, const uint8_t* plane2, const uint8_t* plane3) {
    if (hRepeat <= 0 || vRepeat <= 0 || columns <= 0 || rows <= 0 || !plane1 || !finite(x, y)) return;
    const int64_t w = int64_t(columns) * hRepeat;
    const int64_t h = int64_t(rows) * vRepeat;
    if (w > kLargestImageSide || h > kLargestImageSide) return;
    QImage image(int(w), int(h), QImage::Format_RGB888);
    if (image.isNull()) return;
    const bool rgb = plane2 && plane3;
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t src = int64_t(r) * columns;
        for (int32_t v = 0; v < vRepeat; ++v) {
            uchar* line = image.scanLine(int(int64_t(r) * vRepeat + v));
            for (int32_t c = 0; c < columns; ++c) {
                const uint8_t red = plane1[src + c];
                const uint8_t green = rgb ? plane2[src + c] : red;
                const uint8_t blue = rgb ? plane3[src + c] : red;
                for (int32_t k = 0; k < hRepeat; ++k) {
                    *line++ = red;
                    *line++ = green;
                    *line++ = blue;
                }
            }
        }
    }
    QRectF target(x, y, double(w), double(h));
    QRectF source(0, 0, double(w), double(h));
    if (clipsByGeometry()) {
        const QRectF visible = target.intersected(clipRects_.back());
        if (visible.isEmpty()) return;
        source = visible.translated(-x, -y);
        target = visible;
    }
    painter_.drawImage(target, image, source);
}

void QtPainterDriver::getPixelScale(double* x, double* y) {
    if (x) *x = 1.0;
    if (y) *y = 1.0;
}

QImage newScreenImage(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    const int dotsPerMetre = int(std::lround(96.0 / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    return image;
}

}  // namespace kvx
