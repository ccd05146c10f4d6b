// Counting loops, array iteration and switch comparisons.
#include "engine/vm/loops.h"

#include <cmath>
#include <cstring>

#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

// Element i of a numeric view as a double (real part).
double elementAsDouble(const ArrayView& v, int64_t i) {
    // Complex codes return element i of the real part, because the real parts come first and the
    // imaginary parts follow them. The int64 and uint64 values are cast explicitly: above 2^53
    // they are rounded to the nearest double. Non-numeric codes read as 0.
    switch (v.code) {
        case kCodeDouble:
        case kCodeDoubleComplex: return static_cast<const double*>(v.elements)[i];
        case kCodeSingle:
        case kCodeSingleComplex: return static_cast<const float*>(v.elements)[i];
        case kCodeInt8: return static_cast<const int8_t*>(v.elements)[i];
        case kCodeInt16: return static_cast<const int16_t*>(v.elements)[i];
        case kCodeInt32: return static_cast<const int32_t*>(v.elements)[i];
        case kCodeInt64: return static_cast<double>(static_cast<const int64_t*>(v.elements)[i]);
        case kCodeUint8: return static_cast<const uint8_t*>(v.elements)[i];
        case kCodeUint16: return static_cast<const uint16_t*>(v.elements)[i];
        case kCodeUint32: return static_cast<const uint32_t*>(v.elements)[i];
        case kCodeUint64: return static_cast<double>(static_cast<const uint64_t*>(v.elements)[i]);
        default: return 0;
    }
}

// Integer elements widened to 64 bits (unsigned values reinterpreted).
int64_t elementAsInteger(const ArrayView& v, int64_t i) {
    // Non-integer codes read as 0. A uint64 above INT64_MAX comes out negative, so callers must
    // compare uint64 values through lessInClass.
    switch (v.code) {
        case kCodeInt8: return static_cast<const int8_t*>(v.elements)[i];
        case kCodeInt16: return static_cast<const int16_t*>(v.elements)[i];
        case kCodeInt32: return static_cast<const int32_t*>(v.elements)[i];
        case kCodeInt64: return static_cast<const int64_t*>(v.elements)[i];
        case kCodeUint8: return static_cast<const uint8_t*>(v.elements)[i];
        case kCodeUint16: return static_cast<const uint16_t*>(v.elements)[i];
        case kCodeUint32: return static_cast<const uint32_t*>(v.elements)[i];
        case kCodeUint64: return static_cast<int64_t>(static_cast<const uint64_t*>(v.elements)[i]);
        default: return 0;
    }
}

// The store is chosen by element width alone (code & 0x7F is the byte count), because truncating
// to the low bits gives the same bit pattern for the signed and unsigned classes of one width. For
// example, -1 stored into an int16 and 65535 into a uint16 both write 0xFFFF. The default case
// covers the 8-byte classes.
void storeInteger(const ArrayView& v, int64_t i, int64_t x) {
    switch (v.code & 0x7F) {
        case 1: static_cast<uint8_t*>(v.elements)[i] = static_cast<uint8_t>(x); break;
        case 2: static_cast<uint16_t*>(v.elements)[i] = static_cast<uint16_t>(x); break;
        case 4: static_cast<uint32_t*>(v.elements)[i] = static_cast<uint32_t>(x); break;
        default: static_cast<uint64_t*>(v.elements)[i] = static_cast<uint64_t>(x); break;
    }
}

// The class range of an integer code, as (signed) bounds in 64 bits; for
// uint64 the comparison is made unsigned by the caller.
void integerBounds(int32_t code, int64_t* lo, int64_t* hi) {
    // The 64-bit cases are written out because shifting by 64 is undefined. For example, int8
    // gives [-128, 127] and uint8 gives [0, 255]. For uint64, hi is -1, which is all ones and so
    // the largest value once it is reinterpreted as unsigned.
    const int32_t bits = 8 * (code & 0x7F);
    if (code & kCodeUnsigned) {
        *lo = 0;
        *hi = bits == 64 ? -1 : (int64_t{1} << bits) - 1;
    } else {
        *lo = bits == 64 ? INT64_MIN : -(int64_t{1} << (bits - 1));
        *hi = bits == 64 ? INT64_MAX : (int64_t{1} << (bits - 1)) - 1;
    }
}

