// The bit built-ins. Every kernel works on 64-bit unsigned words holding an
// element's bit pattern; a lane type reads and writes the elements of one
// class. Shift counts are reduced or tested before any shift, so no shift
// reaches the word's width, and no signed value overflows.
#include "lib/text/bit_ops.h"

#include <cstring>
#include <type_traits>

#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

constexpr uint64_t kOutOfRangeBits = 0x8000000000000000ull;

// A double truncated toward zero to a signed 64-bit integer, as its bit
// pattern; NaN and values outside [-2^63, 2^63) give 0x8000000000000000.
uint64_t doubleBits64(double x) {
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return kOutOfRangeBits;
    return static_cast<uint64_t>(static_cast<int64_t>(x));
}

uint64_t allOnes(int32_t width) { return width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1; }

// Elements of a double array as unsigned 32-bit patterns.
struct DoubleLane {
    static constexpr int32_t kWidth = 32;
    static constexpr bool kSigned = false;
    static uint64_t load(const void* p, int64_t i) {
        return doubleBits64(static_cast<const double*>(p)[i]) & 0xFFFFFFFFu;
    }
    static void store(void* p, int64_t i, uint64_t bits) {
        static_cast<double*>(p)[i] = static_cast<double>(static_cast<uint32_t>(bits));
    }
};

// Elements of an integer class (char as uint16) as patterns of their width.
template <typename T>
struct IntLane {
    using Bits = std::make_unsigned_t<T>;
    static constexpr int32_t kWidth = 8 * sizeof(T);
    static constexpr bool kSigned = std::is_signed_v<T>;
    static uint64_t load(const void* p, int64_t i) { return static_cast<Bits>(static_cast<const T*>(p)[i]); }
    static void store(void* p, int64_t i, uint64_t bits) {
        static_cast<T*>(p)[i] = static_cast<T>(static_cast<Bits>(bits));
    }
};

// Calls f with the lane of an element code; 47 for a class without one.
template <typename F>
int32_t withLane(int32_t code, F&& f) {
    switch (code) {
        case kCodeDouble:
        case kCodeDoubleComplex: return f(DoubleLane{});
        case kCodeInt8: return f(IntLane<int8_t>{});
        case kCodeUint8: return f(IntLane<uint8_t>{});
        case kCodeInt16: return f(IntLane<int16_t>{});
        case kCodeUint16: return f(IntLane<uint16_t>{});
        case kCodeInt32: return f(IntLane<int32_t>{});
        case kCodeUint32: return f(IntLane<uint32_t>{});
        case kCodeInt64: return f(IntLane<int64_t>{});
        case kCodeUint64: return f(IntLane<uint64_t>{});
        default: return kWrongType47;
    }
}

// A pattern of `width` bits sign-extended to a signed 64-bit value.
int64_t signExtend(uint64_t bits, int32_t width) {
    const int32_t unused = 64 - width;
    return static_cast<int64_t>(bits << unused) >> unused;
}

// The low-n-bits mask of bitcmp and bitshift: for doubles and 8-, 16- and
// 32-bit classes all ones of the width shifted right by (width - n) mod 32
// (n = 0 and n = 32 both keep 32 bits of a double); for 64-bit classes the
// low n bits, all of them from n = 64 on.
uint64_t lowBitsMask(int32_t width, uint32_t n) {
    if (width == 64) return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    return allOnes(width) >> ((static_cast<uint32_t>(width) - n) & 31u);
}

// The arguments of an element-wise bit built-in, indexed by depth (0 = the
// last input).
struct Operands {
    int32_t count = 0;
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    int32_t numel = 0;
    void* data[3] = {};
    int32_t code[3] = {};
    uint8_t nonScalar[3] = {};
    bool complex[3] = {};

    // Element i of the argument at depth k, read as a lane value.
    template <typename Lane>
    uint64_t load(int32_t k, int64_t i) const {
        return Lane::load(data[k], nonScalar[k] ? i : 0);
    }
    int32_t integer(int32_t k, int64_t i) const {
        return static_cast<const int32_t*>(data[k])[nonScalar[k] ? i : 0];
    }
    uint8_t byte(int32_t k, int64_t i) const { return static_cast<const uint8_t*>(data[k])[nonScalar[k] ? i : 0]; }
};

