// The frame's tool bar (pictures at both pixel ratios, tool tips and fly-by
// texts, all buttons on a 640-pixel window, the mode buttons, its golden)
// and F10, which selects the menu bar of a framed window.
#include <QContextMenuEvent>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "EXE/commands.h"
#include "EXE/text_window.h"
#include "EXE/toolbar_icons.h"
#include "qtdriver/qt_test_support.h"
#include "shell/shell_fixture.h"

namespace kvx::testing {
namespace {

class Frame : public ShellTest {
protected:
    // The counting application in a frame 640 pixels wide.
    void showLoaded() {
        loadApplication();
        frame->commands()->packageLoaded();
        frame->resize(640, frame->height());
        showActiveFrame();
    }
    QList<QAction*> buttons() {
        QList<QAction*> found;
        for (QAction* a : frame->toolBar()->actions())
            if (!a->isSeparator()) found << a;
        return found;
    }
};

TEST_F(Frame, ToolBarShowsSevenPicturesThatFitAt640Pixels) {
    showLoaded();
    ASSERT_EQ(frame->width(), 640);
    QToolBar* tools = frame->toolBar();
    const struct {
        int32_t id;
        const char* tip;
    } cases[] = {
        {kCmdUndo, "Undo (Ctrl+Z)"},         {kCmdRedo, "Redo (Ctrl+Shift+Z)"}, {10020, "Manipulate (Ctrl+1)"},
        {10021, "Zoom (Ctrl+2)"},            {10022, "Zoom X-axis (Ctrl+3)"},   {10023, "Drag (Ctrl+4)"},
        {10024, "Select (Ctrl+5)"},
    };
    const QList<QAction*> actions = buttons();
    ASSERT_EQ(actions.size(), 7);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        QAction* a = actions[i];
        const auto& c = cases[i];
        EXPECT_EQ(a->data().toInt(), c.id);
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(c.tip));
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(c.tip));
        EXPECT_EQ(a->isCheckable(), c.id >= 10020 && c.id <= 10024) << c.tip;
        // A picture drawn for each pixel ratio, not one scaled.
        const QPixmap one = a->icon().pixmap(kToolIconSize, 1.0);
        const QPixmap two = a->icon().pixmap(kToolIconSize, 2.0);
        EXPECT_EQ(one.size(), kToolIconSize) << c.tip;
        EXPECT_EQ(two.size(), kToolIconSize * 2) << c.tip;
        EXPECT_TRUE(a->icon().availableSizes().contains(kToolIconSize * 2)) << c.tip;
        EXPECT_FALSE(a->isIconVisibleInMenu()) << "the menus keep their check marks";
        auto* button = qobject_cast<QToolButton*>(tools->widgetForAction(a));
        ASSERT_NE(button, nullptr) << c.tip;
        EXPECT_TRUE(button->isVisible()) << c.tip << " sits behind the overflow";
        EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        EXPECT_LE(button->geometry().right(), tools->width()) << c.tip;
        // The fly-by text reaches the status bar.
        a->showStatusText(button);
        EXPECT_EQ(frame->statusBar()->currentMessage(), QString::fromUtf8(c.tip));
        frame->statusBar()->clearMessage();
    }
    for (auto* extension : tools->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
        EXPECT_FALSE(extension->isVisible()) << "the overflow button shows";
}

TEST_F(Frame, ModeButtonsStayExclusive) {
    showLoaded();
    QToolBar* tools = frame->toolBar();
    DocumentCommands* commands = frame->commands();
    for (int32_t mode : {10023, 10021, 10024, 10021}) {
        qobject_cast<QToolButton*>(tools->widgetForAction(commands->action(mode)))->click();
        EXPECT_EQ(host.block()->mouseMode, mode - 10020 + 1);
        commands->updateToolBar();
        for (int32_t other = 10020; other <= 10024; ++other)
            EXPECT_EQ(commands->action(other)->isChecked(), other == mode) << mode << " " << other;
        EXPECT_FALSE(commands->action(mode)->icon().isNull()) << "the check leaves the picture";
    }
}

// The tool bar at 1x over the seven pictures at 2x (HX_UPDATE_GOLDENS=1
// rewrites tests/render/golden/toolbar.png).
TEST_F(Frame, ToolBarMatchesItsGolden) {
    showLoaded();
    QToolBar* tools = frame->toolBar();
    const QList<QAction*> actions = buttons();
    ASSERT_EQ(actions.size(), 7);
    const int barWidth = tools->widgetForAction(actions.last())->geometry().right() + 4;
    const QImage bar = tools->grab(QRect(0, 0, barWidth, tools->height())).toImage();
    const QSize big = kToolIconSize * 2;
    QImage image(std::max(barWidth, 7 * (big.width() + 4) + 4), bar.height() + big.height() + 8,
                 QImage::Format_ARGB32);
    image.fill(tools->palette().color(QPalette::Window));
    {
        QPainter painter(&image);
        painter.drawImage(0, 0, bar);
        for (int i = 0; i < 7; ++i) {
            QImage picture = drawToolIcon(static_cast<ToolIcon>(i), 2).toImage();
            picture.setDevicePixelRatio(1);
            painter.drawImage(4 + i * (big.width() + 4), bar.height() + 4, picture);
        }
    }
    test::expectImageMatchesGolden(image, "toolbar.png", "toolbar", 0.002, true);
}

