/*
 * Defines the main window's standard commands and ties them to the document. A static command
 * table drives the menu bar, the tool bar and the figure context menu. DocumentCommands makes one
 * QAction per command id, reusing the view's and the frame's actions where they exist; perform
 * runs a command, and update sets an item's enabled and check state. States are refreshed when a
 * menu is about to show, every 20 ms for the mouse-mode buttons, and after the engine runs a
 * handler. Ids in the application-menu and Plots ranges are passed on to the app_menus functions.
 */
#include "EXE/commands.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QMenuBar>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include <cstring>
#include <utility>

#include "EXE/about_box.h"
#include "EXE/app_menus.h"
#include "EXE/figure_view.h"
#include "EXE/figure_view_commands.h"
#include "EXE/hx_document.h"
#include "EXE/main_frame.h"
#include "EXE/qt_text.h"
#include "EXE/shell_settings.h"
#include "EXE/text_window.h"
#include "EXE/toolbar_icons.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/model/persisted_layouts.h"
#include "app/model/record_queries.h"
#include "app/runtime/layout_commands.h"
#include "app/runtime/redraw.h"
#include "app/runtime/view_settings.h"
#include "engine/context/status.h"
#include "graphics/figures/subplot_model.h"

#ifndef HALVEXON_MAKER_PAGE
#define HALVEXON_MAKER_PAGE ""
#endif

