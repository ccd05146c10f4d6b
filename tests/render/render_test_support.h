// A 2-D subplot and a paint of one section through the trace driver and the
// stand-in services, for the renderer tests.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/figures/axes_state.h"
#include "graphics/render/render_service_set.h"
#include "graphics/render/renderer.h"
#include "graphics/render/trace_driver.h"
#include "support/display_list_builder.h"

namespace kvx::test {

// Plot rectangle x 0..100, y 100 (bottom) .. 0 (top) showing data 0..10 on
// both axes; outer rectangle 10 pixels larger all round; framed.
inline AxesState framedAxes() {
    AxesState a;
    initAxesState(&a);
    a.transformValid = 1;
    a.marginsStale = 0;
    a.plotLeft = 0, a.plotRight = 100, a.plotTop = 0, a.plotBottom = 100;
    a.outerLeft = -10, a.outerRight = 110, a.outerTop = -10, a.outerBottom = 110;
    a.xOffset = 0, a.xScale = 10, a.yOffset = 100, a.yScale = -10;
    a.xMin = a.yMin = 0, a.xMax = a.yMax = 10;
    a.scaleFlags = 0;
    a.layoutStatus = 0;
    a.optionFlags = kOptionFrame;
    return a;
}

// A control flow that counts each control as one 20-pixel row and logs its
// calls, for renderer tests about panel backgrounds, scroll marks and the
// order of calls (the real flow has its own tests).
class LoggingFlow : public ControlFlow {
public:
    void measureMetrics(const FigureStyle&, double, DrawingDriver& driver) override { driver_ = &driver; }
    void measureRecord(const RecordRef&, bool, double* contentHeight, int32_t*) override { *contentHeight += 20; }
    void startLayout(AxesState&, bool vertical, bool, double) override {
        note(std::string("[flow startLayout") + (vertical ? " vertical]" : "]"));
    }
    void drawControl(AxesState&, const ControlCall& call, DrawingDriver&) override {
        note("[flow drawControl kind=" + std::to_string(call.record.kind) + " at=" +
             std::to_string(call.record.start) + (call.measureOnly ? " measure-only]" : "]"));
    }
    void drawOpenPopup(AxesState&, DrawingDriver&) override {}

private:
    void note(const std::string& line) {
        if (auto* trace = dynamic_cast<TraceDriver*>(driver_)) trace->note(line);
    }
    DrawingDriver* driver_ = nullptr;
};

struct PaintResult {
    std::vector<std::string> lines;
    bool more;
    int32_t position;
};

// Paints the section at `position` and returns the trace lines from the
// first clip on (the preparation's font set-up is left out unless `all`).
inline PaintResult paintSection(DisplayListBuilder& list, AxesState& axes, int32_t position = 0,
                                int64_t scratchWords = 4096, bool highlighted = false, bool all = false,
                                uint32_t capabilities = kAllDriverOps, RenderServices* services = nullptr,
                                const FigureStyle* style = nullptr) {
    TraceOptions options;
    options.capabilities = capabilities;
    TraceDriver driver(options);
    RenderServiceSet serviceSet;
    LoggingFlow flow;
    serviceSet.services.controls = &flow;
    std::vector<double> scratch(static_cast<size_t>(scratchWords) + 1, 0.0);
    PaintResult r;
    r.position = position;
    r.more = drawDisplayList({list.data(), list.length()}, r.position, {scratch.data(), scratchWords}, axes, style,
                             highlighted, EditState{}, driver, services ? *services : serviceSet.services);
    bool on = all;
    for (const auto& line : driver.lines()) {
        if (!on && (line.rfind("clip", 0) == 0 || line.rfind("[", 0) == 0 || line.rfind("drawText", 0) == 0)) on = true;
        if (on) r.lines.push_back(line);
    }
    return r;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

}  // namespace kvx::test