// Only uint64 needs the unsigned comparison: every other class fits in a signed 64-bit value after
// elementAsInteger.
bool lessInClass(int32_t code, int64_t a, int64_t b) {
    if (code == kCodeUint64) return static_cast<uint64_t>(a) < static_cast<uint64_t>(b);
    return a < b;
}

// Whether c passes the end of a real range (step s, or 1 for two elements).
bool realRangeFinished(double c, double s, double e, bool hasStep) {
    // A NaN current value or end gives no iteration. With no step the range counts up, so [3, 2]
    // is finished at once. With a step, a positive step finishes once c > e and a negative step
    // finishes once c < e.
    if (std::isnan(c) || std::isnan(e)) return true;
    if (!hasStep) return e < c;
    if (std::isnan(s) || s == 0) return true;  // a zero or NaN step gives no iteration
    return s > 0 ? c > e : c < e;
}

// The imaginary part is allocated only for a complex scalar. On a failed push nothing is written
// and the status is passed back.
int32_t pushSingleScalar(EngineContext* ctx, float re, float im, bool isComplex) {
    const int32_t dims[2] = {1, 1};
    float* r = nullptr;
    float* i = nullptr;
    const int32_t status = pushSingleArray(ctx, 2, dims, &r, isComplex ? &i : nullptr);
    if (status != kOk) return status;
    r[0] = re;
    if (isComplex) i[0] = im;
    return kOk;
}

// The width and the signedness for the push both come from the code. The value is written through
// a temporary view, so storeInteger's width dispatch does the narrowing.
int32_t pushIntegerScalar(EngineContext* ctx, int32_t code, int64_t x) {
    const int32_t dims[2] = {1, 1};
    void* data = nullptr;
    const int32_t status = pushIntegerArray(ctx, 2, dims, code & 0x7F, (code & kCodeUnsigned) ? 1 : 0, &data);
    if (status != kOk) return status;
    ArrayView v{};
    v.code = code;
    v.elements = data;
    storeInteger(v, 0, x);
    return kOk;
}

// Number of values the range state holds and whether it has a step.
int32_t rangeLength(const ArrayView& v) { return static_cast<int32_t>(v.numel); }

}  // namespace