namespace kvx {

namespace {

// One row of the command table: a command item of a menu ("" menu: the
// item exists as an action only), or a separator (id 0) or a submenu
// boundary. `submenu` names the popup inside the menu the item goes to.
struct CommandRow {
    // Command id; 0 marks a separator row.
    int32_t id;
    // Menu title. buildMenuBar starts a new menu each time this differs from the previous row's,
    // so the rows of one menu must be consecutive.
    const char* menu;
    // Null for items placed directly in the menu. Consecutive rows with the same title share one
    // submenu.
    const char* submenu;
    // Item text; a tab separates off the shortcut column shown in menus.
    const char* text;
    // The key sequence actually bound, which can differ from the text's column: Exit shows Alt+F4
    // but is bound to Ctrl+Q.
    const char* shortcut;
    // Applied only to actions created here; reused view actions keep their own setting.
    bool checkable;
};

// The main menu in order.
constexpr CommandRow kCommands[] = {
    {kCmdResetData, "&File", nullptr, "&Reset Data\tCtrl+N", "Ctrl+N", false},
    {0, "&File", nullptr, nullptr, nullptr, false},
    {kCmdPrint, "&File", nullptr, "&Print...\tCtrl+P", "Ctrl+P", false},
    {kCmdPrintPreview, "&File", nullptr, "Print Pre&view", nullptr, false},
    {kCmdPageSetup, "&File", nullptr, "Page Setup...", nullptr, false},
    {0, "&File", nullptr, nullptr, nullptr, false},
    {kCmdExit, "&File", nullptr, "E&xit\tAlt+F4", "Ctrl+Q", false},
    {kCmdUndo, "&Edit", nullptr, "&Undo\tCtrl+Z", "Ctrl+Z", false},
    {kCmdRedo, "&Edit", nullptr, "&Redo\tCtrl+Shift+Z", "Ctrl+Shift+Z", false},
    {0, "&Edit", nullptr, nullptr, nullptr, false},
    {kCmdCopy, "&Edit", nullptr, "&Copy\tCtrl+C", "Ctrl+C", false},
    {kCmdSelectAll, "&Edit", nullptr, "Select A&ll\tCtrl+A", "Ctrl+A", false},
    {0, "&Edit", nullptr, nullptr, nullptr, false},
    {kCmdInteractiveHighlight, "&Edit", "Pr&eferences", "&Interactive Figure Highlight", nullptr, true},
    {kCmdThickLines, "&Edit", "Pr&eferences", "&Thick Lines", nullptr, true},
    {kCmdFigureFont, "&Edit", "Pr&eferences", "Figure &Font...", nullptr, false},
    {kCmdBackgroundColor, "&Edit", "Pr&eferences", "&Background Color...", nullptr, false},
    {10020, "F&igure", nullptr, "&Manipulate\tCtrl+1", "Ctrl+1", true},
    {10021, "F&igure", nullptr, "&Zoom\tCtrl+2", "Ctrl+2", true},
    {10022, "F&igure", nullptr, "Zoom X-&axis\tCtrl+3", "Ctrl+3", true},
    {10023, "F&igure", nullptr, "&Drag\tCtrl+4", "Ctrl+4", true},
    {10024, "F&igure", nullptr, "&Select\tCtrl+5", "Ctrl+5", true},
    {0, "F&igure", nullptr, nullptr, nullptr, false},
    {10030, "F&igure", nullptr, "&Locked Scale", nullptr, true},
    {0, "F&igure", nullptr, nullptr, nullptr, false},
    {10031, "F&igure", nullptr, "Log &X", nullptr, true},
    {10032, "F&igure", nullptr, "Log &Y", nullptr, true},
    {10033, "F&igure", nullptr, "d&B Y", nullptr, true},
    {0, "F&igure", nullptr, nullptr, nullptr, false},
    {10040, "F&igure", nullptr, "&Perspective", nullptr, true},
    {10041, "F&igure", "Automatic &View", "&Target", nullptr, true},
    {10042, "F&igure", "Automatic &View", "&View Point", nullptr, true},
    {10043, "F&igure", "Automatic &View", "&Up Vector", nullptr, true},
    {0, "F&igure", nullptr, nullptr, nullptr, false},
    {10050, "F&igure", "&Options", "&Frame", nullptr, true},
    {10051, "F&igure", "&Options", "&Margin", nullptr, true},
    {10052, "F&igure", "&Options", "&Label", nullptr, true},
    {10053, "F&igure", "&Options", "L&egend", nullptr, true},
    {10060, "F&igure", "&Grid", "&None", nullptr, true},
    {10061, "F&igure", "&Grid", "&Basic", nullptr, true},
    {10062, "F&igure", "&Grid", "&Full", nullptr, true},
    {0, "F&igure", "&Grid", nullptr, nullptr, false},
    {10070, "F&igure", "&Grid", "&X Grid", nullptr, true},
    {10071, "F&igure", "&Grid", "&Y Grid", nullptr, true},
    {10072, "F&igure", "&Grid", "&Z Grid", nullptr, true},
    {10080, "F&igure", "S&cale Sync", "&No", nullptr, true},
    {10081, "F&igure", "S&cale Sync", "&X Axis", nullptr, true},
    {10082, "F&igure", "S&cale Sync", "&Y Axis", nullptr, true},
    {10083, "F&igure", "S&cale Sync", "&Both Axes", nullptr, true},
    {0, "F&igure", "S&cale Sync", nullptr, nullptr, false},
    {10084, "F&igure", "S&cale Sync", "&Select Group", nullptr, false},
    {0, "F&igure", nullptr, nullptr, nullptr, false},
    {10130, "F&igure", nullptr, "&Centered Labels", nullptr, true},
    {0, "F&igure", nullptr, nullptr, nullptr, false},
    {10091, "F&igure", nullptr, "&Idle Processing", nullptr, true},
    {10150, "&Layout", nullptr, "1 x 1", nullptr, true},
    {10151, "&Layout", nullptr, "1 x 2", nullptr, true},
    {10152, "&Layout", nullptr, "2 x 1", nullptr, true},
    {10153, "&Layout", nullptr, "2 x 2", nullptr, true},
    {10154, "&Layout", nullptr, "2 x 3", nullptr, true},
    {10155, "&Layout", nullptr, "2 x 4", nullptr, true},
    {10156, "&Layout", nullptr, "3 x 3", nullptr, true},
    {10157, "&Layout", nullptr, "3 x 4", nullptr, true},
    {10158, "&Layout", nullptr, "4 x 4", nullptr, true},
    {0, "&Layout", nullptr, nullptr, nullptr, false},
    {kCmdLayoutFree, "&Layout", nullptr, "&Free", nullptr, true},
    {kCmdLayoutFixed, "&Layout", nullptr, "F&ixed Size", nullptr, true},
    {kCmdToolbar, "&View", nullptr, "&Toolbar", nullptr, true},
    {kCmdStatusBar, "&View", nullptr, "&Status Bar", nullptr, true},
    {kCmdFileHelp, "&Help", nullptr, "HX File Help\tF1", "F1", false},
    {0, "&Help", nullptr, nullptr, nullptr, false},
    {kCmdAbout, "&Help", nullptr, "&About This Application...", nullptr, false},
    {kCmdMakerPage, "&Help", nullptr, "Morvena on the &Web", nullptr, false},
};

// The context menu: the Figure menu's items from Locked Scale to Select
// Group.
constexpr int32_t kContextFirst = 10030;
// buildContextMenu copies the rows from the first with id 10030 through the one with 10084,
// separators and submenus included.
constexpr int32_t kContextLast = 10084;

// The tool bar: Undo, Redo, a separator (id 0), the five mouse modes, each
// button with its picture.
struct ToolButtonRow {
    // The button's command id; 0 makes a separator, and that row's icon is ignored.
    int32_t id;
    ToolIcon icon;
};
constexpr ToolButtonRow kToolBar[] = {
    {kCmdUndo, ToolIcon::Undo},         {kCmdRedo, ToolIcon::Redo},  {0, ToolIcon::Undo},
    {10020, ToolIcon::Manipulate},      {10021, ToolIcon::Zoom},     {10022, ToolIcon::ZoomX},
    {10023, ToolIcon::Drag},            {10024, ToolIcon::Select},
};

// The rows and columns of the layouts 10150 to 10158.
constexpr int32_t kLayoutGrid[][2] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {2, 3}, {2, 4}, {3, 3}, {3, 4}, {4, 4}};

constexpr uint32_t kOptionBit[] = {0x80000, 0x1000000, 0x100000, 0x200000};  // 10050 to 10053
constexpr uint32_t kGridValue[] = {0x10000, 0x20000, 0x40000};              // 10060 to 10062
// Grid None stores the no-grid bit with both grid bits cleared.
constexpr uint32_t kGridMask = 0x70000;
// In these tables, each entry is the bit for the id at that offset from the first id named in its
// comment. perform and update share the tables.
constexpr uint32_t kAxisGridBit[] = {0x4, 0x80, 0x1000};  // 10070 to 10072
constexpr uint32_t kScaleBit[] = {0x1, 0x2, 0x10};        // 10031 to 10033
constexpr int32_t kSyncFlag[] = {1, 2, 4, 8};              // 10080 to 10083

// uiOptions bit that leaves the Plots submenu out of the context menu.
constexpr int32_t kNoPlotChoiceBit = 0x01;
// uiOptions bit that leaves the figure options out of the context menu. With both bits set there
// is no context menu at all.
constexpr int32_t kNoFigOptions = 0x10;

// Dynamic property holding an action's check state, 0, 1 or 2 for mixed, since QAction itself has
// only two states.
const char* const kCheckState = "checkState";

// The title text is kept to this many characters.
constexpr int kTitleTextLength = 120;

void writeShellSetting(const char* key, int32_t value) {
    const auto store = openShellSettings();
    // Written under the settings group and synced at once, so each toggle reaches the store
    // immediately.
    store->beginGroup(QLatin1String(kSettingsGroup));
    store->setValue(QLatin1String(key), value);
    store->endGroup();
    store->sync();
}

// A small square with a bar: the check mark of a selection that disagrees.
QIcon mixedIcon() {
    // Painted once, on the first call, and shared by every mixed item.
    static QIcon icon = [] {
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setPen(QPen(QColor(64, 64, 64), 1));
        painter.drawRect(2, 2, 11, 11);
        painter.fillRect(5, 7, 6, 2, QColor(64, 64, 64));
        return QIcon(pixmap);
    }();
    return icon;
}

// Sets the check (0, 1, 2 mixed) of an item. Only the mixed state shows
// an icon of its own: other icons (the tool bar's) stay.
void setCheck(QAction* item, int state) {
    // Read before overwriting, so the icon is cleared only when the item leaves the mixed state.
    const bool wasMixed = item->property(kCheckState).toInt() == 2;
    item->setProperty(kCheckState, state);
    item->setChecked(state == 1);
    if (state == 2) item->setIcon(mixedIcon());
    else if (wasMixed) item->setIcon(QIcon());
}

// A command's text without its mnemonic and shortcut column, followed by
// its shortcut in brackets: "Zoom (Ctrl+2)".
QString toolTipText(const QAction* item) {
    // Keeps the text before the tab and removes ampersands. The keys come from the action's
    // shortcut, not from that column, so Exit's tip would read "Exit (Ctrl+Q)".
    QString text = item->text().section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    const QString keys = item->shortcut().toString(QKeySequence::NativeText);
    return keys.isEmpty() ? text : text + QStringLiteral(" (") + keys + QLatin1Char(')');
}

// Adds a command row (its action, or a separator for id 0) to `menu`, or to
// the submenu the row names, which opens when it differs from the last one.
void addCommandRow(const CommandRow& row, QMenu* menu, QAction* item, QMenu** submenu, const char** submenuTitle) {
    // A row without a submenu closes any open one. A different submenu title opens a new popup, so
    // the rows of one submenu must be consecutive.
    if (row.submenu == nullptr) {
        *submenu = nullptr;
        *submenuTitle = nullptr;
    } else if (*submenuTitle == nullptr || std::strcmp(*submenuTitle, row.submenu) != 0) {
        *submenu = menu->addMenu(QString::fromUtf8(row.submenu));
        *submenuTitle = row.submenu;
    }
    QMenu* into = *submenu != nullptr ? *submenu : menu;
    // item is not used for separator rows.
    if (row.id == 0) into->addSeparator();
    else into->addAction(item);
}

}  // namespace

