// One drag step of slider_sine against the paint alone, in the same run:
// the step is processMouseDrag (the slider's mousedrag handler sets a from
// the pointer, the instance is redrawn) and then the figure view's paint
// at 640 x 480; the reference is that paint by itself. Prints the medians
// and their ratio. Targets: at most 2 times the paint and at most 16 ms.
//
//   drag_bench [STEPS]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "EXE/engine_host.h"
#include "EXE/view_painting.h"
#include "app/model/display_list_heap.h"
#include "app/model/instances.h"
#include "app/runtime/app_compiler.h"
#include "app/runtime/mouse_events.h"
#include "app/runtime/redraw.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/extent_words.h"
#include "graphics/figures/subplot_model.h"

using namespace kvx;
namespace {

using Clock = std::chrono::steady_clock;

// The vector is taken by copy and sorted. For an even count this returns the upper middle element,
// and for the default 101 steps it returns index 50.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// examples/slider_sine.hx
constexpr const char* kSliderSine = R"(title "Slider and sine"
variable a = 1
figure "Wave"
draw drawWave(a)
mousedrag 1 a = _x1
functions
{@
function drawWave(a)
  slider('amplitude', a, [0, 2], id=1);
  x = 0:0.05:6.3;
  plot(x, a * sin(x), 'b');
@}
)";

constexpr int kWidth = 640, kHeight = 480;

double millis(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used unless one is already set, so the benchmark runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Any count given on the command line is raised to at least 5.
    const int steps = argc > 1 ? std::max(5, std::atoi(argv[1])) : 101;
    EngineHost host;
    HostSettings settings;
    settings.memMin = 8388608;
    settings.runningPath = "/tmp/halvexon-drag-bench";
    if (host.startUp(settings) != 0) return 1;
    AppSource source;
    source.text = kSliderSine;
    source.length = static_cast<int32_t>(std::strlen(kSliderSine));
    int32_t id = -1;
    if (compileApplication(source, host.holder(), &id) != 0) return 1;
    // These flags make processInstanceFlags compile and initialise the instance before the first
    // paint.
    findInstanceRecord(id, host.block())->flags = kInstanceCompilePending | kInstanceInitPending;
    // The figure area matches the painted size, so the slider coordinates read from the display
    // list match the pointer coordinates passed later.
    resizeFigureArea(id, host.block(), 0, kWidth, 0, kHeight);
    processInstanceFlags(host.holder());
    const DriverOptions options;
    PaintedSize painted;
    const QColor window(0xE5, 0xE5, 0xE5);
    // This first paint lays out the slider, and the display list read below comes from it.
    paintFigureView(host.holder(), id, kWidth, kHeight, &painted, options, window, false);
    // The slider's track from the first paint; the press on value 1.
    double* list = nullptr;
    int32_t cells = 0;
    findDisplayList(displayListHeapOf(host.block()), id, &list, &cells);
    RecordWalker walker(list, cells);
    RecordView r{};
    double from = 0, to = 0, row = 0;
    // Every record is walked. If there were several slider records, the last one would win.
    while (walker.next(&r))
        if (r.kind == kRecordSlider) {
            from = list[r.start + kSliderExtentFrom];
            to = list[r.start + kSliderExtentTo];
            row = list[r.start + kSliderExtentCentre];
        }
    // from == to means no slider record was found, because both stay 0, or the track has zero
    // width.
    if (from == to) {
        std::fprintf(stderr, "drag_bench: the slider was not laid out\n");
        return 1;
    }
    // The mouse handlers run between beginViewDrawing and endViewDrawing, here and in every step.
    beginViewDrawing(host.block(), options);
    const int32_t pressed = processMouseDown(host.holder(), id, false, (from + to) / 2, row);
    endViewDrawing(host.block());
    if (pressed != 0) {
        std::fprintf(stderr, "drag_bench: the press answered %d\n", pressed);
        return 1;
    }
    std::vector<double> step, paint;
    for (int i = 0; i < steps; ++i) {
        // Since 37 and 100 share no factor, the first 100 steps visit each hundredth of the track
        // once, in a scattered order. For example, i = 1, 2, 3 give 0.37, 0.74 and 0.11. Nearly
        // every step therefore moves the pointer, and a sets a new value.
        const double x = from + (to - from) * ((i * 37) % 100) / 100.0;
        const auto t0 = Clock::now();
        beginViewDrawing(host.block(), options);
        processMouseDrag(host.holder(), id, false, x, row);
        endViewDrawing(host.block());
        // t0 to t1 is the whole step. t1 to t2 repaints the unchanged state right after it, so the
        // reference shares each iteration's conditions.
        paintFigureView(host.holder(), id, kWidth, kHeight, &painted, options, window, false);
        const auto t1 = Clock::now();
        paintFigureView(host.holder(), id, kWidth, kHeight, &painted, options, window, false);
        const auto t2 = Clock::now();
        step.push_back(millis(t0, t1));
        paint.push_back(millis(t1, t2));
    }
    beginViewDrawing(host.block(), options);
    // The release ends the drag begun by the press.
    processMouseUp(host.holder(), id, false);
    endViewDrawing(host.block());
    const double s = median(step), p = median(paint);
    std::printf("drag step (drag + paint): %.3f ms\npaint alone:               %.3f ms\nratio: %.2f (target <= 2, "
                "step <= 16 ms): %s\n",
                s, p, s / p, s <= 2 * p && s <= 16 ? "met" : "NOT met");
    return 0;
}