int32_t prepareOperands(EngineContext* ctx, int32_t n, Operands* ops) {
    ops->count = n;
    double* re[3] = {};
    double* im[3] = {};
    int32_t st = prepareElementwise(ctx, n, &ops->ndims, ops->dims, &ops->numel, re, im, nullptr, nullptr,
                                    ops->data, nullptr, nullptr, ops->nonScalar);
    if (st == kWrongType) return kWrongType47;
    if (st != kOk) return st;
    for (int32_t k = 0; k < n; ++k) {
        if (getElementCode(ctx, k, &ops->code[k]) != kOk) return kWrongType47;
        if (re[k] != nullptr) ops->data[k] = re[k];
        ops->complex[k] = im[k] != nullptr;
    }
    return kOk;
}

// Makes a logical argument a uint8 array, so that no logical array ever
// holds a byte other than 0 or 1.
int32_t logicalAsUint8(EngineContext* ctx, int32_t depth) {
    if (!isLogicalValue(ctx, depth)) return kOk;
    return int8(ctx, depth, 1, 1, 0);
}

// Converts the argument at depth to int32 (wrapping) or uint32; 47 for a
// value that is no numeric array.
int32_t toInt32(EngineContext* ctx, int32_t depth, bool isUnsigned) {
    const int32_t st = int8(ctx, depth, 4, isUnsigned ? 1 : 0, 0);
    return st == kWrongType ? kWrongType47 : st;
}

// Where a result goes: the storage of the argument at `depth` when it has
// the common shape, else a new array of that argument's class on top.
struct Target {
    int32_t depth = 0;
    void* out = nullptr;
    bool pushed = false;
};

int32_t chooseTarget(EngineContext* ctx, const Operands& ops, int32_t depth, Target* target) {
    target->depth = depth;
    if (ops.nonScalar[depth] || ops.numel == 1) {
        target->out = ops.data[depth];
        return kOk;
    }
    target->pushed = true;
    const int32_t code = ops.code[depth];
    if (isDoubleCode(code)) {
        double* re = nullptr;
        const int32_t st = pushDoubleArray(ctx, ops.ndims, ops.dims, &re, nullptr);
        target->out = re;
        return st;
    }
    if (isCharValue(ctx, depth)) {
        char16_t* chars = nullptr;
        const int32_t st = pushCharArray(ctx, ops.ndims, ops.dims, &chars);
        target->out = chars;
        return st;
    }
    return pushIntegerArray(ctx, ops.ndims, ops.dims, code & 0x7F, (code & kCodeUnsigned) ? 1 : 0, &target->out);
}

// Leaves the result alone in place of the inputs: a pushed array replaces
// them all; otherwise the target argument stays, real.
int32_t finishTarget(EngineContext* ctx, const Operands& ops, const Target& target) {
    if (target.pushed) return dropValues(ctx, 1, ops.count);
    for (int32_t k = 0; k < target.depth; ++k) popValue(ctx);
    if (int32_t st = dropValues(ctx, 1, ops.count - 1 - target.depth)) return st;
    return ops.complex[target.depth] ? real(ctx) : kOk;
}

// Runs kernel(lane, i) over every element of the common shape in chunks
// that report their work, then finishes the target.
template <typename Kernel>
int32_t runElementwise(EngineContext* ctx, const Operands& ops, const Target& target, int32_t laneCode,
                       Kernel kernel) {
    return withKernelCancel(ctx, [&] {
        // A cancel request stops the chunks; the scope then reports it.
        const int32_t st = withLane(laneCode, [&](auto lane) {
            forEachChunk(ops.numel, [&](int64_t first, int64_t count) {
                for (int64_t i = first; i < first + count; ++i) kernel(lane, i);
            });
            return kOk;
        });
        if (st != kOk) return st;
        return finishTarget(ctx, ops, target);
    });
}

bool checkCounts(int32_t nargin, int32_t minIn, int32_t maxIn, int32_t* status) {
    if (nargin < minIn) *status = kTooFewArgin;
    else if (nargin > maxIn) *status = kTooManyArgin;
    else return true;
    return false;
}

// The width of the lane of an element code (0 when there is none).
int32_t laneWidth(int32_t code) {
    int32_t width = 0;
    withLane(code, [&](auto lane) {
        width = decltype(lane)::kWidth;
        return kOk;
    });
    return width;
}

