// The control flow of a subplot: the renderer's ControlFlow. It measures the
// control metrics and the rows of every flow record, starts the layout, and
// reads each control record (kinds 60 and 69 to 76, its counts checked
// against the record) to draw it at the flow position, writing its extent
// words; an open pop-up menu is kept and its list drawn last, on top.
#pragma once
#include <cstdint>

#include "graphics/render/flow/control_metrics.h"
#include "graphics/render/render_services.h"

namespace kvx {

class TextFlow : public ControlFlow {
public:
    void measureMetrics(const FigureStyle& style, double fontUnit, DrawingDriver& driver) override;
    void measureRecord(const RecordRef& record, bool verticalControls, double* contentHeight,
                       int32_t* columns) override;
    void startLayout(AxesState& axes, bool verticalControls, bool fixedVPos, double contentHeight) override;
    void drawControl(AxesState& axes, const ControlCall& call, DrawingDriver& driver) override;
    void drawOpenPopup(AxesState& axes, DrawingDriver& driver) override;

    const ControlMetrics& metrics() const { return metrics_; }

private:
    ControlEnv envFor(const AxesState& axes, const ControlCall& call, DrawingDriver& driver) const;

    ControlMetrics metrics_;
    double cursor_ = 0;       // the flow position
    double sliderLine_ = 0;   // the position saved by the last slider that began a line
    bool started_ = false;
    bool vertical_ = false;
    // The open pop-up: its call, where it was drawn and its column.
    bool popupOpen_ = false;
    ControlCall popupCall_{};
    double popupCursor_ = 0;
    double popupColumn_ = 0;
};

}  // namespace kvx
