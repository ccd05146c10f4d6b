// Test support for the core operators: a context in an owned block, a
// value description `V` that can be pushed on the stacks and read back, and
// builders for the usual classes.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "engine/context/context.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine_fixture.h"

namespace kvx::testing {

// A numeric, char or logical value: class name, dims, elements in storage
// order (row by row), imaginary parts when complex.
struct V {
    // Class name as listed in kClasses, or double or single, which pushV handles before the table.
    std::string cls = "double";
    // Size per dimension; Row and Col give 0-by-0 when they have no elements.
    std::vector<int32_t> dims;
    // Real parts, or the plain values for integer, char and logical classes, held as doubles and
    // converted when pushed.
    std::vector<double> re;
    // Imaginary parts, read only when isComplex is set; then it must have as many entries as re.
    std::vector<double> im;
    bool isComplex = false;
};

// Prints class, dims joined by x and then the elements, for failure messages.
inline std::ostream& operator<<(std::ostream& os, const V& v) {
    os << v.cls << (v.isComplex ? " complex" : "") << " [";
    for (size_t i = 0; i < v.dims.size(); ++i) os << (i ? "x" : "") << v.dims[i];
    os << "] {";
    for (size_t i = 0; i < v.re.size(); ++i) {
        os << (i ? ", " : "") << v.re[i];
        // A plus sign is printed unless the imaginary part is negative or -0, whose own minus sign
        // is already printed.
        if (v.isComplex) os << (v.im[i] < 0 || std::signbit(v.im[i]) ? "" : "+") << v.im[i] << "i";
    }
    return os << "}";
}

// Same class, dims and elements; NaN equals NaN; signed zeros must match.
inline bool sameValue(const V& a, const V& b) {
    // Complexity is compared before elements, so a complex value with all-zero imaginary parts
    // differs from the real one.
    if (a.cls != b.cls || a.dims != b.dims || a.isComplex != b.isComplex) return false;
    auto eq = [](double x, double y) {
        if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
        // x == y alone would equate 0 and -0; the signbit check keeps them apart.
        return x == y && std::signbit(x) == std::signbit(y);
    };
    // dims can match while the element counts differ if a V was built with too few elements; this
    // keeps the loop from reading past the end of b.
    if (a.re.size() != b.re.size()) return false;
    for (size_t i = 0; i < a.re.size(); ++i) {
        if (!eq(a.re[i], b.re[i])) return false;
        if (a.isComplex && !eq(a.im[i], b.im[i])) return false;
    }
    return true;
}

// --- builders ----------------------------------------------------------------
inline V M(int32_t rows, int32_t cols, std::vector<double> re, std::string cls = "double") {
    // Builds a 2-D value of any class from row-major elements; re is taken as given, so it has to
    // hold rows*cols entries.
    V v;
    v.cls = std::move(cls);
    v.dims = {rows, cols};
    v.re = std::move(re);
    return v;
}
// A real double 1-by-1.
inline V D(double x) { return M(1, 1, {x}); }
// n ? 1 : 0 makes an empty row 0-by-0 rather than 1-by-0, so it equals Empty().
inline V Row(std::vector<double> re, std::string cls = "double") {
    const int32_t n = static_cast<int32_t>(re.size());
    return M(n ? 1 : 0, n, std::move(re), std::move(cls));
}
// Likewise an empty column is 0-by-0 rather than 0-by-1.
inline V Col(std::vector<double> re, std::string cls = "double") {
    const int32_t n = static_cast<int32_t>(re.size());
    return M(n, n ? 1 : 0, std::move(re), std::move(cls));
}
inline V Empty(std::string cls = "double") { return M(0, 0, {}, std::move(cls)); }
// Any number of dimensions, with elements in the same order as M; the tests treat Nd({2, 2, 2},
// ...) as two 2-by-2 pages one after the other.
inline V Nd(std::vector<int32_t> dims, std::vector<double> re, std::string cls = "double") {
    V v;
    v.cls = std::move(cls);
    v.dims = std::move(dims);
    v.re = std::move(re);
    return v;
}
// Keeps dims and re and attaches im, so im must match re in length.
inline V Cx(V v, std::vector<double> im) {
    v.isComplex = true;
    v.im = std::move(im);
    return v;
}
// Complex double scalar re + im*i.
inline V Z(double re, double im) { return Cx(D(re), {im}); }
// Changes only the class label; the elements are converted to that class when pushed.
inline V As(std::string cls, V v) {
    v.cls = std::move(cls);
    return v;
}
// A 1-by-1 of a named class, as in S(-128, "int8").
inline V S(double x, std::string cls) { return M(1, 1, {x}, std::move(cls)); }
// Each char of text becomes one element, so Str("ab") is a 1-by-2 char row of 97 and 98.
inline V Str(const std::string& text) {
    std::vector<double> units(text.begin(), text.end());
    return Row(units, "char");
}
// A logical row; pushV stores each entry as a byte.
inline V Lg(std::vector<double> bits) { return Row(std::move(bits), "logical"); }

// Links a class name to the integer code and subtype that pushV and readV use.
struct ClassInfo {
    const char* name;
    int32_t code;
    int32_t subtype;
};
// The low bits of a code are the byte width and 0x80 marks unsigned, matching how readV rebuilds
// the code from getIntegerArray. char shares 130 with uint16 and logical shares 129 with uint8, so
// readV also matches the subtype against the descriptor's third field to tell them apart.
inline const ClassInfo kClasses[] = {
    {"int8", 1, 5},     {"int16", 2, 5},    {"int32", 4, 5},  {"int64", 8, 5},   {"uint8", 129, 5},
    {"uint16", 130, 5}, {"uint32", 132, 5}, {"uint64", 136, 5}, {"char", 130, 6}, {"logical", 129, 7},
    {"single", 66, 5},
};

// Writes element k as the C type of the code; codes other than the eight integer ones store
// nothing, and pushV sends double and single elsewhere before this is reached.
inline void storeElement(int32_t code, void* base, int64_t k, double x) {
    switch (code) {
        case 1: static_cast<int8_t*>(base)[k] = static_cast<int8_t>(x); break;
        case 2: static_cast<int16_t*>(base)[k] = static_cast<int16_t>(x); break;
        case 4: static_cast<int32_t*>(base)[k] = static_cast<int32_t>(x); break;
        case 8: static_cast<int64_t*>(base)[k] = static_cast<int64_t>(x); break;
        case 129: static_cast<uint8_t*>(base)[k] = static_cast<uint8_t>(x); break;
        case 130: static_cast<uint16_t*>(base)[k] = static_cast<uint16_t>(x); break;
        case 132: static_cast<uint32_t*>(base)[k] = static_cast<uint32_t>(x); break;
        case 136: static_cast<uint64_t*>(base)[k] = static_cast<uint64_t>(x); break;
        default: break;
    }
}

// code & 0xFF ignores any higher bits; an unknown code reads as NaN, and 64-bit values are cast to
// double explicitly.
inline double loadElement(int32_t code, const void* base, int64_t k) {
    switch (code & 0xFF) {
        case 1: return static_cast<const int8_t*>(base)[k];
        case 2: return static_cast<const int16_t*>(base)[k];
        case 4: return static_cast<const int32_t*>(base)[k];
        case 8: return static_cast<double>(static_cast<const int64_t*>(base)[k]);
        case 129: return static_cast<const uint8_t*>(base)[k];
        case 130: return static_cast<const uint16_t*>(base)[k];
        case 132: return static_cast<const uint32_t*>(base)[k];
        case 136: return static_cast<double>(static_cast<const uint64_t*>(base)[k]);
        default: return NAN;
    }
}

// Pushes v; returns the push status.
inline int32_t pushV(EngineContext* ctx, const V& v) {
    // Tries double, then single, then the class table; each push call returns pointers into the
    // new storage, which are then filled from re and im, and any nonzero push status is returned
    // as it is.
    const int32_t nd = static_cast<int32_t>(v.dims.size());
    const int64_t n = static_cast<int64_t>(v.re.size());
    if (v.cls == "double") {
        double *re = nullptr, *im = nullptr;
        // &im is passed only for complex values, so im stays null and the loop skips imaginary
        // parts for a real push.
        int32_t st = pushDoubleArray(ctx, nd, v.dims.data(), &re, v.isComplex ? &im : nullptr);
        if (st) return st;
        for (int64_t k = 0; k < n; ++k) {
            re[k] = v.re[k];
            if (im) im[k] = v.im[k];
        }
        return kOk;
    }
    if (v.cls == "single") {
        float *re = nullptr, *im = nullptr;
        int32_t st = pushSingleArray(ctx, nd, v.dims.data(), &re, v.isComplex ? &im : nullptr);
        if (st) return st;
        for (int64_t k = 0; k < n; ++k) {
            re[k] = static_cast<float>(v.re[k]);
            if (im) im[k] = static_cast<float>(v.im[k]);
        }
        return kOk;
    }
    for (const ClassInfo& c : kClasses) {
        if (v.cls != c.name) continue;
        void* data = nullptr;
        int32_t st;
        if (c.subtype == 6)
            st = pushCharArray(ctx, nd, v.dims.data(), reinterpret_cast<char16_t**>(&data));
        else if (c.subtype == 7)
            st = pushLogicalArray(ctx, nd, v.dims.data(), reinterpret_cast<uint8_t**>(&data));
        else
            st = pushIntegerArray(ctx, nd, v.dims.data(), c.code & 0x7F, (c.code & 0x80) != 0, &data);
        if (st) return st;
        // char and logical go through the uint16 and uint8 stores by way of their shared codes.
        for (int64_t k = 0; k < n; ++k) storeElement(c.code, data, k, v.re[k]);
        return kOk;
    }
    // An unknown class name fails the current test and returns kBadArg, which the helpers treat as
    // a failed push.
    ADD_FAILURE() << "unknown class " << v.cls;
    return kBadArg;
}

// Reads the array at depth into a V (cls "?" for a value that is no array).
inline V readV(EngineContext* ctx, int32_t depth = 0) {
    // Tries the double, single and integer getters in turn; the first to return kOk decides the
    // class.
    V v;
    // Taken before the getters, for the subtype match in the integer branch.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    int32_t nd = 0, numel = 0;
    int32_t dims[kMaxDims];
    double *re = nullptr, *im = nullptr;
    if (getDoubleArray(ctx, depth, &nd, dims, &numel, &re, &im) == kOk) {
        v.cls = "double";
        v.dims.assign(dims, dims + nd);
        v.re.assign(re, re + numel);
        if (im) {
            v.isComplex = true;
            v.im.assign(im, im + numel);
        }
        return v;
    }
    float *sre = nullptr, *sim = nullptr;
    if (getSingleArray(ctx, depth, &nd, dims, &numel, &sre, &sim) == kOk) {
        v.cls = "single";
        v.dims.assign(dims, dims + nd);
        v.re.assign(sre, sre + numel);
        if (sim) {
            v.isComplex = true;
            v.im.assign(sim, sim + numel);
        }
        return v;
    }
    // Integer, char and logical arrays all come through getIntegerArray; the class is then found
    // from width, sign and subtype, or left as ?.
    int32_t bytes = 0;
    uint8_t uns = 0;
    void* data = nullptr;
    if (getIntegerArray(ctx, depth, &nd, dims, &numel, &bytes, &uns, &data) == kOk) {
        const int32_t code = bytes | (uns ? 0x80 : 0);
        v.cls = "?";
        for (const ClassInfo& c : kClasses)
            if (c.code == code && c.subtype == d->third) v.cls = c.name;
        v.dims.assign(dims, dims + nd);
        for (int32_t k = 0; k < numel; ++k) v.re.push_back(loadElement(code, data, k));
        return v;
    }
    // No getter accepted the value, so it comes back with class ? and no dims or elements.
    v.cls = "?";
    return v;
}


using Builtin = int32_t (*)(EngineContext*, int32_t, int32_t);

// Pushes the arguments, runs f and checks: one value left, equal to want.
inline ::testing::AssertionResult runsTo(EngineContext* ctx, Builtin f, std::vector<V> args, const V& want,
                                         int32_t nargout = 1) {
    // Both tops are saved so the stacks can be put back after the call; the arguments are pushed
    // first to last, so the last argument ends up on top.
    const int32_t base = ctx->descTop, baseData = ctx->dataTop;
    for (const V& a : args)
        if (pushV(ctx, a)) return ::testing::AssertionFailure() << "push failed for " << a;
    const int32_t st = f(ctx, static_cast<int32_t>(args.size()), nargout);
    if (st) {
        ctx->descTop = base;
        ctx->dataTop = baseData;
        return ::testing::AssertionFailure() << "status " << st << ", wanted " << want;
    }
    // Each value takes three descriptor slots, so exactly one result means descTop == base + 3
    // once the arguments are consumed.
    if (ctx->descTop != base + 3) {
        const int32_t left = (ctx->descTop - base) / 3;
        ctx->descTop = base;
        ctx->dataTop = baseData;
        return ::testing::AssertionFailure() << left << " values left";
    }
    // The result is read before the tops are restored, since restoring drops it.
    V got = readV(ctx, 0);
    ctx->descTop = base;
    ctx->dataTop = baseData;
    if (!sameValue(got, want)) return ::testing::AssertionFailure() << "got " << got << ", wanted " << want;
    return ::testing::AssertionSuccess();
}

// Pushes the arguments, runs f and checks that it fails with `code`.
inline ::testing::AssertionResult failsWith(EngineContext* ctx, Builtin f, std::vector<V> args, int32_t code,
                                            int32_t nargout = 1) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop;
    for (const V& a : args)
        if (pushV(ctx, a)) return ::testing::AssertionFailure() << "push failed for " << a;
    const int32_t st = f(ctx, static_cast<int32_t>(args.size()), nargout);
    // Tops are restored before the status is compared, so whatever the call pushed is dropped.
    ctx->descTop = base;
    ctx->dataTop = baseData;
    if (st != code) return ::testing::AssertionFailure() << "status " << st << ", wanted " << code;
    return ::testing::AssertionSuccess();
}

