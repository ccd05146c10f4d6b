// How the 3-D scene's painting grows with the scene: `surf` of 100 x 100,
// 200 x 200 and 250 x 250 and `contour3` of a 1000 x 1000 grid at 20
// levels, each drawn by drawDisplayList through the painter back end into a
// 640 x 480 image, beside the same drawing calls (caught from one draw)
// replayed through the same back end without the scene's sort, in the same
// run (bench/scene_timing.h). Prints the medians and their ratio.
//
//   scene_growth_bench [REPEATS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "figure_host.h"
#include "scene_timing.h"

#include <QGuiApplication>

using namespace kvx;
namespace {

constexpr int kWidth = 640, kHeight = 480;

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{512} << 20)) return 1;
    EngineContext* ctx = host.engine();

    struct Case {
        const char* name;
        std::string text;
    };
    auto surf = [](int n) {
        return "[x, y] = meshgrid(linspace(-2, 2, " + std::to_string(n) + ")); surf(x, y, sin(x) .* cos(y));";
    };
    const Case cases[] = {
        {"surf 100x100", surf(100)},
        {"surf 200x200", surf(200)},
        {"surf 250x250", surf(250)},
        {"contour3 1000x1000",
         "x = linspace(-3, 3, 1000); contour3(exp(-x'.^2) * cos(2 * x) + 0.05 * (x' * x), [], 20);"},
    };
    QImage image = newScreenImage(kWidth, kHeight);
    for (const Case& c : cases) {
        bench::runTimedText(ctx, "clf");  // fails harmlessly before the first figure
        const std::string text = c.text + " campos([-10 -14 8]);";
        int32_t status = prepareCommandLine(ctx, text.data(), static_cast<int32_t>(text.size()));
        while (status == kSuspended) status = runInterpreter(ctx, 0);
        if (status != kOk) {
            std::fprintf(stderr, "%s failed with %d\n", text.c_str(), status);
            return 1;
        }
        const bench::SceneTiming t = bench::timeSceneDrawing(host.block(), image, repeats);
        const double s = t.sortedMs, u = t.replayMs;
        std::printf("scene_growth_bench: %s at %dx%d: drawDisplayList %.1f ms, the same %zu polylines unsorted "
                    "%.1f ms, ratio %.2f\n",
                    c.name, kWidth, kHeight, s, t.polylines, u, s / u);
        std::fflush(stdout);
    }
    return 0;
}