// Empty unless the build defines the maker-page macro. While it is empty, the maker-page item is
// hidden and does nothing.
const char* makerPageAddress() { return HALVEXON_MAKER_PAGE; }

QColor colorFromSetting(int32_t value) {
    // Red sits in the low byte, then green, then blue: 0x00FF8040 gives red 0x40, green 0x80 and
    // blue 0xFF.
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int32_t settingFromColor(const QColor& colour) {
    // Inverse of colorFromSetting; alpha is dropped.
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

DocumentCommands::DocumentCommands(MainFrame* frame, HxDocument* document, FigureViewCommands* viewCommands)
    : QObject(frame), frame_(frame), document_(document), viewCommands_(viewCommands) {
    setObjectName(QStringLiteral("documentCommands"));
    {
        // Preferences are read once here; the toggle methods then keep these members and the
        // stored settings in step.
        const auto store = openShellSettings();
        const ShellSettings settings = readShellSettings(*store);
        interactiveHighlight_ = settings.host.interactiveHighlight;
        thickLines_ = settings.thickLines;
        bkColor_ = settings.bkColor;
    }
    // Every table id gets its action before any menu is built, so action(id) can find it.
    for (const CommandRow& row : kCommands)
        if (row.id != 0) makeAction(row.id);
    // A text change rebuilds the application menus, and a finished handler refreshes every item's
    // state.
    document_->setTextsChangedHandler([this] { refreshInstanceTexts(); });
    if (EngineHost* host = document_->host()) host->setHandlerRanListener([this] { updateAll(); });
    connect(&toolBarTimer_, &QTimer::timeout, this, &DocumentCommands::updateToolBar);
    // Keeps the always-visible mouse-mode buttons current by polling every 20 ms.
    toolBarTimer_.start(20);
}

DocumentCommands::~DocumentCommands() {
    // The handlers are cleared so the document and the engine host never call into a destroyed
    // object.
    document_->setTextsChangedHandler(nullptr);
    if (EngineHost* host = document_->host()) host->setHandlerRanListener(nullptr);
    // The QPointer is null once the help window is gone, and deleting null does nothing.
    delete helpWindow_.data();
}

QAction* DocumentCommands::makeAction(int32_t id) {
    // Precondition: id appears in kCommands, because row is dereferenced below for the reset
    // action and for new actions. When an id repeats, the last row wins.
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kCommands)
        if (r.id == id) row = &r;
    // The view's and the frame's own actions are reused.
    QAction* item = nullptr;
    if (viewCommands_ != nullptr) {
        switch (id) {
            case kCmdUndo: item = viewCommands_->undo(); break;
            case kCmdRedo: item = viewCommands_->redo(); break;
            case kCmdCopy: item = viewCommands_->copy(); break;
            case kCmdSelectAll: item = viewCommands_->selectAll(); break;
            case kCmdPrint: item = viewCommands_->print(); break;
            case kCmdPrintPreview: item = viewCommands_->printPreview(); break;
            case kCmdFigureFont: item = viewCommands_->figureFont(); break;
            default: break;
        }
    }
    // Reset Data reuses the frame's action but takes the table's text and shortcut.
    if (id == kCmdResetData) {
        item = frame_->resetDataAction();
        item->setText(QString::fromUtf8(row->text));
        item->setShortcut(QKeySequence(QString::fromUtf8(row->shortcut)));
    }
    if (item == nullptr) {
        item = new QAction(QString::fromUtf8(row->text), frame_);
        if (row->shortcut != nullptr) item->setShortcut(QKeySequence(QString::fromUtf8(row->shortcut)));
        item->setCheckable(row->checkable);
        // Added to the frame, so its shortcut works even when its menu is hidden or removed.
        frame_->addAction(item);
        // Its state is asked again first: a command disabled since the last
        // update never runs from its shortcut or the tool bar.
        connect(item, &QAction::triggered, this, [this, id, item] {
            update(item);
            if (item->isEnabled()) perform(id);
        });
    }
    // Every action, reused or new, carries its id, which update and updateMenu read.
    item->setData(id);
    actions_.insert(id, item);
    return item;
}

int DocumentCommands::checkState(int32_t id) const {
    const QAction* item = action(id);
    // 0 for an id without an action.
    return item != nullptr ? item->property(kCheckState).toInt() : 0;
}

void DocumentCommands::refresh() {
    if (FigureView* view = document_->view()) view->update();
    // Any change that goes through refresh marks the document modified.
    document_->setModified(true);
}

void DocumentCommands::reportError(int32_t status, const char* fallback) {
    // Shows the engine's text for the status when there is one, else the fallback.
    const char* text = getErrorText(status, document_->block());
    QMessageBox::warning(frame_, frame_->windowTitle(),
                         text != nullptr && text[0] != '\0' ? qStringFromEngineText(text) : QString::fromUtf8(fallback));
}

void DocumentCommands::perform(int32_t id) {
    AppBlockHeader* block = document_->block();
    EngineHost* host = document_->host();
    const int32_t instance = document_->instanceId();
    // The application's commands first: they work without the standard
    // menus, and preferences do not need a block.
    switch (id) {
        case kCmdExit: frame_->close(); return;
        case kCmdPageSetup: {
            QPrinter printer;
            QPageSetupDialog dialog(&printer, frame_);
            dialog.exec();
            return;
        }
        case kCmdToolbar: frame_->toolBar()->setVisible(!frame_->toolBar()->isVisible()); return;
        case kCmdStatusBar: frame_->statusBar()->setVisible(!frame_->statusBar()->isVisible()); return;
        case kCmdInteractiveHighlight: toggleInteractiveHighlight(); return;
        case kCmdThickLines: toggleThickLines(); return;
        case kCmdBackgroundColor: chooseBackgroundColor(); return;
        case kCmdFileHelp: showFileHelp(); return;
        case kCmdAbout:
            // The about text names the application itself (its title first).
            showAboutBox(QString(), aboutCreditLine(), qStringFromEngineText(document_->composeAboutText()));
            return;
        case kCmdMakerPage:
            if (makerPageAddress()[0] != '\0') QDesktopServices::openUrl(QUrl(QString::fromUtf8(makerPageAddress())));
            return;
        default: break;
    }
    // Every command below needs a block and the instance's record; without them the command does
    // nothing.
    if (block == nullptr || findInstanceRecord(instance, block) == nullptr) return;
    if (id >= 10020 && id <= 10024) {
        // Mouse modes run from 1 to 5: 10020 gives 1 and 10024 gives 5. The mode lives in the
        // block, so every instance is redrawn.
        block->mouseMode = id - 10020 + 1;
        requestRedrawAllInstances(block);
        return;
    }
    if (id >= kCmdFirstAppMenu && id <= kCmdLastAppMenu) {
        const int32_t status = runAppMenuCommand(id, host->holder(), instance);
        if (status != kOk) {
            reportError(status, "Menu error");
            return;
        }
        // On success the instance's flags are processed, changed views redrawn and the document
        // marked modified. On failure only the error is reported.
        processInstanceFlags(host->holder());
        document_->refreshChangedViews();
        document_->setModified(true);
        return;
    }
    if (id >= kCmdRemovePlot && id <= kCmdLastPlot) {
        const int32_t status = id == kCmdRemovePlot ? choosePlotForSelection(host->holder(), instance, -1)
                                                    : choosePlotByCommand(host->holder(), instance, id);
        // Remove's status is ignored. A failed figure choice is reported and skips the refresh.
        if (status != kOk && id != kCmdRemovePlot) {
            reportError(status, "Choose Plot error");
            return;
        }
        document_->refreshChangedViews();
        refresh();
        return;
    }
    if (id >= kCmdLayout1x1 && id <= kCmdLayout4x4) {
        // The offset into the layout range indexes kLayoutGrid: the fifth layout id picks {2, 3},
        // two rows by three columns.
        changeSubplotLayout(instance, host->holder(), kLayoutGrid[id - kCmdLayout1x1][0],
                            kLayoutGrid[id - kCmdLayout1x1][1]);
        refresh();
        return;
    }
    uint32_t common = 0, available = 0, mixed = 0;
    switch (id) {
        case 10030: toggleSelectionScaleLock(block, instance); break;
        case 10031:
        case 10032:
        case 10033:
            getSelectionScaleFlags(block, instance, &common, &available, &mixed);
            // Writes the common flags with the chosen bit flipped, so the whole selection gets one
            // value. With Log X common (0x1), Log Y writes 0x3.
            setSelectionScaleFlags(block, instance, common ^ kScaleBit[id - 10031]);
            break;
        case 10040: {
            bool on = false;
            // Only the perspective flag is asked for; the other outputs are null.
            getSelection3dOptions(instance, block, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &on, nullptr);
            setSelectionPerspective(block, instance, !on);
            break;
        }
        case 10041:
        case 10042:
        case 10043: {
            bool on[3] = {};
            getSelection3dOptions(instance, block, &on[0], nullptr, &on[1], nullptr, &on[2], nullptr, nullptr, nullptr);
            if (id == 10041) setSelectionAutoTarget(block, instance, !on[0]);
            else if (id == 10042) setSelectionAutoViewPoint(block, instance, !on[1]);
            else setSelectionAutoUpVector(block, instance, !on[2]);
            break;
        }
        case 10050:
        case 10051:
        case 10052:
        case 10053:
        case 10070:
        case 10071:
        case 10072: {
            const uint32_t bit = id < 10070 ? kOptionBit[id - 10050] : kAxisGridBit[id - 10070];
            getSelectionOptionFlags(instance, block, &common, &available, &mixed);
            // The mask is the one bit and the value is ~common, so the bit ends up set exactly
            // where common had it clear. Frame on in common (0x80000) turns off.
            setSelectionOptionFlags(block, instance, bit, ~common);
            break;
        }
        case 10060:
        case 10061:
        // Writes all three grid bits at once, so only the chosen value stays; Basic stores
        // 0x20000.
        case 10062: setSelectionOptionFlags(block, instance, kGridMask, kGridValue[id - 10060]); break;
        case 10080:
        case 10081:
        case 10082:
        case 10083: setSelectionScaleSync(block, instance, kSyncFlag[id - 10080]); break;
        // These three commands return without refresh, so here the view is not repainted and the
        // document is not marked modified.
        case 10084: selectSyncedSubplots(instance, block); return;
        case kCmdCenteredLabels: setCenteredLabels(instance, block, !getCenteredLabels(instance, block)); return;
        case kCmdIdleProcessing:
            setIdleProcessing(instance, block, !isIdleProcessingOn(block, instance));
            return;
        case kCmdLayoutFree:
        // One call serves both commands: Fixed passes true, Free passes false.
        case kCmdLayoutFixed: setFreeSubplotLayout(block, instance, id == kCmdLayoutFixed); break;
        default: return;
    }
    refresh();
}

void DocumentCommands::update(QAction* item) {
    const int32_t id = item->data().toInt();
    AppBlockHeader* block = document_->block();
    const int32_t instance = document_->instanceId();
    // known means a block exists and holds the instance's record; items that need one are disabled
    // without it.
    const bool known = block != nullptr && findInstanceRecord(instance, block) != nullptr;
    auto set = [&](bool enabled, int check) {
        item->setEnabled(enabled);
        setCheck(item, check);
    };
    // A check of 2 where the selection disagrees, else the common bit.
    auto bitCheck = [](uint32_t bit, uint32_t common, uint32_t mixed) {
        // Example: bit 0x2 in mixed gives 2; otherwise bit 0x2 in common gives 1; otherwise 0.
        return (mixed & bit) != 0 ? 2 : (common & bit) != 0 ? 1 : 0;
    };
    if (id >= kCmdFirstAppMenu && id <= kCmdLastAppMenu) {
        // Without a known instance the block is passed as null, which leaves these items disabled
        // and unchecked.
        updateAppMenuCommand(known ? block : nullptr, instance, item);
        return;
    }
    if (id >= kCmdRemovePlot && id <= kCmdLastPlot) {
        updatePlotsMenuItem(item, known ? block : nullptr, instance);
        return;
    }
    switch (id) {
        case kCmdInteractiveHighlight: set(true, interactiveHighlight_ != 0 ? 1 : 0); return;
        case kCmdThickLines: set(true, thickLines_ != 0 ? 1 : 0); return;
        case kCmdToolbar: set(true, frame_->toolBar()->isVisible() ? 1 : 0); return;
        case kCmdStatusBar: set(true, frame_->statusBar()->isVisible() ? 1 : 0); return;
        case kCmdFileHelp: {
            // The help item's text follows the title, becoming the title plus " Help" once a title
            // is known.
            item->setText(titleText_.isEmpty() ? QStringLiteral("HX File Help\tF1")
                                               : titleText_ + QStringLiteral(" Help\tF1"));
            // Enabled only when the instance is known and its help text is not empty.
            item->setEnabled(known && !document_->helpText().empty());
            return;
        }
        case kCmdMakerPage: item->setVisible(makerPageAddress()[0] != '\0'); return;
        default: break;
    }
    if (id >= 10020 && id <= 10024) {
        int32_t pos = -1;
        // Mouse modes are enabled when the instance has a figure record or is a script instance.
        const bool enabled =
            known && (findNextRecord(block, instance, &pos, kRecFigure) == kOk || isScriptInstance(block, instance));
        // Without a block, mode 1 is shown, which checks Manipulate.
        const int32_t mode = block != nullptr ? block->mouseMode : 1;
        set(enabled, mode == id - 10020 + 1 ? 1 : 0);
        return;
    }
    if (id >= kCmdLayout1x1 && id <= kCmdLayoutFixed) {
        if (!known) {
            set(false, 0);
            return;
        }
        bool fixed = false, relative = false;
        const bool free = getFreeLayoutState(instance, block, &fixed, &relative);
        int check = 0;
        // Free needs a free, relative layout and Fixed a free, fixed one. A grid layout is checked
        // only when the layout is not free and its rows and columns match; isPlotChoiceEnabled
        // enables them all.
        if (id == kCmdLayoutFree) check = free && relative ? 1 : 0;
        else if (id == kCmdLayoutFixed) check = free && fixed ? 1 : 0;
        else if (!free) {
            int32_t rows = 0, columns = 0;
            getSubplotGrid(instance, block, &rows, &columns);
            check = rows == kLayoutGrid[id - kCmdLayout1x1][0] && columns == kLayoutGrid[id - kCmdLayout1x1][1];
        }
        set(isPlotChoiceEnabled(block, instance), check);
        return;
    }
    // Only the figure options from 10030 to 10130 remain; other ids keep their current state.
    if (id < 10030 || id > 10130) return;
    if (!known) {
        set(false, 0);
        return;
    }
    uint32_t common = 0, available = 0, mixed = 0;
    switch (id) {
        case 10030: {
            bool locked = false, differ = false;
            // A selection that disagrees on the lock shows as mixed.
            locked = getSelectionScaleLocked(block, instance, &differ);
            set(hasScalableSelection(block, instance), differ ? 2 : locked ? 1 : 0);
            return;
        }
        case 10031:
        case 10032:
        case 10033: {
            const uint32_t bit = kScaleBit[id - 10031];
            getSelectionScaleFlags(block, instance, &common, &available, &mixed);
            set((available & bit) != 0, bitCheck(bit, common, mixed));
            return;
        }
        case 10040:
        case 10041:
        case 10042:
        case 10043: {
            bool on[4] = {}, differ[4] = {};
            // The outputs are ordered so that on[0] is perspective and on[1] to on[3] are target,
            // view point and up vector, matching k = id - 10040.
            const bool any3d = getSelection3dOptions(instance, block, &on[1], &differ[1], &on[2], &differ[2], &on[3],
                                                     &differ[3], &on[0], &differ[0]);
            const int k = id - 10040;
            set(any3d, differ[k] ? 2 : on[k] ? 1 : 0);
            return;
        }
        case 10050:
        case 10051:
        case 10052:
        case 10053:
        case 10070:
        case 10071:
        case 10072: {
            const uint32_t bit = id < 10070 ? kOptionBit[id - 10050] : kAxisGridBit[id - 10070];
            getSelectionOptionFlags(instance, block, &common, &available, &mixed);
            // Axis grids, like grid values and scale sync below, show checked when any part of the
            // selection has the bit, and never show mixed.
            if (id >= 10070) set((available & bit) != 0, ((mixed | common) & bit) != 0 ? 1 : 0);
            else set((available & bit) != 0, bitCheck(bit, common, mixed));
            return;
        }
        case 10060:
        case 10061:
        case 10062: {
            const uint32_t bit = kGridValue[id - 10060];
            getSelectionOptionFlags(instance, block, &common, &available, &mixed);
            set((available & bit) != 0, ((mixed | common) & bit) != 0 ? 1 : 0);
            return;
        }
        case 10080:
        case 10081:
        case 10082:
        case 10083: {
            int32_t enabled = 0, differ = 0;
            const int32_t flags = getSelectionScaleSync(instance, block, &enabled, &differ);
            const int32_t flag = kSyncFlag[id - 10080];
            set((enabled & flag) != 0, ((differ | flags) & flag) != 0 ? 1 : 0);
            return;
        }
        case 10084: set(hasSyncedSelection(block, instance), 0); return;
        case kCmdCenteredLabels: set(true, getCenteredLabels(instance, block) ? 1 : 0); return;
        case kCmdIdleProcessing:
            set(hasIdleHandler(block, instance), isIdleProcessingOn(block, instance) ? 1 : 0);
            return;
        default: return;
    }
}

void DocumentCommands::updateMenu(QMenu* menu) {
    if (menu == nullptr) return;
    for (QAction* item : menu->actions()) {
        if (item->isSeparator()) continue;
        // Submenus are walked recursively; items with data 0 have no command and are skipped.
        if (item->menu() != nullptr) updateMenu(item->menu());
        else if (item->data().toInt() != 0) update(item);
    }
}

void DocumentCommands::updateToolBar() {
    if (viewCommands_ != nullptr) viewCommands_->updateActions();
    // This loop updates only the mouse-mode buttons; the Undo and Redo buttons are not updated by
    // it.
    for (const ToolButtonRow& button : kToolBar)
        if (button.id >= 10020 && button.id <= 10024) update(action(button.id));
}

void DocumentCommands::updateAll() {
    if (viewCommands_ != nullptr) viewCommands_->updateActions();
    // Updates every action, whether or not its menu is in the bar.
    for (QAction* item : std::as_const(actions_)) update(item);
}

void DocumentCommands::connectMenu(QMenu* menu) {
    // Item states are computed only when a menu opens, right before it shows.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        if (viewCommands_ != nullptr) viewCommands_->updateActions();
        updateMenu(menu);
    });
}

