/*
 * Computes min and max of double, single and integer arrays, either along one dimension (each
 * vector's winner and, with two outputs, its 1-based position) or element by element between two
 * operands, plus cumsum, cumprod, cummax and cummin of double arrays along a dimension. NaN
 * elements lose to any number, and complex elements are compared by squared magnitude, ties going
 * to the earlier element. Arguments are read from the value stack by depth, results are pushed
 * above them, and the arguments beneath are then dropped, so the first output ends on top. The
 * cumulative operations instead rewrite their double argument in place and leave it as the result.
 */
#include "engine/core/minmax.h"

#include <cmath>
#include <cstring>

#include "engine/core/sums_stats.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

namespace {

// Calls f with a value of the integer type of that size and signedness.
template <class F>
void withIntegerType(int32_t bytes, bool isUnsigned, F f) {
    // Any size other than 1, 2 or 4 is treated as 8 bytes.
    switch (bytes) {
        case 1: isUnsigned ? f(uint8_t{}) : f(int8_t{}); break;
        case 2: isUnsigned ? f(uint16_t{}) : f(int16_t{}); break;
        case 4: isUnsigned ? f(uint32_t{}) : f(int32_t{}); break;
        default: isUnsigned ? f(uint64_t{}) : f(int64_t{}); break;
    }
}

template <class T>
bool isNaNValue(T v) {
    // Integers are never NaN, so for them every NaN skip in the callers falls through at once.
    if constexpr (std::is_floating_point_v<T>) {
        return v != v;
    } else {
        (void)v;
        return false;
    }
}

// Winner of one vector of real elements (p[j * stride], j < n): the first
// non-NaN element, then each strictly larger (max) or smaller (min) one.
// A NaN compares false either way, so after the first number it needs no
// test of its own. Returns the 0-based position.
template <class T>
int64_t realWinner(const T* p, int64_t n, int64_t stride, bool isMax) {
    // Example, max of [NaN 3 5 5]: j skips to 1, 5 at position 2 beats 3, the 5 at position 3 is
    // not strictly larger, so 2 is returned (index 3 to the caller).
    int64_t j = 0;
    while (j < n && isNaNValue(p[j * stride])) ++j;
    // Every element NaN: position 0 is returned, so the result is that NaN.
    if (j == n) return 0;
    int64_t best = j;
    T bv = p[j * stride];
    if (isMax) {
        for (++j; j < n; ++j) {
            const T v = p[j * stride];
            if (v > bv) {
                bv = v;
                best = j;
            }
        }
    } else {
        for (++j; j < n; ++j) {
            const T v = p[j * stride];
            if (v < bv) {
                bv = v;
                best = j;
            }
        }
    }
    return best;
}

// The value of the winner only, for contiguous doubles: a branch-free loop.
double realWinnerValue(const double* p, int64_t n, bool isMax) {
    int64_t j = 0;
    while (j < n && p[j] != p[j]) ++j;
    // All NaN gives p[0], a NaN; callers only reach here with n > 0.
    if (j == n) return p[0];
    double bv = p[j];
    if (isMax) {
        for (++j; j < n; ++j) bv = p[j] > bv ? p[j] : bv;
    } else {
        for (++j; j < n; ++j) bv = p[j] < bv ? p[j] : bv;
    }
    return bv;
}

// Squared magnitude, NaN when either part is NaN.
template <class T>
double squaredMagnitude(T re, T im) {
    if (re != re || im != im) return NAN;
    // Widened to double, so singles and large integers are squared without float overflow.
    const double a = re;
    const double b = im;
    return a * a + b * b;
}

template <class T>
int64_t complexWinner(const T* re, const T* im, int64_t n, int64_t stride, bool isMax) {
    // Example: [3+4i, -5] both have squared magnitude 25, so the first stays the winner; the phase
    // never breaks a tie.
    int64_t j = 0;
    while (j < n && std::isnan(squaredMagnitude(re[j * stride], im[j * stride]))) ++j;
    if (j == n) return 0;
    int64_t best = j;
    double bv = squaredMagnitude(re[j * stride], im[j * stride]);
    for (++j; j < n; ++j) {
        const double v = squaredMagnitude(re[j * stride], im[j * stride]);
        if (isMax ? v > bv : v < bv) {
            bv = v;
            best = j;
        }
    }
    return best;
}

// Reduces every vector of real or complex elements of type T.
template <class T>
void reduceVectors(const VectorLayout& L, const T* re, const T* im, T* outRe, T* outIm, double* index,
                   bool isMax) {
    for (int64_t r = 0; r < L.count; ++r) {
        const int64_t s = L.start(r);
        if constexpr (std::is_same_v<T, double>) {
            // Fast path only for real, contiguous doubles whose positions are not wanted; all
            // other cases go through the position-returning winners.
            if (!im && !index && L.inner == 1) {
                outRe[r] = realWinnerValue(re + s, L.n, isMax);
                continue;
            }
        }
        const int64_t best =
            im ? complexWinner(re + s, im + s, L.n, L.inner, isMax) : realWinner(re + s, L.n, L.inner, isMax);
        outRe[r] = re[s + best * L.inner];
        if (im) outIm[r] = im[s + best * L.inner];
        if (index) index[r] = static_cast<double>(best + 1);
    }
}

int32_t minMaxAlong(EngineContext* ctx, int32_t nargin, int32_t nargout, bool isMax) {
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    double* dre = nullptr;
    double* dim_ = nullptr;
    float* fre = nullptr;
    float* fim = nullptr;
    void* idata = nullptr;
    int32_t bytes = 0;
    uint8_t isUnsigned = 0;
    // The array is the deepest argument; with three arguments it sits beneath a middle and a
    // dimension argument.
    const int32_t depth = nargin - 1;
    int32_t kind = 0;  // 1 double, 2 single, 3 integer
    if (getDoubleArray(ctx, depth, &ndims, dims, &numel, &dre, &dim_) == kOk) {
        kind = 1;
    } else if (getSingleArray(ctx, depth, &ndims, dims, &numel, &fre, &fim) == kOk) {
        kind = 2;
    } else if (getIntegerArray(ctx, depth, &ndims, dims, &numel, &bytes, &isUnsigned, &idata) == kOk) {
        kind = 3;
    } else {
        return kWrongType47;
    }
    int32_t dim = 0;
    if (nargin == 3) {
        // The dimension is popped first, then the middle argument, which must be empty (as in
        // max(A, [], dim)), is checked and dropped, leaving the array on top.
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
        int32_t nd = 0, d[kMaxDims], ne = 0;
        if (getDimensions(ctx, 0, &nd, d, &ne) != kOk || ne > 0) return kBadSize;
        dropValues(ctx, 0, 1);
    }
    // Checked only after the arguments above the array were consumed.
    if (ndims > 16) return kOutOfRangeArg;
    if (dim == 0) dim = defaultDimension(ndims, dims);
    VectorLayout L;
    vectorLayout(ndims, dims, dim, &L);
    // Vectors of no element give no result element.
    if (L.n == 0 && dim <= ndims) L.dims[dim - 1] = 0;
    const bool withIndex = nargout >= 2;
    double* index = nullptr;
    if (withIndex) {
        // The index array is pushed first, so it ends beneath the value output; its absence is
        // passed on as a null pointer.
        if (int32_t st = pushDoubleArray(ctx, L.ndims, L.dims, &index, nullptr)) return st;
    }
    const int32_t outputs = withIndex ? 2 : 1;
    int32_t st = kOk;
    if (kind == 1) {
        // Re-read at depth outputs - 1 because the index array may now lie above it and the push
        // may have moved the stack memory.
        getDoubleArray(ctx, outputs - 1, &ndims, dims, &numel, &dre, &dim_);
        double* ore = nullptr;
        double* oim = nullptr;
        // An imaginary part is allocated only when the input has one.
        st = pushDoubleArray(ctx, L.ndims, L.dims, &ore, dim_ ? &oim : nullptr);
        if (st == kOk && L.n > 0) reduceVectors<double>(L, dre, dim_, ore, oim, index, isMax);
    } else if (kind == 2) {
        getSingleArray(ctx, outputs - 1, &ndims, dims, &numel, &fre, &fim);
        float* ore = nullptr;
        float* oim = nullptr;
        st = pushSingleArray(ctx, L.ndims, L.dims, &ore, fim ? &oim : nullptr);
        if (st == kOk && L.n > 0) reduceVectors<float>(L, fre, fim, ore, oim, index, isMax);
    } else {
        getIntegerArray(ctx, outputs - 1, &ndims, dims, &numel, &bytes, &isUnsigned, &idata);
        void* out = nullptr;
        st = pushIntegerArray(ctx, L.ndims, L.dims, bytes, isUnsigned, &out);
        if (st == kOk && L.n > 0) {
            withIntegerType(bytes, isUnsigned != 0, [&](auto tag) {
                using T = decltype(tag);
                reduceVectors<T>(L, static_cast<const T*>(idata), nullptr, static_cast<T*>(out), nullptr, index,
                                 isMax);
            });
        }
    }
    if (st) {
        // Only the index array was pushed when a value push fails; it is dropped so that only the
        // input remains.
        if (withIndex) dropValues(ctx, 0, 1);
        return st;
    }
    // Removes the input beneath the one or two outputs.
    return dropValues(ctx, outputs, 1);
}

// The element-wise pair rule: b when a is NaN (and b is not), else the
// larger (max) or smaller (min) of the two, a on ties.
template <class T>
bool takeSecond(T a, T b, bool isMax) {
    // Ties keep a; a NaN b never wins, so two NaNs give a.
    if (isNaNValue(b)) return false;
    if (isNaNValue(a)) return true;
    // Written with negations so that a tie counts as not taking b: for max, b wins only when a <
    // b.
    return isMax ? !(a >= b) : !(a <= b);
}

// The pair rule over floating elements, complex ones (oim given) compared
// by magnitude; a step of 0 repeats a scalar operand.
template <class T>
void pairFloat(int64_t n, const T* aRe, const T* aIm, int64_t sa, const T* bRe, const T* bIm, int64_t sb, T* ore,
               T* oim, bool isMax) {
    for (int64_t k = 0; k < n; ++k) {
        const T ar = aRe[k * sa], br = bRe[k * sb];
        if (!oim) {
            ore[k] = takeSecond(ar, br, isMax) ? br : ar;
            continue;
        }
        // An operand without an imaginary part counts as having 0, so real and complex operands
        // mix.
        const T ai = aIm ? aIm[k * sa] : T(0);
        const T bi = bIm ? bIm[k * sb] : T(0);
        const bool second = takeSecond(squaredMagnitude(ar, ai), squaredMagnitude(br, bi), isMax);
        ore[k] = second ? br : ar;
        oim[k] = second ? bi : ai;
    }
}

int32_t minMaxPair(EngineContext* ctx, int32_t nargout, bool isMax) {
    // The element-wise form has no position output.
    if (nargout >= 2) return kTooManyArgout;
    int32_t st = convertToCommonClass(ctx, 2);
    // A class mismatch is reported as the same wrong-type status as in the dimension form.
    if (st == kWrongType) return kWrongType47;
    if (st) return st;
    ElementwisePair p;
    st = p.prepare(ctx);
    if (st == kWrongType) return kWrongType47;
    if (st) return st;
    // Depth 1 is a, depth 0 is b; a scalar is expanded through a zero step.
    const int64_t sa = p.nonScalar[1] ? 1 : 0;
    const int64_t sb = p.nonScalar[0] ? 1 : 0;
    // Both operands double; after the common-class conversion mixed floating pairs are not
    // expected here.
    if (p.re[0] && p.re[1]) {
        const bool cx = p.im[0] || p.im[1];
        double* ore = nullptr;
        double* oim = nullptr;
        if ((st = pushDoubleArray(ctx, p.ndims, p.dims, &ore, cx ? &oim : nullptr))) return st;
        pairFloat(p.numel, p.re[1], p.im[1], sa, p.re[0], p.im[0], sb, ore, oim, isMax);
    } else if (p.sre[0] && p.sre[1]) {
        const bool cx = p.sim[0] || p.sim[1];
        float* ore = nullptr;
        float* oim = nullptr;
        if ((st = pushSingleArray(ctx, p.ndims, p.dims, &ore, cx ? &oim : nullptr))) return st;
        pairFloat(p.numel, p.sre[1], p.sim[1], sa, p.sre[0], p.sim[0], sb, ore, oim, isMax);
    } else if (p.idata[0] && p.idata[1] && p.ibytes[0] == p.ibytes[1] && p.iuns[0] == p.iuns[1]) {
        void* out = nullptr;
        if ((st = pushIntegerArray(ctx, p.ndims, p.dims, p.ibytes[0], p.iuns[0], &out))) return st;
        withIntegerType(p.ibytes[0], p.iuns[0] != 0, [&](auto tag) {
            using T = decltype(tag);
            const T* a = static_cast<const T*>(p.idata[1]);
            const T* b = static_cast<const T*>(p.idata[0]);
            T* o = static_cast<T*>(out);
            for (int64_t k = 0; k < p.numel; ++k)
                o[k] = takeSecond(a[k * sa], b[k * sb], isMax) ? b[k * sb] : a[k * sa];
        });
    } else {
        return kWrongType47;
    }
    // Drops both operands beneath the pushed result.
    return dropValues(ctx, 1, 2);
}

// One step of a cumulative operation: the new value of element (r, i)
// given the previous (already replaced) element (p, q).
struct Running {
    // 0 sum, 1 product, 2 running maximum, 3 running minimum, as the built-ins below pass it.
    int32_t flag;