// Pushes the arguments, runs f with as many outputs as `want` holds and
// checks that exactly those are left, equal to want (output 1 on top).
inline ::testing::AssertionResult runsToOutputs(EngineContext* ctx, Builtin f, std::vector<V> args,
                                                std::vector<V> want) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop;
    for (const V& a : args) pushV(ctx, a);
    const int32_t n = static_cast<int32_t>(want.size());
    const int32_t st = f(ctx, static_cast<int32_t>(args.size()), n);
    std::vector<V> got;
    if (st == kOk)
        for (int32_t k = 0; k < n; ++k) got.push_back(readV(ctx, k));
    // left counts the values above base at three slots each and must equal the number of wanted
    // outputs.
    const int32_t left = (ctx->descTop - base) / 3;
    ctx->descTop = base;
    ctx->dataTop = baseData;
    if (st || left != n) return ::testing::AssertionFailure() << "status " << st << ", values left " << left;
    for (int32_t k = 0; k < n; ++k)
        if (!sameValue(got[k], want[k]))
            return ::testing::AssertionFailure() << "output " << k + 1 << ": got " << got[k] << ", wanted "
                                                 << want[k];
    return ::testing::AssertionSuccess();
}

// As runsTo, but the elements are compared within a relative tolerance
// (absolute at 0; exact class, dims and complexity; NaN equals NaN and an
// infinity only itself).
inline ::testing::AssertionResult runsNear(EngineContext* ctx, Builtin f, std::vector<V> args, const V& want,
                                           double tol = 4e-16) {
    const int32_t base = ctx->descTop, baseData = ctx->dataTop;
    for (const V& a : args)
        if (pushV(ctx, a)) return ::testing::AssertionFailure() << "push failed";
    const int32_t st = f(ctx, static_cast<int32_t>(args.size()), 1);
    V got;
    if (st == kOk) got = readV(ctx, 0);
    const int32_t left = (ctx->descTop - base) / 3;
    ctx->descTop = base;
    ctx->dataTop = baseData;
    if (st) return ::testing::AssertionFailure() << "status " << st;
    if (left != 1) return ::testing::AssertionFailure() << left << " values left";
    // Class, dims, complexity and element count must match exactly before any tolerance applies.
    if (got.cls != want.cls || got.dims != want.dims || got.isComplex != want.isComplex ||
        got.re.size() != want.re.size())
        return ::testing::AssertionFailure() << "got " << got << ", wanted " << want;
    // For example, with tol 4e-16 a wanted 2.0 allows |got - 2| up to 8e-16, and a wanted 0 allows
    // |got| up to 4e-16.
    auto close = [&](double a, double b) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        if (std::isinf(a) || std::isinf(b)) return a == b;
        // Relative to the wanted value; an absolute tolerance only at 0.
        return b == 0 ? std::fabs(a) <= tol : std::fabs(a - b) <= tol * std::fabs(b);
    };
    for (size_t i = 0; i < got.re.size(); ++i) {
        if (!close(got.re[i], want.re[i]) || (want.isComplex && !close(got.im[i], want.im[i])))
            return ::testing::AssertionFailure() << "got " << got << ", wanted " << want;
    }
    return ::testing::AssertionSuccess();
}

