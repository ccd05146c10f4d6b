/*
 * Turns the host's dialog and progress requests, which pass UTF-8 text as a pointer and a byte
 * length, into Qt dialogs and status-pane text. hostDialogService and notifyBusy unpack the
 * HostDialogTarget passed as data and hand off to showHostDialog and busyPaneText. showHostDialog
 * uses SettingDialog when a buffer is given and a QMessageBox otherwise, and it copies the edited
 * answer back cut by utf8PrefixLength so it fits the buffer's capacity.
 */
#include "EXE/host_dialog.h"

#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace kvx {

namespace {

// A null pointer or a non-positive length gives an empty string without reading the text.
QString textOf(const char* text, int32_t length) {
    if (text == nullptr || length <= 0) return QString();
    return QString::fromUtf8(text, length);
}

// UTF-8 continuation bytes are 10xxxxxx.
bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

SettingDialog::SettingDialog(const char* title, int32_t titleLength, const char* prompt, int32_t promptLength,
                             const char* value, int32_t valueLength, bool okDefault, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(textOf(title, titleLength));
    prompt_ = new QLabel(textOf(prompt, promptLength), this);
    prompt_->setTextFormat(Qt::PlainText);
    prompt_->setWordWrap(true);
    prompt_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    editor_ = new QPlainTextEdit(this);
    editor_->setPlainText(textOf(value, valueLength));
    editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    (okDefault ? ok : cancel)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(editor_, 1);
    layout->addWidget(buttons);
    resize(480, 220);
    editor_->setFocus();
}

QString SettingDialog::value() const { return editor_->toPlainText(); }

// Example: capacity 3 and the bytes 'a' followed by a three-byte character. text[3] and text[2]
// are continuation bytes, so n backs up to 1 and only 'a' is kept.
int32_t utf8PrefixLength(const QByteArray& text, int32_t capacity) {
    if (capacity <= 0) return 0;
    if (text.size() <= capacity) return static_cast<int32_t>(text.size());
    // The byte at the cut starts a character unless it continues one: back
    // up to the start of the character that would be cut.
    int32_t n = capacity;
    while (n > 0 && isContinuationByte(text[n])) --n;
    return n;
}

QString busyPaneText(bool busy, double progress) {
    if (!busy) return QString();
    if (!(progress >= 0)) return QStringLiteral("Running");  // negative or not a number: no known progress
    // trunc drops the fraction: progress 0.375 gives 37.5, shown as 37. Values above the int range
    // are clamped, so 1e10 shows 2147483647.
    const double percent = std::trunc(progress * 100);
    const int shown = percent > 2147483647.0 ? 2147483647 : static_cast<int>(percent);
    return QString::asprintf("%d %%", shown);
}

bool showHostDialog(QWidget* owner, const char* title, int32_t* textLength, int32_t titleLength, const char* prompt,
                    int32_t promptLength, char* buffer, int32_t capacity, bool okCancel, bool okDefault) {
    if (buffer != nullptr) {
        // A missing or negative length starts the editor empty; the initial text is capped at
        // capacity bytes.
        const int32_t current = textLength != nullptr && *textLength > 0 ? *textLength : 0;
        SettingDialog dialog(title, titleLength, prompt, promptLength, buffer,
                             current < capacity ? current : capacity, okDefault, owner);
        // Cancel or closing the box returns false and leaves both the buffer and *textLength
        // untouched.
        if (dialog.exec() != QDialog::Accepted) return false;
        const QByteArray answer = dialog.value().toUtf8();
        const int32_t n = utf8PrefixLength(answer, capacity);
        // No terminator is written; the answer's size comes back only through *textLength.
        if (n > 0) std::memcpy(buffer, answer.constData(), static_cast<size_t>(n));
        if (textLength != nullptr) *textLength = n;
        return true;
    }
    const QMessageBox::StandardButtons buttons =
        okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::StandardButtons(QMessageBox::Ok);
    QMessageBox box(QMessageBox::NoIcon, titleLength >= 1 ? textOf(title, titleLength) : QString(),
                    textOf(prompt, promptLength), buttons, owner);
    box.setTextFormat(Qt::PlainText);
    // With OK only, OK is both the default and the escape button, and the function returns false
    // however the box closes.
    box.setDefaultButton(okCancel && !okDefault ? QMessageBox::Cancel : QMessageBox::Ok);
    box.setEscapeButton(okCancel ? QMessageBox::Cancel : QMessageBox::Ok);
    const int chosen = box.exec();
    return okCancel && chosen == QMessageBox::Ok;
}

bool hostDialogService(const char* title, int32_t titleLength, const char* prompt, int32_t promptLength, char* buffer,
                       int32_t capacity, int32_t* textLength, bool okCancel, bool okDefault, void* data) {
    const auto* target = static_cast<const HostDialogTarget*>(data);
    return showHostDialog(target != nullptr ? target->owner : nullptr, title, textLength, titleLength, prompt,
                          promptLength, buffer, capacity, okCancel, okDefault);
}

// The elapsed-time argument is unused; a missing target or pane makes the call do nothing.
void notifyBusy(bool busy, double, double progress, void* data) {
    const auto* target = static_cast<const HostDialogTarget*>(data);
    if (target == nullptr || target->busyPane == nullptr) return;
    target->busyPane->setText(busyPaneText(busy, progress));
    // The pane is painted immediately, not at the next event-loop pass.
    target->busyPane->repaint();
}

}  // namespace kvx
