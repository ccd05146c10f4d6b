// Quaternions and rotations: roll, pitch and yaw angles, rotation matrices
// and spherical linear interpolation.
#include <cmath>
#include <cstring>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/quaternion.h"

namespace kvx {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;
constexpr double kPi = 3.14159265358979323846;
// Squared norms below 2^-52 count as the zero quaternion.
constexpr double kTinyNorm = 2.220446049250313e-16;
// |m| above this is gimbal lock in q2rpy.
constexpr double kGimbalLimit = 0.9999999;
// Dot products above this interpolate linearly in qslerp.
constexpr double kLinearLimit = 0.9995;

// An interpolation operand: a quaternion or a double array (w the real
// part, x the imaginary part).
struct SlerpOperand {
    // A count of 1 makes at() reuse element 0 for every k, which is how single values broadcast.
    int64_t numel = 0;
    int32_t ndims = 2;
    int32_t dims[kMaxDims] = {};
    // Components w, x, y, z; a null pointer reads as zero, so a double array fills at most w and
    // x.
    const double* part[4] = {};
    void at(int64_t k, double out[4]) const {
        const int64_t i = numel == 1 ? 0 : k;
        for (int32_t c = 0; c < 4; ++c) out[c] = part[c] != nullptr ? part[c][i] : 0.0;
    }
};

// Tries a quaternion of classId first, then a double array; when neither fits it returns
// kWrongType47.
int32_t readSlerpOperand(EngineContext* ctx, int32_t depth, int32_t classId, SlerpOperand* op) {
    QuaternionArray q;
    if (getQuaternion(ctx, depth, classId, &q) == kOk) {
        op->numel = q.numel;
        op->ndims = q.ndims;
        std::memcpy(op->dims, q.dims, sizeof(int32_t) * static_cast<size_t>(q.ndims));
        for (int32_t c = 0; c < 4; ++c) op->part[c] = q.part[c];
        return kOk;
    }
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
    if (getDoubleArray(ctx, depth, &op->ndims, op->dims, &numel, &re, &im) != kOk) return kWrongType47;
    op->numel = numel;
    op->part[0] = re;
    op->part[1] = im;
    return kOk;
}

// A zero quaternion gives 0/0 here, so q2rpy and q2mat test the squared norm against kTinyNorm
// first.
void normalise(double q[4]) {
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int32_t c = 0; c < 4; ++c) q[c] = q[c] / n;
}

// Expects unit a and b; d is the cosine of their angle, and above kLinearLimit a plain linear
// blend is returned without renormalising, avoiding division by a tiny sine.
void slerp(const double a[4], const double b[4], double t, double out[4]) {
    const double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    if (d > kLinearLimit) {
        for (int32_t c = 0; c < 4; ++c) out[c] = (1 - t) * a[c] + t * b[c];
        return;
    }
    // A dot product rounded below -1 would make acos return NaN, so the angle is taken as pi.
    const double theta = d < -1 ? kPi * t : std::acos(d) * t;
    double v[4];
    // v is b minus its projection on a; for unit inputs its length is the sine of the angle
    // between them.
    for (int32_t c = 0; c < 4; ++c) v[c] = b[c] - d * a[c];
    double nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    // With the near-equal case already returned, v vanishes only for b = -a (unit inputs); a
    // substitute direction is then built from a and b's real part, or (0, 1, 0, 0) when a is
    // purely real.
    if (nv == 0.0) {
        if (a[1] != 0.0 || a[2] != 0.0 || a[3] != 0.0) {
            v[0] = 1 - b[0] * a[0];
            for (int32_t c = 1; c < 4; ++c) v[c] = -b[0] * a[c];
        } else {
            v[0] = 0.0;
            v[1] = 1.0;
            v[2] = v[3] = 0.0;
        }
        nv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
    }
    const double cs = std::cos(theta), sn = std::sin(theta);
    // At t = 1, theta = acos(d) and v/|v| = (b - d a)/sin(theta), so the sum is b; at t = 0 it is
    // a.
    for (int32_t c = 0; c < 4; ++c) out[c] = cs * a[c] + sn * v[c] / nv;
}

}  // namespace

