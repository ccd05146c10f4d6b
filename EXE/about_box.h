// The About box: a modeless window showing the product picture with the
// application's about text. Its 520 x 355 picture is drawn here,
// procedurally. A click, a character key or Escape closes it; it deletes
// itself when closed.
#pragma once
#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

namespace kvx {

constexpr int kAboutPictureWidth = 520;
constexpr int kAboutPictureHeight = 355;

// The picture: a light panel with a few sine waves and the product name.
QImage drawAboutPicture();

// The body's lines: split at CR and LF, runs of line ends counting as one
// break (empty lines vanish).
QStringList aboutBodyLines(const QString& body);

class AboutBox : public QDialog {
    Q_OBJECT
public:
    // `picture`: the product picture (null: drawAboutPicture()); one shorter
    // than 200 pixels gives the banner layout (texts centred below it).
    AboutBox(const QString& firstLine, const QString& lastLine, const QString& body, QWidget* parent = nullptr,
             const QImage& picture = QImage());

    // Draws the box's content (the paint event uses it; tests too).
    void paintContent(QPainter& painter) const;
    const QString& firstLine() const { return firstLine_; }
    const QString& lastLine() const { return lastLine_; }
    const QString& body() const { return body_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString firstLine_;
    QString lastLine_;
    QString body_;
    QImage picture_;
};

// Creates, shows and raises a modeless About box.
AboutBox* showAboutBox(const QString& firstLine, const QString& lastLine, const QString& body);

// The credit line the application's About command shows last.
QString aboutCreditLine();

}  // namespace kvx
