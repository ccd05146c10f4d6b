#include "EXE/menu_bar_key.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyleOptionMenuItem>

namespace kvx {

namespace {

// Draws the title that the keyboard selects as the style draws an open
// one: many styles highlight a title only while its menu is open, and the
// bar then showed no selection at all.
class MenuTitleStyle : public QProxyStyle {
public:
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
};

void showSelectedTitles(QMenuBar* bar) {
    if (dynamic_cast<MenuTitleStyle*>(bar->style()) != nullptr) return;
    auto* style = new MenuTitleStyle;  // over the application's style
    style->setParent(bar);
    bar->setStyle(style);
}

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
    showSelectedTitles(bar);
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
    auto* key = new QShortcut(QKeySequence(Qt::Key_F10), window);
    key->setObjectName(QStringLiteral("menuBarKey"));
    key->setContext(Qt::WindowShortcut);
    QObject::connect(key, &QShortcut::activated, window, [window] {
        // menuBar() would make a bar: only an existing one is selected.
        toggleMenuBarSelection(qobject_cast<QMenuBar*>(window->menuWidget()));
    });
}

}  // namespace kvx
