// Stand-ins for the render services whose parts are drawn elsewhere (the
// 3-D box). Each call logs one line on a trace driver, e.g.
// "[decor draw3DBox]", and draws nothing; on other drivers it does nothing.
// The 2-D decorations and the 3-D scene are the real ones.
#pragma once
#include "graphics/render/decor/axes_decorations.h"
#include "graphics/render/flow/text_flow.h"
#include "graphics/render/math_glue.h"
#include "graphics/render/render_services.h"
#include "graphics/render/scene/record_scene.h"

namespace kvx {

// The 2-D decorations with the 3-D box as a stand-in.
class StandInDecorations : public AxesDecorations {
public:
    void draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg, const PlotStyle& xygrid,
                   DrawingDriver& driver) override;
    void draw3DAxisLabels(const AxesState& axes, const FigureStyle& style, DrawingDriver& driver) override;
};

// One set of services: the stand-ins, the control flow, typeset text and
// the 3-D scene (no erlocus distance unless one is given).
struct StandInServices {
    StandInDecorations decorations;
    TextFlow controls;
    RecordMathText math;
    RecordScene scene{&math};
    RenderServices services{&decorations, &controls, &math, &scene, nullptr};
};

}  // namespace kvx
