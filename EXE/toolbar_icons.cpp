#include "EXE/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace kvx {

namespace {

// The pictures' colours: dark outlines, blue arrows, pale glass.
const QColor kOutline(32, 32, 32);
const QColor kArrow(38, 96, 180);
const QColor kMove(30, 60, 120);
const QColor kGlass(205, 228, 250);
const QColor kHandle(80, 80, 80);
const QColor kPaper(255, 255, 255);

QPolygonF polygon(std::initializer_list<QPointF> points) { return QPolygonF(QList<QPointF>(points)); }

// A curved arrow pointing left: a head at the top left and a shaft that
// runs right and turns down and back. Redo is its mirror image.
void drawUndo(QPainter& p) {
    QPainterPath shaft;
    shaft.moveTo(5, 5);
    shaft.lineTo(10, 5);
    shaft.arcTo(QRectF(6.5, 5, 7, 7), 90, -180);
    shaft.lineTo(5, 12);
    p.setPen(QPen(kArrow, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft);
    p.setPen(Qt::NoPen);
    p.setBrush(kArrow);
    p.drawPolygon(polygon({{0.5, 5}, {6, 0}, {6, 10}}));
}

// A pointing hand: the index finger up, two folded fingers and the thumb.
void drawHand(QPainter& p) {
    QPainterPath hand;
    hand.addRoundedRect(QRectF(4.5, 0.5, 3, 9), 1.5, 1.5);
    hand.addRoundedRect(QRectF(7.5, 5.5, 3, 5), 1.5, 1.5);
    hand.addRoundedRect(QRectF(10.5, 6.5, 3, 5), 1.5, 1.5);
    hand.addRoundedRect(QRectF(4.5, 7.5, 9, 7), 2, 2);
    QPainterPath thumb;
    thumb.moveTo(5, 13);
    thumb.lineTo(1.5, 9.5);
    thumb.cubicTo(0.5, 8.5, 2, 7, 3, 8);
    thumb.lineTo(5, 10);
    thumb.closeSubpath();
    hand = hand.united(thumb).simplified();
    p.setPen(QPen(kOutline, 1));
    p.setBrush(kPaper);
    p.drawPath(hand);
    // The folded fingers' seams.
    p.drawLine(QPointF(7.5, 8), QPointF(7.5, 10));
    p.drawLine(QPointF(10.5, 8), QPointF(10.5, 10.5));
}

// A magnifier: a round glass with a handle towards the bottom right.
void drawMagnifier(QPainter& p, QPointF centre, double radius, QPointF handleEnd) {
    const QPointF direction = (handleEnd - centre) / QLineF(centre, handleEnd).length();
    p.setPen(QPen(kHandle, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + direction * (radius + 1), handleEnd);
    p.setPen(QPen(kOutline, 1.5));
    p.setBrush(kGlass);
    p.drawEllipse(centre, radius, radius);
    // A glint on the glass.
    p.setPen(QPen(kPaper, 1.2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(centre.x() - radius + 1.8, centre.y() - radius + 1.8, 2 * radius - 3.6, 2 * radius - 3.6),
              100 * 16, 70 * 16);
}

// A horizontal arrow with heads at both ends, on the line y (a pixel
// row's middle).
void drawHorizontalArrow(QPainter& p, double left, double right, double y) {
    p.setPen(QPen(kArrow, 1));
    p.drawLine(QPointF(left + 3, y), QPointF(right - 3, y));
    p.setPen(Qt::NoPen);
    p.setBrush(kArrow);
    p.drawPolygon(polygon({{left, y}, {left + 3.5, y - 2.5}, {left + 3.5, y + 2.5}}));
    p.drawPolygon(polygon({{right, y}, {right - 3.5, y - 2.5}, {right - 3.5, y + 2.5}}));
}

// Four arrows out of one centre.
void drawFourWayArrow(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kMove);
    p.drawRect(QRectF(3.5, 6, 9, 2));
    p.drawRect(QRectF(7, 3, 2, 8));
    p.drawPolygon(polygon({{0, 7}, {4, 3}, {4, 11}}));
    p.drawPolygon(polygon({{16, 7}, {12, 3}, {12, 11}}));
    p.drawPolygon(polygon({{8, 0}, {4.5, 3.5}, {11.5, 3.5}}));
    p.drawPolygon(polygon({{8, 14}, {4.5, 10.5}, {11.5, 10.5}}));
}

// A pointer arrow over a dotted selection frame.
void drawSelect(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    // The frame's dots, one pixel every other pixel.
    for (int x = 0; x <= 12; x += 2) {
        p.drawRect(QRectF(x, 0, 1, 1));
        p.drawRect(QRectF(x, 10, 1, 1));
    }
    for (int y = 2; y <= 8; y += 2) {
        p.drawRect(QRectF(0, y, 1, 1));
        p.drawRect(QRectF(12, y, 1, 1));
    }
    p.setPen(QPen(kOutline, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(kPaper);
    p.drawPolygon(polygon({{5.5, 3.5}, {5.5, 13.5}, {8, 11.2}, {10, 14.5}, {11.8, 13.6}, {9.8, 10.3}, {13, 10.3}}));
}

void drawPicture(QPainter& p, ToolIcon which) {
    switch (which) {
        case ToolIcon::Undo: drawUndo(p); break;
        case ToolIcon::Redo:
            p.translate(kToolIconSize.width(), 0);
            p.scale(-1, 1);
            drawUndo(p);
            break;
        case ToolIcon::Manipulate: drawHand(p); break;
        case ToolIcon::Zoom: drawMagnifier(p, QPointF(6.5, 6), 4.5, QPointF(14, 13.5)); break;
        case ToolIcon::ZoomX:
            drawMagnifier(p, QPointF(6, 4.5), 4, QPointF(12.5, 9));
            drawHorizontalArrow(p, 0, 16, 12.5);
            break;
        case ToolIcon::Drag: drawFourWayArrow(p); break;
        case ToolIcon::Select: drawSelect(p); break;
    }
}

}  // namespace

QPixmap drawToolIcon(ToolIcon which, qreal devicePixelRatio) {
    QPixmap pixmap(kToolIconSize * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    drawPicture(painter, which);
    painter.end();
    return pixmap;
}

QIcon toolIcon(ToolIcon which) {
    QIcon icon;
    icon.addPixmap(drawToolIcon(which, 1));
    icon.addPixmap(drawToolIcon(which, 2));
    return icon;
}

}  // namespace kvx