// Joins the n values on top into a 1-by-n row vector, taking the class of the deepest one after
// conversion.
int32_t opMakevec(EngineContext* ctx, int32_t n) {
    // Fast path: real double scalars already lie side by side on the data stack.
    bool scalars = true;
    for (int32_t k = 0; k < n && scalars; ++k) scalars = vm::isRealScalar(descriptorAt(ctx, k));
    if (scalars) {
        // Only the deepest descriptor is kept, since each descriptor takes 3 words. It is
        // relabelled as a real double of n elements with column count n, so the scalars' data
        // becomes the row as it lies.
        ctx->descTop -= 3 * (n - 1);
        ValueDescriptor* d = descriptorAt(ctx, 0);
        d->flags = 0;
        d->size = n;
        d->third = n;
        return kOk;
    }
    // A class mismatch is reported as kWrongType47, the same status this opcode gives for
    // non-array inputs.
    int32_t status = convertToCommonClass(ctx, n);
    if (status != kOk) return status == kWrongType ? kWrongType47 : status;
    // Every input must be a scalar. The view at depth n - 1 (the first value pushed) gives the
    // class of the result.
    ArrayView first{};
    for (int32_t k = 0; k < n; ++k) {
        ArrayView v{};
        status = viewArray(ctx, k, &v);
        if (status != kOk) return kWrongType47;
        if (v.numel != 1) return kNonScalarArg;
        if (k == n - 1) first = v;
    }
    // The row is complex if any element is complex, even when the deepest one is real.
    const bool isComplex = first.code == kCodeDoubleComplex || first.code == kCodeSingleComplex ||
                           [&] {
                               for (int32_t k = 0; k < n; ++k) {
                                   ArrayView v{};
                                   viewArray(ctx, k, &v);
                                   if (isComplexCode(v.code)) return true;
                               }
                               return false;
                           }();
    const int32_t dims[2] = {1, n};
    double re[3] = {}, im[3] = {};
    int64_t ints[3] = {};
    // Element k of the row is read from depth n - 1 - k, so the values keep the order in which
    // they were pushed.
    for (int32_t k = 0; k < n; ++k) {
        ArrayView v{};
        viewArray(ctx, n - 1 - k, &v);
        if (isIntegerCode(v.code)) {
            ints[k] = elementAsInteger(v, 0);
        } else if (isSingleCode(v.code)) {
            re[k] = static_cast<const float*>(v.elements)[0];
            im[k] = v.code == kCodeSingleComplex ? static_cast<const float*>(v.elements)[1] : 0;
        } else {
            re[k] = static_cast<const double*>(v.elements)[0];
            im[k] = v.code == kCodeDoubleComplex ? static_cast<const double*>(v.elements)[1] : 0;
        }
    }
    // Integer elements are narrowed to the class width by storeInteger, and single elements are
    // narrowed from the double buffers.
    if (isIntegerCode(first.code)) {
        void* data = nullptr;
        status = pushIntegerArray(ctx, 2, dims, first.code & 0x7F, (first.code & kCodeUnsigned) ? 1 : 0, &data);
        if (status != kOk) return status;
        ArrayView out{};
        out.code = first.code;
        out.elements = data;
        for (int32_t k = 0; k < n; ++k) storeInteger(out, k, ints[k]);
    } else if (isSingleCode(first.code)) {
        float* r = nullptr;
        float* i = nullptr;
        status = pushSingleArray(ctx, 2, dims, &r, isComplex ? &i : nullptr);
        if (status != kOk) return status;
        for (int32_t k = 0; k < n; ++k) {
            r[k] = static_cast<float>(re[k]);
            if (i) i[k] = static_cast<float>(im[k]);
        }
    } else {
        double* r = nullptr;
        double* i = nullptr;
        status = pushMatrix(ctx, 1, n, &r, isComplex ? &i : nullptr);
        if (status != kOk) return status;
        for (int32_t k = 0; k < n; ++k) {
            r[k] = re[k];
            if (i) i[k] = im[k];
        }
    }
    // Removes the n inputs that lie beneath the new vector.
    return dropValues(ctx, 1, n);
}