    void real(double p, double* r) const {
        switch (flag) {
            case 0: *r = p + *r; break;
            case 1: *r = p * *r; break;
            // A NaN current element takes the previous value, so a NaN prefix is carried until the
            // first number, then dropped from the running maximum.
            case 2: if (*r != *r || *r < p) *r = p; break;
            default: if (*r != *r || *r > p) *r = p; break;
        }
    }

    void complex(double p, double q, double* r, double* i) const {
        switch (flag) {
            case 0:
                *r = p + *r;
                *i = q + *i;
                break;
            // Complex product (p + qi)(r + ii), the old real part kept in a before i is
            // overwritten.
            case 1: {
                const double a = p * *r - q * *i;
                *i = p * *i + q * *r;
                *r = a;
                break;
            }
            default: {
                const double mc = squaredMagnitude(*r, *i);
                const double mp = squaredMagnitude(p, q);
                bool keepPrevious = std::isnan(mc);
                // Ties keep the previous value; a NaN previous magnitude leaves the current one in
                // place.
                if (!keepPrevious && !std::isnan(mp)) keepPrevious = flag == 2 ? !(mc > mp) : !(mc < mp);
                if (keepPrevious) {
                    *r = p;
                    *i = q;
                }
                break;
            }
        }
    }
};

}  // namespace

