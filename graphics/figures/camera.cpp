// The 3-D camera: projection set-up and camera moves.
#include "graphics/figures/camera.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace kvx {

namespace {

// Lengths below this count as zero: a rotation axis this short is replaced by z, and an up vector
// whose cross product with the view direction is this short counts as parallel to it.
constexpr double kParallelTolerance = 2.22e-15;
constexpr double kAspectTolerance = 0.05;
// The entries are searched in ascending order, so the first one within tolerance wins. A ratio of
// 1.225 lies near both 1.2 and 1.25 and becomes 1.2.
constexpr double kAspectTable[] = {1.0, 1.2, 1.25, 4.0 / 3.0, 1.5, 5.0 / 3.0, 1.75,
                                   2.0, 2.25, 2.5, 3.0, 3.5, 4.0, 4.5};
// This is the automatic viewpoint direction. It is not a unit vector (its length is sqrt(14)). It
// is also the fallback view direction when the viewpoint coincides with the target.
constexpr double kDefaultViewpoint[3] = {-3.0, -2.0, 1.0};

// The value type for the vector arithmetic below. The three-element arrays in AxesState are
// converted to it with load and store.
struct Vec {
    double x, y, z;
};

Vec load(const double v[3]) { return {v[0], v[1], v[2]}; }
void store(const Vec& v, double out[3]) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
Vec operator+(const Vec& a, const Vec& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(const Vec& a, const Vec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double k, const Vec& a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double length(const Vec& a) { return std::sqrt(dot(a, a)); }
// Normalises `a`; false (and `a` unchanged) for a zero or non-finite length.
bool normalise(Vec* a) {
    const double n = length(*a);
    // The negated comparison also rejects a NaN length, so the division below never runs on zero
    // or NaN.
    if (!(n > 0.0) || !std::isfinite(n)) return false;
    *a = (1.0 / n) * *a;
    return true;
}

// Applies the matrix from axisRotationMatrix to v. The axis need not be normalised, because that
// function normalises it.
Vec rotate(double angle, const Vec& axis, const Vec& v) {
    const double a[3] = {axis.x, axis.y, axis.z};
    double r[9];
    axisRotationMatrix(angle, a, r);
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

// Reads the first three entries of one row of the row-major 4x4 view matrix. Row 0 is the right
// vector, row 1 is up, and row 2 points from the target toward the viewer. The values are only
// current after updateCameraProjection has run.
Vec matrixRow(const AxesState* s, int32_t row) {
    return {s->viewMatrix[4 * row], s->viewMatrix[4 * row + 1], s->viewMatrix[4 * row + 2]};
}

// An axis has limits when its mode is at least automatic and its range is
// not empty.
bool hasLimits(int32_t mode, double lo, double hi) { return mode >= kLimitAutomatic && lo <= hi; }

}  // namespace

double snapAspectRatio(double ratio) {
    // Large ratios round half up: 6.4 becomes 6 and 6.5 becomes 7. A ratio below 5 with no table
    // entry within 0.05 (such as 2.7) is returned unchanged.
    if (ratio >= 5.0) return std::floor(ratio + 0.5);
    for (double value : kAspectTable)
        if (std::fabs(ratio - value) <= kAspectTolerance) return value;
    return ratio;
}

void axisRotationMatrix(double angle, const double axis[3], double m[9]) {
    Vec n = load(axis);
    // The fallback also covers a non-finite axis, since normalise rejects a non-finite length.
    if (length(n) < kParallelTolerance || !normalise(&n)) n = {0.0, 0.0, 1.0};
    const double c = std::cos(angle), s = std::sin(angle);
    const double v[3] = {n.x, n.y, n.z};
    // The cross-product matrix [n]x, row by row.
    const double k[9] = {0.0, -n.z, n.y, n.z, 0.0, -n.x, -n.y, n.x, 0.0};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            const double outer = v[i] * v[j];
            const double identity = i == j ? 1.0 : 0.0;
            // This applies the Rodrigues form n nT + cos(I - n nT) + sin [n]x. For example, an
            // angle of pi/2 about z gives m[1] = -1 and m[3] = 1, so x maps to y.
            m[3 * i + j] = outer + c * (identity - outer) + s * k[3 * i + j];
        }
}

void projectCameraPoint(const AxesState* s, double x, double y, double z, double* px, double* py, double* depth) {
    // The point is divided by the aspect first, which puts it in the same normalised units as the
    // target and viewpoint.
    const Vec p = {x / s->aspect[0], y / s->aspect[1], z / s->aspect[2]};
    const double* m = s->viewMatrix;
    const double across = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    const double up = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
    const double d = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
    // Orthographic projection scales without a divide. In perspective, row 2 points toward the
    // viewer, so points in front have negative depth and are divided by -d. A point at or behind
    // the camera gets NaN for all three outputs.
    if (s->orthographic) {
        *px = s->xOffset + s->xScale * across;
        *py = s->yOffset + s->yScale * up;
        *depth = d;
    } else if (d < 0.0) {
        *px = s->xOffset - s->xScale * across / d;
        *py = s->yOffset - s->yScale * up / d;
        *depth = d;
    } else {
        *px = *py = *depth = std::numeric_limits<double>::quiet_NaN();
    }
}

void updateCameraProjection(AxesState* s) {
    double W = s->plotRight - s->plotLeft;
    double H = std::fabs(s->plotTop - s->plotBottom);
    // With a frame, the margins (in tick units) are taken off both sides of each dimension.
    if (s->optionFlags & kOptionFrame) {
        W -= 2.0 * s->marginLeft * s->tickUnitX;
        H -= 2.0 * s->marginBottom * std::fabs(s->tickUnitY);
    }
    // An axis without limits counts as range 0. It gets target 0 and aspect 1, and it adds nothing
    // to the diagonal.
    const bool has[3] = {hasLimits(s->xLimitMode, s->xMin, s->xMax), hasLimits(s->yLimitMode, s->yMin, s->yMax),
                         hasLimits(s->zLimitMode, s->zMin, s->zMax)};
    const double lo[3] = {s->xMin, s->yMin, s->zMin};
    const double hi[3] = {s->xMax, s->yMax, s->zMax};
    double range[3];
    for (int32_t i = 0; i < 3; ++i) range[i] = has[i] ? hi[i] - lo[i] : 0.0;
    if (s->autoAspect) {
        // Aspects are ratios to the smallest range. For ranges 10, 20 and 5, the aspects are 2, 4
        // and 1. A missing or empty axis makes m equal 0, and then every aspect is 1.
        const double m = std::fmin(range[0], std::fmin(range[1], range[2]));
        for (int32_t i = 0; i < 3; ++i)
            s->aspect[i] = !(m > 0.0) || (s->scaleFlags & kScaleEqual) || !has[i] ? 1.0 : snapAspectRatio(range[i] / m);
    }
    for (int32_t i = 0; i < 3; ++i) s->inverseAspect[i] = 1.0 / s->aspect[i];
    // g is the length of the data box diagonal in normalised units. For ranges 10, 20 and 5 with
    // aspects 2, 4 and 1, each normalised side is 5 and g is about 8.66. g is 1 when no axis has
    // limits.
    double sum = 0.0;
    for (int32_t i = 0; i < 3; ++i)
        if (has[i]) sum += (range[i] * s->inverseAspect[i]) * (range[i] * s->inverseAspect[i]);
    const double g = sum == 0.0 ? 1.0 : std::sqrt(sum);
    const bool perspective = !s->orthographic;
    if (s->cameraAutoFlags & kCameraAutoTarget)
        for (int32_t i = 0; i < 3; ++i) s->target[i] = has[i] ? (lo[i] + hi[i]) / 2.0 * s->inverseAspect[i] : 0.0;
    if (s->cameraAutoFlags & kCameraAutoViewpoint) {
        const Vec home = load(kDefaultViewpoint);
        // In perspective, the viewpoint is placed at 2.6*g times the default vector from the
        // target, which is about 9.7*g away. In orthographic projection, only the direction is
        // stored.
        store(perspective ? load(s->target) + (2.6 * g) * home : home, s->viewpoint);
    }
    if (s->cameraAutoFlags & kCameraAutoUp) store({0.0, 0.0, 1.0}, s->upVector);

    const Vec viewpoint = load(s->viewpoint), target = load(s->target), up = load(s->upVector);
    // The view direction, toward the viewer; a camera placed on its target
    // looks along the default direction.
    Vec m = perspective ? viewpoint - target : viewpoint;
    // Normalising fails when a perspective viewpoint sits on its target, or when an orthographic
    // direction is zero.
    if (!normalise(&m)) {
        m = load(kDefaultViewpoint);
        normalise(&m);
    }
    // r is the right vector, up x m. It is normalised in both branches below.
    Vec r = cross(up, m);
    if (length(r) < kParallelTolerance) {
        // Up parallel to the view: any direction across the view will do.
        r = std::fabs(up.x) + std::fabs(up.y) < std::fabs(up.z) ? Vec{m.z, 0.0, -m.x} : Vec{-m.y, m.x, 0.0};
        // The chosen perpendicular is zero when m lies along y (first form) or along z (second
        // form). In that case the first form is tried.
        if (!normalise(&r)) {
            r = Vec{m.z, 0.0, -m.x};
            normalise(&r);
        }
    } else {
        normalise(&r);
    }
    // m and r are perpendicular unit vectors, so u is already a unit vector. It is the screen's
    // true up, even when upVector is not perpendicular to the view.
    const Vec u = cross(m, r);
    // In orthographic projection the matrix is centred on the target, and the depth row gets a
    // fixed offset of -1 instead of a distance.
    const Vec P = perspective ? viewpoint : target;
    const double row[4][4] = {{r.x, r.y, r.z, -dot(r, P)},
                              {u.x, u.y, u.z, -dot(u, P)},
                              {m.x, m.y, m.z, perspective ? -dot(m, P) : -1.0},
                              {0.0, 0.0, 0.0, 1.0}};
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) s->viewMatrix[4 * i + j] = row[i][j];

    // The pixel centre is the middle of the plot rectangle, so a point projecting to (0, 0) in
    // view space lands there.
    s->xOffset = (s->plotLeft + s->plotRight) / 2.0;
    s->yOffset = (s->plotTop + s->plotBottom) / 2.0;
    // An automatic view angle resets the zoom, so camzoom and camva must clear
    // kCameraAutoViewAngle first.
    if (s->cameraAutoFlags & kCameraAutoViewAngle) s->zoomFactor = 1.0;
    const double side = std::fmin(W, H);
    // Perspective divides by a depth near the camera distance, so S is multiplied by that distance
    // to keep the picture's size independent of it.
    const double S = perspective ? length(viewpoint - target) * s->zoomFactor * side : s->zoomFactor * side;
    // At zoom 1, the diagonal g spans the shorter side. For example, side 400 and g 8.66 give
    // about 46.2 pixels per normalised unit.
    s->xScale = S / g;
    // yScale is negated when plotBottom > plotTop (pixel y growing downward), so view up points up
    // on screen.
    s->yScale = s->plotBottom > s->plotTop ? -s->xScale : s->xScale;

    if (s->cameraAutoFlags & kCameraFill3d) {
        // Fit the data box to the plot area.
        double farX = 0.0, farY = 0.0;
        // Bit i of corner picks hi or lo on axis i. Corner 5 (binary 101) is (xMax, yMin, zMax).
        // fmax ignores the NaN of a corner behind a perspective camera.
        for (int32_t corner = 0; corner < 8; ++corner) {
            double c[3];
            for (int32_t i = 0; i < 3; ++i) c[i] = !has[i] ? 0.0 : (corner >> i) & 1 ? hi[i] : lo[i];
            double px, py, depth;
            projectCameraPoint(s, c[0], c[1], c[2], &px, &py, &depth);
            farX = std::fmax(farX, std::fabs(px - s->xOffset));
            farY = std::fmax(farY, std::fabs(py - s->yOffset));
        }
        // A box without extent in one direction is fitted by the other.
        double f = std::numeric_limits<double>::infinity();
        // f is the scale that brings the farthest corner to the edge. For example, W = 400 and
        // farX = 250 give 0.8.
        if (farX > 0.0) f = std::fmin(f, W / 2.0 / farX);
        if (farY > 0.0) f = std::fmin(f, H / 2.0 / farY);
        // f stays infinite only when every corner projects onto the centre, and then the scale is
        // left alone.
        if (std::isfinite(f)) {
            s->xScale *= f;
            s->yScale *= f;
        }
    }
}

void moveCamera(const double vector[3], AxesState* s, bool keepTarget) {
    const Vec v = load(vector);
    // The vector is in aspect-normalised units. Clearing the auto flags stops the next update from
    // recomputing the moved fields.
    if (!keepTarget) {
        store(load(s->target) + v, s->target);
        s->cameraAutoFlags &= ~kCameraAutoTarget;
    }
    // An orthographic viewpoint is a direction, not a position, so it does not move.
    if (!s->orthographic) {
        store(load(s->viewpoint) + v, s->viewpoint);
        s->cameraAutoFlags &= ~kCameraAutoViewpoint;
    }
    updateCameraProjection(s);
}

void moveCameraInView(bool keepTarget, double dr, double du, double dm, AxesState* s) {
    // A perspective pixel offset equals xScale*across/d. So k converts pixels to normalised units
    // at the target's depth, using the matrix and scale from the last update.
    const double d = s->orthographic ? 1.0 : length(load(s->viewpoint) - load(s->target));
    const double k = d / s->xScale;
    // This catches xScale of 0, which makes k infinite or NaN.
    if (!std::isfinite(k)) return;  // no pixel scale yet
    // dm moves along row 2, which is the direction from the target toward the viewer.
    const Vec v = k * (dr * matrixRow(s, 0) + du * matrixRow(s, 1) + dm * matrixRow(s, 2));
    const double out[3] = {v.x, v.y, v.z};
    moveCamera(out, s, keepTarget);
}

void panCamera(double a, double b, AxesState* s) {
    // The update refreshes row 0 and the viewpoint before the rotations use them.
    updateCameraProjection(s);
    const Vec right = matrixRow(s, 0);
    const Vec viewpoint = load(s->viewpoint);
    if (a != 0.0) store(viewpoint + rotate(a, load(s->upVector), load(s->target) - viewpoint), s->target);
    // The vertical turn uses the right vector from before the horizontal turn, about the
    // viewpoint.
    if (b != 0.0) store(viewpoint + rotate(b, right, load(s->target) - viewpoint), s->target);
    s->cameraAutoFlags &= ~kCameraAutoTarget;
    updateCameraProjection(s);
}

// The flag is cleared before any inner update, so each rotated viewpoint survives the update in
// turn.
void orbitCamera(double a, double b, AxesState* s) {
    updateCameraProjection(s);
    s->cameraAutoFlags &= ~kCameraAutoViewpoint;
    auto turn = [s](double angle, const Vec& axis) {
        const Vec viewpoint = load(s->viewpoint), target = load(s->target);
        if (s->orthographic)
            store(rotate(angle, axis, viewpoint), s->viewpoint);
        else
            store(target - rotate(angle, axis, target - viewpoint), s->viewpoint);
        updateCameraProjection(s);
    };
    if (a != 0.0) turn(a, load(s->upVector));
    // turn has already updated the matrix, so the vertical axis is the right vector after the
    // horizontal turn.
    if (b != 0.0) turn(b, matrixRow(s, 0));
}

void rollCamera(double a, AxesState* s) {
    if (a != 0.0) {
        updateCameraProjection(s);
        // The view direction toward the target: an orthographic viewpoint is
        // itself a direction toward the viewer.
        const Vec axis = s->orthographic ? -1.0 * load(s->viewpoint) : load(s->target) - load(s->viewpoint);
        store(rotate(a, axis, load(s->upVector)), s->upVector);
    }
    // The flag is cleared even for an angle of 0, so camroll(0) fixes the current up vector as
    // manual.
    s->cameraAutoFlags &= ~kCameraAutoUp;
    updateCameraProjection(s);
}

double getCameraDistance(const AxesState* s) {
    if (!s->is3D || s->orthographic) return std::numeric_limits<double>::infinity();
    return length(load(s->target) - load(s->viewpoint));
}

double getCameraViewAngle(const AxesState* s) {
    if (!s->is3D || s->orthographic) return 0.0;
    const double W = (s->plotRight - s->plotLeft) - 2.0 * s->marginLeft * s->labelUnitX;
    const double H = std::fabs(s->plotTop - s->plotBottom) - 2.0 * s->marginBottom * std::fabs(s->labelUnitY);
    // a is the tangent of the half view angle. The full angle is 2*atan(a) in degrees, so a = 1
    // gives 90. A negative a gives 0.
    const double a = std::fmin(W, H) / 2.0 / s->xScale;
    return a < 0.0 ? 0.0 : std::atan(a) * 360.0 / std::numbers::pi;
}

void setCameraViewAngle(double degrees, AxesState* s) {
    // Angles up to sqrt(epsilon) degrees (about 1.5e-8) select orthographic projection. The update
    // before the switch fixes the automatic fields under the old mode.
    if (degrees <= std::sqrt(std::numeric_limits<double>::epsilon())) {
        if (s->orthographic) return;
        updateCameraProjection(s);
        s->orthographic = 1;
        updateCameraProjection(s);
        return;
    }
    if (s->orthographic) {
        s->orthographic = 0;
        updateCameraProjection(s);
        updateCameraProjection(s);
    }
    // tan of the half-angle is inversely proportional to xScale, and so to zoomFactor. Multiplying
    // the zoom by before/after gives the new angle. For example, going from 60 to 30 degrees gives
    // a ratio of 0.577/0.268, about 2.15.
    const double before = std::tan(getCameraViewAngle(s) * std::numbers::pi / 360.0);
    const double after = std::tan(degrees * std::numbers::pi / 360.0);
    // This update runs while the view angle may still be automatic, so zoomFactor is reset to 1
    // before the ratio multiplies it.
    updateCameraProjection(s);
    s->cameraAutoFlags &= ~kCameraAutoViewAngle;
    // Only a ratio of two real half-angle tangents changes the zoom: a 2-D
    // subplot (angle 0) or an angle of 180 degrees or more would zero it or
    // turn the picture over.
    const double ratio = before / after;
    if (before > 0.0 && after > 0.0 && std::isfinite(ratio)) s->zoomFactor *= ratio;
    updateCameraProjection(s);
}

}  // namespace kvx
