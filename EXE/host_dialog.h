// The dialogs that KVX code asks of the shell and the busy display.
//
// `showHostDialog` is the host's dialog service: with a text buffer an input
// box (`SettingDialog`: the prompt above an editable text, OK and Cancel,
// the title as caption) whose answer comes back as UTF-8, cut at the last
// whole character that fits the buffer; without a buffer a message box with
// OK, or OK and Cancel, owned by the main window. `notifyBusy` is the
// progress service: pane 1 of the status bar shows "", "Running" or the
// percentage done, repainted at once. Both do nothing harmful before the
// main window exists: dialogs then have no owner, the busy display waits
// for its pane.
#pragma once
#include <QByteArray>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstdint>

namespace kvx {

// Where dialogs and the busy text go; the main frame fills it in.
struct HostDialogTarget {
    QWidget* owner = nullptr;     // parent of the dialogs
    QLabel* busyPane = nullptr;   // pane 1 of the status bar
};

// The input box: the prompt (a label), the value (a multi-line editor that
// has the focus), Cancel and OK; the caption is the title. Texts arrive as
// UTF-8 with byte lengths; a missing text is empty.
class SettingDialog : public QDialog {
    Q_OBJECT
public:
    SettingDialog(const char* title, int32_t titleLength, const char* prompt, int32_t promptLength,
                  const char* value, int32_t valueLength, bool okDefault, QWidget* parent);

    QString value() const;
    QLabel* promptLabel() const { return prompt_; }
    QPlainTextEdit* editor() const { return editor_; }

private:
    QLabel* prompt_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
};

// The number of leading bytes of UTF-8 `text` that fit in `capacity`
// without cutting a character.
int32_t utf8PrefixLength(const QByteArray& text, int32_t capacity);

// The busy pane's text: "" when not busy, "Running" without a known
// progress (negative), else "%d %%" of trunc(100 * progress).
QString busyPaneText(bool busy, double progress);

// The dialog: with a buffer an input box (true on OK, the answer stored
// and its byte length in *textLength; false leaves the buffer alone);
// without a buffer a message box (true when OK was chosen; always false
// with OK only). `okDefault` false makes Cancel the default button.
bool showHostDialog(QWidget* owner, const char* title, int32_t* textLength, int32_t titleLength, const char* prompt,
                    int32_t promptLength, char* buffer, int32_t capacity, bool okCancel, bool okDefault);

// The host's services (DialogCallback and ProgressCallback; data: a
// HostDialogTarget).
bool hostDialogService(const char* title, int32_t titleLength, const char* prompt, int32_t promptLength, char* buffer,
                       int32_t capacity, int32_t* textLength, bool okCancel, bool okDefault, void* data);
void notifyBusy(bool busy, double elapsed, double progress, void* data);

}  // namespace kvx
