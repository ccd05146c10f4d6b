/*
 * Checks compareImages. A pixel counts as differing when its largest channel difference, alpha
 * included, is more than 8. Differing pixels are marked pure red in the diff image, and the
 * fraction is differing over total. Images of different sizes differ everywhere. With a threshold
 * of 48 and a radius of 1, edges spread over neighbouring rows are forgiven, but a missing
 * one-pixel line is still seen.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "tools/pngdiff_compare.h"

namespace kvx {
namespace {

QImage filled(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Only pixel (3, 1) of the eight changes, so the fraction is 0 or 1/8 = 0.125.
TEST(PngDiff, CountsPixelsWhoseLargestChannelDiffersByMoreThanEight) {
    const QImage base = filled(4, 2, qRgba(100, 100, 100, 255));
    struct Case {
        QRgb changed;
        int64_t differing;
    } cases[] = {
        {qRgba(108, 92, 100, 255), 0},   // 8 in two channels: the same
        {qRgba(109, 100, 100, 255), 1},  // 9 in red
        {qRgba(100, 100, 91, 255), 1},   // 9 in blue
        {qRgba(100, 100, 100, 246), 1},  // 9 in alpha
    };
    for (const auto& c : cases) {
        QImage other = base;
        other.setPixel(3, 1, c.changed);
        const ImageDiff d = compareImages(base, other);
        EXPECT_TRUE(d.sameSize);
        EXPECT_EQ(d.total, 8);
        EXPECT_EQ(d.differing, c.differing);
        EXPECT_DOUBLE_EQ(d.fraction, c.differing / 8.0);
        // The diff image is pure red at the changed pixel exactly when that pixel was counted.
        EXPECT_EQ(d.diff.pixel(3, 1) == qRgb(255, 0, 0), c.differing == 1);
    }
}

TEST(PngDiff, DifferentSizesDifferEverywhere) {
    // Both images have 8 pixels but different shapes, and the fraction is still 1.
    const ImageDiff d = compareImages(filled(4, 2, 0xFF000000), filled(2, 4, 0xFF000000));
    EXPECT_FALSE(d.sameSize);
    EXPECT_EQ(d.fraction, 1.0);
}

TEST(PngDiff, RadiusForgivesEdgesSpreadDifferentlyButNotMissingLines) {
    // A two-pixel line drawn over rows 4 and 5, or spread over rows 3 to 5.
    QImage sharp = filled(5, 10, qRgb(255, 255, 255));
    QImage spread = sharp;
    for (int x = 0; x < 5; ++x) {
        sharp.setPixel(x, 4, qRgb(0, 0, 0));
        sharp.setPixel(x, 5, qRgb(0, 0, 0));
        spread.setPixel(x, 3, qRgb(128, 128, 128));
        spread.setPixel(x, 4, qRgb(0, 0, 0));
        spread.setPixel(x, 5, qRgb(128, 128, 128));
    }
    // By default, rows 3 and 5 differ in all 5 columns (white or black against grey 128), which
    // gives 10.
    EXPECT_EQ(compareImages(sharp, spread).differing, 10);
    EXPECT_EQ(compareImages(sharp, spread, 48, 1).differing, 0);
    // A one-pixel line missing from either side is still seen.
    QImage thin = filled(5, 10, qRgb(255, 255, 255));
    for (int x = 0; x < 5; ++x) thin.setPixel(x, 4, qRgb(0, 0, 0));
    const QImage blank = filled(5, 10, qRgb(255, 255, 255));
    // Both argument orders are checked, so a line is caught whether the first or the second image
    // lacks it.
    EXPECT_GT(compareImages(thin, blank, 48, 1).differing, 0);
    EXPECT_GT(compareImages(blank, thin, 48, 1).differing, 0);
}

}  // namespace
}  // namespace kvx
