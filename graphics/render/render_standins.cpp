#include "graphics/render/render_standins.h"

#include <cstdio>
#include <string>

#include "graphics/render/trace_driver.h"

namespace kvx {

namespace {

void note(DrawingDriver& driver, const std::string& line) {
    if (auto* trace = dynamic_cast<TraceDriver*>(&driver)) trace->note("[" + line + "]");
}

std::string recordText(const RecordRef& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "kind=%d at=%lld", r.kind, static_cast<long long>(r.start));
    return buf;
}

}  // namespace

void StandInDecorations::drawBackgroundGrid(const AxesState&, const PlotStyle&, DrawingDriver& driver) {
    note(driver, "decor drawBackgroundGrid style=xygrid");
}
void StandInDecorations::drawCustomGrid(const AxesState&, const RecordRef& ticks, const PlotStyle&,
                                        DrawingDriver& driver) {
    note(driver, "decor drawCustomGrid " + recordText(ticks));
}
void StandInDecorations::drawScaleOverview(const AxesState&, const PlotStyle&, DrawingDriver& driver) {
    note(driver, "decor drawScaleOverview style=scaleoverview");
}
void StandInDecorations::draw3DBox(const AxesState&, const PlotStyle&, const PlotStyle&, const PlotStyle&,
                                   DrawingDriver& driver) {
    note(driver, "decor draw3DBox");
}
void StandInDecorations::draw3DAxisLabels(const AxesState&, const FigureStyle&, DrawingDriver& driver) {
    note(driver, "decor draw3DAxisLabels");
}
void StandInDecorations::drawDesignGrid(const AxesState&, const RecordRef& record, const PlotStyle&, bool fullGrid,
                                        DrawingDriver& driver) {
    note(driver, "decor drawDesignGrid " + recordText(record) + (fullGrid ? " full" : ""));
}
void StandInDecorations::drawLegend(const AxesState&, RecordRef& legend, bool framed, const FigureStyle&,
                                    DrawingDriver& driver) {
    note(driver, "decor drawLegend " + recordText(legend) + (framed ? " framed" : ""));
}
void StandInDecorations::drawAxesAndTickLabels(const AxesState&, const PlotStyle&, bool highlighted,
                                               const FigureStyle&, const TickFormats& formats,
                                               DrawingDriver& driver) {
    std::string line = std::string("decor drawAxesAndTickLabels style=") + (highlighted ? "hilight" : "frame");
    for (int i = 0; i < 3; ++i) {
        if (formats.text[i]) line += " format" + std::to_string(i) + "=\"" + std::string(formats.text[i], formats.length[i]) + "\"";
    }
    note(driver, line);
}
void StandInDecorations::drawCustomTicks(const AxesState&, const RecordRef& ticks, const PlotStyle&,
                                         DrawingDriver& driver) {
    note(driver, "decor drawCustomTicks " + recordText(ticks));
}
void StandInDecorations::drawSubplotTitle(const AxesState&, const FigureStyle&, DrawingDriver& driver) {
    note(driver, "decor drawSubplotTitle");
}

bool StandInScene::begin(const AxesState&, ScratchArea area) { return area.count >= 12; }
void StandInScene::addRecord(const AxesState&, const RecordRef& record, const PlotStyle&, int64_t materialWord,
                             ScratchArea, DrawingDriver& driver) {
    note(driver, "scene addRecord " + recordText(record) + " material=" + std::to_string(materialWord));
}
void StandInScene::draw(const AxesState&, const RecordRef*, DrawingDriver& driver) { note(driver, "scene draw"); }

}  // namespace kvx