// Every bit number of the int32 argument at depth lies from 1 to width.
bool bitNumbersInRange(const Operands& ops, int32_t depth, int32_t width) {
    const int64_t n = ops.nonScalar[depth] ? ops.numel : (ops.numel > 0 ? 1 : 0);
    for (int64_t i = 0; i < n; ++i) {
        const int32_t b = ops.integer(depth, i);
        if (b < 1 || b > width) return false;
    }
    return true;
}

// Reads a shift count or bit count as a non-negative magnitude without
// overflowing the negation of the smallest int32.
uint32_t magnitude(int32_t k) {
    return k < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(k)) : static_cast<uint32_t>(k);
}

// Shifts a pattern of `width` bits by k (left when k >= 0), as bitshift
// does; the result is masked to the width.
template <typename Lane>
uint64_t shiftBits(uint64_t bits, int32_t k) {
    constexpr int32_t width = Lane::kWidth;
    const uint32_t m = magnitude(k);
    if (width == 64) {
        const uint32_t count = m % 256;
        if (k >= 0) return count >= 64 ? 0 : bits << count;
        if (Lane::kSigned) {
            const int64_t v = static_cast<int64_t>(bits);
            return static_cast<uint64_t>(count >= 64 ? (v < 0 ? -1 : 0) : v >> count);
        }
        return count >= 64 ? 0 : bits >> count;
    }
    const uint32_t count = m % 32;
    if (k >= 0) return (bits << count) & allOnes(width);
    if (Lane::kSigned) return static_cast<uint64_t>(signExtend(bits, width) >> count) & allOnes(width);
    return bits >> count;
}

// Prefix exclusive or of all logical right shifts of a `width`-bit pattern.
uint64_t inverseGray(uint64_t v, int32_t width) {
    for (int32_t s = 1; s < width; s *= 2) {
        const uint64_t shifted = v >> s;
        if (shifted == 0) break;
        v ^= shifted;
    }
    return v;
}

}  // namespace

int32_t builtinBitget(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 2, 2, &st)) return st;
    if ((st = checkArgumentSignature(ctx, 2, nullptr))) return st;
    if ((st = logicalAsUint8(ctx, 1)) || (st = toInt32(ctx, 0, false))) return st;
    Operands ops;
    if ((st = prepareOperands(ctx, 2, &ops))) return st;
    const int32_t code = ops.code[1];
    const int32_t width = laneWidth(code);
    if (width == 0) return kWrongType47;
    if (!bitNumbersInRange(ops, 0, width)) return kIndexOutOfRange;
    Target target;
    if ((st = chooseTarget(ctx, ops, 1, &target))) return st;
    return runElementwise(ctx, ops, target, code, [&](auto lane, int64_t i) {
        using Lane = decltype(lane);
        const uint64_t bits = ops.load<Lane>(1, i);
        Lane::store(target.out, i, bits >> (ops.integer(0, i) - 1) & 1);
    });
}

int32_t builtinBitset(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 2, 3, &st)) return st;
    if ((st = checkArgumentSignature(ctx, nargin, nullptr))) return st;
    const int32_t a = nargin - 1;
    if ((st = logicalAsUint8(ctx, a)) || (st = toInt32(ctx, a - 1, false))) return st;
    if (nargin == 3 && (st = logical(ctx, 0))) return st == kWrongType ? kWrongType47 : st;
    Operands ops;
    if ((st = prepareOperands(ctx, nargin, &ops))) return st;
    const int32_t code = ops.code[a];
    const int32_t width = laneWidth(code);
    if (width == 0) return kWrongType47;
    if (!bitNumbersInRange(ops, a - 1, width)) return kIndexOutOfRange;
    Target target;
    if ((st = chooseTarget(ctx, ops, a, &target))) return st;
    const bool withValue = nargin == 3;
    return runElementwise(ctx, ops, target, code, [&](auto lane, int64_t i) {
        using Lane = decltype(lane);
        const uint64_t bits = ops.load<Lane>(a, i);
        const uint64_t bit = uint64_t{1} << (ops.integer(a - 1, i) - 1);
        const bool set = !withValue || ops.byte(0, i) != 0;
        Lane::store(target.out, i, set ? bits | bit : bits & ~bit);
    });
}

