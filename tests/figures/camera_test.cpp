// The 3-D camera: aspect, automatic fields, view matrix, projection scale
// and the camera moves.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "graphics/figures/axes_state.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/camera.h"

namespace kvx {
namespace {

// A 3-D record over a 400 x 300 plot without margins, with the given limits.
AxesState box(double x0, double x1, double y0, double y1, double z0, double z1) {
    AxesState s;
    std::memset(&s, 0x33, sizeof s);
    initAxesState(&s);
    s.optionFlags &= ~kOptionMargin;
    setAxesPixelRect(&s, 0, 400, 0, 300);
    s.is3D = 1;
    const double x[] = {x0, x1}, y[] = {y0, y1}, z[] = {z0, z1};
    extendAutoLimits(&s, x, y, z, 2);
    return s;
}

double norm3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

TEST(Camera, UnitCubeWithTheDefaultCamera) {
    const AxesState s = box(0, 1, 0, 1, 0, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(s.aspect[i], 1.0);
        EXPECT_EQ(s.target[i], 0.5);
    }
    EXPECT_EQ(s.viewpoint[0], -3.0);
    EXPECT_EQ(s.transformValid, 1);
    // The view direction row is (-3, -2, 1) normalised; orthographic offset -1.
    const double len = std::sqrt(14.0);
    EXPECT_NEAR(s.viewMatrix[8], -3 / len, 1e-15);
    EXPECT_NEAR(s.viewMatrix[9], -2 / len, 1e-15);
    EXPECT_NEAR(s.viewMatrix[10], 1 / len, 1e-15);
    EXPECT_EQ(s.viewMatrix[11], -1.0);
    EXPECT_EQ(s.viewMatrix[15], 1.0);
    // Right and up rows are orthonormal to it; the scale is min(W, H) / sqrt 3.
    EXPECT_NEAR(norm3(s.viewMatrix), 1, 1e-15);
    EXPECT_NEAR(norm3(s.viewMatrix + 4), 1, 1e-15);
    EXPECT_NEAR(s.viewMatrix[0] * s.viewMatrix[8] + s.viewMatrix[1] * s.viewMatrix[9], 0, 1e-15);
    EXPECT_EQ(s.viewMatrix[2], 0.0);  // right is horizontal with up = z
    EXPECT_DOUBLE_EQ(s.xScale, 300 / std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(s.yScale, -s.xScale);
    EXPECT_EQ(s.xOffset, 200.0);
    EXPECT_EQ(s.yOffset, 150.0);
    // The target is drawn at the pixel centre; z goes up the screen.
    double px, py, depth;
    const double c = 0.5, top = 1;
    dataToPixels(&s, &c, &c, &c, 1, &px, &py, &depth);
    EXPECT_NEAR(px, 200, 1e-9);
    EXPECT_NEAR(py, 150, 1e-9);
    dataToPixels(&s, &c, &c, &top, 1, &px, &py, nullptr);
    EXPECT_LT(py, 150);
}

TEST(Camera, AutomaticAspect) {
    struct Case {
        double x1, y1, z1;
        uint32_t flags;
        double ax, ay, az;
    };
    const Case cases[] = {
        {10, 5.4, 2, 0, 5, 2.7, 1},
        {10, 5.4, 2, kScaleEqual, 1, 1, 1},
        {1.21, 1, 1, 0, 1.2, 1, 1},
        {7.4, 1, 1, 0, 7, 1, 1},
        {3, 3, 0, 0, 1, 1, 1},  // an empty z range
    };
    for (const Case& c : cases) {
        AxesState s = box(0, c.x1, 0, c.y1, 0, c.z1);
        s.scaleFlags = c.flags;
        updateCameraProjection(&s);
        EXPECT_EQ(s.aspect[0], c.ax) << c.x1 << " " << c.y1 << " " << c.z1;
        EXPECT_EQ(s.aspect[1], c.ay);
        EXPECT_EQ(s.aspect[2], c.az);
        EXPECT_DOUBLE_EQ(s.inverseAspect[0], 1 / c.ax);
    }
}

TEST(Camera, SnapAspectRatio) {
    const double cases[][2] = {{1.21, 1.2}, {1.24, 1.2}, {1.3, 4.0 / 3.0}, {1.7, 5.0 / 3.0}, {2.7, 2.7},
                               {4.54, 4.5}, {4.8, 4.8}, {5.0, 5.0}, {7.4, 7.0}, {7.5, 8.0}, {0.5, 0.5}};
    for (const auto& c : cases) EXPECT_EQ(snapAspectRatio(c[0]), c[1]) << c[0];
}

TEST(Camera, UpParallelToTheViewFallsBack) {
    struct Case {
        double up[3];
        double view[3];
    };
    const Case cases[] = {
        {{-3, -2, 1}, {-3, -2, 1}},  // up along the view
        {{0, 0, 1}, {0, 0, 5}},      // looking straight down z
        {{0, 0, 0}, {0, 1, 0}},      // no up at all
        {{0, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        AxesState s = box(0, 1, 0, 1, 0, 1);
        s.cameraAutoFlags &= ~(kCameraAutoUp | kCameraAutoViewpoint);
        std::memcpy(s.upVector, c.up, sizeof c.up);
        std::memcpy(s.viewpoint, c.view, sizeof c.view);
        updateCameraProjection(&s);
        for (double v : s.viewMatrix) EXPECT_TRUE(std::isfinite(v));
        EXPECT_NEAR(norm3(s.viewMatrix), 1, 1e-12);
        EXPECT_NEAR(norm3(s.viewMatrix + 4), 1, 1e-12);
    }
}

TEST(Camera, ViewAngle) {
    AxesState s = box(0, 1, 0, 1, 0, 1);
    EXPECT_EQ(getCameraViewAngle(&s), 0.0);
    EXPECT_EQ(getCameraDistance(&s), std::numeric_limits<double>::infinity());
    setCameraViewAngle(30, &s);
    EXPECT_EQ(s.orthographic, 0);
    EXPECT_NEAR(getCameraViewAngle(&s), 30, 1e-9);
    EXPECT_EQ(s.cameraAutoFlags & kCameraAutoViewAngle, 0u);
    // Doubling the tangent of the half angle halves the zoom.
    const double zoom = s.zoomFactor;
    const double doubled = std::atan(2 * std::tan(15 * std::numbers::pi / 180)) * 360 / std::numbers::pi;
    setCameraViewAngle(doubled, &s);
    EXPECT_NEAR(s.zoomFactor, zoom / 2, 1e-12);
    EXPECT_GT(getCameraDistance(&s), 0.0);
    // Zero switches to orthographic projection.
    setCameraViewAngle(0, &s);
    EXPECT_EQ(s.orthographic, 1);
    EXPECT_EQ(getCameraViewAngle(&s), 0.0);
    EXPECT_EQ(getCameraDistance(&s), std::numeric_limits<double>::infinity());
    // A 2-D subplot keeps its zoom instead of taking a zero factor.
    AxesState flat = box(0, 1, 0, 1, 0, 1);
    flat.is3D = 0;
    setCameraViewAngle(45, &flat);
    EXPECT_EQ(flat.zoomFactor, 1.0);
}

TEST(Camera, Moves) {
    // Roll by 0 only clears the automatic-up flag.
    AxesState s = box(0, 1, 0, 1, 0, 1);
    AxesState before = s;
    rollCamera(0, &s);
    EXPECT_EQ(s.cameraAutoFlags, before.cameraAutoFlags & ~kCameraAutoUp);
    EXPECT_EQ(std::memcmp(s.upVector, before.upVector, sizeof s.upVector), 0);
    // A quarter roll turns the picture's up into its right (or left).
    rollCamera(std::numbers::pi / 2, &s);
    const double* up = s.viewMatrix + 4;
    const double* right = before.viewMatrix;
    EXPECT_NEAR(std::fabs(up[0] * right[0] + up[1] * right[1] + up[2] * right[2]), 1, 1e-12);

    // Orbiting a quarter turn about z moves the viewpoint direction.
    AxesState o = box(0, 1, 0, 1, 0, 1);
    orbitCamera(std::numbers::pi / 2, 0, &o);
    EXPECT_NEAR(o.viewpoint[0], 2, 1e-12);
    EXPECT_NEAR(o.viewpoint[1], -3, 1e-12);
    EXPECT_EQ(o.cameraAutoFlags & kCameraAutoViewpoint, 0u);

    // A dolly in perspective moves target and viewpoint together.
    AxesState d = box(0, 1, 0, 1, 0, 1);
    setCameraViewAngle(40, &d);
    const double distance = getCameraDistance(&d);
    const double v[3] = {1, 0, 0};
    const double target0 = d.target[0];
    moveCamera(v, &d, false);
    EXPECT_DOUBLE_EQ(d.target[0], target0 + 1);
    EXPECT_NEAR(getCameraDistance(&d), distance, 1e-12);
    EXPECT_EQ(d.cameraAutoFlags & (kCameraAutoTarget | kCameraAutoViewpoint), 0u);
    // A pan keeps the viewpoint and the distance.
    const double vp0 = d.viewpoint[0];
    panCamera(0.1, 0.05, &d);
    EXPECT_EQ(d.viewpoint[0], vp0);
    EXPECT_NEAR(getCameraDistance(&d), distance, 1e-12);
}

TEST(Camera, RotationMatrix) {
    const double z[3] = {0, 0, 2}, tiny[3] = {1e-16, 0, 0};
    double r[9], t[9];
    axisRotationMatrix(std::numbers::pi / 2, z, r);
    axisRotationMatrix(std::numbers::pi / 2, tiny, t);  // taken as z
    // x goes to y.
    EXPECT_NEAR(r[0], 0, 1e-15);
    EXPECT_NEAR(r[3], 1, 1e-15);
    EXPECT_NEAR(r[6], 0, 1e-15);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r[i], t[i], 1e-15);
}

TEST(Camera, Fill3dFitsTheBox) {
    AxesState s = box(0, 1, 0, 1, 0, 1);
    s.cameraAutoFlags |= kCameraFill3d;
    updateCameraProjection(&s);
    double farX = 0, farY = 0;
    for (int corner = 0; corner < 8; ++corner) {
        const double x = corner & 1, y = (corner >> 1) & 1, zz = (corner >> 2) & 1;
        double px, py;
        dataToPixels(&s, &x, &y, &zz, 1, &px, &py, nullptr);
        farX = std::fmax(farX, std::fabs(px - 200));
        farY = std::fmax(farY, std::fabs(py - 150));
    }
    EXPECT_LE(farX, 200 + 1e-9);
    EXPECT_LE(farY, 150 + 1e-9);
    EXPECT_TRUE(std::fabs(farX - 200) < 1e-9 || std::fabs(farY - 150) < 1e-9);
}

}  // namespace
}  // namespace kvx
