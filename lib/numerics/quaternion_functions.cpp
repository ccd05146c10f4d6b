// Quaternion arrays: conversions to doubles, element functions, powers,
// array functions through the core functions on the four components, and
// concatenation.
#include <cmath>
#include <cstring>

#include "engine/context/status.h"
#include "engine/core/concat.h"
#include "engine/core/flips.h"
#include "engine/core/minmax.h"
#include "engine/core/reshape.h"
#include "engine/core/sums_stats.h"
#include "engine/core/transpose_builtins.h"
#include "engine/core/vector_products.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/quaternion.h"

namespace kvx {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Most dims a quaternion may have for `double` and the field "v", which add
// one dimension.
constexpr int32_t kMaxSplitDims = 15;

// Length of the vector part, components 1 to 3; component 0 is the real part everywhere in this
// file.
double vectorNorm(const double q[4]) { return std::sqrt(q[1] * q[1] + q[2] * q[2] + q[3] * q[3]); }

// Only components 1 to 3 are scaled, so the real part q[0] is kept.
void scaleVector(double q[4], double s) {
    for (int32_t c = 1; c < 4; ++c) q[c] *= s;
}

double hyperbolicCos(double t) { return (std::exp(t) + std::exp(-t)) / 2; }
double hyperbolicSin(double t) { return (std::exp(t) - std::exp(-t)) / 2; }

// Works in place on the four components. For q = w + v·u, where u is the unit vector part, it
// finds s + r·u with s² − r² = w and 2sr = v. For example, -3 + 4i gives norm 5, r = 2 and s = 1,
// and (1 + 2i)² = -3 + 4i.
void quaternionSqrt(double q[4]) {
    const double v = vectorNorm(q);
    const double w = q[0];
    // Real input: a nonnegative w gives sqrt(w), and a negative w gives sqrt(-w) on the first
    // vector component, so -4 becomes 2i.
    if (v == 0.0) {
        q[0] = w >= 0 ? std::sqrt(w) : 0.0;
        q[1] = w >= 0 ? 0.0 : std::sqrt(-w);
        q[2] = q[3] = 0.0;
        return;
    }
    const double norm = std::sqrt(w * w + v * v);
    double s, r;
    // The larger of s and r comes from a square root of a sum of two nonnegative terms. The
    // smaller is then v divided by twice it, which avoids subtracting nearly equal values.
    if (w >= 0) {
        s = std::sqrt((w + norm) / 2);
        r = v / (2 * s);
    } else {
        r = std::sqrt((norm - w) / 2);
        s = v / (2 * r);
    }
    q[0] = s;
    // Dividing by v turns the vector part into the unit direction u, and multiplying by r gives
    // r·u.
    scaleVector(q, r / v);
}

// Applies the element function of `selector` to one quaternion; false for
// an unknown selector.
bool applyElementFunction(intptr_t selector, double q[4]) {
    // The squared norm is taken once from the unchanged input. Only 'v', which divides each
    // component by it, and 's', which divides by its root, use it.
    const double n2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    switch (selector) {
    // 'c' negates the vector part and keeps the real part.
    case 'c': scaleVector(q, -1.0); return true;
    // 'i' zeroes the real part and keeps only the vector part.
    case 'i': q[0] = 0.0; return true;
    case 'v':
        q[0] = q[0] / n2;
        for (int32_t c = 1; c < 4; ++c) q[c] = -q[c] / n2;
        return true;
    case 's': {
        const double n = std::sqrt(n2);
        for (int32_t c = 0; c < 4; ++c) q[c] = q[c] / n;
        return true;
    }
    case 'e': quaternionExp(q); return true;
    case 'l': quaternionLog(q); return true;
    case 'q': quaternionSqrt(q); return true;
    case 'S':
    case 'C': {
        const double v = vectorNorm(q);
        const double w = q[0];
        // With no vector part, the result is the real sine or cosine of w, and components 1 to 3
        // stay zero.
        if (v == 0.0) {
            q[0] = selector == 'S' ? std::sin(w) : std::cos(w);
            return true;
        }
        // Uses sin(w + v·u) = sin w·cosh v + u·cos w·sinh v. The cosine branch uses cos w·cosh v −
        // u·sin w·sinh v, which explains the minus sign below.
        if (selector == 'S') {
            q[0] = std::sin(w) * hyperbolicCos(v);
            scaleVector(q, std::cos(w) * hyperbolicSin(v) / v);
        } else {
            q[0] = std::cos(w) * hyperbolicCos(v);
            scaleVector(q, -(std::sin(w) * hyperbolicSin(v) / v));
        }
        return true;
    }
    default: return false;
    }
}

// These adapters give the cumulative sum and the two statisticsReduce modes the ComponentFunction
// signature, passing 'm' or 's' through.
int32_t cumsumComponent(EngineContext* c, int32_t i, int32_t o) { return builtinCumsum(c, i, o); }
int32_t meanComponent(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 'm'); }
int32_t sumComponent(EngineContext* c, int32_t i, int32_t o) { return statisticsReduce(c, i, o, 's'); }