AppMenuHooks DocumentCommands::appMenuHooks() {
    AppMenuHooks hooks;
    hooks.action = [this](QAction* item) {
        const int32_t id = item->data().toInt();
        // Unlike the actions makeAction creates, these call perform without updating the item
        // first.
        connect(item, &QAction::triggered, this, [this, id] { perform(id); });
    };
    hooks.menu = [this](QMenu* menu) { connectMenu(menu); };
    return hooks;
}

void DocumentCommands::buildMenuBar() {
    QMenuBar* bar = frame_->menuBar();
    // Clearing removes every menu, including any application menus; buildAppMenus adds those
    // again.
    bar->clear();
    QMenu* menu = nullptr;
    QMenu* submenu = nullptr;
    const char* menuTitle = nullptr;
    const char* submenuTitle = nullptr;
    for (const CommandRow& row : kCommands) {
        // A changed menu title opens a new menu and resets the submenu tracking.
        if (menuTitle == nullptr || std::strcmp(menuTitle, row.menu) != 0) {
            menu = bar->addMenu(QString::fromUtf8(row.menu));
            connectMenu(menu);
            menuTitle = row.menu;
            submenu = nullptr;
            submenuTitle = nullptr;
        }
        addCommandRow(row, menu, action(row.id), &submenu, &submenuTitle);
    }
    // The tool bar's buttons show their pictures only; the text and the
    // shortcut are the tool tip and the status bar's fly-by text.
    QToolBar* tools = frame_->toolBar();
    tools->clear();
    tools->setIconSize(kToolIconSize);
    tools->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const ToolButtonRow& button : kToolBar) {
        if (button.id == 0) {
            tools->addSeparator();
            continue;
        }
        QAction* item = action(button.id);
        item->setIcon(toolIcon(button.icon));
        // The picture shows on the tool bar only; menus stay text-only.
        item->setIconVisibleInMenu(false);
        item->setToolTip(toolTipText(item));
        item->setStatusTip(item->toolTip());
        tools->addAction(item);
    }
    // Hidden when no maker-page address is built in.
    action(kCmdMakerPage)->setVisible(makerPageAddress()[0] != '\0');
}

