/*
 * Builds the menus an application declares into a Qt menu bar, and maps their command ids back to
 * the declarations so the commands can be run and their states shown. insertAppMenus walks the
 * block's declared entries through nextInstanceEntry and nextInstanceLanguage. It creates items
 * whose data holds a command id and records one row per item or separator in the process-wide
 * tables. removeAppMenus undoes all this and must run before a rebuild; insertAppMenus calls it
 * itself. The run and update functions look ids up in those tables, so an id is valid only until
 * the next rebuild.
 */
#include "EXE/app_menus.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>

#include <vector>

#include "app/runtime/entries.h"
#include "app/model/instances.h"
#include "app/model/languages.h"
#include "app/runtime/layout_commands.h"
#include "app/runtime/menu_handlers.h"
#include "engine/context/status.h"

namespace kvx {

namespace {

constexpr int32_t kFirstMenuId = 11200;
constexpr int32_t kFirstLanguageId = 11400;
constexpr int32_t kFirstPasteAsId = 11600;
constexpr int32_t kFirstCopyAsId = 11800;
constexpr int32_t kRemovePlotId = 12000;
constexpr int32_t kFirstPlotId = 12002;
constexpr int32_t kAboutId = 57664;
constexpr int32_t kNoPlotChoice = 0x02;
constexpr int32_t kNoAppMenus = 0x20;

const QString kEditTitle = QStringLiteral("&Edit");
const QString kFigureTitle = QStringLiteral("F&igure");
const QString kPlotsTitle = QStringLiteral("&Plots");
const QString kLanguageTitle = QStringLiteral("Language");
const QString kPasteAsTitle = QStringLiteral("Paste As");
const QString kCopyAsTitle = QStringLiteral("Copy As");

// Process-wide state shared by every function here, so only one set of application menus exists at
// a time.
struct Tables {
    // The popups inserted into the menu bar (application menus and Plots):
    // removed by themselves too, since "&Edit" may be gone ("noappmenus").
    std::vector<QPointer<QAction>> inserted;
    // removeAppMenus sets this to the lowest bar index any inserted popup still had, or -1 when
    // none was found. insertAppMenus falls back on it when the bar has no Edit menu.
    int32_t formerPosition = -1;  // where they were in the bar
    // Rows of all four entry kinds share this vector, so the kMaxMenuRows cap counts menu entries,
    // languages, Paste As and Copy As together.
    std::vector<AppMenuRow> entries;
    std::vector<PlotsRow> plots;
    bool language = false, pasteAs = false, copyAs = false;
};

Tables& tables() {
    // Function-local static, built on first use.
    static Tables t;
    return t;
}

QMenu* submenuAt(QWidget* menu, const QString& title) {
    const int32_t p = findMenuPosition(menu, title);
    // Null when the title is absent or when that item has no submenu.
    return p >= 0 ? menu->actions().at(p)->menu() : nullptr;
}

void deleteItem(QWidget* menu, QAction* item) {
    menu->removeAction(item);
    // deleteLater defers the deletion to the event loop, so a submenu still in use by the current
    // event is not destroyed under it.
    if (QMenu* sub = item->menu()) sub->deleteLater();
    // Actions owned by some other object are only removed from this menu, not deleted.
    if (item->parent() == menu || item->parent() == nullptr) item->deleteLater();
}

QAction* commandItem(QMenu* into, const QString& text, int32_t id, const AppMenuHooks& hooks) {
    QAction* item = into->addAction(text);
    // The command id in the action's data is the key the update and run functions look up.
    item->setData(id);
    if (hooks.action) hooks.action(item);
    return item;
}

QMenu* newPopup(QWidget* parent, const QString& title, const AppMenuHooks& hooks) {
    auto* popup = new QMenu(title, parent);
    if (hooks.menu) hooks.menu(popup);
    return popup;
}

void insertPopupAt(QWidget* menu, int32_t position, QMenu* popup) {
    const QList<QAction*> items = menu->actions();
    // An out-of-range position gives a null anchor, and insertAction then appends the popup at the
    // end.
    QAction* before = position >= 0 && position < items.size() ? items.at(position) : nullptr;
    menu->insertAction(before, popup->menuAction());
}

// Appends one submenu of declared entries (Paste As, Copy As) and gives
// whether an entry was added.
bool addEntrySubmenu(QMenu* popup, AppBlockHeader* block, int32_t instance, int32_t kind, int32_t rowKind,
                     int32_t firstId, const AppMenuHooks& hooks) {
    Tables& t = tables();
    // pos is the declaration cursor that nextInstanceEntry advances; -1 starts from the first
    // entry.
    int32_t pos = -1, next = firstId;
    const char* label = nullptr;
    int32_t length = 0;
    bool added = false;
    while (static_cast<int32_t>(t.entries.size()) < kMaxMenuRows &&
           nextInstanceEntry(block, instance, kind, &pos, &label, &length, nullptr, nullptr) == kOk) {
        // A labelled entry becomes a command item with the next id. An unlabelled one becomes a
        // separator row {-1, -1}, which no id matches.
        if (label != nullptr && length > 0) {
            commandItem(popup, menuItemText(label, length), next, hooks);
            t.entries.push_back({next++, pos, rowKind});
        } else {
            popup->addSeparator();
            t.entries.push_back({-1, -1, rowKind});
        }
        // This is true even when only separators were added.
        added = true;
    }
    return added;
}

}  // namespace

int32_t appMenuRowCount() { return static_cast<int32_t>(tables().entries.size()); }
AppMenuRow appMenuRow(int32_t index) { return tables().entries.at(static_cast<size_t>(index)); }
int32_t plotsRowCount() { return static_cast<int32_t>(tables().plots.size()); }
PlotsRow plotsRow(int32_t index) { return tables().plots.at(static_cast<size_t>(index)); }

QString menuItemText(const char* label, int32_t length) {
    if (label == nullptr || length <= 0) return {};
    // Example: a 70-byte name whose character spans bytes 59 to 61. label[60] is a continuation
    // byte (10xxxxxx), so n drops to 59; the lead byte there stops the loop, and bytes 0 to 58 are
    // kept. Names within the limit are not scanned.
    int32_t n = length < kMenuTextBytes ? length : kMenuTextBytes;
    // Back off continuation bytes so that a character is never cut.
    if (n < length) {
        while (n > 0 && (static_cast<unsigned char>(label[n]) & 0xC0) == 0x80) --n;
    }
    return QString::fromUtf8(label, n);
}

int32_t findMenuPosition(QWidget* menu, const QString& title) {
    if (menu == nullptr) return -1;
    const QList<QAction*> items = menu->actions();
    // Separators are skipped, since their text is empty.
    for (int32_t i = 0; i < items.size(); ++i)
        if (!items.at(i)->isSeparator() && items.at(i)->text() == title) return i;
    return -1;
}

void deleteMenuByTitle(const QString& title, QWidget* menu) {
    const int32_t p = findMenuPosition(menu, title);
    if (p >= 0) deleteItem(menu, menu->actions().at(p));
}

void deleteMenusBefore(const QString& title, QWidget* menu, int32_t position) {
    const int32_t end = findMenuPosition(menu, title);
    if (end < 0) return;
    // Each pass deletes whatever now sits at position, so n passes remove the n items before the
    // titled one. Example: with Edit at 1, Figure at 4 and position 2, the items at 2 and 3 go. A
    // position at or past the title removes nothing.
    for (int32_t n = end - position; n > 0; --n) {
        const QList<QAction*> items = menu->actions();
        // The list is read again on each pass, because each deletion shifts the items.
        if (position < 0 || position >= items.size()) break;
        deleteItem(menu, items.at(position));
    }
}

void removeAppMenus(QMenuBar* bar) {
    // Reset first, so it keeps a value only when some inserted popup is still in the bar.
    tables().formerPosition = -1;
    for (const QPointer<QAction>& item : tables().inserted) {
        // A QPointer turns null once its action is destroyed, so such entries are skipped.
        const auto at = item != nullptr ? bar->actions().indexOf(item.data()) : -1;
        if (at >= 0 && (tables().formerPosition < 0 || at < tables().formerPosition))
            tables().formerPosition = static_cast<int32_t>(at);
    }
    for (const QPointer<QAction>& item : tables().inserted)
        if (item != nullptr && bar->actions().contains(item.data())) deleteItem(bar, item.data());
    tables().inserted.clear();
    const int32_t edit = findMenuPosition(bar, kEditTitle);
    // Clears everything still lying between Edit and Figure, which is where the application menus
    // sit when Edit exists.
    if (edit >= 0) deleteMenusBefore(kFigureTitle, bar, edit + 1);
    if (QMenu* editMenu = submenuAt(bar, kEditTitle)) {
        // The Edit menu's submenus are found by title, since they are not in the inserted list.
        deleteMenuByTitle(kPasteAsTitle, editMenu);
        deleteMenuByTitle(kCopyAsTitle, editMenu);
        deleteMenuByTitle(kLanguageTitle, editMenu);
    }
    // Once the tables are empty, every id from the previous build is unknown to the run and update
    // functions.
    Tables& t = tables();
    t.entries.clear();
    t.plots.clear();
    t.language = t.pasteAs = t.copyAs = false;
}

void insertAppMenus(QMenuBar* bar, AppBlockHeader* block, int32_t instance, const AppMenuHooks& hooks) {
    // Removal comes first; it also sets formerPosition for the fallback below.
    removeAppMenus(bar);
    if (block == nullptr) return;
    Tables& t = tables();
    const int32_t edit = findMenuPosition(bar, kEditTitle);
    // Application menus go right after Edit; without Edit, where the previous ones were; otherwise
    // at the end of the bar.
    int32_t position = edit >= 0                ? edit + 1
                       : t.formerPosition >= 0 ? t.formerPosition
                                               : static_cast<int32_t>(bar->actions().size());
    QMenu* editMenu = submenuAt(bar, kEditTitle);

    // The application's menus.
    QMenu* current = nullptr;
    QMenu* submenu = nullptr;
    int32_t pos = -1, next = kFirstMenuId;
    const char* label = nullptr;
    int32_t length = 0, mark = 0, isTitle = 0;
    // Inserts the finished popup at the next position, so declared menus keep their order, and
    // records it for removal. An empty popup is deleted instead.
    auto flush = [&]() {
        if (current != nullptr && !current->actions().isEmpty()) {
            insertPopupAt(bar, position++, current);
            t.inserted.emplace_back(current->menuAction());
        } else {
            delete current;
        }
        current = nullptr;
    };
    while (static_cast<int32_t>(t.entries.size()) < kMaxMenuRows &&
           nextInstanceEntry(block, instance, kEntryMenus, &pos, &label, &length, &mark, &isTitle) == kOk) {
        // A title entry closes the current popup and starts a new one, and the open submenu stops
        // being tracked.
        if (isTitle != 0) {
            flush();
            current = newPopup(bar, menuItemText(label, length), hooks);
            submenu = nullptr;
            continue;
        }
        // Entries that come before any title go into a popup named kDefaultMenuTitle.
        if (current == nullptr) current = newPopup(bar, QString::fromUtf8(kDefaultMenuTitle), hooks);
        if (mark == kSubmenuBegins && label != nullptr && length > 0) {
            submenu = newPopup(current, menuItemText(label, length), hooks);
            continue;
        }
        // Any other nonzero mark ends the submenu, which is attached to its menu only at this
        // point.
        if (mark != 0) {
            if (submenu != nullptr) current->addMenu(submenu);
            submenu = nullptr;
            continue;
        }
        QMenu* into = submenu != nullptr ? submenu : current;
        if (label != nullptr && length > 0) {
            commandItem(into, menuItemText(label, length), next, hooks);
            t.entries.push_back({next++, pos, kAppMenuEntry});
        } else {
            into->addSeparator();
            t.entries.push_back({-1, -1, kAppMenuEntry});
        }
    }
    // A submenu still open when the entries run out is attached before the last flush.
    if (submenu != nullptr && current != nullptr) current->addMenu(submenu);
    flush();

    // Language.
    {
        // Parented to Edit when Edit exists, else to the bar; a popup that is not inserted below
        // is deleted.
        QMenu* popup = newPopup(editMenu != nullptr ? static_cast<QWidget*>(editMenu) : bar, kLanguageTitle, hooks);
        int32_t offset = -1, id = kFirstLanguageId;
        const char *code = nullptr, *name = nullptr;
        int32_t codeLength = 0, nameLength = 0;
        while (static_cast<int32_t>(t.entries.size()) < kMaxMenuRows &&
               nextInstanceLanguage(block, instance, &offset, &code, &codeLength, &name, &nameLength) == kOk) {
            commandItem(popup, menuItemText(name, nameLength), id, hooks);
            t.entries.push_back({id++, offset, kAppMenuLanguage});
            t.language = true;
        }
        // Language goes in at 8, then Paste As and Copy As at 7. With the seven-item Edit menu the
        // command table builds, Language is first appended at 7 and Paste As pushes it to 8. Copy
        // As then ends at 7, Paste As at 8 and Language at 9.
        if (t.language && editMenu != nullptr) insertPopupAt(editMenu, 8, popup);
        else delete popup;
    }
    // Paste As, then Copy As (each at position 7, so Copy As comes first).
    {
        QMenu* popup = newPopup(editMenu != nullptr ? static_cast<QWidget*>(editMenu) : bar, kPasteAsTitle, hooks);
        t.pasteAs = addEntrySubmenu(popup, block, instance, kEntryImportGroups, kAppMenuPasteAs, kFirstPasteAsId, hooks);
        if (t.pasteAs && editMenu != nullptr) insertPopupAt(editMenu, 7, popup);
        else delete popup;
    }
    {
        QMenu* popup = newPopup(editMenu != nullptr ? static_cast<QWidget*>(editMenu) : bar, kCopyAsTitle, hooks);
        t.copyAs = addEntrySubmenu(popup, block, instance, kEntryExports, kAppMenuCopyAs, kFirstCopyAsId, hooks);
        if (t.copyAs && editMenu != nullptr) insertPopupAt(editMenu, 7, popup);
        else delete popup;
    }
    // Plots.
    const InstanceRecord* record = findInstanceRecord(instance, block);
    // The Plots menu needs an instance record whose uiOptions lacks the 0x02 bit.
    if (record != nullptr && (record->uiOptions & kNoPlotChoice) == 0) {
        QMenu* popup = newPopup(bar, kPlotsTitle, hooks);
        if (buildPlotsMenu(popup, block, instance, hooks)) {
            // Placed at position, right after the application menus.
            insertPopupAt(bar, position, popup);
            t.inserted.emplace_back(popup->menuAction());
        } else {
            delete popup;
        }
    }
}

void trimHelpMenu(QMenuBar* bar) {
    QMenu* help = submenuAt(bar, QStringLiteral("&Help"));
    if (help == nullptr) return;
    const QList<QAction*> items = help->actions();
    // Walks backwards, so a deletion never shifts items still to be visited. Separators have data
    // 0 and are removed too.
    for (auto i = items.size(); i-- > 0;)
        if (items.at(i)->data().toInt() != kAboutId) deleteItem(help, items.at(i));
}

void hideStandardMenus(AppBlockHeader* block, int32_t instance, QMenuBar* bar) {
    const InstanceRecord* record = block != nullptr ? findInstanceRecord(instance, block) : nullptr;
    // With no record, options is -1 with every bit set, so both branches run: the standard menus
    // and Layout are hidden.
    const int32_t options = record != nullptr ? record->uiOptions : -1;
    if ((options & kNoAppMenus) != 0) {
        for (const char* title : {"&File", "&Edit", "F&igure", "&View"}) deleteMenuByTitle(QString::fromUtf8(title), bar);
        trimHelpMenu(bar);
    }
    if ((options & kNoPlotChoice) != 0) deleteMenuByTitle(QStringLiteral("&Layout"), bar);
}

bool buildPlotsMenu(QMenu* popup, AppBlockHeader* block, int32_t instance, const AppMenuHooks& hooks) {
    Tables& t = tables();
    t.plots.clear();
    // Remove is not a table row; updatePlotsMenuItem handles its id separately.
    commandItem(popup, QStringLiteral("&Remove"), kRemovePlotId, hooks);
    popup->addSeparator();
    if (block == nullptr) return false;
    QMenu* submenu = nullptr;
    int32_t pos = -1, next = kFirstPlotId;
    const char* label = nullptr;
    int32_t length = 0, mark = 0;
    while (static_cast<int32_t>(t.plots.size()) < kMaxMenuRows &&
           nextInstanceEntry(block, instance, kEntryFigures, &pos, &label, &length, &mark, nullptr) == kOk) {
        if (mark == kSubmenuBegins && label != nullptr && length > 0) {
            submenu = newPopup(popup, menuItemText(label, length), hooks);
            continue;
        }
        if (mark != 0) {
            if (submenu != nullptr) popup->addMenu(submenu);
            submenu = nullptr;
            continue;
        }
        QMenu* into = submenu != nullptr ? submenu : popup;
        if (label != nullptr && length > 0) {
            commandItem(into, menuItemText(label, length), next, hooks);
            t.plots.push_back({next++, pos});
        } else {
            into->addSeparator();
            t.plots.push_back({-1, -1});
        }
    }
    if (submenu != nullptr) popup->addMenu(submenu);
    // Separator rows count, so a declaration of separators only still returns true.
    return !t.plots.empty();
}

int32_t clipboardHash(const char* bytes, int32_t length) {
    uint32_t hash = 0;
    for (int32_t i = 0; i < length && bytes[i] != '\0'; ++i) {
        // Example for "AB": 0 rotated is 0, and xor 0x41 gives 0x41; rotated that is 0x82, and xor
        // 0x42 gives 0xC0. A byte 0xC3 is xored as 0xFFFFFFC3.
        hash = (hash << 1) | (hash >> 31);
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(bytes[i])));
    }
    return static_cast<int32_t>(hash);
}