// F10 selects the first menu of the bar without opening it; the arrows
// move along the bar; F10 again leaves it. Framed windows without a menu
// bar get none from the key.
TEST_F(Frame, F10SelectsTheMenuBar) {
    showLoaded();
    QMenuBar* bar = frame->menuBar();
    ASSERT_EQ(bar->activeAction(), nullptr);
    QTest::keyClick(view, Qt::Key_F10);
    ASSERT_NE(bar->activeAction(), nullptr) << "F10 selected no menu";
    EXPECT_EQ(bar->activeAction()->text(), QStringLiteral("&File"));
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "selected, not opened";
    // The selected title shows highlighted.
    const QImage titles = bar->grab().toImage();
    const QRect file = bar->actionGeometry(bar->activeAction());
    const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
    int highlighted = 0;
    for (int y = file.top(); y <= file.bottom(); ++y)
        for (int x = file.left(); x <= file.right(); ++x) highlighted += titles.pixel(x, y) == highlight;
    EXPECT_GT(highlighted, file.width() * file.height() / 3) << "the selected title is not highlighted";
    QTest::keyClick(bar, Qt::Key_Right);
    ASSERT_NE(bar->activeAction(), nullptr);
    EXPECT_EQ(bar->activeAction()->text(), QStringLiteral("&Edit"));
    QTest::keyClick(bar, Qt::Key_F10);
    EXPECT_EQ(bar->activeAction(), nullptr) << "F10 again leaves the bar";

    // A text window: no menu bar is made for the key; one it has is selected.
    for (const bool withBar : {false, true}) {
        TextWindow text(QStringLiteral("Help"));
        if (withBar) text.menuBar()->addMenu(QStringLiteral("&Text"))->addAction(QStringLiteral("&Copy"));
        text.show();
        text.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&text));
        QTest::keyClick(text.editor(), Qt::Key_F10);
        if (!withBar) {
            EXPECT_EQ(text.menuWidget(), nullptr) << "no menu bar is made";
            continue;
        }
        ASSERT_NE(text.menuBar()->activeAction(), nullptr);
        EXPECT_EQ(text.menuBar()->activeAction()->text(), QStringLiteral("&Text"));
    }
}

// A menu opened with the mouse and closed with Escape leaves the keyboard
// with the figure: the next key reaches it at once. Opened from the
// keyboard (F10, then Down), the bar keeps the keys with its title shown
// highlighted, and a second Escape hands them back. The bar's context menu
// closed with Escape leaves the figure the keys too.
TEST_F(Frame, KeysReachTheFigureAfterAMenuClosesWithEscape) {
    showLoaded();
    QMenuBar* bar = frame->menuBar();
    const int32_t id = document->instanceId();
    ASSERT_EQ(QApplication::focusWidget(), view);
    auto rows = [&] { return findInstanceRecord(id, host.block())->rows; };
    auto titleHighlighted = [&] {
        if (bar->activeAction() == nullptr) return false;
        const QImage titles = bar->grab().toImage();
        const QRect title = bar->actionGeometry(bar->activeAction());
        const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
        int count = 0;
        for (int y = title.top(); y <= title.bottom(); ++y)
            for (int x = title.left(); x <= title.right(); ++x) count += titles.pixel(x, y) == highlight;
        return count > title.width() * title.height() / 3;
    };
    auto escapeThePopup = [] {
        QWidget* popup = QApplication::activePopupWidget();
        if (popup != nullptr) QTest::keyClick(popup, Qt::Key_Escape);
        return popup != nullptr;
    };
    int expectedRows = rows();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first menu" : "after the keyboard's turn");
        // Opened with the mouse, on the second title.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().at(1)).center());
        ASSERT_TRUE(escapeThePopup()) << "the click opened no menu";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_EQ(bar->activeAction(), nullptr) << "the bar kept a selection";
        EXPECT_EQ(QApplication::focusWidget(), view) << "the keyboard went elsewhere";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);
        EXPECT_EQ(rows(), ++expectedRows) << "the key did not reach the figure";
        // Opened from the keyboard.
        QTest::keyClick(view, Qt::Key_F10);
        ASSERT_NE(bar->activeAction(), nullptr);
        QTest::keyClick(bar, Qt::Key_Down);
        ASSERT_TRUE(escapeThePopup()) << "Down opened no menu";
        EXPECT_EQ(QApplication::focusWidget(), bar);
        EXPECT_TRUE(titleHighlighted()) << "the bar holds the keys unseen";
        QTest::keyClick(bar, Qt::Key_Escape);
        EXPECT_EQ(bar->activeAction(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), view);
    }
    // The bar's context menu (the tool bar's switch), closed with Escape.
    const QPoint inBar(bar->width() - 5, bar->height() / 2);
    QContextMenuEvent menu(QContextMenuEvent::Mouse, inBar, bar->mapToGlobal(inBar));
    QApplication::sendEvent(bar, &menu);
    ASSERT_TRUE(escapeThePopup()) << "no context menu opened";
    EXPECT_EQ(QApplication::focusWidget(), view);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);
    EXPECT_EQ(rows(), ++expectedRows);

    // A text window given its menu bar after it was made does the same.
    TextWindow text(QStringLiteral("Help"));
    QMenuBar* textBar = text.menuBar();
    textBar->addMenu(QStringLiteral("&Text"))->addAction(QStringLiteral("&Copy"));
    text.show();
    text.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&text));
    text.editor()->setFocus();
    QTest::mouseClick(textBar, Qt::LeftButton, {}, textBar->actionGeometry(textBar->actions().at(0)).center());
    ASSERT_TRUE(escapeThePopup()) << "the click opened no menu";
    EXPECT_EQ(textBar->activeAction(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), text.editor());
}

}  // namespace
}  // namespace kvx::testing
