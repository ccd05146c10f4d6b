// The main window: holds the figure view, a status bar (pane 0 the engine's
// status text, pane 1 a 64-pixel busy pane, no size grip) and a tool bar;
// runs the 10 ms timer that resumes suspended engine work and steps the
// document; keeps its placement and bar state in the settings; never
// becomes smaller than 320 x 240. F10 selects its menu bar.
#pragma once
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QRect>
#include <QTimer>
#include <QToolBar>

#include <optional>

#include "EXE/engine_host.h"

namespace kvx {

class DocumentCommands;
class FigureView;
class HxDocument;

// A stored placement: flags, show command and the normal rectangle.
struct StoredPlacement {
    std::optional<int> flags;
    std::optional<int> showCommand;
    int left = -1, right = -1, top = -1, bottom = -1;
};

// The rectangle to restore, or none: all four edges at least 0, left <=
// right, top <= bottom, and the rectangle meets the virtual desktop; left
// and top are moved in so that at least an icon's width and height of the
// window stays on the desktop.
std::optional<QRect> placementToRestore(const StoredPlacement& stored, const QRect& desktop, int iconSize);

class MainFrame : public QMainWindow, public WindowServices {
    Q_OBJECT
public:
    MainFrame(HxDocument* document, FigureView* view);
    ~MainFrame() override;

    FigureView* view() const { return view_; }
    QLabel* statusPane() const { return statusPane_; }
    QLabel* busyPane() const { return busyPane_; }
    QToolBar* toolBar() const { return toolBar_; }
    // The menu bar's, context menu's and tool bar's commands.
    DocumentCommands* commands() const { return commands_; }

    // Applies the stored placement (false when nothing was applied).
    bool restoreWindowPlacement();
    void saveWindowPlacement();

    // After a package load: caption, tool bar, resizing and window size.
    void applyApplicationOptions();
    void updateCaption();

    // Reset Data (a document command): the application's initial values,
    // redrawn; an engine error shows in a message box.
    QAction* resetDataAction() const { return resetDataAction_; }
    void resetData();

    // One tick of the 10 ms timer (the timer calls it; tests too).
    void engineTick();

    // WindowServices.
    bool setFigureSize(int width, int height) override;
    bool figureSize(int* width, int* height) override;
    bool setDocumentTitle(const QString& title) override;
    bool redrawNow() override;
    void requestClose() override;
    void showStatusText(const QString& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    HxDocument* document_;
    FigureView* view_;
    QToolBar* toolBar_ = nullptr;
    QLabel* statusPane_ = nullptr;
    QLabel* busyPane_ = nullptr;
    QAction* resetDataAction_ = nullptr;
    DocumentCommands* commands_ = nullptr;
    QTimer engineTimer_;
    QString documentTitle_ = QStringLiteral("Untitled");
    bool closing_ = false;
};

}  // namespace kvx