QByteArray clipboardText(bool* present) {
    const QClipboard* clipboard = QApplication::clipboard();
    const QMimeData* data = clipboard != nullptr ? clipboard->mimeData() : nullptr;
    *present = data != nullptr && data->hasText();
    // With no clipboard, no data or no text, present is false and the result is empty.
    if (!*present) return {};
    QByteArray bytes = clipboard->text().toUtf8();
    const auto zero = bytes.indexOf('\0');
    // Cut at the first zero byte, the same place clipboardHash stops.
    if (zero >= 0) bytes.truncate(zero);
    return bytes;
}

bool putTextOnClipboard(int32_t length, const char* text) {
    // A length of zero or less puts an empty string; the result is always true.
    QApplication::clipboard()->setText(QString::fromUtf8(text, length > 0 ? length : 0));
    return true;
}

int32_t runAppMenuCommand(int32_t id, AppBlockHeader** holder, int32_t instance) {
    for (const AppMenuRow& row : tables().entries) {
        // The first row with the id wins, and negative ids (separators) never match.
        if (row.id != id || id < 0) continue;
        switch (row.kind) {
            case kAppMenuEntry:
                return runMenuHandler(instance, holder, row.entry);
            case kAppMenuPasteAs: {
                bool present = false;
                const QByteArray text = clipboardText(&present);
                // Without text on the clipboard nothing is imported, and the command reports kOk.
                if (!present) return kOk;
                return runImportHandler(text.constData(), holder, instance, row.entry,
                                        static_cast<int32_t>(text.size()));
            }
            case kAppMenuCopyAs: {
                char* text = nullptr;
                int32_t length = 0;
                const int32_t status = runExportHandler(instance, holder, row.entry, &text, &length);
                // A failed export leaves the clipboard untouched.
                if (status != kOk) return status;
                putTextOnClipboard(length, text);
                return kOk;
            }
            case kAppMenuLanguage:
                return setInstanceLanguage(instance, *holder, row.entry);
            default:
                return kOk;
        }
    }
    return kOk;
}

