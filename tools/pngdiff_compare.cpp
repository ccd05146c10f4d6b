/*
 * Compares two images pixel by pixel after converting both to ARGB32, optionally box-averaging
 * each first, and counts pixels whose largest channel difference exceeds the threshold. It also
 * builds a picture with differing pixels red and the rest a faded grey copy of the first image. On
 * a size mismatch, or a null first image, it returns early: every pixel of the larger width by
 * larger height is counted, with no picture and fraction left at 1.
 */
#include "tools/pngdiff_compare.h"

#include <algorithm>
#include <cstdlib>

namespace kvx {

namespace {

// Largest absolute channel difference: (10,20,30,255) against (14,20,41,255) gives 11, above the
// default tolerance of 8.
int channelDistance(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                     std::abs(qAlpha(p) - qAlpha(q))});
}

// Each channel averaged over the (2r + 1) x (2r + 1) box around the pixel
// (the part inside the image).
QImage boxAverage(const QImage& image, int radius) {
    QImage out(image.size(), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            int sum[4] = {0, 0, 0, 0};
            int n = 0;
            for (int ny = std::max(y - radius, 0); ny <= std::min(y + radius, image.height() - 1); ++ny) {
                const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(ny));
                for (int nx = std::max(x - radius, 0); nx <= std::min(x + radius, image.width() - 1); ++nx) {
                    sum[0] += qRed(row[nx]);
                    sum[1] += qGreen(row[nx]);
                    sum[2] += qBlue(row[nx]);
                    sum[3] += qAlpha(row[nx]);
                    ++n;
                }
            }
            // Adding n / 2 rounds to nearest; n is at least 1 because the pixel lies in its own
            // box. A corner with radius 1 has n = 4, so a sum of 10 gives 3.
            dst[x] = qRgba((sum[0] + n / 2) / n, (sum[1] + n / 2) / n, (sum[2] + n / 2) / n, (sum[3] + n / 2) / n);
        }
    }
    return out;
}

}  // namespace

ImageDiff compareImages(const QImage& a, const QImage& b, int threshold, int radius) {
    ImageDiff d;
    d.sameSize = !a.isNull() && a.size() == b.size();
    if (!d.sameSize) {
        d.total = int64_t(std::max(a.width(), b.width())) * std::max(a.height(), b.height());
        d.differing = d.total;
        return d;
    }
    QImage ia = a.convertToFormat(QImage::Format_ARGB32);
    QImage ib = b.convertToFormat(QImage::Format_ARGB32);
    // Kept before averaging, so the faded background shows the unblurred first image.
    const QImage shown = ia;
    if (radius > 0) {
        ia = boxAverage(ia, radius);
        ib = boxAverage(ib, radius);
    }
    d.diff = QImage(ia.size(), QImage::Format_ARGB32);
    d.total = int64_t(ia.width()) * ia.height();
    for (int y = 0; y < ia.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(ia.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(ib.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(d.diff.scanLine(y));
        for (int x = 0; x < ia.width(); ++x) {
            if (channelDistance(pa[x], pb[x]) > threshold) {
                ++d.differing;
                out[x] = qRgb(255, 0, 0);
            } else {
                // Maps grey 0..255 onto 192..255, so black becomes 192 and white stays 255.
                const int grey = 192 + qGray(shown.pixel(x, y)) / 4;
                out[x] = qRgb(grey, grey, grey);
            }
        }
    }
    d.fraction = d.total > 0 ? double(d.differing) / double(d.total) : 0.0;
    return d;
}

}  // namespace kvx
