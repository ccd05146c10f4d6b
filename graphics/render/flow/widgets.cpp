/*
 * Draws the widget pieces of control rows: framed text boxes (buttons, text fields, pop-up boxes),
 * check boxes, radio buttons, slider tracks and open menu lists. Each routine chooses the skinned
 * look when env.metrics->skins is set, and otherwise a vector look built from polylines and
 * ellipses. The vector paths return early when the driver lacks the operation they need. Text
 * boxes pass through layOutBox, which fits the text to the width and finds the selection band,
 * then through a frame routine and drawBoxContent, which places the text and caret. Menu items are
 * zero-terminated byte runs read by MenuItems::item and sized by measureMenuItems for
 * drawOpenMenu.
 */
#include "graphics/render/flow/widgets.h"

#include <algorithm>
#include <cmath>

#include "graphics/figures/record_words.h"

namespace kvx {

namespace {

constexpr uint32_t kYellow = 0xFF00FFFFu;

// Keeps the low 24 bits and halves the top byte: 0xFF becomes 0x7F.
uint32_t halfAlpha(uint32_t c) { return (c & 0x00FFFFFFu) | (((c >> 24) / 2) << 24); }

// Matches UTF-8 continuation bytes (10xxxxxx), so trimming never splits a character.
bool continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0) == 0x80; }

PlotStyle outline(uint32_t colour, bool thick) {
    PlotStyle s{};
    s.lineStyle = '_';
    s.colour = colour;
    if (thick) s.flags = kStyleThick;
    return s;
}

PlotStyle filled(uint32_t colour) {
    PlotStyle s{};
    s.flags = kStyleFill;
    s.fillColour = colour;
    return s;
}

// Five points close the rectangle back at its first corner.
void rectangle(DrawingDriver& d, double x0, double y0, double x1, double y1, const PlotStyle& style) {
    const double x[5] = {x0, x1, x1, x0, x0};
    const double y[5] = {y0, y0, y1, y1, y0};
    d.polyline(x, y, 5, style);
}

}  // namespace

double textWidth(DrawingDriver& driver, const char* text, int32_t length) {
    if (length <= 0) return 0;
    // Without text measurement, each byte counts 8 units.
    if (!driver.has(kOpMeasureText)) return 8.0 * length;
    double w = 0;
    driver.measureText(text, length, &w, nullptr, nullptr, nullptr);
    return w;
}

// Removes whole characters until the text fits; a negative width leaves the text untouched.
void fitBoxText(DrawingDriver& driver, BoxText* box, double width) {
    if (width < 0) return;
    const bool measure = driver.has(kOpMeasureText);
    double w = textWidth(driver, box->text, box->length);
    while (w > width && box->length > 0) {
        int32_t drop = 1;
        // Right-aligned text loses characters from the start, keeping its end visible, and the
        // caret and selection end shift left with it.
        if (box->align == 'r') {
            while (drop < box->length && continuation(box->text[drop])) ++drop;
            box->text += drop;
            box->length -= drop;
            if (box->caret >= 0) box->caret = std::max(0, box->caret - drop);
            if (box->selectionEnd >= 0) box->selectionEnd = std::max(0, box->selectionEnd - drop);
        } else {
            while (drop < box->length && continuation(box->text[box->length - drop])) ++drop;
            // Left-aligned text loses characters from the end. A caret beyond the kept text
            // removes both caret and selection; a selection end beyond it is clamped.
            box->length -= drop;
            if (box->caret > box->length) {
                box->caret = box->selectionEnd = -1;
            } else if (box->selectionEnd > box->length) {
                box->selectionEnd = box->length;
            }
        }
        // Without measurement, each step subtracts 8: 7 ASCII bytes in width 40 measure 56, then
        // 48, then 40, stopping at 5 bytes.
        w = measure ? textWidth(driver, box->text, box->length) : w - 8;
    }
}

