// The renderer's decorations of subplots: the record-reading side of the
// frame, ticks, grids, charts, ticks records, title and legend, and the box
// of 3-D subplots (decor/box3d.cpp).
#pragma once
#include "graphics/render/render_services.h"

namespace kvx {

// Every method overrides Decorations and the class keeps no state of its own. Each call draws or
// measures using only the axes state, styles, records and driver it is given.
class AxesDecorations : public Decorations {
public:
    void drawBackgroundGrid(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) override;
    // The custom grid and the custom ticks both read a ticks record. The grid takes a single
    // style, while the ticks also take the figure style and a scratch area for text.
    void drawCustomGrid(const AxesState& axes, const RecordRef& ticks, const PlotStyle& style,
                        DrawingDriver& driver) override;
    void drawScaleOverview(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) override;
    void draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg, const PlotStyle& xygrid,
                   DrawingDriver& driver) override;
    void draw3DAxisLabels(const AxesState& axes, const PlotStyle& frame, const FigureStyle& style,
                          DrawingDriver& driver) override;
    void drawDesignGrid(const AxesState& axes, const RecordRef& record, const PlotStyle& style, bool fullGrid,
                        DrawingDriver& driver) override;
    // Unlike the ticks and grid records, the legend record comes by non-const reference, so this
    // call may change it. The scratch area is passed by value.
    void drawLegend(const AxesState& axes, RecordRef& legend, bool framed, const FigureStyle& style,
                    ScratchArea work, DrawingDriver& driver) override;
    void drawAxesAndTickLabels(const AxesState& axes, const PlotStyle& frame, bool highlighted,
                               const FigureStyle& style, const TickFormats& formats, ScratchArea work,
                               DrawingDriver& driver) override;
    void drawCustomTicks(const AxesState& axes, const RecordRef& ticks, const PlotStyle& frame,
                         const FigureStyle& style, ScratchArea work, DrawingDriver& driver) override;
    // Results come back through the left and right pointers rather than as a return value. It
    // takes the same tick formats and scratch area as drawAxesAndTickLabels.
    void measureTickLabelReach(const AxesState& axes, const FigureStyle& style, const TickFormats& formats,
                               ScratchArea work, DrawingDriver& driver, double* left, double* right) override;
    void drawSubplotTitle(const AxesState& axes, const FigureStyle& style, ScratchArea work,
                          DrawingDriver& driver) override;
};

}  // namespace kvx