// One row of a table of cases: f(args) must leave exactly want.
struct Case {
    // Label streamed after a failing case.
    const char* what;
    Builtin f;
    // Pushed in order, so the first argument is deepest.
    std::vector<V> args;
    V want;
};

// A context in an owned block, with helpers to push operands and run a
// built-in of signature (ctx, nargin, nargout).
class OperatorTest : public ::testing::Test {
protected:
    // Each fixture owns a Block built with 4 << 20, that is 4194304, and creates its context in
    // it; gtest makes a new fixture for every test, so each test starts on fresh stacks.
    OperatorTest() : block_(4 << 20) { ctx = block_.create(); }

    // ASSERT_EQ in a void helper ends only this call on failure, not the test body, so later steps
    // still run.
    void push(const V& v) { ASSERT_EQ(pushV(ctx, v), kOk) << v; }
    void push(std::initializer_list<V> vs) {
        for (const V& v : vs) push(v);
    }
    // Number of values on the descriptor stack, three slots each.
    int32_t depth() const { return ctx->descTop / 3; }
    // Runs a table of cases through runsTo.
    void check(const std::vector<Case>& cases) {
        // Every case is run even after a failure, each failure labelled with its what.
        for (const Case& c : cases) EXPECT_TRUE(runsTo(ctx, c.f, c.args, c.want)) << c.what;
    }

    // Declared before ctx; ctx points into block_ and is valid only while the fixture lives.
    Block block_;
    EngineContext* ctx = nullptr;
};

}  // namespace kvx::testing
