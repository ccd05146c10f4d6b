/*
 * Routes the figure view's mouse, wheel and key events into the application model's processing
 * functions, then turns their result codes into repaints, cursor changes and refreshed command
 * actions. installFigureViewInput creates the commands object and an event filter parented to the
 * view. eventFilter dispatches by event type to mouse, wheel or key; each wraps its model call in
 * beginViewDrawing and endViewDrawing on the host's block and ends with finish. The only state
 * kept between events is dragging_: a handled press sets it, and a release, a move with no button
 * held, or a drag the model refuses clears it.
 */
#include "EXE/figure_view_input.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStatusBar>
#include <QWheelEvent>

#include "EXE/commands.h"
#include "EXE/figure_view.h"
#include "EXE/figure_view_commands.h"
#include "EXE/hx_document.h"
#include "EXE/view_painting.h"
#include "app/model/event_state.h"
#include "app/model/hx_errors.h"
#include "app/model/instances.h"
#include "app/runtime/interaction_modes.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "app/runtime/text_field_edit.h"
#include "app/runtime/view_settings.h"

namespace kvx {

namespace {

// Side of the square pixmap that drawnCursor paints into; the default hot spot 16,16 is its
// centre.
constexpr int kCursorSide = 32;

// Cursors that Qt has no shape for, drawn in black with a white outline.
QCursor drawnCursor(int32_t code) {
    // The pixmap starts transparent, so only the stroked outline forms the cursor's shape.
    QPixmap pixmap(kCursorSide, kCursorSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Each path is stroked twice: a 4-pixel white pen under a 2-pixel black one leaves a 1-pixel
    // white rim on each side, so the shape stays visible on dark backgrounds.
    auto stroke = [&](const QPainterPath& path) {
        p.strokePath(path, QPen(Qt::white, 4));
        p.strokePath(path, QPen(Qt::black, 2));
    };
    QPainterPath path;
    // The hot spot stays at the centre except for the lens cursors, which move it to 11,11, near
    // the centre of the lens ellipse (3 to 20).
    int hotX = 16, hotY = 16;
    switch (code) {
        case kCursorZoomIn:
        case kCursorZoomOut:
        case kCursorZoomXIn:
        case kCursorZoomXOut: {
            // A lens with its handle; + or -, and arrows along x for the x zoom.
            path.addEllipse(QRectF(3, 3, 17, 17));
            path.moveTo(18, 18);
            path.lineTo(28, 28);
            // The horizontal bar is the minus; the in variants add the vertical bar to make a
            // plus.
            path.moveTo(7, 11.5);
            path.lineTo(16, 11.5);
            if (code == kCursorZoomIn || code == kCursorZoomXIn) {
                path.moveTo(11.5, 7);
                path.lineTo(11.5, 16);
            }
            // The x variants add a left-pointing arrow along the bottom edge.
            if (code == kCursorZoomXIn || code == kCursorZoomXOut) {
                path.moveTo(1, 27);
                path.lineTo(15, 27);
                path.moveTo(4, 24);
                path.lineTo(1, 27);
                path.lineTo(4, 30);
            }
            hotX = hotY = 11;
            break;
        }
        case kCursorOrbit:
        case kCursorOrbitShift:
        case kCursorRoll:
            // A circular arrow (orbit: about the target; roll: about the view axis).
            path.arcMoveTo(QRectF(5, 5, 22, 22), 30);
            path.arcTo(QRectF(5, 5, 22, 22), 30, code == kCursorRoll ? 300 : 240);
            path.moveTo(24, 5);
            path.lineTo(25.5, 10.5);
            path.lineTo(20, 11);
            // The Shift variant of orbit marks the centre with a square; roll marks it with a
            // small dot.
            if (code == kCursorOrbitShift) path.addRect(QRectF(13, 13, 6, 6));
            if (code == kCursorRoll) path.addEllipse(QRectF(14, 14, 4, 4));
            break;
        case kCursorPanTilt:
            path.moveTo(16, 2);
            path.lineTo(16, 30);
            path.moveTo(2, 16);
            path.lineTo(30, 16);
            path.addEllipse(QRectF(9, 9, 14, 14));
            break;
        case kCursorDollyLateral:
            path.moveTo(2, 16);
            path.lineTo(30, 16);
            path.moveTo(7, 11);
            path.lineTo(2, 16);
            path.lineTo(7, 21);
            path.moveTo(25, 11);
            path.lineTo(30, 16);
            path.lineTo(25, 21);
            path.addRect(QRectF(12, 10, 8, 12));
            break;
        // cursorForCode sends only the ten drawn codes here, so this branch draws only
        // kCursorDollyForward.
        default:  // dolly forward: nested frames
            path.addRect(QRectF(3, 3, 26, 26));
            path.addRect(QRectF(10, 10, 12, 12));
            path.moveTo(3, 3);
            path.lineTo(10, 10);
            path.moveTo(29, 29);
            path.lineTo(22, 22);
            break;
    }
    stroke(path);
    // The painter must end before the pixmap is handed to QCursor.
    p.end();
    return QCursor(pixmap, hotX, hotY);
}

}  // namespace

// Named keys are checked first, so their text (often a control character) is ignored. Other keys
// use their first UTF-16 unit, and a key with no text, such as a bare Shift press, gives 0.
uint32_t hostKeyCode(int qtKey, const QString& text) {
    switch (qtKey) {
        case Qt::Key_Up: return kKeyUp;
        case Qt::Key_Down: return kKeyDown;
        case Qt::Key_Left: return kKeyLeft;
        case Qt::Key_Right: return kKeyRight;
        case Qt::Key_Backspace: return kKeyBackspace;
        case Qt::Key_Tab: return kKeyTab;
        case Qt::Key_Return:
        case Qt::Key_Enter: return kKeyReturn;
        case Qt::Key_Escape: return kKeyEscape;
        case Qt::Key_Delete: return 127;
        default: break;
    }
    if (text.isEmpty()) return 0;
    const uint32_t first = text.at(0).unicode();
    // Example: U+1F600 arrives as units 0xD83D, 0xDE00 and becomes 0xDE00D83D; a lone high
    // surrogate with no second unit is returned as it is.
    if (QChar::isHighSurrogate(first) && text.size() > 1) return first | (uint32_t{text.at(1).unicode()} << 16);
    return first;
}

// One notch is 120 units: +120 gives -1.0, -240 gives 2.0, and high-resolution wheels give
// fractions.
double wheelStep(int angleDeltaY) { return angleDeltaY / -120.0; }

// Drawn cursors are painted anew on every call; any code without a case, including unknown ones,
// gets the arrow.
QCursor cursorForCode(int32_t code) {
    switch (code) {
        case kCursorManipulate: return QCursor(Qt::PointingHandCursor);
        case kCursorMove: return QCursor(Qt::SizeAllCursor);
        case kCursorMoveX:
        case kCursorSizeLeft:
        case kCursorSizeRight: return QCursor(Qt::SizeHorCursor);
        case kCursorMoveY:
        case kCursorSizeTop:
        case kCursorSizeBottom: return QCursor(Qt::SizeVerCursor);
        case kCursorSizeDiagonalA:
        case kCursorSizeDiagonalD: return QCursor(Qt::SizeFDiagCursor);
        case kCursorSizeDiagonalB:
        case kCursorSizeDiagonalC: return QCursor(Qt::SizeBDiagCursor);
        case kCursorZoomIn:
        case kCursorZoomOut:
        case kCursorZoomXIn:
        case kCursorZoomXOut:
        case kCursorOrbit:
        case kCursorOrbitShift:
        case kCursorRoll:
        case kCursorPanTilt:
        case kCursorDollyLateral:
        case kCursorDollyForward: return drawnCursor(code);
        default: return QCursor(Qt::ArrowCursor);
    }
}

// Parenting the filter to the view ties its lifetime to the view.
FigureViewInput::FigureViewInput(FigureView* view, HxDocument* document)
    : QObject(view), view_(view), document_(document) {}

// The commands object is not kept here; eventFilter and finish look it up again through
// figureViewCommands. Mouse tracking lets moves with no button reach processMouseOver, so the
// cursor follows the pointer.
void installFigureViewInput(FigureView* view, HxDocument* document) {
    new FigureViewCommands(view, document);
    auto* input = new FigureViewInput(view, document);
    view->installEventFilter(input);
    view->setMouseTracking(true);
}

bool FigureViewInput::eventFilter(QObject* watched, QEvent* event) {
    // Only the view's own events are handled; all others pass on unchanged.
    if (watched != view_) return false;
    EngineHost* host = document_->host();
    // With no host, no block or no instance, every event goes to the view untouched, including key
    // and mouse events.
    if (host == nullptr || host->block() == nullptr || document_->instanceId() < 0) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: return mouse(static_cast<QMouseEvent*>(event), event->type());
        case QEvent::Wheel: return wheel(static_cast<QWheelEvent*>(event));
        // Show and focus refresh which commands are enabled, but the view still handles the event.
        case QEvent::Show:
        case QEvent::FocusIn:
            if (FigureViewCommands* commands = figureViewCommands(view_)) commands->updateActions();
            return false;
        case QEvent::KeyPress: return key(static_cast<QKeyEvent*>(event));
        case QEvent::ContextMenu: {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            // The selection is made before the menu is built, so building the menu sees the
            // subplot under the click as selected.
            if (FigureViewCommands* commands = figureViewCommands(view_))
                commands->selectForContextMenu(menu->pos().x(), menu->pos().y());
            if (auto* documentCommands = view_->window()->findChild<DocumentCommands*>()) {
                if (QMenu* popup = documentCommands->buildContextMenu(view_)) {
                    // exec runs until the menu closes. Returning true afterwards keeps the view
                    // from handling the context event itself, even when no menu was built.
                    popup->exec(menu->globalPos());
                    delete popup;
                }
            }
            return true;
        }
        case QEvent::ShortcutOverride: {
            // Tab stays in the view (a text field moves its focus with it).
            auto* k = static_cast<QKeyEvent*>(event);
            // Accepting the override stops any shortcut from claiming Tab or Backtab, so the key
            // press reaches key().
            if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
                event->accept();
                return true;
            }
            return false;
        }
        default: return false;
    }
}