void updateAppMenuCommand(AppBlockHeader* block, int32_t instance, QAction* item) {
    const int32_t id = item->data().toInt();
    for (const AppMenuRow& row : tables().entries) {
        if (row.id != id || id < 0) continue;
        int32_t state = 0;
        // With no block the state stays 0, so the item ends up disabled and unchecked.
        if (block != nullptr) {
            bool present = false;
            const QByteArray text = clipboardText(&present);
            const int32_t length = static_cast<int32_t>(text.size());
            // With text on the clipboard, its hash, bytes and length are passed; otherwise 0, null
            // and 0.
            state = present ? getInstanceEntryState(block, instance, row.entry, clipboardHash(text.constData(), length),
                                                    text.constData(), length)
                            : getInstanceEntryState(block, instance, row.entry, 0, nullptr, 0);
        }
        item->setEnabled((state & kEntryEnabled) != 0);
        // Every matched item becomes checkable, so its checked state can show.
        item->setCheckable(true);
        item->setChecked((state & kEntryChecked) != 0);
        return;
    }
}

int32_t choosePlotByCommand(AppBlockHeader** holder, int32_t instance, int32_t id) {
    for (const PlotsRow& row : tables().plots)
        if (row.id == id && id >= 0) return choosePlotForSelection(holder, instance, row.entry);
    // An id without a row runs nothing and returns kOk.
    return kOk;
}

void updatePlotsMenuItem(QAction* item, AppBlockHeader* block, int32_t instance) {
    const int32_t id = item->data().toInt();
    // This is the entry value passed for the Remove item.
    int32_t entry = -3;
    if (id != kRemovePlotId) {
        bool found = false;
        // The loop keeps the last matching row. An id with no row leaves the item untouched.
        for (const PlotsRow& row : tables().plots)
            if (row.id == id && id >= 0) {
                entry = row.entry;
                found = true;
            }
        if (!found) return;
    }
    const int32_t state = block != nullptr ? getFigureChoiceState(block, instance, entry) : 0;
    item->setEnabled((state & kEntryEnabled) != 0);
    item->setCheckable(true);
    item->setChecked((state & kEntryChecked) != 0);
}

}  // namespace kvx
