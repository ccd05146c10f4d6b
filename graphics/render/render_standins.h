// Stand-ins for the render services whose parts are drawn elsewhere (axes
// decorations, the 3-D scene). Each call logs one line on a trace driver,
// e.g. "[decor drawAxesAndTickLabels style=hilight]", and draws nothing; on
// other drivers it does nothing.
#pragma once
#include "graphics/render/flow/text_flow.h"
#include "graphics/render/math_glue.h"
#include "graphics/render/render_services.h"

namespace kvx {

class StandInDecorations : public Decorations {
public:
    void drawBackgroundGrid(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) override;
    void drawCustomGrid(const AxesState& axes, const RecordRef& ticks, const PlotStyle& style,
                        DrawingDriver& driver) override;
    void drawScaleOverview(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) override;
    void draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg, const PlotStyle& xygrid,
                   DrawingDriver& driver) override;
    void draw3DAxisLabels(const AxesState& axes, const FigureStyle& style, DrawingDriver& driver) override;
    void drawDesignGrid(const AxesState& axes, const RecordRef& record, const PlotStyle& style, bool fullGrid,
                        DrawingDriver& driver) override;
    void drawLegend(const AxesState& axes, RecordRef& legend, bool framed, const FigureStyle& style,
                    DrawingDriver& driver) override;
    void drawAxesAndTickLabels(const AxesState& axes, const PlotStyle& frame, bool highlighted,
                               const FigureStyle& style, const TickFormats& formats, DrawingDriver& driver) override;
    void drawCustomTicks(const AxesState& axes, const RecordRef& ticks, const PlotStyle& frame,
                         DrawingDriver& driver) override;
    void drawSubplotTitle(const AxesState& axes, const FigureStyle& style, DrawingDriver& driver) override;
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
