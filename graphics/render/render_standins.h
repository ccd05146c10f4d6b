// Stand-ins for the render services whose parts are drawn elsewhere (the
// 3-D box, the control flow, typeset math, the 3-D scene). Each call logs
// one line on a trace driver, e.g. "[decor draw3DBox]", and draws nothing;
// on other drivers it does nothing. The 2-D decorations are the real ones. The
// control flow counts each control as one 20-pixel row so that panel
// backgrounds and scroll marks can be exercised.
#pragma once
#include "graphics/render/decor/axes_decorations.h"
#include "graphics/render/render_services.h"

namespace kvx {

// The 2-D decorations with the 3-D box as a stand-in.
class StandInDecorations : public AxesDecorations {
public:
    void draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg, const PlotStyle& xygrid,
                   DrawingDriver& driver) override;
    void draw3DAxisLabels(const AxesState& axes, const FigureStyle& style, DrawingDriver& driver) override;
};

class StandInControlFlow : public ControlFlow {
public:
    void measureMetrics(const FigureStyle& style, double fontUnit, DrawingDriver& driver) override;
    void measureRecord(const RecordRef& record, bool verticalControls, double* contentHeight,
                       int32_t* columns) override;
    void startLayout(const AxesState& axes, bool verticalControls, bool fixedVPos, double contentHeight) override;
    void drawControl(AxesState& axes, const ControlCall& call, DrawingDriver& driver) override;
    void drawOpenPopup(AxesState& axes, DrawingDriver& driver) override;

private:
    DrawingDriver* driver_ = nullptr;
};

class StandInMathText : public MathText {
public:
    void drawMathText(double x, double y, const RecordRef& record, ScratchArea work, DrawingDriver& driver) override;
};

class StandInScene : public Scene {
public:
    bool begin(const AxesState& axes, ScratchArea area) override;
    void addRecord(const AxesState& axes, const RecordRef& record, const PlotStyle& style, int64_t materialWord,
                   ScratchArea work, DrawingDriver& driver) override;
    void draw(const AxesState& axes, const RecordRef* lights, DrawingDriver& driver) override;
};

// One set of stand-ins with the services pointing at them (no erlocus
// distance unless one is given).
struct StandInServices {
    StandInDecorations decorations;
    StandInControlFlow controls;
    StandInMathText math;
    StandInScene scene;
    RenderServices services{&decorations, &controls, &math, &scene, nullptr};
};

}  // namespace kvx