void DocumentCommands::buildAppMenus(bool hideStandard) {
    QMenuBar* bar = frame_->menuBar();
    insertAppMenus(bar, document_->block(), document_->instanceId(), appMenuHooks());
    // Standard menus are hidden only when asked, which packageLoaded does.
    if (hideStandard) hideStandardMenus(document_->block(), document_->instanceId(), bar);
}

QMenu* DocumentCommands::buildContextMenu(QWidget* parent) {
    AppBlockHeader* block = document_->block();
    const int32_t instance = document_->instanceId();
    const InstanceRecord* record = block != nullptr ? findInstanceRecord(instance, block) : nullptr;
    if (record == nullptr) return nullptr;
    const int32_t options = record->uiOptions;
    // No context menu without a record, or with both option bits set; the caller then gets null.
    if ((options & kNoPlotChoiceBit) != 0 && (options & kNoFigOptions) != 0) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("figureContextMenu"));
    connectMenu(menu);
    QMenu* plots = nullptr;
    if ((options & kNoPlotChoiceBit) == 0) {
        auto* popup = new QMenu(QStringLiteral("&Plots"), menu);
        connectMenu(popup);
        // This rebuilds the process-wide Plots table, replacing the rows that the menu bar's Plots
        // menu made.
        if (buildPlotsMenu(popup, block, instance, appMenuHooks())) {
            plots = popup;
            menu->addMenu(popup);
            menu->addSeparator();
        } else {
            delete popup;
        }
    }
    if ((options & kNoFigOptions) != 0) {
        if (plots == nullptr) {
            delete menu;
            return nullptr;
        }
        // With figure options off, the Plots popup is returned alone. It is moved to the caller's
        // parent with its popup window flags kept, and the empty container is deleted.
        plots->setParent(parent, plots->windowFlags());
        delete menu;
        return plots;
    }
    // The Figure menu's items from Locked Scale to Select Group.
    QMenu* submenu = nullptr;
    const char* submenuTitle = nullptr;
    // Rows before the first context row are skipped, and the loop stops after the last one.
    bool started = false;
    for (const CommandRow& row : kCommands) {
        if (row.id == kContextFirst) started = true;
        if (!started) continue;
        addCommandRow(row, menu, action(row.id), &submenu, &submenuTitle);
        if (row.id == kContextLast) break;
    }
    // The menu is a child of parent, so it is deleted with parent unless the caller deletes it
    // sooner.
    return menu;
}

