// The single widgets of figure controls, skinned when the driver draws
// images and as vector forms otherwise: text boxes (push buttons, text
// fields, the closed pop-up box), check boxes and radio buttons, the slider
// track with its thumbs and the open menu list.
#pragma once
#include <cstdint>
#include <optional>

#include "graphics/render/flow/control_metrics.h"

namespace kvx {

// The text of a box and its editing state (caret and selection end are byte
// indices, -1 when absent); align is 'l', 'c' or 'r'.
struct BoxText {
    const char* text = nullptr;
    int32_t length = 0;
    char align = 'l';
    int32_t caret = -1;
    int32_t selectionEnd = -1;
};

// Width of a text in the driver's current font (8 px a byte without
// measuring).
double textWidth(DrawingDriver& driver, const char* text, int32_t length);

// Fits the text into `width` pixels by dropping characters: from the start
// for right alignment (caret and selection end move down with it, stopping
// at 0), else from the end (a caret past the new end drops caret and
// selection; a selection end past it is clipped). A negative width keeps
// the text whole.
void fitBoxText(DrawingDriver& driver, BoxText* box, double width);

// How a box looks.
struct BoxLook {
    const FrameSkin* skin;
    const FrameMargins* margins;
    std::optional<uint32_t> colour;  // tint, or the vector outline colour
    bool pressed = false;
    bool dim = false;
};

// A text box whose left edge (outer spacing included) is x0, centred on y0,
// with content `width` wide (negative: as wide as its text, never cut).
void drawTextBox(const ControlEnv& env, const BoxLook& look, BoxText text, double x0, double y0, double width);

void drawButton(const ControlEnv& env, bool pressed, std::optional<uint32_t> colour, bool dim, const char* text,
                int32_t length, double x0, double y0);
void drawTextFieldBox(const ControlEnv& env, std::optional<uint32_t> colour, bool dim, const BoxText& text,
                      double x0, double y0, double width);
void drawPopupBox(const ControlEnv& env, std::optional<uint32_t> colour, bool dim, const char* text, int32_t length,
                  double x0, double y0, double width);

// The vector frame: a white rectangle 5u beyond the text area (which starts
// 10u right of x0) and textHeight/2 + 5u above and below y0, the selection
// band in yellow, then the outline (thick when pressed).
void drawVectorFrame(const ControlEnv& env, double x0, double y0, double contentWidth, double textHeight,
                     double selX, double selWidth, std::optional<uint32_t> colour, bool pressed);

// State 0 off, 1 on, 2 pressed; x is the control's left, y its centre.
void drawCheckbox(const ControlEnv& env, int32_t state, std::optional<uint32_t> colour, bool dim, double x, double y);
void drawRadioButton(const ControlEnv& env, int32_t state, std::optional<uint32_t> colour, bool dim, double x,
                     double y);
void drawVectorCheckbox(DrawingDriver& driver, int32_t state, double x, double y, double u,
                        std::optional<uint32_t> colour);
void drawVectorRadio(DrawingDriver& driver, int32_t state, double x, double y, double u,
                     std::optional<uint32_t> colour);

// A slider track whose active range runs from `from` over `length` pixels
// along the layout axis, centred on `centre` across it (vertical: the range
// runs up the page and centre is an x).
struct SliderThumbs {
    const double* fractions;
    const std::optional<uint32_t>* colours;
    int32_t count;
    bool several;
};
void drawSliderTrack(const ControlEnv& env, double from, double length, double centre, const SliderThumbs& thumbs,
                     bool vertical, bool dim);

// Items of a menu: `count` texts each ended by a NUL, within `length` bytes.
struct MenuItems {
    const char* bytes = nullptr;
    int32_t length = 0;
    int32_t count = 0;
    // Item i (from 0); false when the bytes end before it.
    bool item(int32_t i, const char** text, int32_t* itemLength) const;
};

// The open list's size: the widest item + 8/k; above and below the row
// centre so that the selected item sits on the row.
struct MenuSize {
    double width = 0, above = 0, below = 0;
    int32_t count = 0;
};
MenuSize measureMenuItems(const ControlEnv& env, const MenuItems& items, int32_t selected);

// Draws the open list 12/k right of the box start with the highlighted item
// (-1: none) banded, and reports the list: x from, x to, y top, y bottom.
void drawOpenMenu(const ControlEnv& env, const MenuItems& items, int32_t selected, int32_t highlight,
                  double boxStart, double rowCentre, std::optional<uint32_t> colour, bool dim, double extent[4]);

}  // namespace kvx
