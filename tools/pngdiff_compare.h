// Comparing two rendered images: a pixel differs when any of its channels
// (red, green, blue, alpha) differs by more than the threshold. With a
// radius, both images are first averaged over the box of that radius around
// each pixel: the looser comparison of a picture that another rasteriser drew
// (edges spread or snapped differently), which still sees a thin line missing
// from either side.
#pragma once
#include <QImage>

#include <cstdint>

namespace kvx {

constexpr int kPixelChannelTolerance = 8;

struct ImageDiff {
    bool sameSize = false;
    int64_t differing = 0;  // pixels (all of them when the sizes differ)
    int64_t total = 0;
    double fraction = 1.0;  // differing / total
    QImage diff;            // differing pixels red over a faded copy of the first image
};

ImageDiff compareImages(const QImage& a, const QImage& b, int threshold = kPixelChannelTolerance, int radius = 0);

}  // namespace kvx