void DocumentCommands::toggleInteractiveHighlight() {
    interactiveHighlight_ = interactiveHighlight_ != 0 ? 0 : 1;
    // Copied into the block as a byte, and saved under the key "InteractiveHilight" exactly as
    // written.
    if (AppBlockHeader* block = document_->block()) block->interactiveHighlight = static_cast<uint8_t>(interactiveHighlight_);
    writeShellSetting("InteractiveHilight", interactiveHighlight_);
    frame_->update();
    if (FigureView* view = document_->view()) view->update();
}

void DocumentCommands::toggleThickLines() {
    thickLines_ = thickLines_ != 0 ? 0 : 1;
    if (FigureView* view = document_->view()) {
        // Applied to the view at once, then saved.
        view->setThickLines(thickLines_ != 0);
        view->update();
    }
    writeShellSetting("ThickLines", thickLines_);
    frame_->update();
}

void DocumentCommands::chooseBackgroundColor() {
    const QColor chosen = QColorDialog::getColor(colorFromSetting(bkColor_), frame_, QString(),
                                                 QColorDialog::DontUseNativeDialog);
    // An invalid color comes back when the dialog is cancelled; the setting then stays as it was.
    if (!chosen.isValid()) return;
    bkColor_ = settingFromColor(chosen);
    // Held and saved; no drawing reads it.
    writeShellSetting("BkColor", bkColor_);
    frame_->update();
}

