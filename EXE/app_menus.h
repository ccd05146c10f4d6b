// The application's own menus in the main window: its declared menus after
// the Edit menu, a Plots menu of its figures, and the Language, Paste As
// and Copy As submenus of the Edit menu. Two process-wide tables map the
// command ids of those items to the declarations: the entry table (menu
// entries from 11200, languages from 11400, Paste As from 11600, Copy As
// from 11800) and the Plots table ("&Remove" 12000, figures from 12002),
// at most 256 rows each; a separator is a row {-1, -1}.
#pragma once
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "app/model/block.h"

namespace kvx {

constexpr int32_t kMaxMenuRows = 256;
// Item texts: the declaration's name cut to this many bytes of UTF-8 (at a
// character boundary).
constexpr int32_t kMenuTextBytes = 60;

// Entry kinds of the entry table.
enum AppMenuKind : int32_t { kAppMenuEntry = 0, kAppMenuPasteAs = 1, kAppMenuCopyAs = 2, kAppMenuLanguage = 3 };

struct AppMenuRow {
    int32_t id;
    int32_t entry;
    int32_t kind;
};

struct PlotsRow {
    int32_t id;
    int32_t entry;
};

// The number of rows and the row at `index` of either table.
int32_t appMenuRowCount();
AppMenuRow appMenuRow(int32_t index);
int32_t plotsRowCount();
PlotsRow plotsRow(int32_t index);

// Called for every command item and popup the functions below create, so
// that the caller connects them (the action's data is its command id).
struct AppMenuHooks {
    std::function<void(QAction*)> action;
    std::function<void(QMenu*)> menu;
};

// A declaration name as an item text (UTF-8 cut to kMenuTextBytes at a
// character boundary).
QString menuItemText(const char* label, int32_t length);

// The position of the first item of `menu` (a menu bar or a popup) whose
// text equals `title` exactly, ampersands included; -1 when none.
int32_t findMenuPosition(QWidget* menu, const QString& title);
// Deletes that item with its submenu when present.
void deleteMenuByTitle(const QString& title, QWidget* menu);
// Deletes, at `position`, as many items as lie between it and the item
// titled `title`; nothing when the title is absent.
void deleteMenusBefore(const QString& title, QWidget* menu, int32_t position);

// Removes what insertAppMenus added and empties both tables.
void removeAppMenus(QMenuBar* bar);
// Rebuilds the application's menus, Language, Paste As, Copy As and Plots
// for the instance.
void insertAppMenus(QMenuBar* bar, AppBlockHeader* block, int32_t instance, const AppMenuHooks& hooks);
// "noappmenus" (or no instance record): only the application's menus and
// Help with About remain; "noplotchoice" (bit 0x02): no Layout menu.
void hideStandardMenus(AppBlockHeader* block, int32_t instance, QMenuBar* bar);
// Leaves only About This Application (57664) in the Help menu.
void trimHelpMenu(QMenuBar* bar);

// Fills `popup` with "&Remove", a separator and the figure entries; the
// Plots table is rebuilt. True when a figure row was made.
bool buildPlotsMenu(QMenu* popup, AppBlockHeader* block, int32_t instance, const AppMenuHooks& hooks);

// Runs the entry of a command id of the entry table (0 for an id without
// a row): a menu handler, an import of the clipboard's text (Paste As), an
// export onto the clipboard (Copy As) or a language choice.
int32_t runAppMenuCommand(int32_t id, AppBlockHeader** holder, int32_t instance);
// Enables and checks the item by the entry's state (the clipboard's text
// and hash passed along); an id without a row is left alone.
void updateAppMenuCommand(AppBlockHeader* block, int32_t instance, QAction* item);
// The figure of a Plots command chosen for the selection and redrawn.
int32_t choosePlotByCommand(AppBlockHeader** holder, int32_t instance, int32_t id);
void updatePlotsMenuItem(QAction* item, AppBlockHeader* block, int32_t instance);

// The clipboard hash: for each byte up to the first zero, the hash rotated
// left by one bit, exclusive-or the byte sign-extended.
int32_t clipboardHash(const char* bytes, int32_t length);
// The clipboard's text as UTF-8 up to its first zero byte.
QByteArray clipboardText(bool* present);
// Puts UTF-8 text on the clipboard as it is (line feeds stay line feeds).
bool putTextOnClipboard(int32_t length, const char* text);

}  // namespace kvx
