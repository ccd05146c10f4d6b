// The host's dialog and busy services: input answers cut at whole
// characters within the buffer, Cancel leaving the buffer alone, message
// boxes with OK or OK and Cancel owned by the main window, and the busy
// pane's texts.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>

#include "EXE/host_dialog.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

// Runs `act` on the next modal window once it is open.
void whenModalOpens(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

struct Seen {
    QString caption, prompt, initial;
    QWidget* parent = nullptr;
};

// Answers the input box with `answer` (OK) or cancels it.
void answerInput(const QString& answer, bool ok, Seen* seen) {
    whenModalOpens([answer, ok, seen](QWidget* w) {
        auto* dialog = qobject_cast<SettingDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        seen->caption = dialog->windowTitle();
        seen->prompt = dialog->promptLabel()->text();
        seen->initial = dialog->value();
        seen->parent = dialog->parentWidget();
        dialog->editor()->setPlainText(answer);
        ok ? dialog->accept() : dialog->reject();
    });
}

void answerMessage(QMessageBox::StandardButton button, Seen* seen) {
    whenModalOpens([button, seen](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seen->caption = box->windowTitle();
        seen->prompt = box->text();
        seen->parent = box->parentWidget();
        box->button(button)->click();
    });
}

TEST(HostDialog, InputAnswersAreCutAtWholeCharactersWithinTheCapacity) {
    struct Case {
        const char* answer;
        int32_t capacity;
        std::string stored;
    } cases[] = {
        {"abcdef", 3, "abc"},
        {"a\xC3\xA9", 2, "a"},           // "é" would be cut after its first byte
        {"a\xC3\xA9", 3, "a\xC3\xA9"},
        {"\xE2\x82\xAC!", 2, ""},        // a three-byte character does not fit
        {"x", 8, "x"},
    };
    for (const Case& c : cases) {
        std::string buffer(16, '#');
        int32_t length = 2;
        std::memcpy(buffer.data(), "in", 2);
        Seen seen;
        answerInput(QString::fromUtf8(c.answer), true, &seen);
        EXPECT_TRUE(showHostDialog(nullptr, "Title", &length, 5, "Prompt", 6, buffer.data(), c.capacity, true, true));
        EXPECT_EQ(length, static_cast<int32_t>(c.stored.size())) << c.answer;
        EXPECT_EQ(buffer.substr(0, static_cast<size_t>(length)), c.stored) << c.answer;
        // Nothing is written past the capacity.
        EXPECT_EQ(buffer.substr(static_cast<size_t>(c.capacity)), std::string(16 - c.capacity, '#')) << c.answer;
        EXPECT_EQ(seen.caption, QStringLiteral("Title"));
        EXPECT_EQ(seen.prompt, QStringLiteral("Prompt"));
        EXPECT_EQ(seen.initial, QStringLiteral("in"));
    }
}

TEST(HostDialog, CancelLeavesTheBufferAlone) {
    char buffer[8] = {'o', 'l', 'd', 0};
    int32_t length = 3;
    Seen seen;
    answerInput(QStringLiteral("new text"), false, &seen);
    EXPECT_FALSE(showHostDialog(nullptr, "T", &length, 1, "P", 1, buffer, 8, true, true));
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(buffer, "old");
}

TEST(HostDialog, MessageBoxesAnswerOkOnlyWithOkAndCancel) {
    struct Case {
        bool okCancel;
        QMessageBox::StandardButton press;
        bool expected;
    } cases[] = {{true, QMessageBox::Ok, true}, {true, QMessageBox::Cancel, false}, {false, QMessageBox::Ok, false}};
    for (const Case& c : cases) {
        Seen seen;
        answerMessage(c.press, &seen);
        EXPECT_EQ(showHostDialog(nullptr, "Caption", nullptr, 7, "Sure?", 5, nullptr, 0, c.okCancel, true), c.expected);
        EXPECT_EQ(seen.caption, QStringLiteral("Caption"));
        EXPECT_EQ(seen.prompt, QStringLiteral("Sure?"));
    }
    // An empty title gives an empty caption.
    Seen seen;
    answerMessage(QMessageBox::Ok, &seen);
    showHostDialog(nullptr, "ignored", nullptr, 0, "text", 4, nullptr, 0, false, true);
    EXPECT_TRUE(seen.caption.isEmpty());
}

TEST(HostDialog, BusyPaneTexts) {
    struct Case {
        bool busy;
        double progress;
        const char* text;
    } cases[] = {{false, 0.5, ""}, {true, -1, "Running"}, {true, 0.257, "25 %"}, {true, 1.0, "100 %"},
                 {true, 0.0, "0 %"}, {true, 0.999, "99 %"}};
    for (const Case& c : cases) EXPECT_EQ(busyPaneText(c.busy, c.progress), QString::fromUtf8(c.text)) << c.progress;
}

// The shell installs both services; the main frame owns the dialogs and
// shows the busy text in its second pane.
using HostDialogShell = ShellTest;

TEST_F(HostDialogShell, ServicesReachTheMainFrame) {
    HostHooks& hooks = host.hooks();
    ASSERT_NE(hooks.progress, nullptr);
    ASSERT_NE(hooks.dialog, nullptr);
    hooks.progress(true, 1.0, 0.257, hooks.progressData);
    EXPECT_EQ(frame->busyPane()->text(), QStringLiteral("25 %"));
    hooks.progress(true, 1.0, -1, hooks.progressData);
    EXPECT_EQ(frame->busyPane()->text(), QStringLiteral("Running"));
    hooks.progress(false, 2.0, -1, hooks.progressData);
    EXPECT_EQ(frame->busyPane()->text(), QString());

    Seen seen;
    answerMessage(QMessageBox::Cancel, &seen);
    EXPECT_FALSE(hooks.dialog("T", 1, "Go on?", 6, nullptr, 0, nullptr, true, true, hooks.dialogData));
    EXPECT_EQ(seen.parent, frame.get());

    // Once the frame is gone, busy notes go nowhere and do no harm.
    frame.reset();
    hooks.progress(true, 1.0, 0.5, hooks.progressData);
}

}  // namespace
}  // namespace kvx::testing
