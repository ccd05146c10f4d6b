// The figure view's commands: Undo, Redo, Copy (SVG, PDF and PNG on one
// clipboard entry), Select All, Print, Print Preview and Figure Font, as
// actions of the view with their shortcuts; and the selection a context
// click makes before a figure menu opens.
#pragma once
#include <QAction>
#include <QList>
#include <QObject>

#include <cstdint>

class QMimeData;
class QPainter;
class QPrinter;
class QRectF;

namespace kvx {

class FigureView;
class HxDocument;

class FigureViewCommands : public QObject {
    Q_OBJECT
public:
    FigureViewCommands(FigureView* view, HxDocument* document);

    QAction* undo() const { return undo_; }
    QAction* redo() const { return redo_; }
    QAction* copy() const { return copy_; }
    QAction* selectAll() const { return selectAll_; }
    QAction* print() const { return print_; }
    QAction* printPreview() const { return printPreview_; }
    QAction* figureFont() const { return figureFont_; }
    // Enables the actions for the instance's current state.
    void updateActions();

    // The figure (or its selected subplot) drawn for the clipboard at 0.95
    // of the painted size: image/svg+xml, application/pdf and image/png.
    QMimeData* figureMimeData();
    void copyToClipboard();
    // Paints the figure as the view shows it, scaled to fit the printer's
    // printable area with its proportions kept, without the window's
    // background.
    void printOn(QPrinter* printer);
    // The same into a painter, fitted to `page` (in the painter's units).
    void paintPage(QPainter& painter, const QRectF& page);
    // Makes the subplot under the point the selection (context click).
    void selectForContextMenu(double x, double y);

private:
    void doSelectAll();
    void chooseFigureFont();

    FigureView* view_;
    HxDocument* document_;
    QAction* undo_;
    QAction* redo_;
    QAction* copy_;
    QAction* selectAll_;
    QAction* print_;
    QAction* printPreview_;
    QAction* figureFont_;
};

// The commands object of a view with the input layer, or null.
FigureViewCommands* figureViewCommands(FigureView* view);

}  // namespace kvx
