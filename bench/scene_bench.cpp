// The 3-D scene's cost: `surf` of a 40 x 40 grid (3042 triangles) drawn by
// drawDisplayList through the painter back end into a 640 x 480 image at
// three cameras, beside the same drawing calls (the projected, lit
// triangles and the box, caught from one draw) replayed through the same
// back end without the scene's sort, in the same run. Prints the medians
// and their ratio per camera.
//
//   scene_bench [REPEATS]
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
    const int repeats = argc > 1 ? std::max(5, std::atoi(argv[1])) : 15;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    kvx::testing::TestHost host;
    if (!kvx::bench::createFigureHost(host, int64_t{16} << 20)) return 1;
    EngineContext* ctx = host.engine();

    const char* const cameras[] = {"campos([-10 -14 8])", "campos([12 -5 4]); camproj('p')",
                                   "campos([3 9 14]); camproj('p')"};
    QImage image = newScreenImage(kWidth, kHeight);
    for (const char* camera : cameras) {
        const std::string text = std::string("[x, y] = meshgrid(linspace(-2, 2, 40)); ") +
                                 "surf(x, y, sin(x) .* cos(y)); " + camera + ";";
        bench::runTimedText(ctx, "clf");  // fails harmlessly before the first figure
        if (bench::runTimedText(ctx, text) < 0) {
            std::fprintf(stderr, "%s failed\n", text.c_str());
            return 1;
        }
        const bench::SceneTiming t = bench::timeSceneDrawing(host.block(), image, repeats);
        const double s = t.sortedMs, u = t.replayMs;
        std::printf("scene_bench: surf 40x40 (3042 triangles) at %dx%d, %s: drawDisplayList %.2f ms, "
                    "the same %zu polylines unsorted %.2f ms, ratio %.2f (target 5)\n",
                    kWidth, kHeight, camera, s, t.polylines, u, s / u);
    }
    return 0;
}
