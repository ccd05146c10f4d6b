#include "EXE/text_window.h"

#include <QCloseEvent>
#include <QFont>

#include "EXE/menu_bar_key.h"
#include "EXE/rich_text_edit.h"
#include "lib/text/rich_text.h"

namespace kvx {

namespace {

constexpr double kTabStopTwips = 480;  // a third of an inch

}  // namespace

TextWindow::TextWindow(const QString& title, QWidget* parent) : QMainWindow(parent), editor_(new QTextEdit(this)) {
    setWindowTitle(title);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    editor_->setReadOnly(true);
    editor_->setLineWrapMode(QTextEdit::WidgetWidth);
    editor_->setAcceptRichText(false);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(11);
    editor_->setFont(font);
    // Tab stops every 480 twips (the control repeats one distance).
    editor_->setTabStopDistance(kTabStopTwips / 1440.0 * logicalDpiX());
    setCentralWidget(editor_);
    installMenuBarKey(this);  // a window with a menu bar gets F10 as the frame does
    resize(500, 300);
}

void TextWindow::setContent(const QString& text) {
    editor_->setPlainText(text);
    editor_->moveCursor(QTextCursor::Start);
    show();
    raise();
}

void TextWindow::setMarkup(const QString& markup) {
    const auto utf8 = convertUtf16ToUtf8(static_cast<int32_t>(markup.size()),
                                         reinterpret_cast<const char16_t*>(markup.utf16()));
    if (utf8 != nullptr) {
        RichTextEditSink sink(editor_);
        renderMarkupToRichEdit(-1, sink, utf8.get(), nullptr, nullptr, 200, false);
    }
    show();
    raise();
}

void TextWindow::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

}  // namespace kvx