void drawVectorFrame(const ControlEnv& env, double x0, double y0, double contentWidth, double textHeight,
                     double selX, double selWidth, std::optional<uint32_t> colour, bool pressed) {
    DrawingDriver& d = *env.driver;
    if (!d.has(kOpPolyline)) return;
    const double u = env.metrics->unit;
    // The frame spans from 5u to 15u plus the content width right of x0, leaving the content at
    // 10u. Vertically it reaches 5u beyond half the text height on each side.
    const double left = x0 + 5 * u, right = x0 + 15 * u + contentWidth;
    const double half = textHeight / 2 + 5 * u;
    // Fill, then selection band, then outline, so the outline stays on top of the band.
    rectangle(d, left, y0 - half, right, y0 + half, filled(kColourWhite));
    if (selWidth > 0) {
        const double sx0 = x0 + 10 * u + selX;
        rectangle(d, sx0, y0 - textHeight / 2, sx0 + selWidth, y0 + textHeight / 2, filled(kYellow));
    }
    // A pressed box gets a thick outline.
    rectangle(d, left, y0 - half, right, y0 + half, outline(colour.value_or(kColourBlack), pressed));
}

namespace {

// A box's text fitted to its width, the content width and the selection band.
struct LaidOutBox {
    BoxText box;
    double contentWidth = 0;
    double selX = 0, selWidth = 0;
};

LaidOutBox layOutBox(DrawingDriver& d, BoxText box, double width) {
    LaidOutBox out;
    fitBoxText(d, &box, width);
    const double full = textWidth(d, box.text, box.length);
    out.box = box;
    // A negative width sizes the box to the fitted text.
    out.contentWidth = width < 0 ? full : width;
    const int32_t s0 = std::min(box.caret, box.selectionEnd), s1 = std::max(box.caret, box.selectionEnd);
    // The band needs both ends set and distinct; centred text gets none.
    if (s0 >= 0 && s0 < s1 && box.align != 'c') {
        const double a = textWidth(d, box.text, s0), b = textWidth(d, box.text, std::min(s1, box.length));
        // Right-aligned text starts at contentWidth minus its width: with content 100, text 60 and
        // a selection starting 10 in, the band starts at 50.
        out.selX = box.align == 'r' ? out.contentWidth - full + a : a;
        out.selWidth = b - a;
    }
    return out;
}

// The text at the left edge, the centre or the right edge of the content,
// and the caret.
void drawBoxContent(const ControlEnv& env, const LaidOutBox& laid, double contentLeft, double y0,
                    uint32_t textColour, bool dim) {
    DrawingDriver& d = *env.driver;
    const BoxText& box = laid.box;
    const double width = laid.contentWidth;
    if (dim) textColour = halfAlpha(textColour);
    if (d.has(kOpDrawText) && box.length > 0) {
        if (box.align == 'c') {
            d.drawText(contentLeft + width / 2, y0, box.text, box.length, 0, textColour);
        } else if (box.align == 'r') {
            d.drawText(contentLeft + width, y0, box.text, box.length, kAlignRight, textColour);
        } else {
            d.drawText(contentLeft, y0, box.text, box.length, kAlignLeft, textColour);
        }
    }
    // The caret shows only when there is no selection (caret equal to selection end), and only on
    // boxes that are not dimmed or centred.
    if (box.caret >= 0 && box.caret == box.selectionEnd && !dim && box.align != 'c' && d.has(kOpPolyline)) {
        const int32_t at = std::min(box.caret, box.length);
        // For right-aligned text, the caret sits left of the right edge by the width of the text
        // after it.
        const double x = box.align == 'r' ? contentLeft + width - textWidth(d, box.text + at, box.length - at)
                                          : contentLeft + textWidth(d, box.text, at);
        const double h = env.metrics->textHeight;
        const double xs[2] = {x, x};
        const double ys[2] = {y0 - h / 2, y0 + h / 2};
        d.polyline(xs, ys, 2, outline(textColour, false));
    }
}

}  // namespace

