// A text window: a top-most window with a read-only text control, for the
// application's version and help texts. Closing it only hides it; the next
// request shows the same window with its content.
#pragma once
#include <QMainWindow>
#include <QTextEdit>

namespace kvx {

class TextWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit TextWindow(const QString& title, QWidget* parent = nullptr);

    QTextEdit* editor() const { return editor_; }
    // Replaces the content (plain text) and shows the window.
    void setContent(const QString& text);
    // Replaces the content by wiki markup rendered as rich text (no face
    // change, 10 points, links shown as their text) and shows the window.
    void setMarkup(const QString& markup);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QTextEdit* editor_;
};

}  // namespace kvx
