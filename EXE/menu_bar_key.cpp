#include "EXE/menu_bar_key.h"

#include <QAction>
#include <QActionEvent>
#include <QChildEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>
#include <QTimer>

namespace kvx {

namespace {

// The style of a window's menu bar, over the application's style.
//
// It draws the title that the keyboard selects as the style draws an open
// one: many styles highlight a title only while its menu is open, and the
// bar then showed no selection at all.
//
// It also keeps the keyboard with the window after a menu opened with the
// mouse is closed with Escape: the toolkit would leave the bar selected
// then, holding every key until a second Escape. A press on the bar starts
// such a menu session; it ends when the bar's menus are all closed. While
// one of its menus closes, the bar's keyboard selection is refused (the
// toolkit asks for it through the Alt-key navigation hint as Escape closes
// the menu).
class MenuBarStyle : public QProxyStyle {
public:
    explicit MenuBarStyle(QMenuBar* bar) : bar_(bar) {
        setParent(bar);  // over the application's style
        bar->installEventFilter(this);
        for (QAction* item : bar->actions()) watchMenu(item);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuBarItem && (option->state & State_Selected) && widget != nullptr && widget->hasFocus()) {
            QStyleOptionMenuItem item = *qstyleoption_cast<const QStyleOptionMenuItem*>(option);
            item.state |= State_Sunken;
            QProxyStyle::drawControl(element, &item, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_MenuBar_AltKeyNavigation && widget == bar_ && mouseSession_ && closing_) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    // The keyboard selects the bar (F10): no mouse session.
    void keyboardSelects() { mouseSession_ = false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == bar_) {
            if (event->type() == QEvent::MouseButtonPress) {
                mouseSession_ = true;
            } else if (event->type() == QEvent::ActionAdded) {
                watchMenu(static_cast<QActionEvent*>(event)->action());
            }
        }
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    void watchMenu(QAction* item) {
        if (QMenu* menu = item != nullptr ? item->menu() : nullptr)
            connect(menu, &QMenu::aboutToHide, this, &MenuBarStyle::menuHiding, Qt::UniqueConnection);
    }
    // While a menu closes, the bar may ask for its keyboard selection (on
    // Escape). Once it has gone, a session with no menu left open is over.
    void menuHiding() {
        closing_ = true;
        QTimer::singleShot(0, this, [this] {
            closing_ = false;
            if (QApplication::activePopupWidget() == nullptr) mouseSession_ = false;
        });
    }

    QMenuBar* bar_;
    bool mouseSession_ = false;
    bool closing_ = false;
};

MenuBarStyle* barStyle(QMenuBar* bar) {
    if (auto* style = dynamic_cast<MenuBarStyle*>(bar->style())) return style;
    auto* style = new MenuBarStyle(bar);
    bar->setStyle(style);
    return style;
}

// Gives every menu bar of the window its style, one set later too.
class MenuBarWatch : public QObject {
public:
    explicit MenuBarWatch(QMainWindow* window) : QObject(window) {
        window->installEventFilter(this);
        if (auto* bar = qobject_cast<QMenuBar*>(window->menuWidget())) barStyle(bar);
    }

protected:
    // A bar is told of as added while it is still being made (not yet a
    // menu bar to a cast), and again when it is polished.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
            if (auto* bar = qobject_cast<QMenuBar*>(static_cast<QChildEvent*>(event)->child())) barStyle(bar);
        return false;
    }
};

}  // namespace

bool toggleMenuBarSelection(QMenuBar* bar) {
    if (bar == nullptr || !bar->isVisible()) return false;
    if (bar->activeAction() != nullptr) {
        // Selected already: Escape on the bar leaves it (and closes an open
        // menu first).
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(bar, &escape);
        bar->setActiveAction(nullptr);
        return true;
    }
    QAction* first = nullptr;
    for (QAction* item : bar->actions()) {
        if (item->isVisible() && item->isEnabled() && !item->isSeparator() && item->menu() != nullptr) {
            first = item;
            break;
        }
    }
    if (first == nullptr) return false;
    barStyle(bar)->keyboardSelects();
    // The bar's own keyboard selection starts when its open menu is left
    // with Escape: the menu title stays highlighted and the bar keeps the
    // keys.
    bar->setActiveAction(first);
    if (QMenu* menu = first->menu(); menu != nullptr && menu->isVisible()) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(menu, &escape);
    }
    return true;
}

void installMenuBarKey(QMainWindow* window) {
    new MenuBarWatch(window);
    auto* key = new QShortcut(QKeySequence(Qt::Key_F10), window);
    key->setObjectName(QStringLiteral("menuBarKey"));
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        // menuBar() would make a bar: only an existing one is selected.
        toggleMenuBarSelection(qobject_cast<QMenuBar*>(window->menuWidget()));
    });
}

}  // namespace kvx
