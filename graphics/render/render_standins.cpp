/*
 * StandInScene accepts a scene only when the area holds at least 12 words, draws nothing itself,
 * and on a TraceDriver notes each added record and each draw as one bracketed line; on any other
 * driver its calls have no effect.
 */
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
    // For example "kind=16 at=120", which addRecord follows with the material index.
    std::snprintf(buf, sizeof buf, "kind=%d at=%lld", r.kind, static_cast<long long>(r.start));
    return buf;
}

}  // namespace

bool StandInScene::begin(const AxesState&, ScratchArea area) { return area.count >= 12; }
void StandInScene::addRecord(const AxesState&, const RecordRef& record, const PlotStyle&, int64_t materialWord,
                             ScratchArea, DrawingDriver& driver) {
    note(driver, "scene addRecord " + recordText(record) + " material=" + std::to_string(materialWord));
}
void StandInScene::draw(const AxesState&, const RecordRef*, DrawingDriver& driver) { note(driver, "scene draw"); }

}  // namespace kvx