// The loop state on top is [current, end] or [current, step, end]. Each call pushes the current
// value and advances the state, or returns kLoopEnd once the range is passed. For example, [1, 2,
// 5] yields 1, 3 and 5; then the current value 7 is past 5.
int32_t opGetcount(EngineContext* ctx) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    // Real double state: the common case, handled in place.
    if (d->flags == 0 && (d->size == 2 || d->size == 3) && d->third == d->size) {
        double* s = vm::topDoubles(ctx);
        const bool hasStep = d->size == 3;
        const double c = s[0];
        const double step = hasStep ? s[1] : 1.0;
        const double e = hasStep ? s[2] : s[1];
        if (realRangeFinished(c, step, e, hasStep)) return kLoopEnd;
        s[0] = c + step;
        const int32_t status = vm::pushScalar(ctx, c);
        // If the push fails, the current value is restored so that a retry does not skip it.
        if (status != kOk) s[0] = c;
        return status;
    }
    ArrayView v{};
    // States of other classes go through a view and must still hold 2 or 3 elements.
    if (viewArray(ctx, 0, &v) != kOk || (v.numel != 2 && v.numel != 3)) return kWrongType47;
    const bool hasStep = rangeLength(v) == 3;
    const int64_t ie = hasStep ? 2 : 1;
    if (isIntegerCode(v.code)) {
        const int64_t c = elementAsInteger(v, 0);
        const int64_t s = hasStep ? elementAsInteger(v, 1) : 1;
        const int64_t e = elementAsInteger(v, ie);
        // Only a signed class can count down; an unsigned step always moves upward.
        const bool negative = !(v.code & kCodeUnsigned) && s < 0;
        if (hasStep && s == 0) return kLoopEnd;
        // The range is finished once the current value has passed the end in the loop's direction.
        if (negative ? lessInClass(v.code, c, e) : lessInClass(v.code, e, c)) return kLoopEnd;
        // Advance with wrap-around; a step that wraps past the class's end
        // leaves a finished state.
        int64_t lo = 0, hi = 0;
        // Narrow classes add in 64 bits and compare with the class bounds. For example, int8 with
        // 120 + 10 = 130 > 127 counts as wrapped. For 64-bit classes the overflow is detected from
        // the addition itself.
        integerBounds(v.code, &lo, &hi);
        int64_t next = 0;
        bool wrapped = false;
        if (v.code == kCodeUint64) {
            const uint64_t u = static_cast<uint64_t>(c) + static_cast<uint64_t>(s);
            wrapped = u < static_cast<uint64_t>(c);
            next = static_cast<int64_t>(u);
        } else if (v.code == kCodeInt64) {
            wrapped = __builtin_add_overflow(c, s, &next);
        } else {
            next = c + s;
            wrapped = next < lo || next > hi;
        }
        // The current value is pushed before the state changes, so a failed push leaves the state
        // as it was.
        const int32_t status = pushIntegerScalar(ctx, v.code, c);
        if (status != kOk) return status;
        // The state now lies at depth 1, under the pushed value, so its view is taken again before
        // it is written.
        viewArray(ctx, 1, &v);
        if (wrapped) {
            // Finished: current beyond the end in the loop's direction.
            storeInteger(v, 0, negative ? lo : hi);
            storeInteger(v, ie, negative ? hi : lo);
        } else {
            storeInteger(v, 0, next);
        }
        return kOk;
    }
    // Complex data holds the n real parts followed by the n imaginary parts, so the imaginary part
    // of element i is at i + n.
    const bool single = isSingleCode(v.code);
    const bool isComplex = isComplexCode(v.code);
    auto get = [&](int64_t i) -> double {
        return single ? static_cast<const float*>(v.elements)[i] : static_cast<const double*>(v.elements)[i];
    };
    const int64_t n = v.numel;
    const double cr = get(0), ci = isComplex ? get(n) : 0;
    const double sr = hasStep ? get(1) : 1.0, si = hasStep && isComplex ? get(n + 1) : 0;
    const double er = get(ie), ei = isComplex ? get(n + ie) : 0;
    bool finished;
    if (!isComplex) {
        finished = realRangeFinished(cr, sr, er, hasStep);
    } else if (hasStep) {
        // A zero step gives no iteration. Otherwise the range is finished when (c - e) projected
        // on the step is positive, meaning the current value lies past the end in the step's
        // direction. NaN parts also finish, through the negated test.
        finished = (sr == 0 && si == 0) || !((cr - er) * sr + (ci - ei) * si <= 0);
    } else {
        // Without a step only the real parts are compared; a NaN finishes the range.
        finished = !(er >= cr);
    }
    if (finished) return kLoopEnd;
    int32_t status;
    // The current value is pushed in the range's own class: single, complex double or real double.
    if (single) status = pushSingleScalar(ctx, static_cast<float>(cr), static_cast<float>(ci), isComplex);
    else if (isComplex) status = pushComplex(ctx, cr, ci);
    else status = vm::pushScalar(ctx, cr);
    if (status != kOk) return status;
    viewArray(ctx, 1, &v);
    if (single) {
        float* f = static_cast<float*>(v.elements);
        f[0] = static_cast<float>(cr + sr);
        if (isComplex) f[n] = static_cast<float>(ci + si);
    } else {
        double* f = static_cast<double*>(v.elements);
        f[0] = cr + sr;
        if (isComplex) f[n] = ci + si;
    }
    return kOk;
}

