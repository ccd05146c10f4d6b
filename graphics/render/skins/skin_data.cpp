/*
 * Holds the fixed skins of the drawn controls. Each accessor builds its skin once, in a
 * function-local static, from the picture data of skin_data.inc and returns a reference to it.
 * Every call therefore shares the same object.
 */
#include "graphics/render/skins/skin_data.h"

namespace kvx {

namespace {

#include "graphics/render/skins/skin_data.inc"

// Packs red into the low byte and sets alpha to 0xFF in the top byte, the layout that
// skin_engine's red, green, blue and alphaOf read.
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

}  // namespace

const ToggleSkin& checkBoxSkin() {
    // The state pictures are listed as off, on, pressed; drawSkinnedToggle clamps its state to
    // 0..2 to index them.
    static const ToggleSkin skin{28, 28, 2, 6, 2, 2, {kPic_check_off, kPic_check_on, kPic_check_pressed}};
    return skin;
}

const ToggleSkin& radioButtonSkin() {
    static const ToggleSkin skin{24, 24, 4, 8, 6, 6, {kPic_radio_off, kPic_radio_on, kPic_radio_pressed}};
    return skin;
}

// Expands to the eight frame pictures of one name: left, right, top and bottom edges, then the
// four corners. composeNineSlice reads them through the kFrame indices.
#define HX_FRAME_PARTS(name)                                                                              \
    {                                                                                                     \
        kPic_##name##_l, kPic_##name##_r, kPic_##name##_t, kPic_##name##_b, kPic_##name##_tl,             \
            kPic_##name##_bl, kPic_##name##_tr, kPic_##name##_br                                          \
    }

const FrameSkin& buttonSkin() {
    static const FrameSkin skin{HX_FRAME_PARTS(button), rgba(229, 229, 229), rgba(255, 255, 255), rgba(0, 0, 0),
                                rgba(0, 0, 0), 0};
    return skin;
}

const FrameSkin& pressedButtonSkin() {
    // Differs from buttonSkin only in its last value, which is 1 here.
    static const FrameSkin skin{HX_FRAME_PARTS(button), rgba(229, 229, 229), rgba(255, 255, 255), rgba(0, 0, 0),
                                rgba(0, 0, 0), 1};
    return skin;
}

const FrameSkin& textFieldSkin() {
    static const FrameSkin skin{HX_FRAME_PARTS(field), rgba(255, 255, 255), rgba(0, 153, 255), rgba(0, 0, 0),
                                rgba(0, 0, 0), 0};
    return skin;
}

const FrameSkin& popupSkin() {
    static const FrameSkin skin{HX_FRAME_PARTS(popup), rgba(229, 229, 229), rgba(255, 255, 255), rgba(0, 0, 0),
                                rgba(0, 0, 0), 0};
    return skin;
}

const FrameSkin& menuListSkin() {
    static const FrameSkin skin{HX_FRAME_PARTS(menu), rgba(255, 255, 255), rgba(34, 17, 221), rgba(0, 0, 0),
                                rgba(255, 255, 255), 0};
    return skin;
}

#undef HX_FRAME_PARTS

const SliderSkin& sliderSkin() {
    static const SliderSkin skin{kPic_slider_lcap, kPic_slider_mid, kPic_slider_rcap, kPic_slider_thumb,
                                 kPic_slider_thumb_small, 36};
    return skin;
}

const FrameMargins& buttonMargins() {
    // Three groups of four margins. A negative value in the first group lets the frame reach over
    // the content, and composeNineSlice widens such a pair when adding it to the content size
    // would give less than zero.
    static const FrameMargins m{{4, 4, -16, -16}, {8, 8, 24, 24}, {4, 4, 4, 4}};
    return m;
}

const FrameMargins& textFieldMargins() {
    static const FrameMargins m{{4, 4, -2, -2}, {4, 4, 4, 4}, {6, 6, 8, 8}};
    return m;
}

const FrameMargins& popupMargins() {
    static const FrameMargins m{{8, 8, -16, -16}, {8, 28, 24, 24}, {4, 4, 4, 4}};
    return m;
}

const FrameMargins& menuListMargins() {
    static const FrameMargins m{{4, 4, 0, 0}, {4, 4, 4, 4}, {0, 0, 0, 0}};
    return m;
}

}  // namespace kvx