// Maps a selector to the core function applied to each component array. 't' and 'T' both give
// transpose; builtinQuaternionArray then conjugates after 'T'. nullptr marks an unknown selector.
ComponentFunction componentFunction(intptr_t selector) {
    switch (selector) {
    case '9': return core::rot90;
    case 'F': return core::flipdim;
    case 'f': return core::flipud;
    case 'g': return core::fliplr;
    case 'p': return core::permute;
    case 'P': return core::ipermute;
    case 'R': return core::repmat;
    case 't':
    case 'T': return core::transpose;
    case 'U': return cumsumComponent;
    case 'd': return core::diff;
    case 'm': return meanComponent;
    case 'u': return sumComponent;
    case 'r': return core::reshape;
    case 's': return core::squeeze;
    default: return nullptr;
    }
}

// Only kWrongType47 becomes kWrongType; every other status passes through unchanged.
int32_t passOn(int32_t status) { return status == kWrongType47 ? kWrongType : status; }

}  // namespace

// Pushes components first to first + count − 1 as one double array. There are three layouts: a
// scalar, a column vector, and any other shape.
int32_t pushQuaternionComponents(EngineContext* ctx, const QuaternionArray& q, int32_t first, int32_t count) {
    // A column is any 2-D shape with at most one column, including zero columns.
    const bool column = q.ndims == 2 && q.dims[1] <= 1;
    double* out = nullptr;
    int32_t status;
    // Scalar: a count-by-1 result holding the single element's components.
    if (column && q.numel == 1) {
        status = pushMatrix(ctx, count, 1, &out, nullptr);
        if (status != kOk) return status;
        for (int32_t c = 0; c < count; ++c) out[c] = q.part[first + c][0];
        return kOk;
    }
    // Column: a numel-by-count matrix; element k's count components are written consecutively at
    // k·count + c.
    if (column) {
        status = pushMatrix(ctx, static_cast<int32_t>(q.numel), count, &out, nullptr);
        if (status != kOk) return status;
        for (int64_t k = 0; k < q.numel; ++k)
            for (int32_t c = 0; c < count; ++c) out[k * count + c] = q.part[first + c][k];
        return kOk;
    }
    // The extra trailing dimension needs room, so shapes with more than kMaxSplitDims dims are
    // refused.
    if (q.ndims > kMaxSplitDims) return kObjTooLarge;
    int32_t dims[kMaxDims];
    std::memcpy(dims, q.dims, sizeof(int32_t) * static_cast<size_t>(q.ndims));
    // For example, a 2×3 input with count 4 gives a 2×3×4 array, and component c is copied as one
    // block of 6 at offset c·6.
    dims[q.ndims] = count;
    status = pushDoubleArray(ctx, q.ndims + 1, dims, &out, nullptr);
    if (status != kOk) return status;
    for (int32_t c = 0; c < count; ++c)
        if (q.numel > 0) std::memcpy(out + c * q.numel, q.part[first + c], sizeof(double) * static_cast<size_t>(q.numel));
    return kOk;
}