void DocumentCommands::showFileHelp() {
    // Created once, as a child of the view. Later calls only show and raise it, and
    // refreshInstanceTexts keeps its title and text current.
    if (helpWindow_ == nullptr) {
        helpWindow_ = new TextWindow(QStringLiteral("HX File Help"), document_->view());
        helpWindow_->setWindowTitle(titleText_ + QStringLiteral(" Help"));
        const std::string help = document_->helpText();
        if (!help.empty()) helpWindow_->setMarkup(qStringFromEngineText(help));
        else helpWindow_->hide();
    }
    helpWindow_->showNormal();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

void DocumentCommands::packageLoaded() {
    buildAppMenus(true);
    // The title is kept to its first 120 characters for the help item and the help window.
    titleText_ = document_->titleText().left(kTitleTextLength);
    if (helpWindow_ != nullptr) helpWindow_->setWindowTitle(titleText_ + QStringLiteral(" Help"));
    updateAll();
}

void DocumentCommands::refreshInstanceTexts() {
    // Rebuilt without hiding the standard menus, unlike packageLoaded.
    buildAppMenus(false);
    titleText_ = document_->titleText().left(kTitleTextLength);
    // An empty title leaves the frame's document title as it was.
    if (!titleText_.isEmpty()) frame_->setDocumentTitle(titleText_);
    document_->setModified(true);
    if (helpWindow_ != nullptr) {
        helpWindow_->setWindowTitle(titleText_ + QStringLiteral(" Help"));
        const std::string help = document_->helpText();
        // An empty help text hides an open help window.
        if (help.empty()) helpWindow_->hide();
        else helpWindow_->setMarkup(qStringFromEngineText(help));
    }
    updateAll();
}

}  // namespace kvx
