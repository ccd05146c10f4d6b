// The renderer's 3-D scene: the records of a 3-D subplot (kinds 1, 2, 4, 15,
// 16, 17, 61 to 64) turned into scene primitives (polygons cut into
// triangles by a fan or by ears), depth-sorted by the scene list and drawn
// back from the source records, faces lit and coloured. A list that fills its
// part of the scratch area moves into memory of its own and goes on.
#pragma once
#include <cstdint>
#include <memory>

#include "graphics/render/render_services.h"
#include "graphics/render/scene/scene_list.h"

namespace kvx {

class RecordScene : public Scene, public SceneDrawer {
public:
    // Typeset texts (kinds 62, 64) are drawn through math when it is set.
    explicit RecordScene(MathText* math = nullptr) : math_(math) {}
    void setMath(MathText* math) { math_ = math; }

    bool begin(const AxesState& axes, ScratchArea area) override;
    void addRecord(const AxesState& axes, const RecordRef& record, const PlotStyle& style, int64_t materialWord,
                   ScratchArea work, DrawingDriver& driver) override;
    void draw(const AxesState& axes, const RecordRef* lights, const ColourMap& map, DrawingDriver& driver) override;

    // The sorted primitives drawn back from their source records.
    void drawScenePoint(int32_t source, int32_t extraA, int32_t extraB, float x, float y, float depth) override;
    void drawSceneSegment(int32_t source, int32_t extraA, int32_t extraB, const float x[3], const float y[3],
                          const float depth[3], const int32_t edge[3]) override;
    void drawSceneTriangle(int32_t source, int32_t extraA, int32_t extraB, const float x[3], const float y[3],
                           const float depth[3], const int32_t edge[3], bool frontFace) override;
    bool stopRequested() override;

private:
    void addPointsAndLines(const AxesState& axes, const RecordRef& r, const PlotStyle& style, int32_t material);
    void addLineOfPlanes(const AxesState& axes, const RecordRef& r, int32_t material);
    void addPolygons(const AxesState& axes, const RecordRef& r, int32_t material);
    void addText(const AxesState& axes, const RecordRef& r);
    void addPolyline(int32_t source, int32_t material, const double* x, const double* y, const double* depth,
                     int64_t n, const PlotStyle& style);
    RecordRef recordAt(int32_t source) const;
    // Room for one more primitive: a full list moves into memory of its own
    // with twice the slots; false (the primitive is dropped, the drawing's
    // control learns it) when memory runs out.
    bool roomForOne();
    bool growList(int64_t slots);

    MathText* math_;
    SceneList* list_ = nullptr;
    std::unique_ptr<double[]> grown_;  // the list once it outgrew the scratch area
    PaintControl* control_ = nullptr;
    double* listBase_ = nullptr;  // word 0 of the display list
    ScratchArea work_{nullptr, 0};
    DrawingDriver* driver_ = nullptr;
    const RecordRef* lights_ = nullptr;
    const ColourMap* map_ = nullptr;
};

}  // namespace kvx
