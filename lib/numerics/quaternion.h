// Quaternion arrays: a native value class of the engine ("!quaternion" in
// the main table). A quaternion array is a block value whose subtype is the
// class id of the library's table entries; its data are a fixed
// little-endian record that is persisted with any variable holding one:
//
//   int32 ndims        at least 2; above 2, trailing dimensions of 1 dropped
//   int32 numel        product of the dimensions
//   int32 headerCells  header size in 8-byte cells: (4 * ndims + 16) / 8
//   int32 dims[ndims]
//   zero padding up to the end of the header
//   double w[numel], x[numel], y[numel], z[numel]
//
// Each component array is in the engine's element order for the dimensions,
// so it is interchangeable with a double array of the same shape. An empty
// array has no component data.
//
// The library's table functions find the class id in ctx->currentClassId,
// which the engine sets for the constructor, the plain functions of the
// class and every method reached through the object fallback.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/values/value.h"

namespace kvx {

struct QuaternionHeader {
    int32_t ndims;
    int32_t numel;
    int32_t headerCells;
};
static_assert(sizeof(QuaternionHeader) == 12, "quaternion header: three int32 words before the dims");
static_assert(sizeof(int32_t) == 4 && sizeof(double) == 8, "quaternion record field widths");

constexpr int32_t quaternionHeaderCells(int32_t ndims) { return (4 * ndims + 16) / 8; }

namespace detail {
// The header always holds the three words and the dims, with less than one
// cell of padding.
constexpr bool headerCellsFitFrom(int32_t first, int32_t last) {
    for (int32_t n = first; n <= last; ++n) {
        const int32_t bytes = 8 * quaternionHeaderCells(n);
        const int32_t used = static_cast<int32_t>(sizeof(QuaternionHeader)) + 4 * n;
        if (bytes < used || bytes - used >= 8) return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::headerCellsFitFrom(2, 16), "quaternion header cells for 2 to 16 dims");
static_assert(quaternionHeaderCells(2) == 3 && quaternionHeaderCells(3) == 3 && quaternionHeaderCells(16) == 10,
              "quaternion header cells");

// A quaternion array read in place on the stack (pointers valid until the
// stacks change), or one just pushed.
struct QuaternionArray {
    int32_t ndims = 2;
    int32_t dims[kMaxDims] = {};
    int64_t numel = 0;
    double* part[4] = {};  // w, x, y, z (null when empty)
};

// True when the value at depth is a quaternion array of class `classId`.
bool isQuaternionValue(EngineContext* ctx, int32_t depth, int32_t classId);
// Views the quaternion at depth; 46 when it is none or its record is not
// consistent with its block size.
int32_t getQuaternion(EngineContext* ctx, int32_t depth, int32_t classId, QuaternionArray* q);
// Pushes an uninitialised quaternion array of class `classId` with the
// dims (normalised first); 110 when the record would not fit a block.
int32_t pushQuaternion(EngineContext* ctx, int32_t classId, int32_t ndims, const int32_t* dims,
                       QuaternionArray* q);

// Replaces the quaternion or double array on top by its four component
// arrays (w deepest, z on top); a double array gives its real part and
// three zero arrays. 46 for any other value.
int32_t splitQuaternion(EngineContext* ctx, int32_t classId);
// Replaces the four component arrays on top by quaternion(w, x, y, z).
int32_t joinQuaternion(EngineContext* ctx, int32_t classId);

// The Hamilton product p * q.
inline void hamiltonProduct(const double p[4], const double q[4], double out[4]) {
    const double w = p[0] * q[0] - p[1] * q[1] - p[2] * q[2] - p[3] * q[3];
    const double x = p[0] * q[1] + p[1] * q[0] + p[2] * q[3] - p[3] * q[2];
    const double y = p[0] * q[2] - p[1] * q[3] + p[2] * q[0] + p[3] * q[1];
    const double z = p[0] * q[3] + p[1] * q[2] - p[2] * q[1] + p[3] * q[0];
    out[0] = w;
    out[1] = x;
    out[2] = y;
    out[3] = z;
}

// The operands of a binary operation, the first at depth 1, after the
// preparation every operator shares: the swap (when asked), the conversion
// of a non-scalar double array that meets a scalar, the size check (20).
struct QuaternionOperand {
    bool quaternion = false;
    int64_t numel = 0;
    int32_t ndims = 2;
    int32_t dims[kMaxDims] = {};
    double* part[4] = {};  // double arrays: the real part, then nulls
    double at(int32_t c, int64_t k) const {
        if (part[c] == nullptr) return 0.0;
        return part[c][numel == 1 ? 0 : k];
    }
};
struct QuaternionOperands {
    QuaternionOperand op[2];  // op[0] the first (deeper) operand
    bool swapped = false;
    int32_t target = 0;  // the operand that has the result's dims and receives it
    int64_t numel = 0;   // of the result
};
// 47 for an operand that is neither a quaternion nor a double array.
int32_t prepareQuaternionOperands(EngineContext* ctx, int32_t classId, bool swapRule, QuaternionOperands* out);

// A core function run on each component array (inputs on the stack, the
// component deepest; one output).
using ComponentFunction = int32_t (*)(EngineContext*, int32_t nargin, int32_t nargout);
// The quaternion (the first of the top nargin values, it is split) goes
// through `function` component by component, each time with copies of the
// other inputs; the four results are joined and the other inputs removed.
// The function's 47 is passed on as 46.
int32_t mapQuaternionComponents(EngineContext* ctx, int32_t nargin, ComponentFunction function, int32_t classId);
// Pushes `count` components of q from `first` (1 and 3: the vector part) as
// one double array: a single element as a column, a column of n elements
// as n rows, otherwise q's dims and a last dimension of `count` (110 when
// q has more than 15 dims).
int32_t pushQuaternionComponents(EngineContext* ctx, const QuaternionArray& q, int32_t first, int32_t count);

// Element functions shared by the element-wise built-ins and the powers:
// each maps one quaternion (w, x, y, z) to another, in place.
void quaternionLog(double q[4]);
void quaternionExp(double q[4]);

// --- table functions of the library -----------------------------------------
// quaternion_arith.cpp
int32_t builtinQuaternion(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 0-4 / 1
int32_t builtinIsquaternion(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 1 / 1
int32_t builtinQuaternionDisp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQ2str(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// The "+dump" hook (NarrowDumpHook signature).
int32_t quaternionDumpHook(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* length, intptr_t data);
int32_t builtinQuaternionSize(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionShape(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 'l' 'd' 'e'
int32_t builtinQuaternionIsempty(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionPlus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionMinus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionUminus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionUplus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// 't' times, 'T' mtimes, 'r' rdivide, 'R' mrdivide, 'l' ldivide, 'L' mldivide.
int32_t builtinQuaternionProduct(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionCompare(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 'e' 'n'

// quaternion_functions.cpp
int32_t builtinQuaternionDouble(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionNorm(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 'a' 'n' 'r'
// 'c' conj, 'C' cos, 'e' exp, 'l' log, 'i' qimag, 'v' qinv, 's' sign, 'S' sin, 'q' sqrt.
int32_t builtinQuaternionElement(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
// The array functions, by the letters of their table rows.
int32_t builtinQuaternionArray(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQuaternionConcat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 'c' 'h' 'v'
int32_t builtinQuaternionPower(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 'p' 'm'

// quaternion_rotations.cpp
int32_t builtinRpy2q(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQ2rpy(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQ2mat(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinQslerp(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// quaternion_index.cpp
int32_t builtinQuaternionSubsref(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);   // 2 / 1
int32_t builtinQuaternionSubsasgn(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // 3 / 1
int32_t builtinQuaternionBounds(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);    // 'b' 'e'

}  // namespace kvx
