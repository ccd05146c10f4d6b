// The cost of labelled ticks: a line with `ticks` of N values along x
// (N = 4000 and 20000) drawn by drawDisplayList through the painter back
// end into a 640 x 480 image, with one label line per tick, with one long
// label line that every tick shows (a text without line feeds), and, as
// the reference in the same run, with the same ticks unlabelled. Prints
// the medians and the ratios to the reference.
//
//   ticks_bench [REPEATS [N ...]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "figure_host.h"
#include "scene_timing.h"

// After the engine headers: Qt's keyword macros clash with their names.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

using namespace kvx;

namespace {

constexpr int kWidth = 640, kHeight = 480;

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(3, std::atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{64} << 20)) return 1;
    EngineContext* ctx = host.engine();
    QImage image = newScreenImage(kWidth, kHeight);
    RenderServiceSet serviceSet;

    // The paint of the figure that `text` draws, in milliseconds (median).
    auto paint = [&](const std::string& text) -> double {
        bench::runTimedText(ctx, "clf");  // fails harmlessly before the first figure
        if (bench::runTimedText(ctx, text) < 0) {
            std::fprintf(stderr, "%s failed\n", text.c_str());
            std::exit(1);
        }
        AppBlockHeader* block = host.block();
        return bench::medianMs(repeats, [&] {
            image.fill(Qt::white);
            QPainter painter(&image);
            {
                QtPainterDriver qt(painter, DrawingSurface::Screen);
                bench::drawFirstSubplot(block, kWidth, kHeight, qt, serviceSet);
            }
            painter.end();
        });
    };

    std::vector<int> counts;
    for (int k = 2; k < argc; ++k) counts.push_back(std::max(2, std::atoi(argv[k])));
    if (counts.empty()) counts = {4000, 20000};
    for (const int n : counts) {
        const std::string line = "n = " + std::to_string(n) + "; plot(1:n, sin(1:n)); ";
        const double bare = paint(line + "ticks('x', 1:n);");
        const double lines = paint(line + "t = sprintf('t%d\\n', 1:n); ticks('x', 1:n, t(1:end-1));");
        const double one = paint(line + "ticks('x', 1:n, sprintf('t%d ', 1:n));");
        std::printf("ticks_bench: %d x ticks at %dx%d: unlabelled %.1f ms; one label line each %.1f ms (ratio %.2f); "
                    "one long line for all %.1f ms (ratio %.2f; goal 500 ms at 4000)\n",
                    n, kWidth, kHeight, bare, lines, lines / bare, one, one / bare);
    }
    return 0;
}
