// Range builders and the colon, linspace and logspace built-ins.
#include "engine/core/ranges.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/core/arith_kernels.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {
namespace {

// Multiplying the count quotient by this before flooring lets a quotient that rounding left just
// short of an integer still reach it: 3.9999999999999996 times the slack exceeds 4 and floors to
// 4, so the range gets 4 elements, not 3.
constexpr double kRangeSlack = 1.0 + 1000 * 2.220446049250313e-16;  // 1 + 1000 eps
// Integer ranges longer than this fail; integerRangeCount reports any longer count as exactly one
// more than this.
constexpr int64_t kMaxIntegerRange = 268435455;                    // 2^28 - 1
// Cap on the point count of a complex range.
constexpr int64_t kMaxComplexRange = 1073741823;                   // 2^30 - 1

}  // namespace

int32_t pushRange(EngineContext* ctx, uint8_t isSingle, double start, double stop, double step) {
    // The count before flooring, (stop - start)/step + 1, taken as one division. For 1:2:6 it is
    // (6 - 1 + 2)/2 = 3.5, which floors to 3 and gives 1, 3, 5.
    const double q = (stop - start + step) / step;
    // Tested before the cast to int32. A zero step makes q +Inf when stop > start (rejected here),
    // -Inf when stop < start, and NaN when they are equal; the last two give an empty result
    // below.
    if (q > 2147483647.0) return kObjTooLarge;
    const double t = std::floor(q * kRangeSlack);
    // A reversed range such as 5:1 gives q = (1 - 5 + 1)/1 = -3, so no elements.
    const int32_t n = t >= 1 ? static_cast<int32_t>(t) : 0;  // NaN and -Inf give 0
    if (n < 1) return pushEmpty(ctx);
    const int32_t dims[2] = {1, n};
    // Elements come from repeated addition, so rounding error builds up along the row. Because of
    // the slack, the last element can land marginally past stop.
    double v = start;
    if (isSingle) {
        float* r = nullptr;
        if (int32_t st = pushSingleArray(ctx, 2, dims, &r, nullptr)) return st;
        // Each value is summed in double and only rounded to single when stored, so single
        // rounding does not build up from one element to the next.
        for (int32_t k = 0; k < n; ++k, v += step) r[k] = static_cast<float>(v);
        return kOk;
    }
    double* r = nullptr;
    if (int32_t st = pushMatrix(ctx, 1, n, &r, nullptr)) return st;
    for (int32_t k = 0; k < n; ++k, v += step) r[k] = v;
    return kOk;
}

int32_t pushComplexRange(EngineContext* ctx, uint8_t isSingle, double startRe, double startIm, double stopRe,
                         double stopIm, double stepRe, double stepIm) {
    // Equal ends give the scalar start, even for a zero step. This is tested before the loop,
    // where a zero step never ends the walk by the projection test.
    if (startRe == stopRe && startIm == stopIm) return pushComplex(ctx, startRe, startIm);
    // Count the points whose remaining distance to stop still points along
    // the step; give up where twice the count reaches the data capacity.
    int64_t count = 0;
    const int64_t limit = ctx->dataCapacity;
    double pr = startRe, pi = startIm;
    // The dot product of the step with the remaining vector to stop. For start 0, stop 2+2i and
    // step 1+i the points are 0, 1+i and 2+2i; at 3+3i the dot is -1 - 1 = -2, so the count is 3.
    while (stepRe * (stopRe - pr) + stepIm * (stopIm - pi) >= 0) {
        ++count;
        // Each point needs two data cells, real and imaginary. For a zero step the dot product
        // stays 0, so only this cap ends the loop.
        if (2 * count >= limit) break;
        pr += stepRe;
        pi += stepIm;
    }
    if (count == 0) return pushEmpty(ctx);
    // Tested before any allocation, so a full descriptor stack gives kStackOverflow and pushes
    // nothing.
    if (ctx->descTop + 3 >= ctx->descCapacity) return kStackOverflow;
    if (count > kMaxComplexRange) return kObjTooLarge;
    if (2 * count >= freeDataCells(ctx)) return kDataOverflow;
    const int32_t dims[2] = {1, static_cast<int32_t>(count)};
    double vr = startRe, vi = startIm;
    if (isSingle) {
        float *r = nullptr, *i = nullptr;
        if (int32_t st = pushSingleArray(ctx, 2, dims, &r, &i)) return st;
        // Same accumulation as the real range. The single case rounds each part only on store.
        for (int64_t k = 0; k < count; ++k, vr += stepRe, vi += stepIm) {
            r[k] = static_cast<float>(vr);
            i[k] = static_cast<float>(vi);
        }
        return kOk;
    }
    double *r = nullptr, *i = nullptr;
    if (int32_t st = pushDoubleArray(ctx, 2, dims, &r, &i)) return st;
    for (int64_t k = 0; k < count; ++k, vr += stepRe, vi += stepIm) {
        r[k] = vr;
        i[k] = vi;
    }
    return kOk;
}