int32_t minMax(EngineContext* ctx, int32_t nargin, int32_t nargout, bool isMax) {
    if (nargin == 2) return minMaxPair(ctx, nargout, isMax);
    // Two arguments always mean the element-wise form; 1 and 3 the dimension form.
    if (nargin != 1 && nargin != 3) return nargin < 1 ? kTooFewArgin : kTooManyArgin;
    return minMaxAlong(ctx, nargin, nargout, isMax);
}

int32_t cumulative(EngineContext* ctx, int32_t nargin, int32_t, int32_t flag) {
    // Only the four operations of Running are accepted.
    if (flag < 0 || flag > 3) return kIllegal;
    if (nargin < 1 || checkArgumentSignature(ctx, nargin, "A*") != kOk) return kWrongType47;
    bool reverse = false;
    int32_t n = nargin;
    // A trailing char argument starting with 'r' selects reverse, one starting with 'f' (or empty)
    // keeps forward; any other first letter is an unknown option.
    if (n >= 2 && isCharValue(ctx, 0)) {
        char16_t* text = nullptr;
        int32_t length = 0;
        if (int32_t st = getCharArrayText(ctx, 0, &text, &length)) return st;
        if (length > 0 && text[0] == u'r') {
            reverse = true;
        } else if (length > 0 && text[0] != u'f') {
            return kUnknownOpt;
        }
        dropValues(ctx, 0, 1);
        --n;
    }
    if (n > 2) return kWrongType;
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
    // The pointers address the argument in place: each step writes into it, and the argument
    // itself becomes the result.
    getDoubleArray(ctx, n - 1, &ndims, dims, &numel, &re, &im);
    int32_t dim = 0;
    if (n == 2) {
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
        // A dimension beyond the array's gives vectors of one element, so the value is returned
        // unchanged.
        if (dim > ndims) return kOk;
    } else {
        dim = defaultDimension(ndims, dims);
    }
    if (numel == 0) return kOk;
    VectorLayout L;
    vectorLayout(ndims, dims, dim, &L);
    const Running step{flag};
    for (int64_t r = 0; r < L.count; ++r) {
        const int64_t s = L.start(r);
        // Element 0 (or the last in reverse) keeps its value; each later one combines with its
        // already updated neighbour.
        for (int64_t j = 1; j < L.n; ++j) {
            // Example reverse with L.n = 3: j = 1 updates position 1 from 2, j = 2 updates
            // position 0 from 1.
            const int64_t cur = s + (reverse ? L.n - 1 - j : j) * L.inner;
            const int64_t prev = reverse ? cur + L.inner : cur - L.inner;
            if (im) {
                step.complex(re[prev], im[prev], &re[cur], &im[cur]);
            } else {
                step.real(re[prev], &re[cur]);
            }
        }
    }
    return kOk;
}

// Thin entries that select the operation; the signature and outputs are passed on unchanged.
int32_t builtinMin(EngineContext* c, int32_t i, int32_t o) { return minMax(c, i, o, false); }
int32_t builtinMax(EngineContext* c, int32_t i, int32_t o) { return minMax(c, i, o, true); }
int32_t builtinCumsum(EngineContext* c, int32_t i, int32_t o) { return cumulative(c, i, o, 0); }
int32_t builtinCumprod(EngineContext* c, int32_t i, int32_t o) { return cumulative(c, i, o, 1); }
int32_t builtinCummax(EngineContext* c, int32_t i, int32_t o) { return cumulative(c, i, o, 2); }
int32_t builtinCummin(EngineContext* c, int32_t i, int32_t o) { return cumulative(c, i, o, 3); }

}  // namespace kvx