namespace {

// Pushes the slice v(:, n, :, ...) of the typed array on top (n from 1).
int32_t pushTypedSlice(EngineContext* ctx, int32_t n) {
    // Element t of the slice is read from element (n - 1) + columns * t of the source, for each of
    // the numel / columns elements. For example, with 2-by-3 dims and n = 2, it reads elements 1
    // and 4.
    ArrayView v{};
    int32_t status = viewArray(ctx, 0, &v);
    if (status != kOk) return status;
    const int32_t* dims = v.dims();
    const int32_t columns = dims[1];
    // A column past the last ends the loop; zero columns ends it at the first call.
    if (n > columns) return kLoopEnd;
    int32_t outDims[kMaxDims];
    for (int32_t k = 0; k < v.ndims; ++k) outDims[k] = dims[k];
    outDims[1] = 1;
    const int64_t count = columns > 0 ? v.numel / columns : 0;
    const int32_t bytes = elementCodeBytes(v.code);
    const int32_t subtype = v.subtype;
    const int32_t code = v.code;
    NormalisedDims normal{};
    status = normaliseDims(v.ndims, outDims, &normal);
    if (status != kOk) return status;
    void* out = nullptr;
    // After the push the source lies at depth 1 and is viewed again there before it is copied.
    status = pushTypedArray(ctx, subtype, code, normal, &out);
    if (status != kOk) return status;
    viewArray(ctx, 1, &v);
    const char* in = static_cast<const char*>(v.elements);
    char* o = static_cast<char*>(out);
    // For complex data the imaginary part is a second block. It begins numel * bytes into the
    // source and count * bytes into the result.
    const int32_t parts = isComplexCode(code) ? 2 : 1;
    for (int32_t part = 0; part < parts; ++part) {
        const char* src = in + part * v.numel * bytes;
        char* dst = o + part * count * bytes;
        for (int64_t t = 0; t < count; ++t)
            std::memcpy(dst + t * bytes, src + ((n - 1) + int64_t{columns} * t) * bytes, static_cast<size_t>(bytes));
    }
    return kOk;
}

// Pushes the slice of the cell or struct array on top (n from 1).
int32_t pushContainerSlice(EngineContext* ctx, int32_t n, bool structs) {
    // Cell and struct arrays are sliced by pushing each element of column n, packing them, and
    // giving the result dims with a column count of 1.
    int32_t ndims = 0, numel = 0, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    int32_t status = getContainerArgument(ctx, 0, structs ? 's' : 'c', &ndims, dims, &numel, &fields, &first);
    if (status != kOk) return status;
    // An empty container, one with fewer than 2 dims, or an n past the last column ends the loop.
    if (numel == 0 || ndims < 2 || n > dims[1]) return kLoopEnd;
    const int32_t columns = dims[1];
    const int32_t count = numel / columns;
    for (int32_t t = 0; t < count; ++t) {
        // After t pushes the container lies at depth t. The element index is 1-based, hence the
        // trailing + 1.
        status = pushContainerElement(ctx, t, (n - 1) + columns * t + 1);
        if (status != kOk) {
            // On failure, the elements already pushed are popped, so the stack is left as it was.
            vm::popValues(ctx, t);
            return status;
        }
    }
    status = packValues(ctx, count, 0, nullptr, 0);
    if (status != kOk) return status;
    dims[1] = 1;
    // A struct slice becomes a struct array before it is reshaped. A cell slice must still be a
    // cell after the reshape, or the status is kWrongType47.
    if (structs) {
        status = listToStructArray(ctx);
        if (status == kOk) status = reshapeContainer(ctx, ndims, dims);
    } else {
        status = reshapeContainer(ctx, ndims, dims);
        if (status == kOk && !vm::isContainer(descriptorAt(ctx, 0), kContainerCell)) status = kWrongType47;
    }
    return status;
}

}  // namespace