namespace core {
namespace {

// A complex scalar occupies two data cells, real and imaginary, so its size is 2; a real scalar's
// size is 1.
bool isPlainScalar(const ValueDescriptor* d) {
    return isPlainMatrixFlags(d->flags) && d->third == 1 && d->size == ((d->flags & kFlagComplex) ? 2 : 1);
}

// True only for typed arrays of a signed integer class. colon asks this before
// convertToCommonClass replaces the step's class. With the answer set, integerRangeCount reads the
// step's bits as signed, so a negative step still descends.
bool isSignedIntegerValue(EngineContext* ctx, int32_t depth) {
    int32_t code = 0;
    return !isPlainMatrixFlags(descriptorAt(ctx, depth)->flags) && descriptorAt(ctx, depth)->third == kBlockTypedArray &&
           getElementCode(ctx, depth, &code) == kOk && isIntegerCode(code) && (code & kCodeUnsigned) == 0;
}

// The element count of an integer range, exact (64 or 128 bits), or -1 for
// an empty range.
template <typename T>
int64_t integerRangeCount(T start, T stop, T step, bool stepSigned) {
    using Wide = std::conditional_t<(sizeof(T) < 8), int64_t, __int128>;
    // Wide is int64 for types under 8 bytes and __int128 for 64-bit types, so stop - start cannot
    // overflow in either.
    if constexpr (std::is_signed_v<T>) {
        // A stop behind the start in the step's direction gives no element,
        // however short the distance (the quotient alone truncates to 0).
        const Wide distance = Wide(stop) - Wide(start);
        if (distance != 0 && (distance < 0) != (step < 0)) return -1;
        // For int8 1:3:10 the distance is 9, so 9/3 + 1 = 4 elements: 1, 4, 7, 10.
        const Wide q = distance / Wide(step) + 1;
        // Clamped to one past the cap so that a 128-bit count is never narrowed; the caller then
        // sees the overflow.
        return q > kMaxIntegerRange ? kMaxIntegerRange + 1 : static_cast<int64_t>(q);
    } else {
        using S = std::make_signed_t<T>;
        // The range descends only when the step came from a signed class and its bits read
        // negative. The two ends are then swapped and the magnitude is used. With bits read as -3,
        // 10 down to 1 gives (10 - 1)/3 + 1 = 4.
        const bool descending = stepSigned && static_cast<S>(step) < 0;
        const Wide magnitude = descending ? -Wide(static_cast<S>(step)) : Wide(step);
        const Wide from = descending ? Wide(stop) : Wide(start);
        const Wide to = descending ? Wide(start) : Wide(stop);
        // The stop lies behind the start in the step's direction: no element.
        if (to < from) return -1;
        const Wide q = (to - from) / magnitude + 1;
        return q > kMaxIntegerRange ? kMaxIntegerRange + 1 : static_cast<int64_t>(q);
    }
}

template <typename T>
int32_t integerRange(EngineContext* ctx, int32_t nargin, bool stepSigned, int32_t bytes, bool isUnsigned,
                     const void* const* data) {
    // data[0] start, data[1] step (null: 1), data[2] stop.
    const T start = *static_cast<const T*>(data[0]);
    const T stop = *static_cast<const T*>(data[2]);
    const T step = data[1] ? *static_cast<const T*>(data[1]) : T(1);
    // A zero step would divide by zero in integerRangeCount.
    if (step == 0) return kDataOverflow;
    const int64_t count = integerRangeCount<T>(start, stop, step, stepSigned);
    if (count > kMaxIntegerRange) return kDataOverflow;
    const int32_t n = count < 1 ? 0 : static_cast<int32_t>(count);
    // An empty integer range is 0-by-0; a non-empty one is a 1-by-n row.
    const int32_t dims[2] = {n ? 1 : 0, n};
    void* out = nullptr;
    if (int32_t st = pushIntegerArray(ctx, 2, dims, bytes, isUnsigned, &out)) return st;
    T* r = static_cast<T*>(out);
    T v = start;
    // wrapAdd keeps the step taken after the last stored element from overflowing. For an unsigned
    // class with a descending step, the step holds the bits of a negative value, so the wrapping
    // addition subtracts.
    for (int32_t k = 0; k < n; ++k, v = arith::wrapAdd(v, step)) r[k] = v;
    // Removes the nargin operands under the single result just pushed.
    return dropValues(ctx, 1, nargin);
}

}  // namespace

int32_t colon(EngineContext* ctx, int32_t nargin, int32_t) {
    const bool stepSigned = nargin == 3 && isSignedIntegerValue(ctx, 1);
    int32_t st = convertToCommonClass(ctx, nargin);
    if (st) return st == kWrongType ? kWrongType47 : st;
    // The last argument, stop, is on top at depth 0 and start is deepest at depth nargin-1. A
    // step, if present, sits between them at depth 1; -1 marks it absent.
    const int32_t startDepth = nargin - 1, stopDepth = 0, stepDepth = nargin == 3 ? 1 : -1;

    bool allScalars = true;
    // Fast path: when every operand is a plain scalar, all are read as complex doubles.
    for (int32_t d = 0; d < nargin; ++d) allScalars = allScalars && isPlainScalar(descriptorAt(ctx, d));
    if (allScalars) {
        double sr, si, er, ei, pr = 1, pi = 0;
        // Only a complex start or step makes the range complex. A complex stop with a real start
        // and step yields a real range that uses the stop's real part.
        const bool complexRange = (descriptorAt(ctx, startDepth)->flags & kFlagComplex) ||
                                  (stepDepth >= 0 && (descriptorAt(ctx, stepDepth)->flags & kFlagComplex));
        getComplexScalar(ctx, startDepth, &sr, &si);
        getComplexScalar(ctx, stopDepth, &er, &ei);
        if (stepDepth >= 0) getComplexScalar(ctx, stepDepth, &pr, &pi);
        // The operands are dropped before the push because their values are already copied to
        // locals.
        if ((st = dropValues(ctx, 0, nargin))) return st;
        if (complexRange) return pushComplexRange(ctx, 0, sr, si, er, ei, pr, pi);
        return pushRange(ctx, 0, sr, er, pr);
    }

    int32_t code = 0;
    // Stop's class after conversion is the common class, so it decides whether the range is an
    // integer range.
    if (getElementCode(ctx, stopDepth, &code) == kOk && isIntegerCode(code)) {
        const void* data[3] = {};
        int32_t bytes = 0;
        uint8_t isUnsigned = 0;
        const int32_t depths[3] = {startDepth, stepDepth, stopDepth};
        for (int32_t i = 0; i < 3; ++i) {
            if (depths[i] < 0) continue;
            int32_t ndims = 0, numel = 0;
            int32_t dims[kMaxDims];
            void* p = nullptr;
            if (getIntegerArray(ctx, depths[i], &ndims, dims, &numel, &bytes, &isUnsigned, &p)) return kWrongType;
            if (numel != 1) return kNonScalarArg;
            data[i] = p;
        }
        // The key is the byte width, negated for unsigned classes: uint16 gives -2. The default
        // case covers -8.
        switch (bytes * (isUnsigned ? -1 : 1)) {
            case 1: return integerRange<int8_t>(ctx, nargin, stepSigned, 1, false, data);
            case 2: return integerRange<int16_t>(ctx, nargin, stepSigned, 2, false, data);
            case 4: return integerRange<int32_t>(ctx, nargin, stepSigned, 4, false, data);
            case 8: return integerRange<int64_t>(ctx, nargin, stepSigned, 8, false, data);
            case -1: return integerRange<uint8_t>(ctx, nargin, stepSigned, 1, true, data);
            case -2: return integerRange<uint16_t>(ctx, nargin, stepSigned, 2, true, data);
            case -4: return integerRange<uint32_t>(ctx, nargin, stepSigned, 4, true, data);
            default: return integerRange<uint64_t>(ctx, nargin, stepSigned, 8, true, data);
        }
    }

    // Defaults give a step of 1+0i when only two arguments are given; depth -1 entries are
    // skipped.
    double v[3][2] = {{0, 0}, {1, 0}, {0, 0}};  // start, step, stop
    bool complexRange = false;
    const int32_t depths[3] = {startDepth, stepDepth, stopDepth};
    for (int32_t i = 0; i < 3; ++i) {
        if (depths[i] < 0) continue;
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        float *re = nullptr, *im = nullptr;
        // Remaining case: each operand is read as a single array.
        if (getSingleArray(ctx, depths[i], &ndims, dims, &numel, &re, &im)) return kWrongType;
        if (numel != 1) return kNonScalarArg;
        v[i][0] = re[0];
        v[i][1] = im ? im[0] : 0.0;
        // As in the double path, an imaginary part on stop alone (i == 2) does not make the range
        // complex.
        if (im && i < 2) complexRange = true;
    }
    if (complexRange)
        st = pushComplexRange(ctx, 1, v[0][0], v[0][1], v[2][0], v[2][1], v[1][0], v[1][1]);
    else
        st = pushRange(ctx, 1, v[0][0], v[2][0], v[1][0]);
    // The operands are dropped only after a successful push; on failure they stay on the stack.
    return st ? st : dropValues(ctx, 1, nargin);
}

int32_t spacedVector(EngineContext* ctx, int32_t nargin, int32_t logarithmic) {
    if (checkArgumentSignature(ctx, nargin, "cc[r")) return kWrongType47;
    int32_t n = 50;
    // With three arguments, the count n is on top; a negative count becomes 0, and the default is
    // 50.
    if (nargin == 3) {
        if (int32_t st = getSizeScalar(ctx, 0, &n)) return st;
        if (n < 0) n = 0;
        if (int32_t st = dropValues(ctx, 0, 1)) return st;
    }
    double br, bi, ar, ai;
    // b is popped first because it lies above a.
    if (int32_t st = popComplexScalar(ctx, &br, &bi)) return st;
    if (int32_t st = popComplexScalar(ctx, &ar, &ai)) return st;
    // The result is complex when either end has a nonzero imaginary part.
    const bool isComplex = ai != 0 || bi != 0;
    double *re = nullptr, *im = nullptr;
    if (int32_t st = pushMatrix(ctx, 1, n, &re, isComplex ? &im : nullptr)) return st;
    if (n == 0) return kOk;
    auto fill = [n](double* out, double a, double b) {
        out[0] = a;
        // Interior points are computed from a directly instead of by accumulation, so their error
        // does not grow, and the endpoints are exact. For a = 0, b = 1 and n = 5 the points are 0,
        // 0.25, 0.5, 0.75, 1.
        for (int32_t i = 1; i + 1 < n; ++i) out[i] = a + ((b - a) * i) / (n - 1);
        // With n of 1 only out[0] = a is written.
        if (n > 1) out[n - 1] = b;
    };
    fill(re, ar, br);
    if (isComplex) fill(im, ai, bi);
    // 10^(x+iy) = 10^x (cos(y ln 10) + i sin(y ln 10)); real inputs take plain 10^x.
    if (logarithmic) {
        const double ln10 = std::log(10.0);
        for (int32_t k = 0; k < n; ++k) {
            if (!isComplex) {
                re[k] = std::pow(10.0, re[k]);
            } else {
                const double m = std::pow(10.0, re[k]);
                const double y = im[k];
                re[k] = m * std::cos(y * ln10);
                im[k] = m * std::sin(y * ln10);
            }
        }
    }
    return kOk;
}

int32_t linspace(EngineContext* ctx, int32_t nargin, int32_t) { return spacedVector(ctx, nargin, 0); }
int32_t logspace(EngineContext* ctx, int32_t nargin, int32_t) { return spacedVector(ctx, nargin, 1); }

}  // namespace core
}  // namespace kvx
