// The depth sort's oracle: a point-sampling z-buffer. At every sample the
// nearest triangle of the scene (its depth interpolated over its plane) must
// be the last drawn piece covering the sample.
#pragma once
#include <cmath>
#include <vector>

#include "render/scene_support.h"

namespace kvx::test {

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