void drawSkinnedTextBox(const ControlEnv& env, const BoxLook& look, const BoxText& text, double x0, double y0,
                        double width) {
    const LaidOutBox laid = layOutBox(*env.driver, text, width);
    const SkinScale& s = env.metrics->scale;
    const FrameMargins& m = *look.margins;
    const double h = env.metrics->textHeight;
    composeNineSlice(*look.skin, m, env.skinTarget(look.colour, look.dim), x0, y0, laid.contentWidth, h, laid.selX,
                     laid.selWidth, h);
    // The content starts after the three left margins, converted from skin units by sx/k.
    drawBoxContent(env, laid, x0 + s.sx * ((m.a.left + m.b.left + m.c.left) / s.k), y0, look.skin->text, look.dim);
}

void drawVectorTextBox(const ControlEnv& env, const BoxLook& look, const BoxText& text, double x0, double y0,
                       double width) {
    const LaidOutBox laid = layOutBox(*env.driver, text, width);
    drawVectorFrame(env, x0, y0, laid.contentWidth, env.metrics->textHeight, laid.selX, laid.selWidth, look.colour,
                    look.pressed);
    drawBoxContent(env, laid, x0 + 10 * env.metrics->unit, y0, kColourBlack, look.dim);
}

void drawTextBox(const ControlEnv& env, const BoxLook& look, const BoxText& text, double x0, double y0,
                 double width) {
    if (env.metrics->skins) {
        drawSkinnedTextBox(env, look, text, x0, y0, width);
    } else {
        drawVectorTextBox(env, look, text, x0, y0, width);
    }
}

void drawButton(const ControlEnv& env, bool pressed, std::optional<uint32_t> colour, bool dim, const char* text,
                int32_t length, double x0, double y0) {
    // Pressed buttons take the pressed skin and, in the vector look, a thick outline. With centred
    // text and width -1, the box is sized to the button's text.
    BoxLook look{pressed ? &pressedButtonSkin() : &buttonSkin(), &buttonMargins(), colour, pressed, dim};
    BoxText box;
    box.text = text;
    box.length = length;
    box.align = 'c';
    drawTextBox(env, look, box, x0, y0, -1);
}

void drawTextFieldBox(const ControlEnv& env, std::optional<uint32_t> colour, bool dim, const BoxText& text,
                      double x0, double y0, double width) {
    drawTextBox(env, BoxLook{&textFieldSkin(), &textFieldMargins(), colour, false, dim}, text, x0, y0, width);
}

void drawPopupBox(const ControlEnv& env, std::optional<uint32_t> colour, bool dim, const char* text, int32_t length,
                  double x0, double y0, double width) {
    BoxText box;
    box.text = text;
    box.length = length;
    drawTextBox(env, BoxLook{&popupSkin(), &popupMargins(), colour, false, dim}, box, x0, y0, width);
}

void drawVectorCheckbox(DrawingDriver& d, int32_t state, double x, double y, double u,
                        std::optional<uint32_t> colour) {
    if (!d.has(kOpPolyline)) return;
    const uint32_t c = colour.value_or(kColourBlack);
    // A 12u square from 5u to 17u right of x, reaching 6u on either side of y.
    const double x0 = x + 5 * u, x1 = x + 17 * u, y0 = y + 6 * u, y1 = y - 6 * u;
    rectangle(d, x0, y0, x1, y1, filled(kColourWhite));
    rectangle(d, x0, y0, x1, y1, outline(c, state == 2));
    // A checked box gets a cross from corner to corner; state 2 shows only as the thick outline.
    if (state == 1) {
        const double ax[2] = {x0, x1}, ay[2] = {y0, y1};
        const double bx[2] = {x0, x1}, by[2] = {y1, y0};
        d.polyline(ax, ay, 2, outline(c, false));
        d.polyline(bx, by, 2, outline(c, false));
    }
}

void drawVectorRadio(DrawingDriver& d, int32_t state, double x, double y, double u, std::optional<uint32_t> colour) {
    // Without ellipse support, a radio button is drawn as a check box.
    if (!d.has(kOpEllipse)) {
        drawVectorCheckbox(d, state, x, y, u, colour);
        return;
    }
    const uint32_t c = colour.value_or(kColourBlack);
    const double radius = 6 * u;
    PlotStyle ring = outline(c, state == 2);
    ring.flags |= kStyleFill;
    ring.fillColour = kColourWhite;
    d.ellipse(x + 11 * u, y, radius, radius, ring);
    if (state == 1) {
        // The dot shrinks by size band: radius 6 gives 4, radius 9 gives 6, radius 12 gives 8.4.
        // No dot is drawn when no radius is left.
        const double r = radius > 10 ? 0.7 * radius : radius > 8 ? radius - 3 : radius - 2;
        if (r > 0) d.ellipse(x + 11 * u, y, r, r, filled(c));
    }
}