// The iteration count lives in the bits above bit 7 of the value's flags, and the kind bits lie
// below them. Each call adds 128, so a fresh value with kind 0 gets flags 128 and n = 1 on its
// first call.
int32_t opGetfor(EngineContext* ctx) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    d->flags += 128;
    const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(d->flags) >> 7);
    const int32_t kind = d->flags & 0x7F;
    // Plain double matrix: column n.
    if ((kind & kKindMask) == 0) {
        const int32_t cols = d->third;
        if (n > cols) return kLoopEnd;
        const bool isComplex = (kind & kFlagComplex) != 0;
        // For a complex matrix, size counts both parts, so it is halved before it is divided by
        // the column count.
        const int32_t rows = cols > 0 ? (isComplex ? d->size / 2 : d->size) / cols : 0;
        double* re = nullptr;
        double* im = nullptr;
        const int32_t status = pushMatrix(ctx, rows, 1, &re, isComplex ? &im : nullptr);
        if (status != kOk) return status;
        const double* src = reinterpret_cast<const double*>(valueData(ctx, 1));
        for (int32_t r = 0; r < rows; ++r) {
            re[r] = src[int64_t{r} * cols + (n - 1)];
            // The imaginary parts begin rows * cols doubles after the real parts.
            if (im) im[r] = src[int64_t{rows} * cols + int64_t{r} * cols + (n - 1)];
        }
        return kOk;
    }
    // Read the value with its kind bits only.
    const int32_t saved = d->flags;
    // The count bits are cleared while the value is read, so the container and view helpers see
    // ordinary flags.
    d->flags = kind;
    int32_t status;
    if ((kind & kFlagContainer) && d->third == kContainerList) {
        int32_t count = 0;
        ElementRecord* first = nullptr;
        status = getContainerElements(ctx, 0, &count, &first);
        if (status == kOk) status = n > count ? kLoopEnd : pushContainerElement(ctx, 0, n);
    } else if ((kind & kFlagContainer) && d->third == kContainerStruct) {
        // A struct is iterated once, as its single element.
        status = n > 1 ? kLoopEnd : pushContainerElement(ctx, 0, 1);
    } else if ((kind & kFlagContainer) && (d->third == kContainerCell || d->third == kContainerStructArray)) {
        status = pushContainerSlice(ctx, n, d->third == kContainerStructArray);
    } else if ((kind & kFlagBlock) && (isTypedSubtype(d->third))) {
        status = pushTypedSlice(ctx, n);
    } else {
        status = kWrongType47;
    }
    // The iterated value keeps its count (it lies at depth 1 after a push).
    descriptorAt(ctx, status == kOk ? 1 : 0)->flags = saved;
    return status;
}

