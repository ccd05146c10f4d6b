#include "graphics/render/renderer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/render_test_support.h"

namespace kvx {
namespace {

using test::DisplayListBuilder;
using test::joined;
using test::lineStyle;
using test::paintSection;

TEST(Renderer, FramedSubplotLayers) {
    DisplayListBuilder list;
    list.subplot(0);
    list.plot(lineStyle('_', 0, 0xFF0000FF), {1, 2}, {3, 4});
    AxesState axes = test::framedAxes();
    axes.optionFlags |= kOptionLabel | kOptionMargin;
    setAxesTitle(&axes, "T", 1);
    for (bool highlighted : {false, true}) {
        AxesState before = axes;
        const auto r = paintSection(list, axes, 0, 4096, highlighted);
        EXPECT_EQ(joined(r.lines),
                  "clipBegin l=0.00 r=100.00 t=0.00 b=100.00 depth=1\n"
                  "polyline n=5 (0.00,0.00) (100.00,0.00) (100.00,100.00) (0.00,100.00) (0.00,0.00) "
                  "[w=0.00 ls=none mk=none fl=0x04 pen=0x01 c=#ffffffff f=#ffffffff]\n"
                  "[decor drawBackgroundGrid style=xygrid]\n"
                  "[decor drawScaleOverview style=scaleoverview]\n"
                  "polyline n=2 (10.00,70.00) (20.00,60.00) [w=0.00 ls='_' mk=none fl=0x00 pen=0x00 c=#ff0000ff "
                  "f=#ff0000ff]\n"
                  "clipEnd depth=0\n"
                  "clipBegin l=-10.00 r=110.00 t=-10.00 b=110.00 depth=1\n"
                  "[decor drawAxesAndTickLabels style=" +
                      std::string(highlighted ? "hilight" : "frame") +
                      "]\n"
                      "[decor drawSubplotTitle]\n"
                      "clipEnd depth=0\n");
        EXPECT_FALSE(r.more);
        EXPECT_EQ(r.position, list.length());
        // A paint leaves the axes as it found them.
        EXPECT_EQ(std::memcmp(&before, &axes, sizeof axes), 0);
    }
}

}  // namespace
}  // namespace kvx