void drawCheckbox(const ControlEnv& env, int32_t state, std::optional<uint32_t> colour, bool dim, double x,
                  double y) {
    if (env.metrics->skins) {
        drawSkinnedToggle(checkBoxSkin(), state, env.skinTarget(colour, dim), x, y);
    } else {
        drawVectorCheckbox(*env.driver, state, x, y, env.metrics->unit, colour);
    }
}

void drawRadioButton(const ControlEnv& env, int32_t state, std::optional<uint32_t> colour, bool dim, double x,
                     double y) {
    if (env.metrics->skins) {
        drawSkinnedToggle(radioButtonSkin(), state, env.skinTarget(colour, dim), x, y);
    } else {
        drawVectorRadio(*env.driver, state, x, y, env.metrics->unit, colour);
    }
}

void drawSliderTrack(const ControlEnv& env, double from, double length, double centre, const SliderThumbs& thumbs,
                     bool vertical, bool dim) {
    DrawingDriver& d = *env.driver;
    const ControlMetrics& m = *env.metrics;
    // Along the layout axis the track runs toward `ahead` (up the page when vertical).
    const double ahead = vertical ? -env.down : 1;
    if (m.skins) {
        // Steps back 12 skin units along the track before the skinned slider is drawn.
        const double start = from - ahead * m.scale.sx * (12 / m.scale.k);
        drawSkinnedSlider(env.skinTarget(std::nullopt, dim), start, centre, length, thumbs.fractions, thumbs.colours,
                          thumbs.count, thumbs.several, vertical);
        return;
    }
    if (!d.has(kOpPolyline)) return;
    const double u = m.unit;
    auto line = [&](double a0, double c0, double a1, double c1, const PlotStyle& s) {
        const double xs[2] = {vertical ? c0 : a0, vertical ? c1 : a1};
        const double ys[2] = {vertical ? a0 : c0, vertical ? a1 : c1};
        d.polyline(xs, ys, 2, s);
    };
    PlotStyle frame = outline(kColourBlack, false);
    frame.penFlags = kPenFlatCaps | kPenMitredJoins;
    const double to = from + ahead * length;
    const double a[5] = {from, to, to, from, from};
    // The track is a rectangle 6u thick around the centre; `vertical` swaps which array feeds x
    // and which feeds y.
    const double c[5] = {centre - 3 * u, centre - 3 * u, centre + 3 * u, centre + 3 * u, centre - 3 * u};
    d.polyline(vertical ? c : a, vertical ? a : c, 5, frame);
    // Thumb line width is 3u scaled by a million; a zero result falls back to one million.
    int32_t width = storedInt32(3 * u * 1e6);
    if (width == 0) width = 1000000;
    for (int32_t i = 0; i < thumbs.count; ++i) {
        const double at = from + ahead * thumbs.fractions[i] * length;
        // Non-finite positions, such as those from equal min and max, are not drawn.
        if (!std::isfinite(at)) continue;
        PlotStyle s = outline(thumbs.colours ? thumbs.colours[i].value_or(kColourBlack) : kColourBlack, false);
        s.lineWidth = width;
        line(at, centre - 6 * u, at, centre + 6 * u, s);
    }
}

// Walks the zero-terminated items from the start on each call: for bytes "A\0BC\0", item 1 gives
// "BC" with length 2. An index at or past the end returns false.
bool MenuItems::item(int32_t i, const char** text, int32_t* itemLength) const {
    int32_t at = 0;
    for (int32_t n = 0; n <= i; ++n) {
        if (at >= length) return false;
        int32_t end = at;
        while (end < length && bytes[end] != 0) ++end;
        if (n == i) {
            *text = bytes + at;
            *itemLength = end - at;
            return true;
        }
        at = end + 1;
    }
    return false;
}