bool FigureViewInput::mouse(QMouseEvent* event, QEvent::Type type) {
    EngineHost* host = document_->host();
    // While a model handler runs, events are consumed without being processed, so the model is
    // never re-entered.
    if (host->handlerRunning()) return true;
    const int32_t id = document_->instanceId();
    const double x = event->position().x(), y = event->position().y();
    // The middle button is the left one with Shift held.
    const bool middle = event->button() == Qt::MiddleButton || (event->buttons() & Qt::MiddleButton);
    const bool shift = (event->modifiers() & Qt::ShiftModifier) || middle;
    // Only left and middle presses, releases and double clicks reach the model. Other buttons keep
    // code kMouseHandled and get only the cursor update and finish.
    const bool usable = event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton;
    AppBlockHeader** holder = host->holder();
    beginViewDrawing(host->block(), view_->driverOptions());
    // kMouseHandled is also the result when nothing is sent, so finish does not force a repaint.
    int32_t code = kMouseHandled;
    switch (type) {
        case QEvent::MouseButtonPress:
            if (!usable) break;
            code = processMouseDown(holder, id, shift, x, y);
            // Capture starts only when the model handled the press; otherwise later moves go to
            // processMouseOver as hovers.
            dragging_ = code == kMouseHandled;
            break;
        case QEvent::MouseButtonDblClick:
            if (!usable) break;
            code = processMouseDoubleClick(holder, id, shift, x, y);
            // Double clicks and completed releases mark the document modified whatever code they
            // return.
            document_->setModified(true);
            break;
        case QEvent::MouseButtonRelease:
            // A release with no captured press is ignored.
            if (!usable || !dragging_) break;
            dragging_ = false;
            code = processMouseUp(holder, id, shift);
            document_->setModified(true);
            break;
        default:
            if (dragging_ && !(event->buttons() & (Qt::LeftButton | Qt::MiddleButton))) {
                // The release never came here: a quick click's release
                // can arrive while the press's handlers run, when the
                // window drops input. The press ends as a click.
                dragging_ = false;
                code = processMouseUp(holder, id, shift);
                document_->setModified(true);
            } else if (dragging_) {
                // Any code other than handled or too early ends the capture, and finish then
                // repaints the view at once.
                code = processMouseDrag(holder, id, shift, x, y);
                if (code == kMouseHandled) repaintStatusBar();  // a handler may have set its text
                if (code == kMouseTooEarly) code = kMouseHandled;  // keep the capture
                else if (code != kMouseHandled) dragging_ = false;
            } else {
                code = processMouseOver(holder, id, shift, x, y);
                // Not-now and too-early answers to a hover count as handled, so a hover does not
                // force a synchronous repaint.
                if (code == kMouseNotNow || code == kMouseTooEarly) code = kMouseHandled;
            }
            break;
    }
    endViewDrawing(host->block());
    // During a capture the cursor keeps the shape it had at the press; it is recomputed only
    // outside a drag.
    if (!dragging_) updateCursor(x, y, shift);
    finish(code);
    return true;
}

