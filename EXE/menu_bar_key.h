// F10 in a framed window: the menu bar is selected as Alt selects it on the
// desktop the shell stands in for. Its first menu is highlighted without
// opening; Left and Right move along the bar, Down or Return opens the
// menu, Escape (or F10 again) leaves the bar.
#pragma once
class QMainWindow;
class QMenuBar;

namespace kvx {

// Gives the window the F10 key (a window-wide shortcut); it does nothing
// while the window has no menu bar with a visible menu.
void installMenuBarKey(QMainWindow* window);

// Selects the bar's first visible, enabled menu, or leaves the bar when it
// is selected already. False when the bar has no menu to select.
bool toggleMenuBarSelection(QMenuBar* bar);

}  // namespace kvx
