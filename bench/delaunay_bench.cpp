// Delaunay triangulation (the kernel behind delaunayn) of the corners of the
// d-cube, where every in-sphere test is a tie: integer corners, and corners
// at spacing 0.1 shifted by 0.1 (still a lattice of points, but the
// enclosing directions are off it), beside as many random points in the
// same dimension up to 6-D (general position, the same run); the 7-cube at
// offset 1e6 and spacing 0.25; then 10,000 random 3-D points and the 21 x
// 21 x 21 grid, integer and at spacing 0.1 (no lattice at all). Targets on one core, for either kind of
// corners: the 6-cube under 1 s, the 7-cube under 5 s, the 8-cube under 60 s
// (run with --full for the 8-cube); the grid at spacing 0.1 within 1.5 times
// the integer grid.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lib/numerics/geometry.h"

namespace {

struct Timed {
    double seconds = 0;
    int32_t simplices = 0;
    int32_t status = 0;
};

Timed triangulate(std::vector<double> points, int32_t m, int32_t d) {
    points.resize(size_t(m + d + 1) * d);
    std::vector<uint64_t> scratch(size_t(1) << 27);  // 1 GiB
    kvx::DelaunayResult result;
    const auto start = std::chrono::steady_clock::now();
    const int32_t status = kvx::triangulateDelaunay(points.data(), m, d, scratch.data(),
                                                    int64_t(scratch.size()) * 8, nullptr, &result);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), result.count, status};
}

std::vector<double> randomPoints(int32_t m, int32_t d, uint32_t seed) {
    std::vector<double> p(size_t(m) * d);
    uint64_t s = seed;
    for (double& x : p) {
        s = s * 6364136223846793005u + 1442695040888963407u;
        x = double(s >> 11) * 0x1p-53;
    }
    return p;
}

void report(const char* what, const Timed& t) {
    std::printf("%-34s %9.3f s  %8d simplices%s\n", what, t.seconds, t.simplices, t.status ? "  (failed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const bool full = argc > 1 && std::strcmp(argv[1], "--full") == 0;
    const double targets[] = {0, 0, 0, 0, 0, 0, 1, 5, 60};
    for (int32_t d = 5; d <= (full ? 8 : 7); ++d) {
        const int32_t m = 1 << d;
        std::vector<double> corners(size_t(m) * d);
        for (int32_t i = 0; i < m; ++i)
            for (int32_t k = 0; k < d; ++k) corners[size_t(i) * d + k] = (i >> k) & 1;
        char label[64];
        std::snprintf(label, sizeof label, "%d-cube corners (%d points)", d, m);
        report(label, triangulate(corners, m, d));
        std::vector<double> tenths = corners;
        for (double& x : tenths) x = 0.1 * x + 0.1;
        std::snprintf(label, sizeof label, "%d-cube at spacing 0.1, shift 0.1", d);
        report(label, triangulate(tenths, m, d));
        if (d == 7) {
            std::vector<double> far = corners;
            for (double& x : far) x = 1e6 + 0.25 * x;
            report("7-cube at offset 1e6, spacing 0.25", triangulate(far, m, d));
        }
        if (targets[d] > 0) std::printf("%-34s %9.3f s  target\n", "", targets[d]);
        // Random points in general position make far more simplices in high
        // dimensions (110,000 for 128 points in 7-D): the reference stops
        // at 6-D.
        if (d > 6) continue;
        std::snprintf(label, sizeof label, "%d random points in %d-D", m, d);
        report(label, triangulate(randomPoints(m, d, uint32_t(d)), m, d));
    }
    report("10000 random points in 3-D", triangulate(randomPoints(10000, 3, 3), 10000, 3));
    std::vector<double> grid;
    for (int32_t i = 0; i < 21 * 21 * 21; ++i) grid.insert(grid.end(), {double(i % 21), double(i / 21 % 21), double(i / 441)});
    const Timed integers = triangulate(grid, 21 * 21 * 21, 3);
    report("21 x 21 x 21 grid", integers);
    for (double& x : grid) x = 0.1 * x + 0.1;
    report("21 x 21 x 21 grid at spacing 0.1", triangulate(grid, 21 * 21 * 21, 3));
    std::printf("%-34s %9.3f s  target\n", "", 1.5 * integers.seconds);
    return 0;
}
