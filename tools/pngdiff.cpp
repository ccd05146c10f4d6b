// pngdiff EXPECTED ACTUAL [--max-fraction F] [--diff OUT.png]
//
// Counts the pixels whose largest channel difference exceeds 8, prints the
// count, optionally writes a diff picture (differing pixels red), and fails
// (status 1) when the differing fraction is above F (default 0). Status 2:
// bad arguments or an unreadable image.
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/pngdiff_compare.h"

int main(int argc, char** argv) {
    const char* files[2] = {nullptr, nullptr};
    int nFiles = 0;
    double maxFraction = 0.0;
    const char* diffPath = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--max-fraction") == 0 && i + 1 < argc) {
            char* end = nullptr;
            maxFraction = std::strtod(argv[++i], &end);
            if (!end || *end != 0 || !(maxFraction >= 0)) {
                std::fprintf(stderr, "pngdiff: bad fraction \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--diff") == 0 && i + 1 < argc) {
            diffPath = argv[++i];
        } else if (nFiles < 2 && argv[i][0] != '-') {
            files[nFiles++] = argv[i];
        } else {
            nFiles = 3;
            break;
        }
    }
    if (nFiles != 2) {
        std::fprintf(stderr, "usage: pngdiff EXPECTED ACTUAL [--max-fraction F] [--diff OUT.png]\n");
        return 2;
    }
    QImage images[2];
    for (int k = 0; k < 2; ++k) {
        if (!images[k].load(QString::fromLocal8Bit(files[k]))) {
            std::fprintf(stderr, "pngdiff: cannot read %s\n", files[k]);
            return 2;
        }
    }
    const kvx::ImageDiff d = kvx::compareImages(images[0], images[1]);
    if (!d.sameSize) {
        std::printf("sizes differ: %dx%d and %dx%d\n", images[0].width(), images[0].height(), images[1].width(),
                    images[1].height());
        return 1;
    }
    std::printf("%lld of %lld pixels differ (%.6f)\n", static_cast<long long>(d.differing),
                static_cast<long long>(d.total), d.fraction);
    if (diffPath && !d.diff.save(QString::fromLocal8Bit(diffPath), "PNG")) {
        std::fprintf(stderr, "pngdiff: cannot write %s\n", diffPath);
        return 2;
    }
    return d.fraction > maxFraction ? 1 : 0;
}
