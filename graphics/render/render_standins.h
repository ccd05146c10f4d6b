// Stand-ins for the render services whose parts are drawn elsewhere (the
// 3-D scene). Each call logs one line on a trace driver, e.g.
// "[scene draw]", and draws nothing; on other drivers it does nothing.
#pragma once
#include "graphics/render/decor/axes_decorations.h"
#include "graphics/render/flow/text_flow.h"
#include "graphics/render/math_glue.h"
#include "graphics/render/render_services.h"

namespace kvx {

// The decorations, 3-D box included, are the real ones.
using StandInDecorations = AxesDecorations;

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