// In place: exp(w + v·u) = e^w(cos v + u·sin v). With no vector part, the result is just e^w.
void quaternionExp(double q[4]) {
    const double v = vectorNorm(q);
    const double e = std::exp(q[0]);
    if (v == 0.0) {
        q[0] = e;
        q[1] = q[2] = q[3] = 0.0;
        return;
    }
    const double s = std::sin(v) / v;
    q[0] = e * std::cos(v);
    scaleVector(q, e * s);
}

// In place: log|q| + u·atan2(v, w). The real part is set before the branch because both cases
// share it.
void quaternionLog(double q[4]) {
    const double v = vectorNorm(q);
    const double w = q[0];
    const double norm = std::sqrt(w * w + v * v);
    q[0] = std::log(norm);
    // A negative real gets π on the first vector component; a positive real gets no vector part.
    if (v == 0.0) {
        q[1] = w < 0 ? kPi : 0.0;
        q[2] = q[3] = 0.0;
        return;
    }
    scaleVector(q, std::atan2(v, w) / v);
}

// Pushes the quaternion at the stack top as a double array of all four components, then drops the
// input beneath the result.
int32_t builtinQuaternionDouble(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    const int32_t status = pushQuaternionComponents(ctx, q, 0, 4);
    return status == kOk ? dropValues(ctx, 1, 1) : status;
}

// 'r' returns the real part, 'n' the sum of the four squares, and 'a' its square root, each in the
// input's shape. Any other selector is kIllegal.
int32_t builtinQuaternionNorm(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    if (data != 'a' && data != 'n' && data != 'r') return kIllegal;
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    double* out = nullptr;
    const int32_t status = pushDoubleArray(ctx, q.ndims, q.dims, &out, nullptr);
    if (status != kOk) return status;
    for (int64_t k = 0; k < q.numel; ++k) {
        const double w = q.part[0][k], x = q.part[1][k], y = q.part[2][k], z = q.part[3][k];
        const double n2 = w * w + x * x + y * y + z * z;
        out[k] = data == 'r' ? w : data == 'n' ? n2 : std::sqrt(n2);
    }
    return dropValues(ctx, 1, 1);
}

int32_t builtinQuaternionElement(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    // Tries the selector on a dummy value first, so an unknown selector returns kIllegal before
    // any element is changed.
    double probe[4] = {1, 0, 0, 0};
    if (!applyElementFunction(data, probe)) return kIllegal;
    for (int64_t k = 0; k < q.numel; ++k) {
        double e[4] = {q.part[0][k], q.part[1][k], q.part[2][k], q.part[3][k]};
        // The result is written back into the quaternion's own stack storage, so the input value
        // itself becomes the output and nothing is pushed.
        applyElementFunction(data, e);
        for (int32_t c = 0; c < 4; ++c) q.part[c][k] = e[c];
    }
    return kOk;
}

// Runs function once per component, with copies of the other nargin − 1 inputs as extra arguments.
// The results replace the components in order w, x, y, z. The four results are then joined into a
// quaternion of classId, and the original other inputs are dropped from beneath it.
int32_t mapQuaternionComponents(EngineContext* ctx, int32_t nargin, ComponentFunction function, int32_t classId) {
    const int32_t others = nargin - 1;
    // The quaternion (the first input) goes to the top and is split there.
    int32_t status = rotateValues(ctx, nargin, 1);
    if (status == kOk) status = splitQuaternion(ctx, classId);
    if (status != kOk) return status;
    // Each rotation brings the deepest of the four remaining arrays to the top. After four rounds,
    // the results are in order w, x, y, z above the other inputs.
    for (int32_t c = 0; c < 4; ++c) {
        // The next component to the top, then copies of the other inputs.
        status = rotateValues(ctx, 4, 1);
        if (status == kOk) status = duplicateValues(ctx, 4, others);
        if (status == kOk) status = passOn(function(ctx, others + 1, 1));
        // Restored after every call, so later steps that read currentClassId see the quaternion's
        // class.
        ctx->currentClassId = classId;
        if (status != kOk) return status;
    }
    status = joinQuaternion(ctx, classId);
    return status == kOk ? dropValues(ctx, 1, others) : status;
}

