// The axes decorations of a subplot: frame, automatic ticks and tick
// labels, grids and polar axes, the 3-D box, the control-design charts,
// ticks given by ticks records, the title and the legend. Everything draws through the
// driver's polyline, ellipse and text operations; a function whose driver
// lacks the polyline operation (for circles, the ellipse operation) draws
// nothing. Pixels come from the subplot's transforms.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/decor/ticks.h"
#include "graphics/render/render_services.h"

namespace kvx {

// --- frame, ticks and tick labels (axes_2d.cpp) ---

// The tick formats of the three axes (x, y, third).
struct AxisTickFormats {
    TickFormat axis[3];
};

// Frame lines, automatic ticks and tick labels of x, y and the alternative
// y axis, and the axis labels; polar subplots get radial labels only.
// lineStyle is the "frame" (or "hilight") style. `work` is the working
// memory of typeset labels (the "math" option), here and below.
void drawAxesAndTickLabels(const AxesState& axes, const PlotStyle& lineStyle, const FontSpec* tickFont,
                           const FontSpec* labelFont, const AxisTickFormats& formats, DrawingDriver& driver,
                           ScratchArea work = {nullptr, 0});

// How far the automatic tick labels reach out from the plot rectangle's
// left and right edges, in pixels: those of the y axis (left of the plot),
// of the alternative y axis (right of it), and the first and last of the x
// axis (centred below their ticks); 0 on a side where they stay inside.
// Measures through the driver (text measuring needed) and draws nothing;
// polar subplots give 0.
void measureTickLabelReach(const AxesState& axes, const FontSpec* tickFont, const FontSpec* labelFont,
                           const AxisTickFormats& formats, DrawingDriver& driver, ScratchArea work, double* left,
                           double* right);

// --- grids (grids.cpp) ---

void drawBackgroundGrid(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver);
void drawPolarAxes(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver);
// Lines across the plot at a ticks record's major values (axis 0 x, 1 y).
void drawCustomTickGrid(const AxesState& axes, const PlotStyle& style, int32_t axis, int64_t count,
                        const double* values, DrawingDriver& driver);
void drawScaleOverviewFrame(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver);
// The line a x + b y = k across the plot (linear axes only).
void drawLineThroughPlot(const AxesState& axes, const PlotStyle& style, double a, double b, double k,
                         DrawingDriver& driver);
void drawHorizontalLineAt(const AxesState& axes, const PlotStyle& style, double y, DrawingDriver& driver);
void drawVerticalLineAt(const AxesState& axes, const PlotStyle& style, double x, DrawingDriver& driver);
// The circle of centre (cx, cy) and radius r in data units.
void drawDataEllipse(const AxesState& axes, const PlotStyle& style, double cx, double cy, double r,
                     DrawingDriver& driver);
void drawUnitCircle(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver);

// --- control-design charts (charts.cpp) ---

void drawZPlaneGrid(const AxesState& axes, const PlotStyle& style, bool fullGrid, DrawingDriver& driver);
void drawSPlaneGrid(const AxesState& axes, const PlotStyle& style, bool fullGrid, DrawingDriver& driver);
void drawHallGrid(const AxesState& axes, const PlotStyle& style, bool fullGrid, DrawingDriver& driver);
void drawNicholsGrid(const AxesState& axes, const PlotStyle& style, bool fullGrid, DrawingDriver& driver);
// The z-plane curve of natural frequency w = wn T.
void drawZPlaneFrequencyCurve(const AxesState& axes, const PlotStyle& style, double w, DrawingDriver& driver);
// The z-plane spiral of damping ratio zeta.
void drawZPlaneDampingCurve(const AxesState& axes, const PlotStyle& style, double zeta, DrawingDriver& driver);
// The two s-plane rays of damping ratio zeta.
void drawSPlaneDampingLines(const AxesState& axes, const PlotStyle& style, double zeta, DrawingDriver& driver);
// The Nichols curve of closed-loop magnitude m.
void drawNicholsMagnitudeCurve(const AxesState& axes, const PlotStyle& style, double m, DrawingDriver& driver);
// A grid record (kinds 49 to 56 and 59) with its value v (kinds 53 on).
void drawDesignGridRecord(const AxesState& axes, const PlotStyle& style, int32_t kind, double v, bool fullGrid,
                          DrawingDriver& driver);

// --- 3-D box, wall grids and axis labels (box3d.cpp) ---

// The box of a 3-D subplot's limits: per axis the limits lo and hi, the
// limit on the far side from the viewer (back) and the other one (front),
// and the silhouette: the closed hexagon through the six corners other than
// the back and front ones, in pixels (seven points, the last the first).
struct Box3DCorners {
    double lo[3], hi[3];
    double back[3], front[3];
    double outlineX[7], outlineY[7];
};
void compute3DBoxCorners(const AxesState& axes, Box3DCorners* out);
// The silhouette filled with outlineStyle ("plotbg"), the three back edges
// and the wall grids with gridStyle, the tick marks on the walls' outer
// edges with tickStyle ("frame" or "hilight").
void draw3DBox(const AxesState& axes, const PlotStyle& tickStyle, const PlotStyle& outlineStyle,
               const PlotStyle& gridStyle, DrawingDriver& driver);
// The silhouette with lineStyle, then the tick labels and axis labels
// beside the outer edges in the current font (needs the text operation).
void draw3DAxisLabels(const AxesState& axes, const PlotStyle& lineStyle, DrawingDriver& driver);

// --- ticks records (custom_ticks.cpp) ---

// One ticks record: axis 0 x, 1 y (the alternative y while altYActive);
// data values; one label per line of labelText, used in turn.
void drawCustomTicks(const AxesState& axes, int32_t axis, const double* majors, int64_t majorCount,
                     const double* minors, int64_t minorCount, const char* labelText, int32_t labelLength,
                     const FontSpec* tickFont, const FontSpec* labelFont, const PlotStyle& lineStyle,
                     DrawingDriver& driver, ScratchArea work = {nullptr, 0});

// --- title and legend (title_legend.cpp) ---

void drawSubplotTitle(const AxesState& axes, const FigureStyle* style, DrawingDriver& driver,
                      ScratchArea work = {nullptr, 0});

struct LegendLayout {
    double centreX, centreY, halfWidth, halfHeight;
    double symbolX, textX, firstRowY, rowStep, symbolWidth;
};

// Places a legend of n entries (text: one line per entry) in the plot
// rectangle; false when it does not fit (out untouched). spaced: the
// driver's layout steps as margins, else 1 pixel.
bool layoutLegend(const AxesState& axes, int32_t n, const char* text, int32_t textLength, bool spaced,
                  const FontSpec* font, DrawingDriver& driver, LegendLayout* out, ScratchArea work = {nullptr, 0});

// A legend record (kind 65): words[0] the entry count, words[1] the text
// length, words[2..5] the placement written back, then 8 style words per
// entry and the text; `payload` words in all (the caller has checked that
// the header words are there).
void drawLegend(const AxesState& axes, double* words, int64_t payload, bool spaced, const FigureStyle* style,
                DrawingDriver& driver, ScratchArea work = {nullptr, 0});

}  // namespace kvx
