// The axes state: construction and reset, scale kinds, applicable options,
// label margins, font units, labels and titles, and scale comparison.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "graphics/figures/axes_state.h"

namespace kvx {
namespace {

// Every test starts from this record, returned by value, so no test sees another's changes.
AxesState fresh() {
    AxesState s;
    std::memset(&s, 0x77, sizeof s);  // construction must not depend on old bytes
    initAxesState(&s);
    return s;
}

TEST(AxesState, InitialisedFields) {
    const AxesState s = fresh();
    EXPECT_EQ(s.transformValid, 0);
    EXPECT_EQ(s.xLimitMode, kLimitNone);
    EXPECT_EQ(s.altYLimitMode, kLimitNone);
    // Minimum fields start at 1e30 and maximum fields at -1e30, an inverted range that holds no
    // values.
    EXPECT_EQ(s.xMin, 1e30);
    EXPECT_EQ(s.altYMax, -1e30);
    EXPECT_EQ(s.zMinBase, 1e30);
    EXPECT_EQ(s.yMaxBase, -1e30);
    EXPECT_EQ(s.plotRight, 1000.0);
    EXPECT_EQ(s.outerBottom, 1000.0);
    EXPECT_EQ(s.marginLeft, 0.0);
    EXPECT_EQ(s.marginsStale, 1);
    EXPECT_EQ(s.tickUnitX, 12.0);
    EXPECT_EQ(s.tickUnitY, 20.0);
    EXPECT_EQ(s.labelUnitX, 12.0);
    EXPECT_EQ(s.labelUnitY, 20.0);
    EXPECT_EQ(s.titleUnitY, 20.0);
    EXPECT_EQ(s.xScale, 1.0);
    EXPECT_EQ(s.yOffset, 0.0);
    // 15 sets the four low camera flags.
    EXPECT_EQ(s.cameraAutoFlags, 15u);
    EXPECT_EQ(s.viewpoint[0], -3.0);
    EXPECT_EQ(s.viewpoint[1], -2.0);
    EXPECT_EQ(s.upVector[2], 1.0);
    EXPECT_EQ(s.orthographic, 1);
    EXPECT_EQ(s.zoomFactor, 1.0);
    EXPECT_EQ(s.autoAspect, 1);
    EXPECT_EQ(s.aspect[2], 1.0);
    EXPECT_EQ(s.tickScaleFactor[1], 1.0);
    EXPECT_EQ(s.minTickSpacing, 10.0);
    EXPECT_EQ(s.majorTickLength, 4.0);
    EXPECT_EQ(s.minorTickLength, 2.0);
    // The exact default option word; OptionFlagsUnderAMask compares against the same literal.
    EXPECT_EQ(s.optionFlags, 0x1382d6bu);
    EXPECT_EQ(s.legendX, -1e9);
    EXPECT_EQ(s.legendY, -1e9);
    EXPECT_EQ(s.titleText[0], 0);
    EXPECT_EQ(s.axisLabels[0], 0);
    EXPECT_EQ(s.scaleInitialized, 0);
    EXPECT_EQ(s.optionsFixed, 0);
    EXPECT_EQ(s.altScalePresent, 0);
}

// A fresh plot resets the limits, transform, scale kinds, options, camera
// and texts, and keeps the layout, font units, zoom bounds, alternative-y
// transform and the slider being dragged.
TEST(AxesState, ClearKeepsTheLayout) {
    AxesState s = fresh();
    s.xLimitMode = kLimitLocked;
    s.xMin = 2;
    s.transformValid = 1;
    s.xScale = 3;
    s.scaleFlags = kScaleXLog;
    s.optionFlags = 0;
    s.scaleKindMask = 3;
    s.is3D = 1;
    s.viewpoint[0] = 9;
    s.zoomFactor = 4;
    s.legendX = 5;
    s.scaleInitialized = 1;
    s.zoomRangeXSet = 1;
    std::strcpy(s.titleText, "title");
    // Kept:
    s.plotLeft = 40;
    s.outerRight = 600;
    s.marginTop = 2;
    s.labelMarginLeft = 3;
    s.tickUnitY = -14;
    s.marginsStale = 0;
    s.zoomMinRangeX = 0.5;
    s.altYScale = 7;
    s.dragSliderId = 8;
    s.dragSliderMax = 9;

    clearAxesState(&s);
    EXPECT_EQ(s.xLimitMode, kLimitNone);
    EXPECT_EQ(s.xMin, 1e30);
    EXPECT_EQ(s.transformValid, 0);
    EXPECT_EQ(s.xScale, 1.0);
    EXPECT_EQ(s.scaleFlags, 0u);
    // After a clear, the options are compared against kDefaultAxesOptions rather than the literal
    // that init gives.
    EXPECT_EQ(s.optionFlags, kDefaultAxesOptions);
    EXPECT_EQ(s.scaleKindMask, 0u);
    EXPECT_EQ(s.is3D, 0);
    EXPECT_EQ(s.viewpoint[0], -3.0);
    EXPECT_EQ(s.zoomFactor, 1.0);
    EXPECT_EQ(s.legendX, -1e9);
    EXPECT_EQ(s.scaleInitialized, 0);
    EXPECT_EQ(s.zoomRangeXSet, 0);
    EXPECT_EQ(s.titleText[0], 0);

    EXPECT_EQ(s.plotLeft, 40.0);
    EXPECT_EQ(s.outerRight, 600.0);
    EXPECT_EQ(s.marginTop, 2.0);
    EXPECT_EQ(s.labelMarginLeft, 3.0);
    // The negative line height survives with its sign, since clearing keeps the font units.
    EXPECT_EQ(s.tickUnitY, -14.0);
    EXPECT_EQ(s.marginsStale, 0);
    EXPECT_EQ(s.zoomMinRangeX, 0.5);
    EXPECT_EQ(s.altYScale, 7.0);
    EXPECT_EQ(s.dragSliderId, 8);
    EXPECT_EQ(s.dragSliderMax, 9.0);
}

// The first call takes the flags; later calls keep the log bits named by
// the mask.
TEST(AxesState, ScaleKinds) {
    AxesState s = fresh();
    // The expectations fit new = (flags & ~mask) | (old & mask): the second call gives 0 | 0x03,
    // the third keeps 0x40 because its mask is 0, and the fourth gives (0x11 & ~0x13) | (0x40 &
    // 0x13) = 0.
    setScaleKind(&s, 0x03, 0x03);  // "loglog"
    EXPECT_EQ(s.scaleFlags, 0x03u);
    EXPECT_EQ(s.scaleInitialized, 1);
    setScaleKind(&s, 0, 0x03);
    EXPECT_EQ(s.scaleFlags, 0x03u);
    setScaleKind(&s, 0x40, 0);  // "equal" takes over
    EXPECT_EQ(s.scaleFlags, 0x40u);
    EXPECT_EQ(s.scaleKindMask, 0u);
    setScaleKind(&s, 0x11, 0x13);  // "logdb" on a linear record: the named bits keep 0
    EXPECT_EQ(s.scaleFlags, 0x0u);
}

TEST(AxesState, ApplicableOptions) {
    AxesState s = fresh();
    // The defaults allow only 0x1000000; a title adds 0x100000 unless the margin option is off,
    // full availability adds 0xe70000, a valid transform adds 0x80084, and 3-D adds 0x1000.
    EXPECT_EQ(getApplicableAxesOptions(&s), 0x1000000u);
    std::strcpy(s.titleText, "t");
    EXPECT_EQ(getApplicableAxesOptions(&s), 0x1100000u);
    setAxesOptionFlags(&s, 0, kOptionMargin);
    EXPECT_EQ(getApplicableAxesOptions(&s), 0x1000000u);
    s.optionAvailability = 0xffffffffu;
    EXPECT_EQ(getApplicableAxesOptions(&s), 0x1e70000u);
    s.optionAvailability = 0;
    s.transformValid = 1;
    EXPECT_EQ(getApplicableAxesOptions(&s), 0x1080084u);
    s.is3D = 1;
    EXPECT_EQ(getApplicableAxesOptions(&s), 0x1081084u);
}

TEST(AxesState, OptionFlagsUnderAMask) {
    AxesState s = fresh();
    // Only bits inside the mask take the new value; every other bit keeps its default.
    setAxesOptionFlags(&s, 0x20000, kOptionGridKinds);
    EXPECT_EQ(s.optionFlags & kOptionGridKinds, 0x20000u);
    EXPECT_EQ(s.optionFlags & ~kOptionGridKinds, 0x1382d6bu & ~kOptionGridKinds);
}

TEST(AxesState, LabelMarginsCopyOnce) {
    AxesState s = fresh();
    // The left margin of 4 and the bottom margin of 2.5 are what the label margins copy below.
    setAxesMargins(&s, 4, 1, 1.5, 2.5, 0, 0);
    EXPECT_EQ(s.marginsStale, 0);
    s.marginsStale = 1;
    setAxesLabelMargins(&s, true);
    EXPECT_EQ(s.labelMarginLeft, 4.0);
    EXPECT_EQ(s.labelMarginBottom, 2.5);
    EXPECT_EQ(s.marginsStale, 0);
    s.marginLeft = 9;
    s.marginsStale = 1;
    // Because label margins are already on, the changed marginLeft of 9 is not copied and the
    // stale flag stays set.
    setAxesLabelMargins(&s, true);  // already on: nothing changes
    EXPECT_EQ(s.labelMarginLeft, 4.0);
    EXPECT_EQ(s.marginsStale, 1);
    // Turning label margins off zeroes them and clears the stale flag.
    setAxesLabelMargins(&s, false);
    EXPECT_EQ(s.labelMarginLeft, 0.0);
    EXPECT_EQ(s.labelMarginBottom, 0.0);
    EXPECT_EQ(s.marginsStale, 0);
}

TEST(AxesState, LineHeightsTakeTheSignOfTheYAxis) {
    AxesState s = fresh();
    // On the fresh record, where pixel y grows downward, the y heights become positive: -13 turns
    // into 13, and the x units keep the values given.
    setMarginUnits(&s, 7, -13, 8, 15, 17);
    EXPECT_EQ(s.tickUnitX, 7.0);
    EXPECT_EQ(s.tickUnitY, 13.0);
    EXPECT_EQ(s.labelUnitY, 15.0);
    s.plotTop = 500;
    s.plotBottom = 100;  // pixel y grows upward
    // With plotTop above plotBottom, each y height takes the magnitude given with a negative sign:
    // 13 gives -13, and -17 stays -17.
    setMarginUnits(&s, 7, 13, 8, 15, -17);
    EXPECT_EQ(s.tickUnitX, 7.0);
    EXPECT_EQ(s.labelUnitX, 8.0);
    EXPECT_EQ(s.tickUnitY, -13.0);
    EXPECT_EQ(s.labelUnitY, -15.0);
    EXPECT_EQ(s.titleUnitY, -17.0);
}

TEST(AxesState, DataAspect) {
    AxesState s = fresh();
    const double aspect[3] = {1, 2, 4};
    setDataAspect(&s, aspect);
    EXPECT_EQ(s.autoAspect, 0);
    EXPECT_EQ(s.aspect[2], 4.0);
    // Passing null returns the aspect to automatic.
    setDataAspect(&s, nullptr);
    EXPECT_EQ(s.autoAspect, 1);
}

TEST(AxesState, AxisLabelsAreCutToFit) {
    AxesState s = fresh();
    const std::string longX(200, 'x');
    // All three labels share 125 characters of text followed by three terminators, so a
    // 200-character x keeps only its first 125.
    setAxisLabels(&s, longX.data(), 200, "", 0, nullptr, 0);
    EXPECT_EQ(std::string(s.axisLabels, 125), longX.substr(0, 125));
    EXPECT_EQ(s.axisLabels[125], 0);
    EXPECT_EQ(s.axisLabels[126], 0);
    EXPECT_EQ(s.axisLabels[127], 0);

    struct Case {
        std::string x, y, z;
        size_t xCut, yCut, zCut;
    };
    // The cuts follow from the shared room: 100 + 25 = 125 and 124 + 1 = 125, and nothing is left
    // for z.
    const Case cases[] = {
        {"time", "volts", "amps", 4, 5, 4},
        {"", "", "z only", 0, 0, 6},
        {std::string(100, 'a'), std::string(100, 'b'), std::string(100, 'c'), 100, 25, 0},
        {std::string(124, 'a'), "bb", "cc", 124, 1, 0},
    };
    for (const Case& c : cases) {
        setAxisLabels(&s, c.x.data(), static_cast<int32_t>(c.x.size()), c.y.data(),
                      static_cast<int32_t>(c.y.size()), c.z.data(), static_cast<int32_t>(c.z.size()));
        const char* text[3];
        int32_t length[3];
        getAxisLabels(&s, &text[0], &length[0], &text[1], &length[1], &text[2], &length[2]);
        EXPECT_EQ(std::string(text[0], static_cast<size_t>(length[0])), c.x.substr(0, c.xCut));
        EXPECT_EQ(std::string(text[1], static_cast<size_t>(length[1])), c.y.substr(0, c.yCut));
        EXPECT_EQ(std::string(text[2], static_cast<size_t>(length[2])), c.z.substr(0, c.zCut));
    }
    // Each output is optional.
    int32_t yLength = -1;
    // Null outputs are skipped; the y length of 1 is that of "bb" in the last case.
    getAxisLabels(&s, nullptr, nullptr, nullptr, &yLength, nullptr, nullptr);
    EXPECT_EQ(yLength, 1);
}

TEST(AxesState, TitleBuffer) {
    AxesState s = fresh();
    const std::string t127(127, 't');
    // A length of -1 reads up to the terminator; 127 characters fit with the terminator after
    // them.
    setAxesTitle(&s, t127.c_str(), -1);
    EXPECT_EQ(std::string(s.titleText, 127), t127);
    EXPECT_EQ(s.titleText[127], 0);
    const std::string t128(128, 'u');
    // 131 characters fill all 128 bytes, leaving no terminator.
    setAxesTitle(&s, (t128 + "vvv").c_str(), -1);  // no terminator left
    EXPECT_EQ(std::string(s.titleText, 128), t128);
    setAxesTitle(&s, "abcdef", 3);
    EXPECT_EQ(std::string(s.titleText), "abc");
    // A shorter title zeroes the rest of the buffer, not just the byte after it.
    for (int i = 3; i < 128; ++i) ASSERT_EQ(s.titleText[i], 0) << i;
    // A null text gives an empty title whatever length is passed.
    setAxesTitle(&s, nullptr, 5);
    EXPECT_EQ(s.titleText[0], 0);
}

TEST(AxesState, ScalesMatchRelativeToThePlotRectangle) {
    AxesState a = fresh();
    a.xScale = 2;
    a.xOffset = 100;
    a.yScale = -3;
    a.yOffset = 400;
    AxesState b = a;
    // Side by side: the same range at the same size.
    b.plotLeft += 300;
    b.xOffset += 300;
    EXPECT_TRUE(scalesMatch(&a, &b, false));
    // A y offset one pixel off fails the strict comparison and passes the looser one.
    b.yOffset += 1;
    EXPECT_FALSE(scalesMatch(&a, &b, false));
    EXPECT_TRUE(scalesMatch(&a, &b, true));
    b = a;
    // 2.001 against 2 falls within the tolerance, while 2.01 fails even the looser comparison.
    b.xScale = 2.001;
    EXPECT_TRUE(scalesMatch(&a, &b, false));
    b.xScale = 2.01;
    EXPECT_FALSE(scalesMatch(&a, &b, true));
    b = a;
    // A dB y axis differs from a linear one only under the strict comparison; a pixel scale
    // matches under neither.
    b.scaleFlags = kScaleYDb;
    EXPECT_TRUE(scalesMatch(&a, &b, true));
    EXPECT_FALSE(scalesMatch(&a, &b, false));
    b.scaleFlags = kScalePixel;
    EXPECT_FALSE(scalesMatch(&a, &b, true));
}

TEST(AxesState, RectangleQueries) {
    AxesState from = fresh();
    AxesState to = fresh();
    from.plotLeft = 50;
    from.plotTop = 20;
    to.plotLeft = 10;
    to.plotTop = 5;
    double x = 1;
    double y = 2;
    // x becomes 1 + 50 - 10 = 41 and y becomes 2 + 20 - 5 = 17.
    offsetBetweenAxes(&x, &y, &from, &to);
    EXPECT_EQ(x, 41.0);
    EXPECT_EQ(y, 17.0);
    // A null x is skipped, and y moves again by the same 15, from 17 to 32.
    offsetBetweenAxes(nullptr, &y, &from, &to);
    EXPECT_EQ(y, 32.0);
    double left = 0;
    double bottom = 0;
    getAxesOuterRect(&from, &left, nullptr, nullptr, &bottom);
    EXPECT_EQ(left, 0.0);
    EXPECT_EQ(bottom, 1000.0);
    // On the fresh record outerTop lies above outerBottom (1000), so y grows downward; a top of
    // 2000 reverses that.
    EXPECT_TRUE(isOuterRectYDown(&from));
    from.outerTop = 2000;
    EXPECT_FALSE(isOuterRectYDown(&from));
}

}  // namespace
}  // namespace kvx