// Drops the loop state and pushes the last value the loop would have produced, or void when the
// range yields none.
int32_t opDiscardcount(EngineContext* ctx) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!(d->flags == 0 && (d->size == 2 || d->size == 3) && d->third == d->size)) {
        // Other classes: run the range to its end.
        int32_t status = kOk;
        bool any = false;
        for (;;) {
            status = opGetcount(ctx);
            if (status == kLoopEnd) break;
            if (status != kOk) return status;
            if (any) dropValues(ctx, 1, 1);
            rotateValues(ctx, 2, 1);  // keep the last value below the state
            any = true;
        }
        // With no values produced, the state is replaced by void; otherwise the state is dropped
        // and the last value stays on top.
        if (!any) return dropValues(ctx, 0, 1) == kOk ? pushVoid(ctx) : kOk;
        return dropValues(ctx, 0, 1);
    }
    const double* s = vm::topDoubles(ctx);
    const bool hasStep = d->size == 3;
    double c = s[0];
    const double step = hasStep ? s[1] : 1.0;
    const double e = hasStep ? s[2] : s[1];
    vm::popTop(ctx);
    // The state is already popped, so a range that yields nothing leaves only the void value.
    if (realRangeFinished(c, step, e, hasStep)) return pushVoid(ctx);
    // The loop's variable ends at the last value repeated addition reaches.
    // Integral bounds and steps give it exactly in closed form.
    const double limit = 9007199254740992.0;
    // Beyond 2^53, doubles no longer hold every integer, so the closed form is used only below
    // that. For example, start 1, step 2 and end 8 give k = floor(7 / 2) = 3, and so 7.
    if (std::floor(c) == c && std::floor(step) == step && std::fabs(c) < limit && std::fabs(e) < limit &&
        std::fabs(step) < limit) {
        const double k = std::floor((e - c) / step);
        return vm::pushScalar(ctx, c + k * step);
    }
    // Non-integral ranges repeat the loop's own additions, so the result matches the last value
    // the loop really reaches, rounding included.
    double last = c;
    while (!realRangeFinished(c, step, e, hasStep)) {
        last = c;
        c += step;
    }
    return vm::pushScalar(ctx, last);
}

namespace {

// Compares the UTF-16 text of the values at depths a and b, at 2 bytes per unit. A value whose
// text cannot be read compares unequal.
bool charsEqual(EngineContext* ctx, int32_t a, int32_t b) {
    char16_t* ta = nullptr;
    char16_t* tb = nullptr;
    int32_t la = 0, lb = 0;
    if (getCharArrayText(ctx, a, &ta, &la) != kOk || getCharArrayText(ctx, b, &tb, &lb) != kOk) return false;
    return la == lb && (la == 0 || std::memcmp(ta, tb, static_cast<size_t>(la) * 2) == 0);
}

// Compares one case alternative (a value record) with the switch value.
int32_t matchAlternative(EngineContext* ctx, const ElementRecord* alternative, bool charSwitch, double v,
                         double vi, bool* match) {
    // The alternative is pushed onto the stack; it is popped again on every path below.
    int32_t status = pushValueFromRecord(ctx, alternative);
    if (status != kOk) return status;
    // Stack: ... v k alternative
    const ValueDescriptor* a = descriptorAt(ctx, 0);
    if (charSwitch) {
        if (!vm::isBlock(a, kBlockCharArray)) status = kWrongType;
        else *match = charsEqual(ctx, 0, 2);
    } else if (vm::isBlock(a, kBlockTypedArray) || vm::isBlock(a, kBlockLogicalArray) ||
               vm::isBlock(a, kBlockCharArray)) {
        // In a numeric switch, typed, logical and char alternatives are not supported.
        status = kNotSupported;
    } else if (!isPlainMatrixFlags(a->flags)) {
        status = kWrongType;
    } else if (a->size == 0) {
        *match = false;
    } else if (a->size != ((a->flags & kFlagComplex) ? 2 : 1)) {
        // A non-empty alternative must be a scalar; an empty one never matches.
        status = kBadSize;
    } else {
        const double* k = vm::topDoubles(ctx);
        *match = k[0] == v && ((a->flags & kFlagComplex) ? k[1] : 0.0) == vi;
    }
    vm::popTop(ctx);
    return status;
}

}  // namespace

