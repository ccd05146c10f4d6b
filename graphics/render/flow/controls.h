// The rows of a control panel: tabbed paragraphs, button rows (push
// buttons, check boxes, radio buttons), sliders, pop-up menus and text
// fields. Each lays its row out at the flow position y (the row's top edge
// on the page), draws it unless measure-only, reports its active rectangle
// in the words its record reserves (extent_words.h) and, where the row
// owns its height, moves y down the page by the row height.
#pragma once
#include <cstdint>
#include <optional>

#include "graphics/render/flow/control_metrics.h"
#include "graphics/render/flow/widgets.h"

namespace kvx {

// Text with tabs (to the next tab stop) and newlines (to the next line);
// one trailing newline is ignored; every line, an empty text too, moves y
// by one label row. Pieces are drawn in `font` (the control font with the
// text font state applied by the caller).
void drawTabbedText(const ControlEnv& env, double* y, const char* text, int32_t length, const FontSpec& font,
                    uint32_t colour, bool dim);

// Item colours: n words, 1 meaning the default look.
struct ColourList {
    const double* words = nullptr;
    int32_t count = 0;
    std::optional<uint32_t> at(int32_t i) const;
};

// A row of buttons: the text's first tab field is the label, every further
// field an item at the tab stop of its index (a trailing tab adds none).
// type 'b', 'c' or 'r'. Reports the row's y from, y to and the column
// count in rowExtent.
void drawButtonControls(const ControlEnv& env, double* y, char type, double selected, double pressed,
                        const char* text, int32_t length, const ColourList& colours, bool dim, double rowExtent[3]);

// A slider of group c with up to 10 values between min and max (or
// logarithmically): label at column c, track over the following column.
// Reports from, to, centre and half thickness in extent.
struct SliderSpec {
    int32_t group = -1;
    double min = 0, max = 1;
    bool logarithmic = false;
    const double* values = nullptr;
    int32_t count = 0;
    ColourList colours;
    const char* label = nullptr;
    int32_t labelLength = 0;
    bool vertical = false;
};
void drawSliderControl(const ControlEnv& env, double* y, const SliderSpec& slider, bool dim, double extent[4]);

// The fraction of the track of a slider value.
double sliderFraction(double value, double min, double max, bool logarithmic);

// A pop-up menu. Closed: the label, then the selected item's box at
// columnX; the box is reported and y advances. Open: the item list over
// the control with the highlighted item (-1: none) banded; the list is
// reported and y kept.
struct PopupSpec {
    const char* label = nullptr;
    int32_t labelLength = 0;
    MenuItems items;
    int32_t selected = 0;  // from 0
    std::optional<uint32_t> colour;
};
void drawPopupControl(const ControlEnv& env, double* y, const PopupSpec& popup, bool open, int32_t highlight,
                      double columnX, bool dim, double extent[4]);

// A text field of group c: label at column c, the box over the next column;
// y is left to the caller. align 'l' or 'r'.
struct FieldSpec {
    int32_t group = 0;
    const char* label = nullptr;
    int32_t labelLength = 0;
    const char* text = nullptr;
    int32_t textLength = 0;
    char align = 'l';
    int32_t caret = -1, selectionEnd = -1;
    std::optional<uint32_t> colour;
};
void drawTextFieldControl(const ControlEnv& env, double y, const FieldSpec& field, bool dim, double extent[4]);

}  // namespace kvx
