/*
 * Draws and shows a modeless About window that closes on a click, a typed character or Escape, and
 * deletes itself when closed. drawAboutPicture paints the default picture, which is used when the
 * caller passes a null image. aboutBodyLines splits the body text into the lines that paintContent
 * lays out. paintContent picks one of two layouts from the picture's height and places the first
 * line, the body lines and the last line by their baselines, either centred or right-aligned.
 * paintEvent only forwards to paintContent, so tests can paint the same content onto any painter.
 */
#include "EXE/about_box.h"

#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cmath>

namespace kvx {

namespace {

constexpr int kBoxWidth = 530;
constexpr int kBoxHeight = 365;
constexpr int kBannerLimit = 200;  // shorter pictures use the banner layout
// Right margin of the right-aligned texts, measured from the picture's left edge x0. With the
// 520-pixel default picture in the 530-pixel box, x0 is 5, so right-aligned text ends at x 510.
constexpr int kTextRight = 505;

}  // namespace

QImage drawAboutPicture() {
    QImage picture(kAboutPictureWidth, kAboutPictureHeight, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    // A pale blue panel, darker to the left where the waves run.
    QLinearGradient panel(0, 0, kAboutPictureWidth, 0);
    panel.setColorAt(0.0, QColor(196, 214, 236));
    panel.setColorAt(0.55, QColor(232, 240, 250));
    panel.setColorAt(1.0, Qt::white);
    p.fillRect(picture.rect(), panel);
    // Damped sine waves of growing frequency over the left half.
    const QColor waves[] = {QColor(40, 80, 160), QColor(70, 130, 200), QColor(120, 170, 220)};
    for (int k = 0; k < 3; ++k) {
        QPainterPath path;
        // Each of the three curves samples 301 points over 300 pixels, starting at x 10, around
        // the axis at y 250. Its amplitude falls from 70 pixels as exp(-1.5 t), and curve k makes
        // 1.5 + k cycles with a phase of k radians, so later curves swing faster.
        for (int x = 0; x <= 300; ++x) {
            const double t = x / 300.0;
            const double y = 250 - 70 * std::exp(-1.5 * t) * std::sin(2 * M_PI * (1.5 + k) * t + k);
            if (x == 0) path.moveTo(x + 10, y);
            else path.lineTo(x + 10, y);
        }
        // Pen width shrinks with k: 2.5, 2.0 and 1.5 pixels.
        p.setPen(QPen(waves[k], 2.5 - 0.5 * k));
        p.drawPath(path);
    }
    // The axes the waves sit on.
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.drawLine(10, 250, 320, 250);
    p.drawLine(10, 160, 10, 340);
    // The product name.
    QFont name(QStringLiteral("Arial"));
    name.setPixelSize(34);
    name.setBold(true);
    p.setFont(name);
    p.setPen(QColor(30, 50, 100));
    // The name is right-aligned in a 44-pixel band that ends 15 pixels in from the picture's right
    // edge.
    p.drawText(QRect(0, 20, kAboutPictureWidth - 15, 44), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Halvexon"));
    return picture;
}

QStringList aboutBodyLines(const QString& body) {
    // Example: "a\r\n\r\nb" gives two lines, "a" and "b".
    return body.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts);
}

QString aboutCreditLine() { return QStringLiteral("Halvexon Runtime, by Morvena"); }

AboutBox::AboutBox(const QString& firstLine, const QString& lastLine, const QString& body, QWidget* parent,
                   const QImage& picture)
    : QDialog(parent),
      firstLine_(firstLine),
      lastLine_(lastLine),
      body_(body),
      picture_(picture.isNull() ? drawAboutPicture() : picture) {
    setWindowTitle(QStringLiteral("About This Application"));
    // With WA_DeleteOnClose every close deletes the box, so a pointer to it, such as the one
    // showAboutBox returns, is usable only until the box closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(kBoxWidth, kBoxHeight);
    setAutoFillBackground(false);
}

void AboutBox::paintContent(QPainter& painter) const {
    // Autofill is off, so this white fill is the only background the box gets.
    painter.fillRect(rect(), Qt::white);
    const int x0 = (width() - picture_.width()) / 2;
    // The default picture is 355 high, so it is not a banner and y0 = (365 - 355) / 2 = 5. The
    // first line's baseline is then 100, the body starts at 155 and the last line sits at 340.
    const bool banner = picture_.height() < kBannerLimit;
    const int y0 = banner ? 10 : (height() - picture_.height()) / 2;
    painter.drawImage(x0, y0, picture_);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.5);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetrics metrics(font);
    // Baseline-aligned text, centred or ending at the right margin.
    auto place = [&](const QString& text, int baseline, bool centred, int centreWidth, int centreLeft) {
        const int w = metrics.horizontalAdvance(text);
        // Centred text is centred over centreWidth, starting at centreLeft. Other text ends at x0
        // + kTextRight.
        const int x = centred ? centreLeft + (centreWidth - w) / 2 : x0 + kTextRight - w;
        painter.drawText(x, baseline, text);
    };
    if (!firstLine_.isEmpty())
        place(firstLine_, banner ? y0 + picture_.height() + 20 : y0 + 95, banner, picture_.width(), x0);
    int baseline = banner ? 395 : y0 + 150;
    for (const QString& line : aboutBodyLines(body_)) {
        place(line, baseline, banner, picture_.width(), x0);
        // Each body line moves down by the font's full line height.
        baseline += metrics.height();
    }
    // In the banner layout the last line is centred over the whole box, not over the picture.
    if (!lastLine_.isEmpty()) place(lastLine_, y0 + 335, banner, width(), 0);
}

void AboutBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintContent(painter);
}

void AboutBox::mousePressEvent(QMouseEvent*) { close(); }

void AboutBox::keyPressEvent(QKeyEvent* event) {
    // Escape closes the box, and so does any key that produces text. Keys without text, such as
    // arrows or modifiers, go on to QDialog.
    if (event->key() == Qt::Key_Escape || !event->text().isEmpty()) close();
    else QDialog::keyPressEvent(event);
}

AboutBox* showAboutBox(const QString& firstLine, const QString& lastLine, const QString& body) {
    // The box has no parent, so it is its own top-level window.
    auto* box = new AboutBox(firstLine, lastLine, body);
    box->show();
    box->raise();
    box->update();
    return box;
}

}  // namespace kvx
