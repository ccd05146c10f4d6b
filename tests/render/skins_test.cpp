#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/render/skins/skin_engine.h"
#include "graphics/render/trace_driver.h"

namespace kvx {
namespace {

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return r | g << 8 | b << 16 | 0xFF000000u; }

// A target of w x h pixels filled with one grey.
struct Target {
    std::vector<uint8_t> bytes;
    PlanarImage image;
    Target(int32_t w, int32_t h, uint8_t grey) : bytes(static_cast<size_t>(3 * w * h)) {
        EXPECT_TRUE(initPlanarImage(w, h, &image, rgb(grey, grey, grey), {bytes.data(), bytes.size()}));
    }
    uint8_t red(int32_t x, int32_t y) const { return image.r[y * image.width + x]; }
};

TEST(Skins, ScaleChoiceAndToggleSizes) {
    struct Case {
        double u;
        int32_t k;
        const char* size;
    } cases[] = {{2, 1, "28x28"}, {1, 2, "14x14"}, {0.5, 4, "7x7"}, {1.99, 2, "14x14"}, {0.51, 2, "14x14"}};
    for (const auto& c : cases) {
        TraceDriver d;
        const SkinScale s = skinScale(d, c.u);
        EXPECT_EQ(s.k, c.k) << c.u;
        std::vector<uint8_t> buffer(3 * 28 * 28);
        d.clear();
        EXPECT_TRUE(drawSkinnedToggle(checkBoxSkin(), 1, SkinTarget{&d, {buffer.data(), buffer.size()}, s,
                                                                     kColourWhite, std::nullopt, false},
                                      10, 50));
        ASSERT_EQ(d.lines().size(), 1u);
        EXPECT_NE(d.lines()[0].find(c.size), std::string::npos) << d.lines()[0];
    }
    // A pixel scale of 2 halves the effective unit.
    EXPECT_EQ(skinScaleFor(2, 2, 2).k, 2);
}

TEST(Skins, OnePixelEdgesStayOnePixel) {
    const SkinPicture& top = buttonSkin().parts[kFrameTopEdge];  // 1 x 24
    const SkinPicture& left = buttonSkin().parts[kFrameLeftEdge];  // 8 x 1
    ASSERT_EQ(top.width, 1);
    ASSERT_EQ(left.height, 1);
    for (int32_t k : {1, 2, 4}) {
        EXPECT_EQ(designPixels(top.width, k), 1);
        EXPECT_EQ(designPixels(top.height, k), 24 / k);
        // Blitted into a 3-wide target at column 1: only that column changes.
        Target t(3, 30, 7);
        blitSkinPicture(k, std::nullopt, false, false, t.image, 1, 0, top);
        int changed = 0;
        for (int32_t y = 0; y < 30; ++y) {
            EXPECT_EQ(t.red(0, y), 7);
            EXPECT_EQ(t.red(2, y), 7);
            changed += t.red(1, y) != 7;
        }
        EXPECT_GT(changed, 0);
        EXPECT_LE(changed, 24 / k);
    }
}

TEST(Skins, GreyTintRemovesChromaAndKeepsBrightness) {
    const uint32_t blue = rgb(30, 90, 210);
    const uint32_t tinted = tintColour(rgb(128, 128, 128), blue);
    // Y = 0.299 x 30 + 0.587 x 90 + 0.114 x 210 = 85.74.
    EXPECT_EQ(tinted, rgb(85, 85, 85));
    EXPECT_EQ(tintColour(std::nullopt, blue), blue);
    // A red tint on a grey of 100: U = -37.5, V = 156.8; red saturates.
    EXPECT_EQ(tintColour(rgb(255, 0, 0), rgb(100, 100, 100)), rgb(255, 23, 23));
    EXPECT_EQ(tintColour(rgb(255, 0, 0), 0x80646464u) >> 24, 0x80u);  // alpha kept
}

SkinPicture picture(int32_t w, int32_t h, const std::vector<uint8_t>& grey, const std::vector<uint8_t>& alpha) {
    return SkinPicture{w, h, grey.data(), grey.data(), grey.data(), alpha.empty() ? nullptr : alpha.data()};
}

TEST(Skins, AlphaBlendBoxFilterDarkenAndHalfAlpha) {
    const std::vector<uint8_t> grey{200}, alpha{128};
    const SkinPicture one = picture(1, 1, grey, alpha);
    struct Case {
        bool darken, half;
        uint8_t expected;
    } cases[] = {
        {false, false, 100},  // 128 x 200 / 255
        {false, true, 50},    // alpha 64
        {true, false, 50},    // colour halved to 100
        {true, true, 25},
    };
    for (const auto& c : cases) {
        Target t(1, 1, 0);
        blitSkinPicture(1, std::nullopt, c.darken, c.half, t.image, 0, 0, one);
        EXPECT_EQ(t.red(0, 0), c.expected) << c.darken << c.half;
    }
    // k = 2: the 2 x 2 block weighs its alphas: colours 100 and 200 count,
    // the transparent ones do not; alpha 510 / 4 = 127 over white.
    const std::vector<uint8_t> g4{100, 50, 200, 0}, a4{255, 0, 255, 0};
    Target t(1, 1, 255);
    blitSkinPicture(2, std::nullopt, false, false, t.image, 0, 0, picture(2, 2, g4, a4));
    EXPECT_EQ(t.red(0, 0), (127 * 150 + 128 * 255) / 255);
    // A fully transparent block leaves the target.
    const std::vector<uint8_t> none{0, 0, 0, 0};
    Target u(1, 1, 33);
    blitSkinPicture(2, std::nullopt, false, false, u.image, 0, 0, picture(2, 2, g4, none));
    EXPECT_EQ(u.red(0, 0), 33);
    // Opaque pictures without an alpha plane are written as they are; the
    // part past the target's edges is cut off.
    Target v(2, 1, 0);
    blitSkinPicture(1, std::nullopt, false, false, v.image, 1, 0, picture(2, 1, std::vector<uint8_t>{9, 8}, {}));
    EXPECT_EQ(v.red(0, 0), 0);
    EXPECT_EQ(v.red(1, 0), 9);
}

TEST(Skins, FillAndReplicate) {
    Target t(4, 3, 0);
    fillImageRect(rgb(200, 100, 50), 2, 1, 1, 10, std::nullopt, true, t.image);  // cut at the edges, halved
    EXPECT_EQ(t.red(0, 1), 0);
    EXPECT_EQ(t.red(1, 1), 100);
    EXPECT_EQ(t.red(3, 2), 100);
    EXPECT_EQ(t.image.g[1 * 4 + 1], 50);
    Target r(4, 2, 0);
    r.image.r[0] = 7;
    r.image.r[4] = 9;
    replicateImageLine(2, r.image, 0, 0, true, 3);
    EXPECT_EQ(r.red(2, 0), 7);
    EXPECT_EQ(r.red(3, 0), 0);
    EXPECT_EQ(r.red(2, 1), 9);
}

TEST(Skins, PicturesThatDoNotFitAreNotDrawn) {
    TraceDriver d;
    std::vector<uint8_t> small(3 * 27 * 28);
    const SkinScale k1 = skinScaleFor(1, 1, 2);
    EXPECT_FALSE(drawSkinnedToggle(checkBoxSkin(), 0,
                                   SkinTarget{&d, {small.data(), small.size()}, k1, kColourWhite, std::nullopt, false},
                                   0, 0));
    EXPECT_FALSE(composeNineSlice(buttonSkin(), buttonMargins(),
                                  SkinTarget{&d, {small.data(), small.size()}, k1, kColourWhite, std::nullopt, false},
                                  0, 0, 200, 14, 0, 0, 0));
    const double fraction = 0.5;
    EXPECT_FALSE(drawSkinnedSlider(SkinTarget{&d, {small.data(), small.size()}, k1, kColourWhite, std::nullopt, false},
                                   0, 0, 400, &fraction, nullptr, 1, false, false));
    EXPECT_TRUE(d.lines().empty());
}

TEST(Skins, FrameMetricsAndNineSliceSize) {
    // Button at k = 1 around 14-pixel text: 4 + 4 + 8 + 8 + 4 + 4 = 32 wide
    // beyond the content; 7 + (-16 + 24 + 4) above and below.
    const SkinScale k1 = skinScaleFor(1, 1, 2);
    const RowMetrics m = frameMetrics(buttonMargins(), k1, 40, 14);
    EXPECT_EQ(m.extent, 72);
    EXPECT_EQ(m.above, 19);
    EXPECT_EQ(m.below, 19);
    // The picture: (4 + 8) x 2 + 40 wide; the vertical margin A is raised
    // when content and A would not cover a pixel: -32 + 14 < 0 grows A by
    // floor((1 + 18) / 2) = 9 each: (-7 + 24) x 2 + 14 = 48 high.
    TraceDriver d;
    std::vector<uint8_t> buffer(1 << 16);
    ASSERT_TRUE(composeNineSlice(buttonSkin(), buttonMargins(),
                                 SkinTarget{&d, {buffer.data(), buffer.size()}, k1, kColourWhite, std::nullopt, false},
                                 100, 50, 40, 14, 0, 0, 0));
    ASSERT_EQ(d.lines().size(), 1u);
    // x = 100 + C.left; y = 50 - 7 - (A.top + B.top) = 50 - 7 - 17.
    EXPECT_EQ(d.lines()[0].rfind("drawImage (104.00,26.00) 64x48", 0), 0u) << d.lines()[0];
}


// Framed boxes of any height are closed: between the top and bottom rows
// (whose outline is half transparent) every pixel of the frame's inside is
// the skin's own grey, none the background, whichever pieces meet there.
TEST(Skins, FramesOfAnyHeightLeaveNoBackgroundInside) {
    const uint32_t magenta = rgb(255, 0, 255);
    struct Frame {
        const char* name;
        const FrameSkin& skin;
        const FrameMargins& margins;
    } frames[] = {{"button", buttonSkin(), buttonMargins()}, {"popup", popupSkin(), popupMargins()}};
    for (const Frame& f : frames) {
        for (const double u : {2.0, 1.0, 0.5}) {
            for (const double height : {6.0, 14.0, 17.0, 30.0, 64.0}) {
                const SkinScale s = skinScaleFor(1, 1, u);
                TraceDriver d;
                std::vector<uint8_t> buffer(1 << 16);
                ASSERT_TRUE(composeNineSlice(f.skin, f.margins,
                                             SkinTarget{&d, {buffer.data(), buffer.size()}, s, magenta, std::nullopt,
                                                        false},
                                             0, 100, 40, height, 0, 0, 0));
                int32_t w = 0, h = 0;
                const std::string& line = d.lines().at(0);
                ASSERT_EQ(std::sscanf(line.c_str() + line.find(')') + 2, "%dx%d", &w, &h), 2) << line;
                const uint8_t* r = buffer.data();
                const uint8_t* g = r + w * h;
                const int32_t left = f.margins.b.left / s.k, right = w - f.margins.b.right / s.k;
                int32_t background = 0;
                for (int32_t y = 1; y + 1 < h; ++y)
                    for (int32_t x = left; x < right; ++x) background += r[y * w + x] == 255 && g[y * w + x] == 0;
                EXPECT_EQ(background, 0) << f.name << " k=" << s.k << " content height " << height << ": " << w
                                         << "x" << h;
            }
        }
    }
}

}  // namespace
}  // namespace kvx