// Angles broadcast through their nonScalar flags and are halved: roll pi with pitch and yaw 0
// gives cr = 0, sr = 1 and the quaternion (0, 1, 0, 0).
int32_t builtinRpy2q(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 3) return kIncorrectNargin;
    if (checkArgumentSignature(ctx, 3, "AAA") != kOk) return kWrongType47;
    int32_t ndims = 0, numel = 0;
    int32_t dims[kMaxDims];
    double* re[3] = {};
    double* im[3] = {};
    uint8_t nonScalar[3] = {};
    int32_t status = prepareElementwise(ctx, 3, &ndims, dims, &numel, re, im, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nonScalar);
    if (status != kOk) return status;
    QuaternionArray q;
    status = pushQuaternion(ctx, ctx->currentClassId, ndims, dims, &q);
    if (status != kOk) return status;
    // Depth 2 is the roll, depth 0 the yaw (indices count from the top).
    for (int64_t k = 0; k < q.numel; ++k) {
        const double roll = re[2][nonScalar[2] ? k : 0] / 2;
        const double pitch = re[1][nonScalar[1] ? k : 0] / 2;
        const double yaw = re[0][nonScalar[0] ? k : 0] / 2;
        const double cr = std::cos(roll), sr = std::sin(roll);
        const double cp = std::cos(pitch), sp = std::sin(pitch);
        const double ch = std::cos(yaw), sh = std::sin(yaw);
        q.part[0][k] = cr * cp * ch + sr * sp * sh;
        q.part[1][k] = sr * cp * ch - cr * sp * sh;
        q.part[2][k] = cr * sp * ch + sr * cp * sh;
        q.part[3][k] = cr * cp * sh - sr * sp * ch;
    }
    // Keeps the new quaternion on top and removes the three angle inputs under it.
    return dropValues(ctx, 1, 3);
}

int32_t builtinQ2rpy(EngineContext* ctx, int32_t, int32_t nargout, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    const int32_t outputs = nargout < 1 ? 1 : nargout > 3 ? 3 : nargout;
    // The last output deepest, the first on top.
    double* angle[3] = {};
    for (int32_t i = outputs - 1; i >= 0; --i) {
        const int32_t status = pushDoubleArray(ctx, q.ndims, q.dims, &angle[i], nullptr);
        if (status != kOk) return status;
    }
    for (int64_t k = 0; k < q.numel; ++k) {
        double e[4] = {q.part[0][k], q.part[1][k], q.part[2][k], q.part[3][k]};
        double rpy[3] = {0, 0, 0};
        const double n = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3];
        if (n >= kTinyNorm) {
            normalise(e);
            const double w = e[0], x = e[1], y = e[2], z = e[3];
            // m is minus the sine of the pitch: a pure 90 degree pitch gives w = y = sqrt(1/2), m
            // = -1 and asin(-m) = pi/2.
            const double m = 2 * (x * z - w * y);
            // Past kGimbalLimit roll and yaw cannot be told apart, so roll stays zero and yaw
            // takes the combined rotation.
            if (std::fabs(m) > kGimbalLimit) {
                rpy[1] = m < 0 ? kHalfPi : -kHalfPi;
                rpy[2] = std::atan2(-2 * (x * y - w * z), -m * 2 * (w * y + x * z));
            } else {
                rpy[0] = std::atan2(2 * (w * x + y * z), w * w - x * x - y * y + z * z);
                rpy[1] = std::asin(-m);
                rpy[2] = std::atan2(2 * (x * y + w * z), w * w + x * x - y * y - z * z);
            }
        }
        // Only requested outputs are written; nargout 1 returns roll alone.
        for (int32_t i = 0; i < outputs; ++i) angle[i][k] = rpy[i];
    }
    return dropValues(ctx, outputs, 1);
}