bool FigureViewInput::wheel(QWheelEvent* event) {
    EngineHost* host = document_->host();
    if (host->handlerRunning()) return true;
    beginViewDrawing(host->block(), view_->driverOptions());
    // Shift comes only from the modifier here, not from the middle button; the horizontal step is
    // always 0.0.
    const int32_t code = processMouseScroll(host->holder(), document_->instanceId(),
                                            (event->modifiers() & Qt::ShiftModifier) != 0, event->position().x(),
                                            event->position().y(), 0.0, wheelStep(event->angleDelta().y()));
    endViewDrawing(host->block());
    finish(code);
    return true;
}

bool FigureViewInput::key(QKeyEvent* event) {
    EngineHost* host = document_->host();
    const int32_t id = document_->instanceId();
    if (host->handlerRunning()) return true;
    // Undo and redo keys are always consumed, even when there is nothing to undo or redo, so they
    // never reach the view or the model's key handling.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Z && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier))) {
        const bool redo = event->key() == Qt::Key_Z && (event->modifiers() & Qt::ShiftModifier);
        if (redo ? canRedoInstance(host->block(), id) : canUndoInstance(host->block(), id)) {
            beginViewDrawing(host->block(), view_->driverOptions());
            const int32_t code = redo ? redoInstance(id, host->holder()) : undoInstance(id, host->holder());
            endViewDrawing(host->block());
            finish(code);
        }
        return true;
    }
    // A missing instance still lets the cursor update below before the key is passed on.
    InstanceRecord* inst = findInstanceRecord(id, host->block());
    // The cursor follows Shift at once.
    const QPointF at = view_->mapFromGlobal(QCursor::pos());
    // The cursor is updated only while the pointer is inside the view.
    if (view_->rect().contains(at.toPoint()))
        updateCursor(at.x(), at.y(), (event->modifiers() & Qt::ShiftModifier) != 0);
    if (inst == nullptr) return false;
    // Keys with Ctrl, Alt or Meta stay the shell's unless a text field edits.
    constexpr auto kCommandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (inst->focusSubplot < 0 && (event->modifiers() & kCommandModifiers)) return false;
    const uint32_t code = hostKeyCode(event->key(), event->text());
    // Keys without a host code go back to Qt unhandled.
    if (code == 0) return false;
    beginViewDrawing(host->block(), view_->driverOptions());
    const int32_t status = processKeyDown(host->holder(), id, code);
    endViewDrawing(host->block());
    // A key that neither the application nor a shortcut takes goes on (a
    // plain figure has neither).
    if (status == kHxUndefElement || status == kHxNonexistentInstance) return false;
    finish(status);
    return true;
}

