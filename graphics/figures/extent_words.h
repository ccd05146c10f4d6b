// The words of control records that the renderer fills with where each
// control was drawn last, and that hit testing reads on the next mouse event.
// Word numbers count from the record's kind word (word 0). Only the renderer
// fills or zeroes them, except the button pressed state, which hit testing
// writes and the renderer reads.
//
// All positions are pixels of the drawing surface. "From" and "to" follow
// the layout direction: a slider runs from its start (left, or bottom with
// vertical controls) to its end (right, or top); a row runs from its top
// edge to its bottom edge as drawn (y grows downward on screens).
#pragma once
#include <cstdint>

namespace kvx {

// Sliders (kinds 69, 70): the active range of the track and its row. A
// value v maps to from + (to - from) * fraction(v).
constexpr int32_t kSliderExtentFrom = 7;       // track start + 12 sx / k
constexpr int32_t kSliderExtentTo = 8;         // from + track length
constexpr int32_t kSliderExtentCentre = 9;     // row centre (x with vertical controls)
constexpr int32_t kSliderExtentHalfWidth = 10; // half the row thickness

// Buttons, check boxes, radio buttons (kinds 71 to 73): the row; the item
// under a point comes from the tab stops of the row's columns.
constexpr int32_t kButtonSelected = 4;     // the application's state
constexpr int32_t kButtonPressed = 5;      // written by hit testing
constexpr int32_t kButtonRowFrom = 6;      // row top as drawn
constexpr int32_t kButtonRowTo = 7;        // row bottom as drawn
constexpr int32_t kButtonColumns = 8;      // the flow's column count

// Pop-up menus (kind 74): the closed box and the open list, each x from,
// x to, y top, y bottom.
constexpr int32_t kPopupSelected = 4;   // 1-based
constexpr int32_t kPopupOpenState = 5;  // -1 closed, else the highlighted item + 1
constexpr int32_t kPopupClosedExtent = 9;   // words 9 to 12
constexpr int32_t kPopupOpenExtent = 13;    // words 13 to 16
constexpr int32_t kPopupExtentXFrom = 0;    // offsets inside either quadruple
constexpr int32_t kPopupExtentXTo = 1;
constexpr int32_t kPopupExtentTop = 2;
constexpr int32_t kPopupExtentBottom = 3;

// Text fields (kinds 75, 76): the field's active box.
constexpr int32_t kFieldExtentXFrom = 4;
constexpr int32_t kFieldExtentXTo = 5;
constexpr int32_t kFieldExtentYFrom = 6;
constexpr int32_t kFieldExtentYTo = 7;

// Tab stops (kind 77): k stop positions (offsets from the area start) in
// words 5 to 4 + k.
constexpr int32_t kTabStopsFirst = 5;

// Legend (kind 65): words 6 to 9 (filled by the legend drawing).
constexpr int32_t kLegendExtentFirst = 6;
constexpr int32_t kLegendExtentWords = 4;

}  // namespace kvx
