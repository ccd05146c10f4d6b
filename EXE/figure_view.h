// The figure view: paints the document's instance double-buffered, lays it
// out again when its size changes, and drives the idle handler and the
// repaints from a 20 ms timer.
#pragma once
#include <QTimer>
#include <QWidget>

#include "EXE/view_painting.h"

namespace kvx {

class HxDocument;

class FigureView : public QWidget {
    Q_OBJECT
public:
    FigureView(HxDocument* document, const DriverOptions& options, QWidget* parent = nullptr);
    ~FigureView() override;

    const PaintedSize& paintedSize() const { return painted_; }
    const DriverOptions& driverOptions() const { return options_; }
    // The colour a view without a figure shows.
    QColor windowColour() const;

    // A repaint of a changed figure (refreshChangedViews); a minimised
    // window comes back.
    void showChangedFigure();

    // The figure font the Figure Font command chose: used from the next
    // paint on.
    void setFigureFont(const FigureFont& font);
    // The Thick Lines preference, from the next paint on.
    void setThickLines(bool on);

    // One tick of the 20 ms timer (the timer calls it; tests too).
    void idleTick();

    // With recording on, the paints collect the text metrics they measure
    // (for hxrun --metrics: the trace driver then lays out as this view).
    void setRecordingMetrics(bool on) { recordingMetrics_ = on; }
    const std::vector<TraceMetrics>& recordedMetrics() const { return metrics_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HxDocument* document_;
    DriverOptions options_;
    PaintedSize painted_;
    QTimer idleTimer_;
    bool recordingMetrics_ = false;
    std::vector<TraceMetrics> metrics_;
};

}  // namespace kvx