// Applies the mapped core function to each component. For 'T', the joined result is then
// conjugated with the 'c' element function.
int32_t builtinQuaternionArray(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    const ComponentFunction function = componentFunction(data);
    if (function == nullptr) return kIllegal;
    const int32_t status = mapQuaternionComponents(ctx, nargin, function, ctx->currentClassId);
    if (status != kOk || data != 'T') return status;
    return builtinQuaternionElement(ctx, 1, 1, 'c');
}

// 'h' and 'v' join along dimensions 2 and 1. 'c' takes the dimension as an extra first input,
// which sits beneath all the operands.
int32_t builtinQuaternionConcat(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    if (data != 'c' && data != 'h' && data != 'v') return kIllegal;
    const int32_t classId = ctx->currentClassId;
    const int32_t n = data == 'c' ? nargin - 1 : nargin;  // the operands
    // With no quaternion operands, 'c' hands the call to core::cat unchanged; 'h' and 'v' need at
    // least one operand.
    if (n < 1) return data == 'c' ? passOn(core::cat(ctx, nargin, 1)) : kIncorrectNargin;
    // Split every operand, deepest first: the components gather on top
    // operand by operand.
    for (int32_t i = 0; i < n; ++i) {
        // At step i, the i operands already split occupy 4i slots above the n − i unsplit ones, so
        // the depth n − i + 4i reaches the next operand.
        int32_t status = rotateValues(ctx, n - i + 4 * i, 1);
        if (status == kOk) status = splitQuaternion(ctx, classId);
        if (status != kOk) return status;
    }
    const int32_t dim = data == 'v' ? 1 : data == 'h' ? 2 : -1;
    // For each component c, the c-th array of every operand is copied to the top and concatenated.
    // Operand j's copy lies at depth 4n − 1 − (4j + c), plus the c earlier results and the copies
    // already gathered. For example, with n = 2, c = 1 and 'h', operand 0's x is at depth 7.
    for (int32_t c = 0; c < 4; ++c) {
        int32_t gathered = 0;
        int32_t status = kOk;
        if (dim < 0) {
            // A copy of cat's dimension first.
            status = duplicateValues(ctx, 4 * n + c, 1);
            gathered = 1;
        }
        for (int32_t j = 0; j < n && status == kOk; ++j, ++gathered)
            status = duplicateValues(ctx, (4 * n - 1 - (4 * j + c)) + c + gathered, 1);
        if (status == kOk) status = passOn(concatenateValues(ctx, gathered, dim));
        ctx->currentClassId = classId;
        if (status != kOk) return status;
    }
    // Removes the 4n split components under the four concatenated results.
    int32_t status = dropValues(ctx, 4, 4 * n);
    if (status == kOk) status = joinQuaternion(ctx, classId);
    // For 'c', the dimension input remains beneath the joined quaternion and is dropped here.
    if (status == kOk && dim < 0) status = dropValues(ctx, 1, 1);
    return status;
}

int32_t builtinQuaternionPower(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    if (data != 'p' && data != 'm') return kIllegal;
    QuaternionOperands ops;
    const int32_t status = prepareQuaternionOperands(ctx, ctx->currentClassId, true, &ops);
    if (status != kOk) return status;
    if (data == 'm' && (ops.op[0].numel != 1 || ops.op[1].numel != 1)) return kIncompSize;
    const QuaternionOperand& base = ops.op[ops.swapped ? 1 : 0];
    const QuaternionOperand& exponent = ops.op[ops.swapped ? 0 : 1];
    const QuaternionOperand& t = ops.op[ops.target];
    for (int64_t k = 0; k < ops.numel; ++k) {
        double b[4], e[4], r[4];
        for (int32_t c = 0; c < 4; ++c) {
            b[c] = base.at(c, k);
            e[c] = exponent.at(c, k);
        }
        // The exponent multiplies log b from the left before exp; quaternion products do not
        // commute, so this order fixes the result.
        quaternionLog(b);
        hamiltonProduct(e, b, r);
        quaternionExp(r);
        for (int32_t c = 0; c < 4; ++c) t.part[c][k] = r[c];
    }
    return dropValues(ctx, ops.target, 1);
}

}  // namespace kvx