// repaint rather than update, so text a drag handler set appears while the drag is still going on.
void FigureViewInput::repaintStatusBar() {
    if (auto* window = qobject_cast<QMainWindow*>(view_->window()))
        if (auto* bar = window->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly)) bar->repaint();
}

// Actions are refreshed after every event, since undo levels or the selection may have changed. A
// non-handled code repaints the view synchronously and skips refreshChangedViews.
void FigureViewInput::finish(int32_t code) {
    EngineHost* host = document_->host();
    if (FigureViewCommands* commands = figureViewCommands(view_)) commands->updateActions();
    if (code != kMouseHandled) {
        view_->repaint();
        return;
    }
    document_->refreshChangedViews();
    if (instanceNeedsRepaint(document_->instanceId(), host->block())) view_->update();
}

// The model is asked inside its own drawing bracket; kCursorUnchanged leaves the current cursor as
// it is.
void FigureViewInput::updateCursor(double x, double y, bool shift) {
    EngineHost* host = document_->host();
    beginViewDrawing(host->block(), view_->driverOptions());
    const int32_t code = getCursorCodeAtPoint(host->block(), document_->instanceId(), shift, x, y);
    endViewDrawing(host->block());
    if (code != kCursorUnchanged) view_->setCursor(cursorForCode(code));
}

}  // namespace kvx
