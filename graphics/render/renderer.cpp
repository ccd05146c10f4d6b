/*
 * Paints one section of a display list into a subplot. drawDisplayList first scans the section for
 * the last subplot style record and the tick formats, then sets up margins, fits the plot
 * rectangle to the tick labels and finds the font unit. A measuring walk gathers the colour map,
 * the lights, the vertical-controls flag and the control extents. The drawing walk then sends each
 * record through drawRecord to the kind drawings, the control flow or the 3-D scene, clipped to
 * the plot rectangle. The decorations follow, clipped to the outer rectangle. Every walk restarts
 * at the same start, and all state of the call lives in one Paint.
 */
#include "graphics/render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/render/paint_control.h"
#include "graphics/render/plot_style.h"
#include "graphics/render/render_kinds.h"
#include "graphics/render/section_walk.h"

namespace kvx {

namespace {

// Any one of the three custom-tick options makes the grid and tick drawing walk the section for
// kind 66 records.
constexpr uint32_t kCustomTickBits = kOptionXCustomTicks | kOptionYCustomTicks | kOptionZCustomTicks;

// The text kind plus the contiguous range from slider to text field are measured and drawn as
// controls.
bool isControlKind(int32_t kind) { return kind == kRecordText || (kind >= kRecordSlider && kind <= kRecordTextField); }

// Sliders are the only controls still measured and drawn while the controls are vertical.
bool isSlider(int32_t kind) { return kind == kRecordSlider || kind == kRecordSliderLine; }

// The records drawn in title-only mode.
bool drawnInEveryMode(int32_t kind) {
    // These kinds carry state for later records, or are sliders, which drawControlRecord lays out
    // measure-only in title-only mode.
    switch (kind) {
        case kRecordMaterial:
        case kRecordTickFormat:
        case kRecordAltScale:
        case kRecordSlider:
        case kRecordSliderLine:
        case kRecordTabs:
        case kRecordFontBegin:
        case kRecordFontEnd:
        case kRecordSubplot:
            return true;
        default:
            return false;
    }
}

bool titleDue(const AxesState& axes, DrawingDriver& driver) {
    // The title needs both the label and margin options, margins the layout kept, a non-empty
    // title text and a driver that can draw text.
    const uint32_t both = kOptionLabel | kOptionMargin;
    return (axes.optionFlags & both) == both && !(axes.layoutStatus & kLayoutMarginsDropped) &&
           axes.titleText[0] != 0 && driver.has(kOpDrawText);
}

// The whole state of one call.
struct Paint {
    // The FigureStyle is held by value, so a section's style record overwrites this copy and
    // leaves the caller's style untouched.
    Paint(DisplayListView l, AxesState& a, DrawingDriver& d, RenderServices& s, const FigureStyle& f)
        : list(l), axes(a), driver(d), services(s), style(f) {}
    DisplayListView list;
    AxesState& axes;
    DrawingDriver& driver;
    RenderServices& services;
    FigureStyle style;
    bool titleOnly = false;
    bool framed = false;
    // One tenth of the control font's height of "M"; it stays 1 when the driver cannot measure
    // text.
    double fontUnit = 1;
    double contentHeight = 0;
    int32_t columns = 1;
    bool vertical = false;
    ColourMap colourMap;
    RecordRef lights{};
    bool hasLights = false;
    RecordRef material{};
    bool hasMaterial = false;
    TickFormats formats;
    int32_t tabCount = 0;
    const double* tabStops = nullptr;
    uint32_t textStyle = 0;
    uint32_t textColour = kColourBlack;
    // startLayout is called once per paint, at the first control that is drawn.
    bool layoutStarted = false;
    bool sceneReady = false;
};

void rememberColourMap(const RecordRef& r, ColourMap* map) {
    if (r.n < 1) return;
    // k is capped at (n - 1) / 3 so that the three columns after the count word stay in the
    // payload: with n = 10, k is at most 3, giving red at w+5, green at w+8 and blue at w+11 to
    // w+13, the last payload word.
    const int64_t k = recordCount(r.w[4], (r.n - 1) / 3);
    // A count that is not valid leaves the earlier map in place; a later valid map replaces it.
    if (k < 0) return;
    map->count = static_cast<int32_t>(k);
    map->red = r.w + 5;
    map->green = r.w + 5 + k;
    map->blue = r.w + 5 + 2 * k;
}

// First pass over the section: it draws nothing and collects what the drawing walk needs before
// any record is drawn.
void measuringWalk(Paint& p, int32_t position) {
    SectionWalk walk(p.list, position);
    RecordRef r;
    while (walk.next(&r)) {
        switch (r.kind) {
            case kRecordColormap:
                if (!p.titleOnly) rememberColourMap(r, &p.colourMap);
                break;
            case kRecordLights:
                p.lights = r;
                p.hasLights = true;
                break;
            case kRecordVertControls:
                // The flag affects only the control records after it in the section.
                if (r.n >= 1) p.vertical = r.w[4] != 0;
                break;
            default:
                // contentHeight and columns accumulate over the whole section and are later passed
                // to startLayout and to each control.
                if (isControlKind(r.kind) && (!p.vertical || isSlider(r.kind))) {
                    p.services.controls->measureRecord(r, p.vertical, &p.contentHeight, &p.columns);
                }
                break;
        }
    }
}

// The custom-tick walks: kind 68 selects the y scale, kind 66 is handed on.
template <typename Each>
void customTickWalk(Paint& p, int32_t position, Each each) {
    SectionWalk walk(p.list, position);
    RecordRef r;
    while (walk.next(&r)) {
        if (r.kind == kRecordAltScale && r.n >= 1) {
            // The flag is switched as the walk meets each kind 68 record, so a tick record uses
            // the y scale in force at its position.
            p.axes.altYActive = r.w[4] != 0 ? 1 : 0;
        } else if (r.kind == kRecordTicks) {
            each(r);
        }
    }
    // The flag is reset so that later drawing starts on the main y scale.
    p.axes.altYActive = 0;
}

void drawBackground(Paint& p) {
    const AxesState& a = p.axes;
    if (!p.driver.has(kOpPolyline)) return;
    // A framed 2-D subplot gets the plot background as a closed five-point polyline around the
    // plot rectangle.
    if (p.framed && !a.is3D) {
        const double x[5] = {a.plotLeft, a.plotRight, a.plotRight, a.plotLeft, a.plotLeft};
        const double y[5] = {a.plotTop, a.plotTop, a.plotBottom, a.plotBottom, a.plotTop};
        p.driver.polyline(x, y, 5, p.style.styles[kStylePlotBg]);
        return;
    }
    // Framed 3-D subplots get their background from the 3-D box, and unframed subplots without
    // controls get none.
    if (p.framed || p.contentHeight == 0) return;
    const double h = p.contentHeight;
    double y0 = a.plotTop;
    double y1 = a.plotBottom;
    // A band only as tall as the content: with plotTop 0, plotBottom 300 and h 100 it is pinned at
    // 0..100 with the fixed vertical position, else centred at 100..200; the comparisons keep it
    // right for an inverted axis.
    if (std::fabs(a.plotTop - a.plotBottom) > h) {
        if (p.style.plotMargin.fixedControlVPos) {
            y1 = a.plotBottom < a.plotTop ? a.plotTop - h : a.plotTop + h;
        } else {
            y0 = (a.plotTop + a.plotBottom - h) / 2;
            y1 = (a.plotTop + a.plotBottom + h) / 2;
        }
    }
    const double x[5] = {a.plotLeft, a.plotRight, a.plotRight, a.plotLeft, a.plotLeft};
    const double y[5] = {y0, y0, y1, y1, y0};
    p.driver.polyline(x, y, 5, p.style.styles[kStyleControlBg]);
}

const PlotStyle& frameStyle(const Paint& p, bool highlighted) {
    return p.style.styles[highlighted ? kStyleHighlight : kStyleFrame];
}

void drawBehindRecords(Paint& p, int32_t position, bool highlighted) {
    if (!p.framed) return;
    Decorations& d = *p.services.decorations;
    const FigureStyle& s = p.style;
    // In perspective the 3-D axis labels go behind the records; orthographic ones are drawn after
    // the records.
    if (p.axes.is3D) {
        d.draw3DBox(p.axes, frameStyle(p, highlighted), s.styles[kStylePlotBg], s.styles[kStyleXyGrid], p.driver);
        if (!p.axes.orthographic && p.driver.has(kOpPolyline)) {
            d.draw3DAxisLabels(p.axes, frameStyle(p, highlighted), s, p.driver);
        }
        return;
    }
    // The order is grid, custom grids, then scale overview, all beneath the records.
    d.drawBackgroundGrid(p.axes, s.styles[kStyleXyGrid], p.driver);
    if (p.axes.optionFlags & kCustomTickBits) {
        customTickWalk(p, position,
                       [&](const RecordRef& r) { d.drawCustomGrid(p.axes, r, s.styles[kStyleXyGrid], p.driver); });
    }
    d.drawScaleOverview(p.axes, s.styles[kStyleScaleOverview], p.driver);
}

// Kind 67: the text at word 6 with its length in word 5, for axes 0 to 2.
void rememberTickFormat(const RecordRef& r, TickFormats* formats) {
    if (r.n < 2) return;
    const int64_t axis = recordCount(r.w[4], 2);
    // The length is capped at (n - 2) * 8 bytes, the words from 6 to the end of the payload, so
    // the text stays inside the record.
    const int64_t length = recordCount(r.w[5], (r.n - 2) * 8);
    // A bad axis word or length leaves the formats unchanged; a later kind 67 for the same axis
    // replaces an earlier one.
    if (axis < 0 || length < 0) return;
    formats->text[axis] = reinterpret_cast<const char*>(r.w + 6);
    formats->length[axis] = static_cast<int32_t>(length);
}

// Tick labels wider than the left or right margin (y labels, those of the
// alternative y axis, the x labels at the ends of the axis) move that edge
// of the plot rectangle in until they fit, half a digit's width clear of
// the subplot's edge (a label flush with the window's edge lost the
// antialiased side of its first stroke). The rectangle stays in the
// AxesState, so that the drawing below and every mapping of the pointer to
// data use the same one. The labels follow the width (the x labels, and
// under equal scaling the y labels too): a few rounds, the widening only
// growing.
void fitPlotRectToLabels(Paint& p, ScratchArea scratch) {
    // With tickUnitX 10, a label that reaches 30 pixels out asks for 35.
    const double clear = 0.5 * std::fabs(p.axes.tickUnitX);
    double leftReach = 0, rightReach = 0;
    for (int32_t round = 0; round < 3; ++round) {
        double left = 0, right = 0;
        p.services.decorations->measureTickLabelReach(p.axes, p.style, p.formats, scratch, p.driver, &left, &right);
        if (left > 0) left += clear;
        if (right > 0) right += clear;
        // The reaches only grow, so a later round never narrows the rectangle back; the loop stops
        // early once fitPlotRectToTickLabels returns false.
        leftReach = std::fmax(leftReach, left);
        rightReach = std::fmax(rightReach, right);
        if (!fitPlotRectToTickLabels(&p.axes, leftReach, rightReach)) return;
    }
}

void drawControlRecord(Paint& p, RecordRef& r, const EditState& edit, ScratchArea scratch) {
    // Non-slider controls are skipped when the controls are vertical or in title-only mode.
    if (!isSlider(r.kind) && (p.vertical || p.titleOnly)) return;
    ControlFlow& flow = *p.services.controls;
    if (!p.layoutStarted) {
        // The layout starts from the content height that the measuring walk summed.
        flow.startLayout(p.axes, p.vertical, p.style.plotMargin.fixedControlVPos != 0, p.contentHeight);
        p.layoutStarted = true;
    }
    ControlCall call{};
    call.record = r;
    call.style = &p.style;
    // This is the same colour that drawBackground painted behind the controls: the plot background
    // when framed, else the control background.
    call.backgroundColour = p.style.styles[p.framed ? kStylePlotBg : kStyleControlBg].fillColour;
    call.columns = p.columns;
    call.tabStops = p.tabStops;
    call.tabStopCount = p.tabCount;
    call.math = (p.axes.optionFlags & kOptionMath) != 0;
    call.verticalControls = p.vertical;
    call.measureOnly = p.titleOnly;
    call.fontUnit = p.fontUnit;
    call.textStyle = p.textStyle;
    call.textColour = p.textColour;
    // A record is identified by its list index; the caret goes only to the record being edited,
    // and focusSubplot < 0 means nothing is being edited.
    const bool editing = edit.focusSubplot >= 0 && edit.focusRecord == r.start;
    call.caretStart = editing ? edit.caretStart : -1;
    call.caretEnd = editing ? edit.caretEnd : -1;
    call.scratch = scratch;
    flow.drawControl(p.axes, call, p.driver);
}

// In a 3-D subplot these kinds go to the scene instead of to the 2-D drawings.
bool is3DSceneKind(int32_t kind) {
    switch (kind) {
        case kRecordPlot:
        case kRecordResponse:
        case kRecordArea:
        case kRecordPlot3:
        case kRecordLine3:
        case kRecordPolygons:
        case kRecordText2D:
        case kRecordMath2D:
        case kRecordText3D:
        case kRecordMath3D:
            return true;
        default:
            return false;
    }
}

void drawRecord(Paint& p, RecordRef& r, KindContext& c, const EditState& edit) {
    const int32_t kind = r.kind;
    // Title-only mode keeps only the state records and the sliders.
    if (p.titleOnly && !drawnInEveryMode(kind)) return;
    DrawingDriver& d = p.driver;
    if (p.axes.is3D && is3DSceneKind(kind)) {
        // Scene records are dropped when begin found that the scene list would not fit.
        if (!p.sceneReady) return;
        // A record too short for the full style gets the default PlotStyle.
        PlotStyle style = r.n >= kFullStyleWords ? unpackPlotStyle(nullptr, r.w, 0, false) : PlotStyle{};
        // This is word 4 of the last material record met so far in the walk, so a material record
        // applies only to the records that follow it.
        const int64_t material = p.hasMaterial && p.material.n >= 1 ? p.material.start + 4 : -1;
        p.services.scene->addRecord(p.axes, r, style, material, c.scratch, d);
        return;
    }
    // Kinds guarded by twoD are ignored in 3-D subplots.
    const bool twoD = !p.axes.is3D;
    switch (kind) {
        case kRecordPlot:
        case kRecordResponse:
        case kRecordArea:
        case kRecordPlot3:
            drawPointsAndLines(r, c);
            break;
        case kRecordLine:
            if (twoD) drawInfiniteLine(r, c);
            break;
        case kRecordLine3:
            if (twoD) drawLineOfPlanes(r, c);
            break;
        case kRecordCircle:
        case kRecordEllipse:
            if (twoD) drawCircles(r, c);
            break;
        case kRecordBar:
            if (twoD) drawBars(r, c);
            break;
        case kRecordRootLocus:
            if (twoD) drawRootLocus(r, c);
            break;
        case kRecordImage8:
        case kRecordImage16:
            if (twoD) drawImageKind(r, c);
            break;
        case kRecordPcolor:
            if (twoD) drawPcolor(r, c);
            break;
        case kRecordMaterial:
            p.material = r;
            p.hasMaterial = true;
            break;
        case kRecordErlocus:
            if (twoD) drawErlocusImage(r, c, p.services.erlocus);
            break;
        case 49: case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 59: {
            // The design grids use the figure's grid style, overridden by the record's line-style
            // words (words 4 to 7).
            if (!twoD || r.n < kLineStyleWords) break;
            // Kinds 49 to 52 need the grid or full-grid option; kinds 53 and up need one more word
            // after the line style, and kind 55 needs the ellipse operation.
            if (kind <= 52 && !(p.axes.optionFlags & (kOptionGrid | kOptionFullGrid))) break;
            if (kind >= 53 && r.n < kLineStyleWords + 1) break;
            if (kind == 55 && !d.has(kOpEllipse)) break;
            const PlotStyle style = unpackPlotStyle(&p.style.styles[kStyleGrid], r.w, 0, true);
            p.services.decorations->drawDesignGrid(p.axes, r, style, (p.axes.optionFlags & kOptionFullGrid) != 0, d);
            break;
        }
        case kRecordText2D:
            // Text needs at least 3 scratch words.
            if (d.has(kOpDrawText) && c.scratch.count >= 3) drawTextAtPoint(r, c);
            break;
        case kRecordMath2D: {
            double x = 0, y = 0;
            if (d.has(kOpDrawText) && c.scratch.count >= 3 && textRecordPoint(r, c, &x, &y)) {
                p.services.math->drawMathText(x, y, r, c.scratch, d);
            }
            break;
        }
        case kRecordLegend:
            if (p.axes.optionFlags & kOptionLegend) {
                p.services.decorations->drawLegend(p.axes, r, p.framed, p.style, c.scratch, d);
            }
            break;
        case kRecordTickFormat:
            rememberTickFormat(r, &p.formats);
            break;
        case kRecordAltScale:
            // The records after a kind 68 whose word 4 is nonzero use the alternative y scale
            // until the next kind 68.
            if (r.n >= 1) p.axes.altYActive = r.w[4] != 0 ? 1 : 0;
            break;
        case kRecordTabs:
            layOutTabStops(r, c, &p.tabCount, &p.tabStops);
            break;
        case kRecordFontBegin:
            beginFont(r, c, &p.textStyle, &p.textColour);
            break;
        case kRecordFontEnd:
            endFont(c, &p.textStyle, &p.textColour);
            break;
        default:
            if (isControlKind(kind)) drawControlRecord(p, r, edit, c.scratch);
            break;
    }
}

}  // namespace

void setUpLabelMetrics(AxesState& axes, const FigureStyle& style, DrawingDriver& driver) {
    // These pixel sizes stand when the driver cannot measure text; each font is measured by its
    // width and height of "0".
    double tickW = 10, tickH = 12, labelW = 10, labelH = 12, titleH = 12;
    if (driver.has(kOpMeasureText)) {
        if (driver.has(kOpSetFont)) {
            double w = 0, h = 0;
            setFontWithFallback(driver, style.fonts[kFontTitle], style.fonts[kFontTitle]);
            driver.measureText("0", 1, &w, &h, nullptr, nullptr);
            titleH = h;
            setFontWithFallback(driver, style.fonts[kFontTick], style.fonts[kFontTick]);
            driver.measureText("0", 1, &tickW, &tickH, nullptr, nullptr);
            setFontWithFallback(driver, style.fonts[kFontLabel], style.fonts[kFontLabel]);
            driver.measureText("0", 1, &labelW, &labelH, nullptr, nullptr);
        } else {
            // Without font setting, one measured digit serves for the tick, label and title sizes.
            driver.measureText("0", 1, &tickW, &tickH, nullptr, nullptr);
            labelW = tickW;
            labelH = titleH = tickH;
        }
    }
    setMarginUnits(&axes, tickW, tickH, labelW, labelH, titleH);
    const PlotMargin& m = style.plotMargin;
    setAxesMargins(&axes, m.left, m.right, m.top, m.bottom, m.centeredLabelWidth, m.centeredLabelHeight);
}

bool drawDisplayList(DisplayListView list, int32_t& position, ScratchArea scratch, AxesState& axes,
                     const FigureStyle* figureStyle, bool highlighted, EditState edit, DrawingDriver& driver,
                     RenderServices& services) {
    // Null or negative inputs become empty, so every walk finds nothing.
    if (!list.data || list.length < 0) list.length = 0;
    if (!scratch.words || scratch.count < 0) scratch.count = 0;
    PaintControl ownControl;
    // Without a control from the caller, a local one serves this call.
    if (scratch.control == nullptr) scratch.control = &ownControl;
    PaintControl& control = *scratch.control;
    // This baseline lets the end of the call tell whether loans failed during this paint.
    const int64_t shortfalls = control.shortfalls();
    // A negative position starts the walks at list.length.
    const int32_t start = position < 0 ? list.length : position;
    Paint p(list, axes, driver, services, figureStyle ? *figureStyle : builtinDefaultFigureStyle());
    // Title-only mode is chosen when the layout marks the plot empty.
    p.titleOnly = (axes.layoutStatus & kLayoutPlotEmpty) != 0;
    // Frame drawing needs both a valid transform and the frame option.
    p.framed = axes.transformValid && (axes.optionFlags & kOptionFrame);

    // The last style record of the section is the figure style of all of it;
    // its tick formats are known before the frame is laid out.
    {
        SectionWalk walk(list, start);
        RecordRef r;
        while (walk.next(&r)) {
            if (r.kind == kRecordSubplotStyle && r.n >= kSubplotStyleWords) {
                loadRecordFigureStyle(list.data, r.start, &p.style);
            } else if (r.kind == kRecordTickFormat) {
                rememberTickFormat(r, &p.formats);
            }
        }
    }
    const FontSpec& figfont = p.style.fonts[kFontFigure];
    const FontSpec& controlfont = p.style.fonts[kFontControl];
    // In title-only mode the title is drawn here, first, because the later title call is skipped
    // in that mode.
    if (p.titleOnly && titleDue(axes, driver)) {
        if (driver.has(kOpClip)) driver.clipBegin(axes.outerLeft, axes.outerRight, axes.outerTop, axes.outerBottom);
        services.decorations->drawSubplotTitle(axes, p.style, scratch, driver);
        if (driver.has(kOpClip)) driver.clipEnd();
    }
    // Margins are recomputed only when marked stale, and before the label fit, which starts from
    // them.
    if (axes.marginsStale) setUpLabelMetrics(axes, p.style, driver);
    if (!p.titleOnly && p.framed && !axes.is3D) fitPlotRectToLabels(p, scratch);
    if (driver.has(kOpMeasureText)) {
        setFontWithFallback(driver, controlfont, controlfont);
        double h = 0;
        driver.measureText("M", 1, nullptr, &h, nullptr, nullptr);
        // For example, an "M" 20 pixels high gives a font unit of 2.
        p.fontUnit = h / 10;
    }
    services.controls->measureMetrics(p.style, p.fontUnit, driver);
    // The figure font is left current for the records.
    setFontWithFallback(driver, figfont, figfont);

    measuringWalk(p, start);

    const bool clip = driver.has(kOpClip);
    if (!p.titleOnly) {
        if (clip) driver.clipBegin(axes.plotLeft, axes.plotRight, axes.plotTop, axes.plotBottom);
        drawBackground(p);
        drawBehindRecords(p, start, highlighted);
    }

    ScratchArea work = scratch;
    if (axes.is3D) {
        // In 3-D the lower half of scratch is the records' work area and the upper half holds the
        // scene list: with 101 words, work gets 50 and the scene 51.
        work.count = scratch.count / 2;
        const ScratchArea upper{scratch.words ? scratch.words + work.count : nullptr, scratch.count - work.count,
                                scratch.control};
        p.sceneReady = services.scene->begin(axes, upper);
    }

    KindContext c{axes, work, driver, p.style, p.fontUnit, p.colourMap};
    SectionWalk walk(list, start);
    RecordRef r;
    // After a cancel request the walk only finds the section's end.
    while (walk.next(&r))
        if (!control.cancelled(1 + r.n / 2)) drawRecord(p, r, c, edit);
    // When the walk stopped early, the end is the list's length, so the return value reports no
    // further section.
    const int32_t end = walk.stopped() ? list.length : walk.position();
    // Reset because kind 68 records may have left the alternative scale on.
    axes.altYActive = 0;

    // A cancelled paint does not draw the scene.
    if (axes.is3D && p.sceneReady && !control.cancelled())
        services.scene->draw(axes, p.hasLights ? &p.lights : nullptr, p.colourMap, driver);
    // The open pop-up is drawn after all records so that it lies over them.
    services.controls->drawOpenPopup(axes, driver);
    if (control.shortfalls() > shortfalls && !p.titleOnly && driver.has(kOpDrawText)) {
        // What memory did not allow to be drawn is not left out silently.
        static constexpr char kShort[] = "Not enough memory: part of the figure is not drawn";
        driver.drawText(axes.plotLeft + 4, std::min(axes.plotTop, axes.plotBottom) + 4, kShort,
                        static_cast<int32_t>(sizeof kShort - 1), kAlignLeft | kAlignTop, std::nullopt);
    }

    if (!p.titleOnly) {
        // Orthographic 3-D axis labels come after the records, still inside the plot clip.
        if (p.framed && axes.is3D && axes.orthographic && driver.has(kOpPolyline)) {
            services.decorations->draw3DAxisLabels(axes, frameStyle(p, highlighted), p.style, driver);
        }
        if (clip) driver.clipEnd();
    }
    // The next section's start is set before the decorations are drawn.
    position = end;

    if (!p.titleOnly) {
        // The decorations are clipped to the outer rectangle, because tick labels and titles lie
        // outside the plot rectangle.
        if (clip) driver.clipBegin(axes.outerLeft, axes.outerRight, axes.outerTop, axes.outerBottom);
        if (p.framed && !axes.is3D) {
            Decorations& d = *services.decorations;
            d.drawAxesAndTickLabels(axes, frameStyle(p, highlighted), highlighted, p.style, p.formats, scratch, driver);
            customTickWalk(p, start, [&](const RecordRef& t) {
                d.drawCustomTicks(axes, t, frameStyle(p, highlighted), p.style, scratch, driver);
            });
        }
        if (titleDue(axes, driver)) services.decorations->drawSubplotTitle(axes, p.style, scratch, driver);
        // For controls that are unframed and have no transform, "..." at the upper right appears
        // when yOffset is positive, and at the lower right when yMax exceeds yOffset.
        if (p.contentHeight != 0 && !axes.transformValid && axes.yLimitMode != 0 && driver.has(kOpDrawText)) {
            if (axes.yOffset > 0) {
                driver.drawText(axes.plotRight, (axes.outerTop + axes.plotTop) / 2, "...", 3, kAlignRight,
                                std::nullopt);
            }
            if (axes.yMax > axes.yOffset) {
                driver.drawText(axes.plotRight, axes.plotBottom, "...", 3, kAlignRight | kAlignTop, std::nullopt);
            }
        }
        if (clip) driver.clipEnd();
    }
    axes.altYActive = 0;
    // True while more of the list follows this section.
    return position < list.length;
}

}  // namespace kvx