int32_t builtinBitLogic(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 2, 2, &st)) return st;
    if (data != '&' && data != '|' && data != '^') return kIllegal;
    if ((st = checkArgumentSignature(ctx, 2, nullptr))) return st;
    if ((st = logicalAsUint8(ctx, 0)) || (st = logicalAsUint8(ctx, 1))) return st;
    if ((st = convertToCommonClass(ctx, 2))) return st == kWrongType ? kWrongType47 : st;
    Operands ops;
    if ((st = prepareOperands(ctx, 2, &ops))) return st;
    // The result replaces the non-scalar argument, the first when both or
    // neither are.
    const int32_t into = (!ops.nonScalar[1] && ops.nonScalar[0]) ? 0 : 1;
    Target target;
    if ((st = chooseTarget(ctx, ops, into, &target))) return st;
    return runElementwise(ctx, ops, target, ops.code[into], [&](auto lane, int64_t i) {
        using Lane = decltype(lane);
        const uint64_t x = ops.load<Lane>(1, i);
        const uint64_t y = ops.load<Lane>(0, i);
        Lane::store(target.out, i, data == '&' ? x & y : data == '|' ? x | y : x ^ y);
    });
}

int32_t builtinBitcmp(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 1, 2, &st)) return st;
    if ((st = checkArgumentSignature(ctx, nargin, nullptr))) return st;
    const int32_t a = nargin - 1;
    if ((st = logicalAsUint8(ctx, a))) return st;
    if (nargin == 1) {
        // Without n only the integer classes: every bit complemented.
        int32_t code = 0;
        if (getElementCode(ctx, 0, &code) != kOk || !isIntegerCode(code)) return kWrongType;
    } else if ((st = toInt32(ctx, 0, true))) {
        return st;
    }
    Operands ops;
    if ((st = prepareOperands(ctx, nargin, &ops))) return st;
    const int32_t code = ops.code[a];
    Target target;
    if ((st = chooseTarget(ctx, ops, a, &target))) return st;
    return runElementwise(ctx, ops, target, code, [&](auto lane, int64_t i) {
        using Lane = decltype(lane);
        const uint64_t bits = ops.load<Lane>(a, i);
        const uint64_t mask = nargin == 1 ? allOnes(Lane::kWidth)
                                          : lowBitsMask(Lane::kWidth, static_cast<uint32_t>(ops.integer(0, i)));
        Lane::store(target.out, i, ~bits & mask);
    });
}

int32_t builtinBitshift(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 2, 3, &st)) return st;
    if ((st = checkArgumentSignature(ctx, nargin, nullptr))) return st;
    const int32_t a = nargin - 1;
    if ((st = logicalAsUint8(ctx, a))) return st;
    for (int32_t k = 0; k < a; ++k)
        if ((st = toInt32(ctx, k, false))) return st;
    Operands ops;
    if ((st = prepareOperands(ctx, nargin, &ops))) return st;
    const int32_t code = ops.code[a];
    Target target;
    if ((st = chooseTarget(ctx, ops, a, &target))) return st;
    const bool masked = nargin == 3;
    return runElementwise(ctx, ops, target, code, [&](auto lane, int64_t i) {
        using Lane = decltype(lane);
        uint64_t bits = shiftBits<Lane>(ops.load<Lane>(a, i), ops.integer(a - 1, i));
        if (masked) bits &= lowBitsMask(Lane::kWidth, static_cast<uint32_t>(ops.integer(0, i)));
        Lane::store(target.out, i, bits);
    });
}

