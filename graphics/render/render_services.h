// The parts of a subplot's drawing that live outside the renderer: the axes
// decorations (frame, ticks, grids, title, legend, 3-D box), the control
// flow of panels (metrics, layout, controls, the open pop-up), typeset math
// and the 3-D scene. The renderer decides when each is called; these
// interfaces do the drawing: decor/axes_decorations.h (2-D and the 3-D box),
// flow/, math_glue.h and scene/record_scene.h; render_service_set.h holds one
// set of them.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/drawing_driver.h"

namespace kvx {

class PaintControl;

// Free words of the display-list heap that a paint may use as working
// storage, and the drawing's control (graphics/render/paint_control.h),
// which lends more when a record needs more than the area holds.
struct ScratchArea {
    double* words;
    int64_t count;
    PaintControl* control = nullptr;
};

// `words` words of working memory for one record: the area's own when they
// fit, else lent by its control (valid until the next loan); nullptr when
// neither can (the record is not drawn, and the control learns why).
double* scratchWords(const ScratchArea& area, int64_t words);

// One record of a section: w points at its kind word; the n payload words
// follow the 4 header words, all inside the list (the walk has checked it).
struct RecordRef {
    double* w;
    int64_t start;  // list index of the kind word
    int32_t kind;
    int64_t n;
    int64_t words() const { return n + 4; }
};

// The three tick formats of a section (axes 0, 1, 2): bytes inside the list.
struct TickFormats {
    const char* text[3] = {nullptr, nullptr, nullptr};
    int32_t length[3] = {0, 0, 0};
};

struct Decorations {
    virtual ~Decorations() = default;
    // Behind the records of a framed 2-D subplot.
    virtual void drawBackgroundGrid(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) = 0;
    virtual void drawCustomGrid(const AxesState& axes, const RecordRef& ticks, const PlotStyle& style,
                                DrawingDriver& driver) = 0;
    virtual void drawScaleOverview(const AxesState& axes, const PlotStyle& style, DrawingDriver& driver) = 0;
    // Framed 3-D subplots.
    virtual void draw3DBox(const AxesState& axes, const PlotStyle& frame, const PlotStyle& plotbg,
                           const PlotStyle& xygrid, DrawingDriver& driver) = 0;
    // frame: the "frame" style ("hilight" for the highlighted subplot).
    virtual void draw3DAxisLabels(const AxesState& axes, const PlotStyle& frame, const FigureStyle& style,
                                  DrawingDriver& driver) = 0;
    // Control-design grids (kinds 49 to 56 and 59) with the record's line style.
    virtual void drawDesignGrid(const AxesState& axes, const RecordRef& record, const PlotStyle& style, bool fullGrid,
                                DrawingDriver& driver) = 0;
    // `work`: working memory of typeset labels (the "math" option).
    virtual void drawLegend(const AxesState& axes, RecordRef& legend, bool framed, const FigureStyle& style,
                            ScratchArea work, DrawingDriver& driver) = 0;
    // Over the records, clipped to the outer rectangle.
    virtual void drawAxesAndTickLabels(const AxesState& axes, const PlotStyle& frame, bool highlighted,
                                       const FigureStyle& style, const TickFormats& formats, ScratchArea work,
                                       DrawingDriver& driver) = 0;
    virtual void drawCustomTicks(const AxesState& axes, const RecordRef& ticks, const PlotStyle& frame,
                                 const FigureStyle& style, ScratchArea work, DrawingDriver& driver) = 0;
    // How far the automatic tick labels (y, alternative y, the ends of x)
    // reach out from the plot rectangle's left and right edges (pixels, 0
    // where they stay inside);
    // measures only. Without decorations' own labels: 0 and 0.
    virtual void measureTickLabelReach(const AxesState& axes, const FigureStyle& style, const TickFormats& formats,
                                       ScratchArea work, DrawingDriver& driver, double* left, double* right) {
        (void)axes, (void)style, (void)formats, (void)work, (void)driver;
        *left = *right = 0;
    }
    virtual void drawSubplotTitle(const AxesState& axes, const FigureStyle& style, ScratchArea work,
                                  DrawingDriver& driver) = 0;
};

// Everything a control of a panel needs from the renderer for one record.
struct ControlCall {
    RecordRef record;
    const FigureStyle* style;
    uint32_t backgroundColour;
    int32_t columns;
    const double* tabStops;  // positions inside the list, or null
    int32_t tabStopCount;
    bool math;
    bool verticalControls;
    bool measureOnly;  // lay out (write the extent words) without drawing
    double fontUnit;
    uint32_t textStyle, textColour;  // the text font state (kinds 79, 80)
    int32_t caretStart, caretEnd;    // -1, -1 unless the field is being edited
    ScratchArea scratch;             // working memory (skin pictures, typeset text)
};

struct ControlFlow {
    virtual ~ControlFlow() = default;
    // Control metrics from the control font and the font unit.
    virtual void measureMetrics(const FigureStyle& style, double fontUnit, DrawingDriver& driver) = 0;
    // The measuring pass: adds one record's rows to the content height and
    // widens the column count.
    virtual void measureRecord(const RecordRef& record, bool verticalControls, double* contentHeight,
                               int32_t* columns) = 0;
    // The first control of a section starts the layout (and sets the scroll
    // state of content larger than the plot rectangle).
    virtual void startLayout(AxesState& axes, bool verticalControls, bool fixedVPos, double contentHeight) = 0;
    // Kinds 60 and 69 to 76; a kind-74 record whose menu is open is kept to
    // be drawn again, open, by drawOpenPopup.
    virtual void drawControl(AxesState& axes, const ControlCall& call, DrawingDriver& driver) = 0;
    virtual void drawOpenPopup(AxesState& axes, DrawingDriver& driver) = 0;
};

struct MathText {
    virtual ~MathText() = default;
    // Typeset math (kinds 62, 64) at a pixel point.
    virtual void drawMathText(double x, double y, const RecordRef& record, ScratchArea work,
                              DrawingDriver& driver) = 0;
};

// A section's colour map (kind 13): k entries of red, green, blue in 0..1,
// inside the list, the three columns one after the other (green = red + k,
// blue = green + k).
struct ColourMap {
    int32_t count = 0;
    const double* red = nullptr;
    const double* green = nullptr;
    const double* blue = nullptr;
};

struct Scene {
    virtual ~Scene() = default;
    // A 3-D subplot's scene list over the upper half of the scratch area;
    // false when it does not fit (3-D primitives are dropped then).
    virtual bool begin(const AxesState& axes, ScratchArea area) = 0;
    // A 3-D record (kinds 1, 2, 4, 15, 16, 17, 61 to 64) into the scene;
    // materialWord is the list index of word 4 of the section's material
    // record (kind 18) met so far, or -1.
    virtual void addRecord(const AxesState& axes, const RecordRef& record, const PlotStyle& style,
                           int64_t materialWord, ScratchArea work, DrawingDriver& driver) = 0;
    // Sorts and draws the scene with the colour map and the light record.
    virtual void draw(const AxesState& axes, const RecordRef* lights, const ColourMap& map,
                      DrawingDriver& driver) = 0;
};

// How far the nominal polynomial (degree f, coefficients c0..cf, c0 the
// leading one) is from one that has s = x + iy as a root, measured with the
// f x f weighting matrix; `work` holds 2f words. The control library answers
// it; a point where the weighting gives no information answers a value that
// is not finite (drawn white).
struct ErlocusDistance {
    virtual ~ErlocusDistance() = default;
    virtual double distance(const double* coefficients, const double* weights, int32_t degree, double x, double y,
                            double* work) = 0;
};

struct RenderServices {
    Decorations* decorations;
    ControlFlow* controls;
    MathText* math;
    Scene* scene;
    ErlocusDistance* erlocus;  // may be null: erlocus images are not drawn then
};

}  // namespace kvx
