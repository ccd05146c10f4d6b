// Input of the figure view: mouse presses, moves, releases, double clicks
// and the wheel go to the application model's mouse processing; keys go to
// a focused text field; the pointer shows the cursor of the operation under
// it; Undo (Ctrl+Z) and Redo (Ctrl+Shift+Z) step the instance's levels.
// An event filter on the view, so the view's own class stays as it is.
#pragma once
#include <QCursor>
#include <QEvent>
#include <QObject>
#include <QString>

#include <cstdint>

class QMouseEvent;
class QKeyEvent;
class QWheelEvent;

namespace kvx {

class FigureView;
class HxDocument;

// The host's 32-bit key for a key event: arrows 0xF700 up, 0xF701 down,
// 0xF702 left, 0xF703 right; Backspace 8, Tab 9, Enter 13, Escape 27,
// Delete 127; other text as UTF-16, a surrogate pair as first unit in the
// low half and second in the high half; 0 for keys without a code.
uint32_t hostKeyCode(int qtKey, const QString& text);
// The wheel step of an angle delta: one notch away from the user is -1.
double wheelStep(int angleDeltaY);
// The cursor of a cursor code (shapes where Qt has one, drawn otherwise).
QCursor cursorForCode(int32_t code);

class FigureViewInput : public QObject {
    Q_OBJECT
public:
    FigureViewInput(FigureView* view, HxDocument* document);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool mouse(QMouseEvent* event, QEvent::Type type);
    bool wheel(QWheelEvent* event);
    bool key(QKeyEvent* event);
    // Ends an event: a failure or "nothing to do" repaints at once, other
    // answers repaint when the instance asks for it.
    void finish(int32_t code);
    // The main window's status bar, redrawn at once.
    void repaintStatusBar();
    void updateCursor(double x, double y, bool shift);

    FigureView* view_;
    HxDocument* document_;
    bool dragging_ = false;
};

// Adds the input layer to a view (the filter is the view's child).
void installFigureViewInput(FigureView* view, HxDocument* document);

}  // namespace kvx