// Accepts a single quaternion only (kBadSize otherwise); the 3-by-3 result is pushed before the
// norm test so both branches fill it.
int32_t builtinQ2mat(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    if (q.numel != 1) return kBadSize;
    double e[4] = {q.part[0][0], q.part[1][0], q.part[2][0], q.part[3][0]};
    double* m = nullptr;
    const int32_t status = pushMatrix(ctx, 3, 3, &m, nullptr);
    if (status != kOk) return status;
    const double n = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3];
    if (n < kTinyNorm) {
        // Indices 0, 4 and 8 are the diagonal of nine contiguous elements, giving the identity for
        // a near-zero quaternion.
        for (int32_t i = 0; i < 9; ++i) m[i] = i % 4 == 0 ? 1.0 : 0.0;
        return dropValues(ctx, 1, 1);
    }
    normalise(e);
    const double w = e[0], x = e[1], y = e[2], z = e[3];
    // Element order: the rows one after the other.
    const double rows[9] = {w * w + x * x - y * y - z * z, 2 * (x * y - w * z), 2 * (w * y + x * z),
                            2 * (w * z + x * y), w * w - x * x + y * y - z * z, 2 * (y * z - w * x),
                            2 * (x * z - w * y), 2 * (y * z + w * x), w * w - x * x - y * y + z * z};
    std::memcpy(m, rows, sizeof rows);
    return dropValues(ctx, 1, 1);
}

// q1 sits at depth 2, q2 at depth 1 and t at depth 0; only the real part of t is read.
int32_t builtinQslerp(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const int32_t classId = ctx->currentClassId;
    SlerpOperand a, b, t;
    int32_t status = readSlerpOperand(ctx, 2, classId, &a);
    if (status == kOk) status = readSlerpOperand(ctx, 1, classId, &b);
    if (status != kOk) return status;
    {
        int32_t numel = 0;
        double* re = nullptr;
        if (getDoubleArray(ctx, 0, &t.ndims, t.dims, &numel, &re, nullptr) != kOk) return kWrongType;
        t.numel = numel;
        t.part[0] = re;
    }
    // The result takes the shape of the first operand (t, q1, q2) that is
    // not a single element; the others must share it or be single.
    const SlerpOperand* operands[3] = {&t, &a, &b};
    const SlerpOperand* shape = nullptr;
    // For example, t scalar, q1 2-by-3 and q2 scalar give a 2-by-3 result.
    for (const SlerpOperand* op : operands)
        if (shape == nullptr && op->numel != 1) shape = op;
    for (const SlerpOperand* op : operands) {
        // Single-element operands broadcast and skip the check; the others must match exactly,
        // else kIncompSize.
        if (shape == nullptr || op->numel == 1) continue;
        if (op->ndims != shape->ndims || std::memcmp(op->dims, shape->dims, sizeof(int32_t) * static_cast<size_t>(op->ndims)) != 0)
            return kIncompSize;
    }
    QuaternionArray r;
    status = shape == nullptr ? pushQuaternion(ctx, classId, 0, nullptr, &r)
                              : pushQuaternion(ctx, classId, shape->ndims, shape->dims, &r);
    if (status != kOk) return status;
    for (int64_t k = 0; k < r.numel; ++k) {
        double p[4], q[4], tk[4], out[4];
        a.at(k, p);
        b.at(k, q);
        t.at(k, tk);
        // Normalising per element lets q1 and q2 be any nonzero quaternions; t is the w component
        // of its operand.
        normalise(p);
        normalise(q);
        slerp(p, q, tk[0], out);
        for (int32_t c = 0; c < 4; ++c) r.part[c][k] = out[c];
    }
    // Leaves the result in place of q1, q2 and t.
    return dropValues(ctx, 1, 3);
}

}  // namespace kvx