// The switch value is at depth 1 and the case value at depth 0. The case is always popped and the
// switch value stays. *differ is true unless some alternative matches, including when an error
// status is returned.
int32_t opJumpifdiff(EngineContext* ctx, bool* differ) {
    const ValueDescriptor* vd = descriptorAt(ctx, 1);
    const ValueDescriptor* kd = descriptorAt(ctx, 0);
    *differ = true;
    // Fast path: two real double scalars.
    if (vm::isRealScalar(vd) && vm::isRealScalar(kd)) {
        const double* k = vm::topDoubles(ctx);
        *differ = !(k[0] == k[-1]);
        vm::popTop(ctx);
        return kOk;
    }
    // The switch value.
    bool charSwitch = false;
    bool emptySwitch = false;
    double v = 0, vi = 0;
    if (vm::isBlock(vd, kBlockCharArray)) {
        charSwitch = true;
    } else if (isPlainMatrixFlags(vd->flags)) {
        // A complex switch value is compared with both parts.
        if (vd->size > ((vd->flags & kFlagComplex) ? 2 : 1)) return kWrongType;
        emptySwitch = vd->size == 0;
        if (!emptySwitch) v = reinterpret_cast<const double*>(valueData(ctx, 1))[0];
        if (vd->flags & kFlagComplex) vi = reinterpret_cast<const double*>(valueData(ctx, 1))[1];
    } else if (vm::isBlock(vd, kBlockTypedArray) || vm::isBlock(vd, kBlockLogicalArray)) {
        ArrayView view{};
        int32_t status = viewArray(ctx, 1, &view);
        if (status != kOk) return kWrongType;
        // Only integer-class and logical scalars are accepted here. Double and single typed arrays
        // give kWrongType, and non-scalars give kBadSize.
        if (view.numel != 1 || isDoubleCode(view.code) || isSingleCode(view.code)) {
            if (view.numel != 1) return kBadSize;
            return kWrongType;
        }
        v = elementAsDouble(view, 0);
    } else {
        return kWrongType;
    }

    int32_t status = kOk;
    bool match = false;
    if (vm::isContainer(kd, kContainerList)) {
        int32_t count = 0;
        ElementRecord* rec = nullptr;
        status = getContainerElements(ctx, 0, &count, &rec);
        // The first alternative that matches ends the search; an error status ends it as well.
        for (int32_t i = 0; status == kOk && i < count && !match; ++i) {
            // Re-read: pushing the alternative leaves the list's data in place.
            getContainerElements(ctx, 0, &count, &rec);
            // The walk from the list's first record goes through next() to reach alternative i.
            for (int32_t j = 0; j < i; ++j) rec = rec->next();
            // An empty numeric switch value matches no alternative, so the search stops.
            if (emptySwitch && !charSwitch) break;
            status = matchAlternative(ctx, rec, charSwitch, v, vi, &match);
        }
    } else if (vm::isBlock(kd, kBlockCharArray)) {
        if (!charSwitch) status = kWrongType;
        else match = charsEqual(ctx, 0, 1);
    } else if (charSwitch) {
        status = kWrongType;
    } else if (vm::isBlock(kd, kBlockTypedArray) || vm::isBlock(kd, kBlockLogicalArray)) {
        ArrayView view{};
        status = viewArray(ctx, 0, &view);
        // A typed or logical case matches when any of its elements equals the switch value, and
        // only when the switch value has no imaginary part.
        if (status == kOk && !emptySwitch)
            for (int64_t i = 0; i < view.numel && !match; ++i) match = vi == 0 && elementAsDouble(view, i) == v;
    } else if (isPlainMatrixFlags(kd->flags)) {
        // Both parts are compared: 1+2i does not match the case 1.
        const double* k = reinterpret_cast<const double*>(valueData(ctx, 0));
        const bool complexCase = (kd->flags & kFlagComplex) != 0;
        const int32_t n = complexCase ? kd->size / 2 : kd->size;
        if (!emptySwitch)
            for (int32_t i = 0; i < n && !match; ++i) match = k[i] == v && (complexCase ? k[n + i] : 0.0) == vi;
    } else {
        status = kWrongType;
    }
    // The case value is popped whatever the outcome, so on every path only the switch value is
    // left.
    vm::popTop(ctx);
    if (status != kOk) return status;
    *differ = !match;
    return kOk;
}

}  // namespace kvx
