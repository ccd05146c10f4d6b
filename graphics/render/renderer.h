// The display-list renderer: draws one section of a figure's display list
// (the records from a subplot selector, kind 82, to the next one) into its
// subplot through a drawing driver.
//
// One call makes a preparation (title-only test, the last style record of
// the section, label metrics, room for the y tick labels, font unit, control
// metrics), one measuring walk and one drawing walk, in fixed layers: clip,
// background, grids or 3-D box, the records in list order, the 3-D scene,
// the open pop-up menu, then, clipped to the outer rectangle, the frame with
// ticks and labels, the title and the scroll marks of a control panel.
//
// Display lists come from packages: every walk checks each record's header
// (a whole, non-negative n that keeps the record inside the list) and stops
// at the first bad one; every count inside a record is checked against n;
// kinds outside 1..82 are skipped.
//
// What the renderer writes: altYActive of the AxesState (cleared before the
// return); the margin units, margins and plot rectangle when marginsStale is
// set; the plot rectangle of a framed 2-D subplot whose y tick labels need
// more room than the margins give (or no longer need what they took);
// through the control flow the scroll state of a panel and the extent words
// of controls; tab-stop positions and legend placement words inside the
// list's records. Working storage is the scratch area, the free part of the
// display-list heap; a record that needs more borrows it from the area's
// PaintControl (one of the call's own when the area brings none), and what
// memory does not allow is reported there and named in the plot. The
// drawing walk polls the control's cancel test; after a request it only
// finds the section's end.
#pragma once
#include <cstdint>

#include "app/model/figure_style.h"
#include "graphics/figures/axes_state.h"
#include "graphics/figures/drawing_driver.h"
#include "graphics/render/render_services.h"

namespace kvx {

// The words of a figure's display list; the renderer writes reserved words
// of some records.
struct DisplayListView {
    double* data;
    int32_t length;
};

// The text field being edited (focusSubplot >= 0): its record is the one at
// list index focusRecord.
struct EditState {
    int32_t focusSubplot = -1;
    int32_t focusRecord = -1;
    int32_t caretStart = -1;
    int32_t caretEnd = -1;
};

// Draws the section whose selector stands at `position`, sets `position` to
// where it ended (the next selector or the list length, or where a bad
// record stopped the walk) and returns whether the list goes on after it.
// A null figure style means the built-in default.
bool drawDisplayList(DisplayListView list, int32_t& position, ScratchArea scratch, AxesState& axes,
                     const FigureStyle* figureStyle, bool highlighted, EditState edit, DrawingDriver& driver,
                     RenderServices& services);

// Measures "0" in the title, tick and label fonts, stores the font units and
// the figure style's plot margin and lays the plot rectangle out again in the
// outer rectangle; clears marginsStale.
void setUpLabelMetrics(AxesState& axes, const FigureStyle& style, DrawingDriver& driver);

}  // namespace kvx
