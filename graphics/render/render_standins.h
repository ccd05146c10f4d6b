// Stand-ins for the render services whose parts are drawn elsewhere (the
// 3-D box, the 3-D scene). Each call logs one line on a trace driver, e.g.
// "[decor draw3DBox]", and draws nothing; on other drivers it does nothing.
// The 2-D decorations are the real ones.
#pragma once
#include "graphics/render/decor/axes_decorations.h"
#include "graphics/render/flow/text_flow.h"
#include "graphics/render/math_glue.h"
#include "graphics/render/render_services.h"

namespace kvx {

// The 2-D decorations with the 3-D box as a stand-in.
class StandInDecorations : public AxesDecorations {
public:
    void draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg, const PlotStyle& xygrid,
                   DrawingDriver& driver) override;
    void draw3DAxisLabels(const AxesState& axes, const PlotStyle& frame, const FigureStyle& style,
                          DrawingDriver& driver) override;
};

class StandInScene : public Scene {
public:
    bool begin(const AxesState& axes, ScratchArea area) override;
    void addRecord(const AxesState& axes, const RecordRef& record, const PlotStyle& style, int64_t materialWord,
                   ScratchArea work, DrawingDriver& driver) override;
    void draw(const AxesState& axes, const RecordRef* lights, DrawingDriver& driver) override;
};

// One set of services: the stand-ins, the control flow and typeset text
// (no erlocus distance unless one is given).
struct StandInServices {
    StandInDecorations decorations;
    TextFlow controls;
    RecordMathText math;
    StandInScene scene;
    RenderServices services{&decorations, &controls, &math, &scene, nullptr};
};

}  // namespace kvx
