// Scene lists for tests: a list over its own memory, a drawer that records
// what it is handed, and a point-sampling depth oracle (the nearest plane
// above a pixel against the last drawn triangle there).
#pragma once
#include <cmath>
#include <vector>

#include "graphics/render/scene/scene_geometry.h"
#include "graphics/render/scene/scene_list.h"

namespace kvx::test {

struct OwnedSceneList {
    explicit OwnedSceneList(int32_t slots, bool mirrored = false)
        : words((sizeof(SceneList) + slots * kSceneSlotBytes + 7) / 8) {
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

// Signed distance of (px, py) to the nearest edge line, positive inside.
inline double insideBy(const float x[3], const float y[3], double px, double py) {
    const double w = (double(x[1]) - x[0]) * (double(y[2]) - y[0]) - (double(x[2]) - x[0]) * (double(y[1]) - y[0]);
    if (w == 0) return -1e30;
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
        const int k1 = (k + 1) % 3;
        const double dx = double(x[k1]) - x[k], dy = double(y[k1]) - y[k];
        const double len = std::hypot(dx, dy);
        if (len == 0) return -1e30;
        const double value = (w > 0 ? 1 : -1) * (dx * (py - y[k]) - dy * (px - x[k])) / len;
        best = std::fmin(best, value);
    }
    return best;
}

inline double planeDepthAt(const float x[3], const float y[3], const float depth[3], double px, double py) {
    const double ux = double(x[1]) - x[0], uy = double(y[1]) - y[0], uz = double(depth[1]) - depth[0];
    const double vx = double(x[2]) - x[0], vy = double(y[2]) - y[0], vz = double(depth[2]) - depth[0];
    const double a = uy * vz - uz * vy, b = uz * vx - ux * vz, c = ux * vy - uy * vx;
    return depth[0] - (a * (px - x[0]) + b * (py - y[0])) / c;
}

// Sample points of a grid over [0, size)^2 where the painter's picture and
// the nearest plane disagree. Points within `margin` pixels of any edge, or
// where the two nearest planes are closer than depthMargin, are not judged.
inline int depthOracleMismatches(const std::vector<Tri>& scene, const std::vector<Drawn>& drawn, double size,
                                 double step, double margin = 0.5, double depthMargin = 1e-3) {
    int mismatches = 0;
    for (double py = step / 2; py < size; py += step) {
        for (double px = step / 2; px < size; px += step) {
            bool judged = true;
            int top = -1;
            double topDepth = -1e30, second = -1e30;
            for (size_t i = 0; i < scene.size() && judged; ++i) {
                const double in = insideBy(scene[i].x, scene[i].y, px, py);
                if (std::fabs(in) < margin) judged = false;
                if (in <= 0) continue;
                const double d = planeDepthAt(scene[i].x, scene[i].y, scene[i].depth, px, py);
                if (d > topDepth) {
                    second = topDepth;
                    topDepth = d;
                    top = static_cast<int>(i);
                } else if (d > second) {
                    second = d;
                }
            }
            if (!judged || topDepth - second < depthMargin) continue;
            int painted = -1;
            for (const auto& d : drawn) {
                if (d.p.vertexCount != 3) continue;
                const double in = insideBy(d.p.x, d.p.y, px, py);
                if (std::fabs(in) < margin) {
                    judged = false;
                    break;
                }
                if (in > 0) painted = d.id;
            }
            if (judged && painted != top) ++mismatches;
        }
    }
    return mismatches;
}

}  // namespace kvx::test
