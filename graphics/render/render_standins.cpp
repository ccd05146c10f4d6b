#include "graphics/render/render_standins.h"

#include <string>

#include "graphics/render/trace_driver.h"

namespace kvx {

namespace {

void note(DrawingDriver& driver, const std::string& line) {
    if (auto* trace = dynamic_cast<TraceDriver*>(&driver)) trace->note("[" + line + "]");
}

}  // namespace

void StandInDecorations::draw3DBox(const AxesState&, const PlotStyle&, const PlotStyle&, const PlotStyle&,
                                   DrawingDriver& driver) {
    note(driver, "decor draw3DBox");
}
void StandInDecorations::draw3DAxisLabels(const AxesState&, const FigureStyle&, DrawingDriver& driver) {
    note(driver, "decor draw3DAxisLabels");
}

}  // namespace kvx
