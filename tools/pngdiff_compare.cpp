#include "tools/pngdiff_compare.h"

#include <algorithm>
#include <cstdlib>

namespace kvx {

namespace {

int channelDistance(QRgb p, QRgb q) {
    return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q)),
                     std::abs(qAlpha(p) - qAlpha(q))});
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
    const QImage ia = a.convertToFormat(QImage::Format_ARGB32);
    const QImage ib = b.convertToFormat(QImage::Format_ARGB32);
    d.diff = QImage(ia.size(), QImage::Format_ARGB32);
    d.total = int64_t(ia.width()) * ia.height();
    for (int y = 0; y < ia.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(ia.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(ib.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(d.diff.scanLine(y));
        for (int x = 0; x < ia.width(); ++x) {
            bool matched = channelDistance(pa[x], pb[x]) <= threshold;
            for (int ny = std::max(y - radius, 0); !matched && ny <= std::min(y + radius, ia.height() - 1); ++ny) {
                const auto* row = reinterpret_cast<const QRgb*>(ia.constScanLine(ny));
                for (int nx = std::max(x - radius, 0); !matched && nx <= std::min(x + radius, ia.width() - 1); ++nx) {
                    matched = channelDistance(row[nx], pb[x]) <= threshold;
                }
            }
            if (!matched) {
                ++d.differing;
                out[x] = qRgb(255, 0, 0);
            } else {
                const int grey = 192 + qGray(pa[x]) / 4;
                out[x] = qRgb(grey, grey, grey);
            }
        }
    }
    d.fraction = d.total > 0 ? double(d.differing) / double(d.total) : 0.0;
    return d;
}

}  // namespace kvx
