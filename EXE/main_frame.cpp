/*
 * The main window, and the WindowServices the engine host calls back through. The constructor
 * builds the bars and commands, registers itself with the host, restores the bar state and then
 * the placement, and only then starts the 10 ms timer, whose engineTick runs the interpreter and
 * steps the document. Closing waits while a handler runs, then saves bar state and placement,
 * stops the timer and closes the document, just once. The destructor withdraws its registration
 * only where the host still points at this window.
 */
#include "EXE/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QMessageBox>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "EXE/commands.h"
#include "EXE/figure_view.h"
#include "EXE/figure_view_commands.h"
#include "EXE/hx_document.h"
#include "EXE/menu_bar_key.h"
#include "EXE/qt_text.h"
#include "EXE/shell_settings.h"
#include "app/model/hx_errors.h"
#include "engine/vm/vm.h"
#include "graphics/figures/subplot_model.h"

namespace kvx {

namespace {

constexpr int kMinWidth = 320;
constexpr int kMinHeight = 240;
// The figure size of a first window (no saved placement, no size of the
// application's own).
constexpr int kFirstFigureWidth = 640;
constexpr int kFirstFigureHeight = 480;
constexpr int kBusyPaneWidth = 64;
constexpr int kIconSize = 32;
// The show commands as stored: normal, minimised, maximised.
constexpr int kShowNormal = 1;
constexpr int kShowMinimized = 2;
constexpr int kShowMaximized = 3;
// Bits of the instance's uiOptions: one hides the tool bar, the other fixes the window's size.
constexpr int kNoToolbar = 0x40;
constexpr int kNoResize = 0x80;

QRect virtualDesktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 1024 x 768 desktop is assumed.
    return screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

std::optional<QRect> placementToRestore(const StoredPlacement& stored, const QRect& desktop, int iconSize) {
    int left = stored.left, right = stored.right, top = stored.top, bottom = stored.bottom;
    // A missing key reads as -1, so any edge absent from the settings means nothing is restored.
    if (left < 0 || right < 0 || top < 0 || bottom < 0 || left > right || top > bottom) return std::nullopt;
    const QRect rect(QPoint(left, top), QSize(right - left, bottom - top));
    if (!rect.intersects(desktop)) return std::nullopt;
    const int screenRight = desktop.x() + desktop.width();
    const int screenBottom = desktop.y() + desktop.height();
    // Only left and top are clamped, and the size is taken from the clamped left. Example: desktop
    // 0,0 1920 x 1080, edges left 1900, right 2500, top 100, bottom 600. screenRight is 1920 and
    // 1900 >= 1888, so left becomes 1888 and the result is 1888,100 with size 612 x 500.
    if (left >= screenRight - iconSize) left = screenRight - iconSize;
    if (top >= screenBottom - iconSize) top = screenBottom - iconSize;
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

MainFrame::MainFrame(HxDocument* document, FigureView* view) : document_(document), view_(view) {
    setWindowTitle(QStringLiteral("Untitled - Halvexon Runtime"));
    setMinimumSize(kMinWidth, kMinHeight);
    toolBar_ = addToolBar(QStringLiteral("Standard"));
    toolBar_->setObjectName(QStringLiteral("StandardToolBar"));
    statusBar()->setSizeGripEnabled(false);
    statusPane_ = new QLabel(this);
    busyPane_ = new QLabel(this);
    busyPane_->setFixedWidth(kBusyPaneWidth);
    statusBar()->addWidget(statusPane_, 1);
    statusBar()->addPermanentWidget(busyPane_);
    setCentralWidget(view_);
    resetDataAction_ = new QAction(QStringLiteral("&Reset Data"), this);
    connect(resetDataAction_, &QAction::triggered, this, &MainFrame::resetData);
    addAction(resetDataAction_);
    commands_ = new DocumentCommands(this, document_, figureViewCommands(view_));
    commands_->buildMenuBar();
    installMenuBarKey(this);
    if (document_->host() != nullptr) {
        // The host's window services and dialogs go through this window, with busyPane_ as their
        // busy pane. The destructor undoes both.
        document_->host()->setWindowServices(this);
        document_->host()->setDialogTarget(this, busyPane_);
    }
    {
        const auto store = openShellSettings();
        store->beginGroup(QLatin1String(kSettingsGroup));
        const QByteArray bars = store->value(QStringLiteral("BarSettings")).toByteArray();
        store->endGroup();
        // An empty value means no saved bar state, and the default layout stays.
        if (!bars.isEmpty()) restoreState(bars);
    }
    // The figure size is set after the bars exist so that their space is added around the view.
    if (!restoreWindowPlacement()) setFigureSize(kFirstFigureWidth, kFirstFigureHeight);
    connect(&engineTimer_, &QTimer::timeout, this, &MainFrame::engineTick);
    engineTimer_.start(10);
}

MainFrame::~MainFrame() {
    // A registration that has already moved to another window is left alone.
    if (document_->host() != nullptr && document_->host()->dialogTarget().owner == this)
        document_->host()->setDialogTarget(nullptr, nullptr);
    if (document_->host() != nullptr && document_->host()->windowServices() == this)
        document_->host()->setWindowServices(nullptr);
}

bool MainFrame::restoreWindowPlacement() {
    const auto store = openShellSettings();
    store->beginGroup(QLatin1String(kSettingsGroup));
    StoredPlacement stored;
    // A missing or non-integer value gives nullopt.
    auto read = [&](const char* key) -> std::optional<int> {
        const QVariant v = store->value(QLatin1String(key));
        bool ok = false;
        const int n = v.toInt(&ok);
        return v.isValid() && ok ? std::optional<int>(n) : std::nullopt;
    };
    stored.flags = read("WindowFlags");
    stored.showCommand = read("WindowShowCmd");
    stored.left = read("WindowLeft").value_or(-1);
    stored.right = read("WindowRight").value_or(-1);
    stored.top = read("WindowTop").value_or(-1);
    stored.bottom = read("WindowBottom").value_or(-1);
    // CmdPanelHeight is read, and its value is dropped.
    read("CmdPanelHeight");
    store->endGroup();
    const std::optional<QRect> rect = placementToRestore(stored, virtualDesktop(), kIconSize);
    if (!rect) return false;
    setGeometry(*rect);
    // The state is set after setGeometry, so the stored rectangle becomes the normal geometry a
    // maximised or minimised window returns to.
    if (stored.showCommand == kShowMaximized) setWindowState(Qt::WindowMaximized);
    else if (stored.showCommand == kShowMinimized) setWindowState(Qt::WindowMinimized);
    return true;
}

void MainFrame::saveWindowPlacement() {
    // While maximised or minimised, normalGeometry is the rectangle to come back to. Before the
    // first show it can be invalid, and the current geometry is used.
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const int show = isMaximized() ? kShowMaximized : isMinimized() ? kShowMinimized : kShowNormal;
    const auto store = openShellSettings();
    store->beginGroup(QLatin1String(kSettingsGroup));
    store->setValue(QStringLiteral("WindowFlags"), 0);
    store->setValue(QStringLiteral("WindowShowCmd"), show);
    store->setValue(QStringLiteral("WindowLeft"), normal.left());
    // Right and bottom are stored as left + width and top + height, so placementToRestore's right
    // - left gives the same width back.
    store->setValue(QStringLiteral("WindowRight"), normal.left() + normal.width());
    store->setValue(QStringLiteral("WindowTop"), normal.top());
    store->setValue(QStringLiteral("WindowBottom"), normal.top() + normal.height());
    store->endGroup();
}

void MainFrame::updateCaption() { setWindowTitle(documentTitle_ + QStringLiteral(" - Halvexon Runtime")); }

// An empty title keeps the previous document title ("Untitled" at first).
void MainFrame::applyApplicationOptions() {
    const QString title = document_->titleText();
    if (!title.isEmpty()) documentTitle_ = title;
    updateCaption();
    const int32_t options = document_->uiOptions();
    // Without an instance (options -1) the tool bar is hidden and the size is fixed as well.
    if (options < 0 || (options & kNoToolbar) != 0) toolBar_->hide();
    if (options < 0 || (options & kNoResize) != 0) {
        setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        // The window is fixed at its present size. A later setFigureSize sees minimum == maximum
        // and keeps it fixed at the new size.
        setFixedSize(size());
    }
    double w = 0, h = 0;
    AppBlockHeader* block = document_->block();
    // The application's own window size is truncated to int; setFigureSize ignores a width or
    // height of 0 or less.
    if (block != nullptr && document_->instanceId() >= 0 &&
        getInstanceWindowSize(document_->instanceId(), block, &w, &h))
        setFigureSize(static_cast<int>(w), static_cast<int>(h));
}

void MainFrame::resetData() {
    if (!document_->canResetData()) return;
    const int32_t status = document_->resetData();
    // Status 0 means the reset succeeded, and no message is shown.
    if (status == 0) return;
    const char* text = getErrorText(status, document_->block());
    QMessageBox::warning(this, windowTitle(),
                         text != nullptr && text[0] != '\0' ? qStringFromEngineText(text) : QStringLiteral("Reset error"));
}

void MainFrame::engineTick() {
    EngineHost* host = document_->host();
    // Engine work waits while a handler runs (a nested event loop).
    if (host == nullptr || host->block() == nullptr || host->handlerRunning()) return;
    runInterpreter(blockEngine(host->block()), 0);
    document_->periodicUpdate();
    // Reset Data's enabled state follows the document on every tick.
    resetDataAction_->setEnabled(document_->canResetData());
}

bool MainFrame::setFigureSize(int width, int height) {
    if (view_ == nullptr || width <= 0 || height <= 0) return false;
    // Before the first show the bars have no geometry yet: lay them out now
    // so that the frame-minus-view difference is the real one.
    if (!isVisible()) {
        ensurePolished();
        if (QLayout* l = layout()) {
            l->invalidate();
            l->activate();
        }
    }
    const QSize frame = size();
    const QSize viewSize = view_->size();
    // The view gets the requested size and the frame keeps its bars. Example: frame 800 x 600,
    // view 780 x 520 and a request of 640 x 480 give a frame of 660 x 560.
    const QSize target(frame.width() + width - viewSize.width(), frame.height() + height - viewSize.height());
    if (minimumSize() == maximumSize()) setFixedSize(target);  // not resizable: stays fixed at the new size
    else resize(target);
    raise();
    // Lay the widgets out now, so that the view has its new size at once.
    if (QLayout* l = layout()) l->activate();
    return true;
}

bool MainFrame::figureSize(int* width, int* height) {
    if (view_ == nullptr) return false;
    *width = view_->width();
    *height = view_->height();
    return true;
}

bool MainFrame::setDocumentTitle(const QString& title) {
    documentTitle_ = title;
    updateCaption();
    return true;
}

bool MainFrame::redrawNow() {
    if (view_ == nullptr) return false;
    // repaint paints at once, unlike update, which only schedules a paint.
    view_->repaint();
    return true;
}

void MainFrame::requestClose() {
    // Closed from the event loop, once no handler runs (quit is called from
    // one): the terminate handlers must not run inside it.
    QTimer::singleShot(0, this, [this]() {
        EngineHost* host = document_->host();
        // Reschedules itself on each pass of the event loop until no handler runs.
        if (host != nullptr && host->handlerRunning()) requestClose();
        else close();
    });
}

void MainFrame::showStatusText(const QString& text) {
    statusPane_->setText(text);
    // Painted at once, so the text shows even while the engine keeps the event loop from running.
    statusPane_->repaint();
}

void MainFrame::closeEvent(QCloseEvent* event) {
    EngineHost* host = document_->host();
    if (host != nullptr && host->handlerRunning()) {  // closes once the handler is done
        // Ignoring the event keeps the window open; requestClose closes it later.
        event->ignore();
        requestClose();
        return;
    }
    // closing_ keeps a second accepted close event from saving and closing again.
    if (!closing_) {
        closing_ = true;
        const auto store = openShellSettings();
        store->beginGroup(QLatin1String(kSettingsGroup));
        store->setValue(QStringLiteral("BarSettings"), saveState());
        store->endGroup();
        // The bar state is synced before saveWindowPlacement opens its own store.
        store->sync();
        saveWindowPlacement();
        // The timer stops before the document closes, so no tick runs on a closed document.
        engineTimer_.stop();
        document_->close();
    }
    event->accept();
}

}  // namespace kvx
