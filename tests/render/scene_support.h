// Scene lists for tests: a list over its own memory and a drawer that
// records what it is handed.
#pragma once
#include <vector>

#include "graphics/render/scene/scene_geometry.h"
#include "graphics/render/scene/scene_list.h"

namespace kvx::test {

struct OwnedSceneList {
    explicit OwnedSceneList(int32_t slotCount, bool mirrored = false)
        : words((sizeof(SceneList) + slotCount * kSceneSlotBytes + 7) / 8) {
        list = createSceneList(words.data(), words.size() * 8, mirrored);
    }
    std::vector<double> words;
    SceneList* list = nullptr;
};

struct Drawn {
    int32_t kind;  // 1, 2, 3 (front triangle) or 4
    int32_t id;    // extraA
    ScenePrimitive p;
};

struct RecordingDrawer : SceneDrawer {
    std::vector<Drawn> drawn;
    void drawScenePoint(int32_t, int32_t a, int32_t, float x, float y, float depth) override {
        ScenePrimitive p{};
        p.vertexCount = 1;
        p.x[0] = x, p.y[0] = y, p.depth[0] = depth;
        drawn.push_back({1, a, p});
    }
    void drawSceneSegment(int32_t, int32_t a, int32_t, const float x[3], const float y[3], const float depth[3],
                          const int32_t edge[3]) override {
        drawn.push_back({2, a, make(2, x, y, depth, edge)});
    }
    void drawSceneTriangle(int32_t, int32_t a, int32_t, const float x[3], const float y[3], const float depth[3],
                           const int32_t edge[3], bool front) override {
        drawn.push_back({front ? 3 : 4, a, make(3, x, y, depth, edge)});
    }
    std::vector<int32_t> ids() const {
        std::vector<int32_t> out;
        for (const auto& d : drawn) out.push_back(d.id);
        return out;
    }
    static ScenePrimitive make(int32_t n, const float x[3], const float y[3], const float depth[3],
                               const int32_t edge[3]) {
        ScenePrimitive p{};
        p.vertexCount = n;
        for (int k = 0; k < n; ++k) p.x[k] = x[k], p.y[k] = y[k], p.depth[k] = depth[k], p.edge[k] = edge[k];
        return p;
    }
};

struct Tri {
    float x[3], y[3], depth[3];
};

}  // namespace kvx::test