MenuSize measureMenuItems(const ControlEnv& env, const MenuItems& items, int32_t selected) {
    DrawingDriver& d = *env.driver;
    const double k = env.k();
    // Gaps are truncated to whole units: 4/k between rows and 2/k around the selected item.
    const double gap = static_cast<double>(static_cast<int32_t>(4 / k));
    const double halfGap = static_cast<double>(static_cast<int32_t>(2 / k));
    MenuSize size;
    double widest = 0;
    for (int32_t i = 0; i < items.count; ++i) {
        const char* text = nullptr;
        int32_t n = 0;
        if (!items.item(i, &text, &n)) break;
        // Without measurement, an item is 8 units per byte wide and 10 high.
        double w = 8.0 * n, h = 10;
        if (d.has(kOpMeasureText)) d.measureText(text, n, &w, &h, nullptr, nullptr);
        h = std::fabs(h);
        widest = std::max(widest, w);
        // Rows before the selected item stack above the row centre and rows after it stack below,
        // with the selected row split evenly. The list therefore opens centred on the selected
        // item.
        if (i < selected) {
            size.above += h + gap;
        } else if (i == selected) {
            size.above += h / 2 + halfGap;
            size.below += h / 2 + halfGap;
        } else {
            size.below += h + gap;
        }
        ++size.count;
    }
    // Adds 8/k units of padding, truncated, to the widest item.
    size.width = widest + static_cast<int32_t>(8 / k);
    return size;
}

void drawOpenMenu(const ControlEnv& env, const MenuItems& items, int32_t selected, int32_t highlight,
                  double boxStart, double rowCentre, std::optional<uint32_t> colour, bool dim, double extent[4]) {
    DrawingDriver& d = *env.driver;
    const ControlMetrics& m = *env.metrics;
    const int32_t k = m.scale.k;
    const MenuSize size = measureMenuItems(env, items, selected);
    const double dn = env.down;
    const double left = boxStart + m.scale.sx * (12 / k);
    const double textX = boxStart + m.scale.sx * (20 / k);
    // Top and bottom follow env.down, so the list extends the same way as the row.
    const double top = rowCentre - dn * size.above, bottom = rowCentre + dn * size.below;
    extent[0] = textX;
    extent[1] = textX + size.width;
    extent[2] = top;
    extent[3] = bottom;
    // The extent is reported even when nothing is drawn.
    if (size.count <= 0 || env.measureOnly) return;
    const double height = size.above + size.below;
    // All rows share the list height evenly, so the band and the text use the average row height
    // rather than each item's own.
    const double row = height / size.count;
    const double centre = (top + bottom) / 2;
    const FrameSkin& skin = menuListSkin();
    // A highlight outside the items draws no band.
    const bool band = highlight >= 0 && highlight < size.count;
    if (m.skins) {
        composeNineSlice(skin, menuListMargins(), env.skinTarget(colour, dim), left, centre, size.width, height,
                         band ? -4 : 0, band ? size.width + 8 : 0, row, band ? highlight * row : 0);
    } else if (d.has(kOpPolyline)) {
        const double x1 = textX + size.width + 4;
        rectangle(d, textX - 4, top, x1, bottom, filled(kColourWhite));
        if (band) {
            const double y0 = top + dn * highlight * row;
            rectangle(d, textX - 4, y0, x1, y0 + dn * row, filled(skin.selection));
        }
        rectangle(d, textX - 4, top, x1, bottom, outline(colour.value_or(kColourBlack), false));
    }
    if (!d.has(kOpDrawText)) return;
    for (int32_t i = 0; i < size.count; ++i) {
        const char* text = nullptr;
        int32_t n = 0;
        // Unreadable or empty items are skipped but keep their row.
        if (!items.item(i, &text, &n) || n == 0) continue;
        uint32_t c = i == highlight ? skin.highlightText : skin.text;
        if (dim) c = halfAlpha(c);
        // Text sits at the middle of row i; row 0 is half a row from the top.
        d.drawText(textX, top + dn * (i + 0.5) * row, text, n, kAlignLeft, c);
    }
}

}  // namespace kvx