int32_t builtinBitReduce(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 1, 2, &st)) return st;
    if (data != '&' && data != '|') return kIllegal;
    int32_t dim = -1;  // zero-based; -1: the first dimension that is not 1
    if (nargin == 2) {
        int32_t d = 0;
        if ((st = popIntegerScalar(ctx, 0, &d))) return st;
        if (d < 1) return kBadDim;
        if (d > 16) return kOutOfRangeArg;
        dim = d - 1;
    }
    if ((st = logicalAsUint8(ctx, 0))) return st;
    ArrayView v;
    if (viewArray(ctx, 0, &v) != kOk || !(isDoubleCode(v.code) || isIntegerCode(v.code))) return kWrongType47;
    if (v.ndims > 16) return kOutOfRangeArg;
    int32_t dims[kMaxDims];
    const int32_t ndims = v.ndims;
    std::memcpy(dims, v.dims(), sizeof(int32_t) * static_cast<size_t>(ndims));
    if (dim < 0) {
        dim = 0;
        while (dim < ndims - 1 && dims[dim] == 1) ++dim;
    }
    int64_t outer = 0, length = 0, inner = 0;
    int32_t k = dim;
    splitDimensions(&k, &outer, &length, &inner, ndims, dims);
    // The result's shape: dimension dim becomes 1 (dropped when last).
    int32_t outDims[kMaxDims];
    int32_t outNdims = ndims;
    std::memcpy(outDims, dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    if (dim < ndims) outDims[dim] = 1;
    int64_t results = 1;
    for (int32_t i = 0; i < ndims; ++i) results *= outDims[i];
    if (v.numel == 0 && nargin == 1) {
        // An empty array without a dimension gives the one empty slice's
        // value (all ones, or 0), as sum of an empty array gives 0.
        outDims[0] = outDims[1] = 1;
        outNdims = 2;
        results = outer = inner = 1;
        length = 0;
    } else if (results > 0) {
        outer = results / inner;  // an empty slice still gives results
    }
    const int32_t code = v.code;
    const void* in = v.elements;
    void* out = nullptr;
    if (isDoubleCode(code)) {
        double* re = nullptr;
        st = pushDoubleArray(ctx, outNdims, outDims, &re, nullptr);
        out = re;
    } else if (v.subtype == kBlockCharArray) {
        char16_t* chars = nullptr;
        st = pushCharArray(ctx, outNdims, outDims, &chars);
        out = chars;
    } else {
        st = pushIntegerArray(ctx, outNdims, outDims, code & 0x7F, (code & kCodeUnsigned) ? 1 : 0, &out);
    }
    if (st != kOk) return st;
    const bool all = data == '&';
    return withKernelCancel(ctx, [&] {
        withLane(code, [&](auto lane) {
            using Lane = decltype(lane);
            const uint64_t start = all ? allOnes(Lane::kWidth) : 0;
            for (int64_t o = 0; o < outer && results > 0; ++o) {
                for (int64_t s = 0; s < inner; ++s) {
                    uint64_t acc = start;
                    for (int64_t p = 0; p < length; ++p) {
                        const uint64_t bits = Lane::load(in, (o * length + p) * inner + s);
                        acc = all ? acc & bits : acc | bits;
                    }
                    Lane::store(out, o * inner + s, acc);
                }
                if (kernelWork(length * inner + 1)) break;
            }
            return kOk;
        });
        return dropValues(ctx, 1, 1);
    });
}

int32_t builtinGraycode(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    int32_t st = kOk;
    if (!checkCounts(nargin, 1, 1, &st)) return st;
    if (data != 'g' && data != 'i') return kIllegal;
    if ((st = logicalAsUint8(ctx, 0))) return st;
    ArrayView v;
    if (viewArray(ctx, 0, &v) != kOk) return kWrongType47;
    const bool inverse = data == 'i';
    const int64_t numel = v.numel;
    void* elements = v.elements;
    if (isDoubleCode(v.code)) {
        // All 64 bits of the truncated value, returned unsigned.
        auto* x = static_cast<double*>(elements);
        return withKernelCancel(ctx, [&] {
            forEachChunk(numel, [&](int64_t first, int64_t count) {
                for (int64_t i = first; i < first + count; ++i) {
                    const uint64_t bits = doubleBits64(x[i]);
                    x[i] = static_cast<double>(inverse ? inverseGray(bits, 64) : bits ^ bits >> 1);
                }
            });
            return v.code == kCodeDoubleComplex ? real(ctx) : kOk;
        });
    }
    if (!isIntegerCode(v.code)) return kWrongType47;
    return withKernelCancel(ctx, [&] {
        return withLane(v.code, [&](auto lane) {
            using Lane = decltype(lane);
            forEachChunk(numel, [&](int64_t first, int64_t count) {
                for (int64_t i = first; i < first + count; ++i) {
                    const uint64_t bits = Lane::load(elements, i);
                    Lane::store(elements, i, inverse ? inverseGray(bits, Lane::kWidth) : bits ^ bits >> 1);
                }
            });
            return kOk;
        });
    });
}

}  // namespace kvx
