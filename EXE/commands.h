// The document commands: one table of command ids (10002 to 12999 and the
// framework's) with their texts and shortcuts, made into actions of the main
// window, and the main menu, the figure context menu and the tool bar built
// from it. Each command calls one operation of the figure or application
// model on the document's instance; its update handler asks the same model
// for the item's enabled state and its check (0, 1, or 2 for a selection
// that disagrees, shown with a mixed icon) or radio bullet. Update handlers
// run when a menu is about to show, for the tool bar on a 20 ms tick, and
// for every command after a load, a language change and each handler run
// that stored results; a command triggered by its shortcut or button is
// updated again first and runs only when enabled.
#pragma once
#include <QAction>
#include <QColor>
#include <QHash>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>

#include "EXE/app_menus.h"
#include "EXE/text_window.h"

namespace kvx {

class HxDocument;
class MainFrame;
class FigureViewCommands;

// Command ids.
enum CommandId : int32_t {
    kCmdResetData = 10002,
    kCmdManipulate = 10020,
    kCmdSelectMode = 10024,
    kCmdLockedScale = 10030,
    kCmdLogX = 10031,
    kCmdDbY = 10033,
    kCmdPerspective = 10040,
    kCmdAutoUpVector = 10043,
    kCmdFrame = 10050,
    kCmdLegend = 10053,
    kCmdGridNone = 10060,
    kCmdGridFull = 10062,
    kCmdXGrid = 10070,
    kCmdZGrid = 10072,
    kCmdSyncNone = 10080,
    kCmdSyncBoth = 10083,
    kCmdSelectGroup = 10084,
    kCmdIdleProcessing = 10091,
    kCmdInteractiveHighlight = 10108,
    kCmdThickLines = 10109,
    kCmdFigureFont = 10110,
    kCmdBackgroundColor = 10111,
    kCmdCenteredLabels = 10130,
    kCmdLayout1x1 = 10150,
    kCmdLayout4x4 = 10158,
    kCmdLayoutFree = 10159,
    kCmdLayoutFixed = 10160,
    kCmdFileHelp = 10213,
    kCmdMakerPage = 10214,
    kCmdFirstAppMenu = 11200,
    kCmdLastAppMenu = 11999,
    kCmdRemovePlot = 12000,
    kCmdLastPlot = 12999,
    kCmdPageSetup = 57606,
    kCmdPrint = 57607,
    kCmdPrintPreview = 57609,
    kCmdCopy = 57634,
    kCmdSelectAll = 57642,
    kCmdUndo = 57643,
    kCmdRedo = 57644,
    kCmdAbout = 57664,
    kCmdExit = 57665,
    kCmdToolbar = 59392,
    kCmdStatusBar = 59393,
};

// The address of the maker's web page (set at build time; empty: the Help
// item is hidden).
const char* makerPageAddress();

// The stored background colour (red in the low byte) and back.
QColor colorFromSetting(int32_t value);
int32_t settingFromColor(const QColor& colour);

class DocumentCommands : public QObject {
    Q_OBJECT
public:
    DocumentCommands(MainFrame* frame, HxDocument* document, FigureViewCommands* viewCommands);
    ~DocumentCommands() override;

    // The action of a command of the table (null for another id).
    QAction* action(int32_t id) const { return actions_.value(id, nullptr); }
    // The check state the last update gave the command: 0, 1 or 2 (mixed).
    int checkState(int32_t id) const;

    // Runs a command (ids of the table and of the application's entries).
    void perform(int32_t id);
    // The update handler of one action (its data is the command id).
    void update(QAction* action);
    // The update handlers of every action of the menu (and its submenus).
    void updateMenu(QMenu* menu);
    // The tool bar's update (the 20 ms tick).
    void updateToolBar();
    // The update handlers of every command of the table and of the view's.
    void updateAll();

    // The application's menus for the document's instance (after a load,
    // with the standard menus hidden as the application asks; after a
    // language change without).
    void buildAppMenus(bool hideStandard);
    // After a load: the application's menus and the title text.
    void packageLoaded();

    // Fills the frame's menu bar (menu 107) and its tool bar (tool bar 102).
    void buildMenuBar();
    // A new figure context menu (menu 108), with the Plots entries unless
    // the application refuses the plot choice; the caller owns it.
    QMenu* buildContextMenu(QWidget* parent);

    // Help (F1): the application's help text in a text window made once.
    void showFileHelp();
    TextWindow* helpWindow() const { return helpWindow_; }
    // The title, the help window and the menus after the language changed
    // (and after a load): the title text is read anew.
    void refreshInstanceTexts();
    const QString& titleText() const { return titleText_; }

private:
    QAction* makeAction(int32_t id);
    AppMenuHooks appMenuHooks();
    void connectMenu(QMenu* menu);
    void refresh();
    void toggleThickLines();
    void toggleInteractiveHighlight();
    void chooseBackgroundColor();
    void reportError(int32_t status, const char* fallback);

    MainFrame* frame_;
    HxDocument* document_;
    FigureViewCommands* viewCommands_;
    QHash<int32_t, QAction*> actions_;
    QTimer toolBarTimer_;
    QPointer<TextWindow> helpWindow_;
    QString titleText_;
    // The preferences (as stored).
    int32_t interactiveHighlight_ = 1;
    int32_t thickLines_ = 0;
    int32_t bkColor_ = 15066597;
};

}  // namespace kvx
