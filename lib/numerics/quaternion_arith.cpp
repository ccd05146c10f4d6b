// Quaternion arrays: the constructor, the type test, the shape queries, the
// display and source dump, and the arithmetic operators.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/context/status.h"
#include "engine/textio/dump.h"
#include "engine/textio/numtext.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "lib/numerics/quaternion.h"

namespace kvx {

namespace {

// One double-array argument of the constructor.
struct DoubleArg {
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    double* re = nullptr;
    double* im = nullptr;
};

// Returns getDoubleArray's status; construct ignores it because the argument signature check has
// already run, and constructFromScalarAndVector turns any failure into 47.
int32_t readDoubleArg(EngineContext* ctx, int32_t depth, DoubleArg* a) {
    return getDoubleArray(ctx, depth, &a->ndims, a->dims, &a->numel, &a->re, &a->im);
}

// Shapes match only when ndims and every dim agree, so a 3x1 and a 1x3 array differ even though
// both hold three elements.
bool sameDims(int32_t n1, const int32_t* d1, int32_t n2, const int32_t* d2) {
    return n1 == n2 && std::equal(d1, d1 + n1, d2);
}

void copyPart(double* out, const double* in, int64_t n) {
    if (n <= 0) return;
    // A null source, such as the missing x, y or z of a shorter constructor call, fills the
    // component with zeros; an empty array copies nothing, so its null parts are never touched.
    if (in != nullptr) std::memcpy(out, in, sizeof(double) * static_cast<size_t>(n));
    else std::memset(out, 0, sizeof(double) * static_cast<size_t>(n));
}

// quaternion(w, v): the vector part v beside the scalar part w.
int32_t constructFromScalarAndVector(EngineContext* ctx, int32_t classId) {
    // w is the deeper (first) argument and v the top one.
    DoubleArg w, v;
    int32_t status = readDoubleArg(ctx, 1, &w);
    if (status == kOk) status = readDoubleArg(ctx, 0, &v);
    if (status != kOk) return kWrongType47;
    const int64_t n = w.numel;
    // A v of three or more dims must be w's shape plus a last dimension of 3, e.g. w 2x2 with v
    // 2x2x3, whose three 2x2 slabs are x, y and z.
    if (v.ndims > 2) {
        if (v.ndims != w.ndims + 1) return kIncompSize;
        if (v.dims[v.ndims - 1] != 3) return kBadSize;
        if (!std::equal(w.dims, w.dims + w.ndims, v.dims)) return kIncompSize;
    } else {
        // Otherwise w must be a scalar or a column, and v must hold three values per element with
        // w's row count unless w has one row; e.g. w 4x1 takes v 4x3, while v 3x4 fails on the row
        // check.
        if (w.ndims > 2 || w.dims[1] > 1) return kIncompSize;
        if (int64_t{v.numel} != 3 * n) return kIncompSize;
        if (v.dims[0] != w.dims[0] && w.dims[0] != 1) return kIncompSize;
    }
    // A vector part of three columns holds element k's vector in row k
    // (element order puts a row's entries together).
    const bool byRows = v.ndims == 2 && v.dims[1] == 3;
    // For a scalar w both index forms agree: with n = 1, 3*k+c and c*n+k are both c.
    QuaternionArray q;
    // The new array is pushed on top, so w and v now sit at depths 1 and 2 and are removed beneath
    // the result.
    status = pushQuaternion(ctx, classId, w.ndims, w.dims, &q);
    if (status != kOk) return status;
    copyPart(q.part[0], w.re, n);
    for (int64_t k = 0; k < n; ++k)
        for (int32_t c = 0; c < 3; ++c) q.part[c + 1][k] = byRows ? v.re[3 * k + c] : v.re[c * n + k];
    return dropValues(ctx, 1, 2);
}

int32_t construct(EngineContext* ctx, int32_t nargin, int32_t classId) {
    // A single quaternion argument is already the result and stays on the stack as it is.
    if (nargin == 1 && isQuaternionValue(ctx, 0, classId)) return kOk;
    if (nargin > 4) return kTooManyArgin;
    if (checkArgumentSignature(ctx, nargin, "[AAAA") != kOk) return kWrongType47;
    QuaternionArray q;
    // With no arguments, element 0 of each component is set to zero, giving the zero quaternion.
    if (nargin == 0) {
        const int32_t status = pushQuaternion(ctx, classId, 0, nullptr, &q);
        if (status == kOk)
            for (int32_t c = 0; c < 4; ++c) q.part[c][0] = 0.0;
        return status;
    }
    if (nargin == 2) return constructFromScalarAndVector(ctx, classId);
    DoubleArg args[4];
    // args[0] is the deepest value, the first argument the caller wrote.
    for (int32_t i = 0; i < nargin; ++i) readDoubleArg(ctx, nargin - 1 - i, &args[i]);
    // Only three or four arguments need equal shapes; one argument has nothing to compare and two
    // were handled above.
    for (int32_t i = 1; i < nargin && nargin >= 3; ++i)
        if (!sameDims(args[0].ndims, args[0].dims, args[i].ndims, args[i].dims)) return kIncompSize;
    const DoubleArg& shape = args[0];
    const double* parts[4] = {};
    // One argument gives w from its real part and x from its imaginary part; y and z stay null and
    // become zeros.
    if (nargin == 1) {
        parts[0] = shape.re;
        parts[1] = shape.im;
    } else {
        // Arguments fill the components from the end: three arguments land in x, y, z (w is zero),
        // four in w, x, y, z.
        for (int32_t i = 0; i < nargin; ++i) parts[4 - nargin + i] = args[i].re;
    }
    const int32_t status = pushQuaternion(ctx, classId, shape.ndims, shape.dims, &q);
    if (status != kOk) return status;
    for (int32_t c = 0; c < 4; ++c) copyPart(q.part[c], parts[c], q.numel);
    return dropValues(ctx, 1, nargin);
}

// The display text of a quaternion array into buf (room for `limit` bytes,
// one kept free); returns its length.
int32_t displayText(EngineContext* ctx, const QuaternionArray& q, char* buf, int32_t limit) {
    int32_t pos = 0;
    auto text = [&](const char* s) {
        for (; *s != '\0' && pos < limit - 1; ++s) buf[pos++] = *s;
    };
    if (q.numel == 0) {
        text("empty quaternion array");
        return pos;
    }
    // A non-scalar shows only its shape, e.g. "2x3 quaternion array".
    if (q.numel > 1) {
        for (int32_t i = 0; i < q.ndims; ++i) {
            if (i > 0) text("x");
            formatInt32(buf, &pos, q.dims[i], false, 0, true, false, false, 1, limit);
        }
        text(" quaternion array");
        return pos;
    }
    const double c[4] = {q.part[0][0], q.part[1][0], q.part[2][0], q.part[3][0]};
    // A negative digit setting is clamped to zero before formatting.
    const int32_t digits = ctx->displayDigits < 0 ? 0 : ctx->displayDigits;
    const char style = ctx->displayStyle;
    bool written = false;
    // w is printed when nonzero or when all four parts are zero, so the zero quaternion shows as
    // "0" and (0,1,0,-2) shows only its i and k terms.
    if (c[0] != 0.0 || (c[1] == 0.0 && c[2] == 0.0 && c[3] == 0.0)) {
        formatDouble(buf, digits, style, 0, true, false, false, false, false, false, limit, c[0], &pos);
        written = true;
    }
    static const char kUnits[] = "ijk";
    for (int32_t i = 1; i < 4; ++i) {
        if (c[i] == 0.0) continue;
        // The flag passed as written turns true once any term has been output, so each term after
        // the first is formatted knowing one precedes it.
        formatDouble(buf, digits, style, 0, true, false, written, false, false, false, limit, c[i], &pos);
        const char unit[2] = {kUnits[i - 1], '\0'};
        text(unit);
        written = true;
    }
    return pos;
}

constexpr int32_t kDisplayLimit = 512;

// Appends ASCII text to the 16-bit dump buffer; false when it does not fit.
bool appendText(char16_t* buffer, int32_t capacity, int32_t* position, const char* text, int32_t length) {
    // The length is checked before any unit is written, so a false return leaves the buffer
    // unchanged.
    if (*position + length > capacity) return false;
    // Each byte widens through unsigned char, so bytes above 127 do not sign-extend into the
    // 16-bit unit.
    for (int32_t i = 0; i < length; ++i) buffer[(*position)++] = static_cast<unsigned char>(text[i]);
    return true;
}

// Writes quaternion(w,x,y,z) for one element; otherwise each component is dumped as one row of
// numel values and wrapped in reshape(...,[d1,d2,...]), e.g. a 2x3 array gives six values per
// component and [2,3], which restores the shape from element order.
int32_t writeQuaternionSource(EngineContext* ctx, const QuaternionArray& q, char16_t* buffer, int32_t capacity,
                              int32_t* position) {
    const bool single = q.numel == 1;
    const char* open = single ? "quaternion(" : "reshape(quaternion(";
    if (!appendText(buffer, capacity, position, open, static_cast<int32_t>(std::strlen(open)))) return kDataOverflow;
    for (int32_t c = 0; c < 4; ++c) {
        if (c > 0 && !appendText(buffer, capacity, position, ",", 1)) return kDataOverflow;
        // An empty array dumps each component with zero rows.
        const int32_t rows = q.numel > 0 ? 1 : 0;
        const int32_t status = dumpArrayAsSource(ctx, buffer, capacity, position, -1, q.part[c], nullptr, rows,
                                                 static_cast<int32_t>(q.numel), true, false, false, false, 8, false,
                                                 true, kExactDumpPrecision);
        // Any failure of the array writer is reported as an overflow.
        if (status != kOk) return kDataOverflow;
    }
    if (single) return appendText(buffer, capacity, position, ")", 1) ? kOk : kDataOverflow;
    if (!appendText(buffer, capacity, position, "),[", 3)) return kDataOverflow;
    for (int32_t i = 0; i < q.ndims; ++i) {
        // Sixteen bytes hold the comma and the longest int32 text.
        char digits[16];
        int32_t n = 0;
        if (i > 0) digits[n++] = ',';
        formatInt32(digits, &n, q.dims[i], false, 0, true, false, false, 1, sizeof digits);
        if (!appendText(buffer, capacity, position, digits, n)) return kDataOverflow;
    }
    return appendText(buffer, capacity, position, "])", 2) ? kOk : kDataOverflow;
}

bool isDoubleOperand(EngineContext* ctx, int32_t depth) {
    int32_t code = 0;
    return getElementCode(ctx, depth, &code) == kOk && isDoubleCode(code);
}

// Reads one prepared operand at depth (a quaternion or a double array).
void readOperand(EngineContext* ctx, int32_t depth, int32_t classId, QuaternionOperand* op) {
    // The operand is reset first so no field of an earlier read survives.
    QuaternionArray q;
    *op = QuaternionOperand{};
    if (getQuaternion(ctx, depth, classId, &q) == kOk) {
        op->quaternion = true;
        op->numel = q.numel;
        op->ndims = q.ndims;
        std::memcpy(op->dims, q.dims, sizeof(int32_t) * static_cast<size_t>(q.ndims));
        for (int32_t c = 0; c < 4; ++c) op->part[c] = q.part[c];
        return;
    }
    int32_t numel = 0;
    // A double array contributes only its real part (the imaginary pointer is not requested);
    // parts 1 to 3 stay null, so at() reads them as zero.
    getDoubleArray(ctx, depth, &op->ndims, op->dims, &numel, &op->part[0], nullptr);
    op->numel = numel;
}

// Replaces the double array at depth (0 or 1) by a quaternion array of its
// real part with a zero vector part.
int32_t convertOperand(EngineContext* ctx, int32_t depth, int32_t classId) {
    QuaternionOperand d;
    readOperand(ctx, depth, classId, &d);
    QuaternionArray q;
    int32_t status = pushQuaternion(ctx, classId, d.ndims, d.dims, &q);
    if (status != kOk) return status;
    for (int32_t c = 0; c < 4; ++c) copyPart(q.part[c], d.part[c], q.numel);
    status = dropValues(ctx, depth + 1, 1);
    if (status == kOk && depth == 1) status = reverseValues(ctx, 2);
    return status;
}

// Negates a prepared operand's data in place (a double array: its real part).
void negateOperand(const QuaternionOperand& op) {
    for (int32_t c = 0; c < 4; ++c) {
        if (op.part[c] == nullptr) continue;
        for (int64_t k = 0; k < op.numel; ++k) op.part[c][k] = -op.part[c][k];
    }
}

int32_t addOperands(EngineContext* ctx, int32_t classId, bool negateSecond) {
    QuaternionOperands ops;
    // The negation precedes the swap rule, so a - b becomes a + (-b), and swapping the operands of
    // a sum cannot change the result.
    if (negateSecond) {
        // The operand b of a - b is negated before the sum is prepared.
        if (!isQuaternionValue(ctx, 0, classId) && !isDoubleOperand(ctx, 0)) return kWrongType47;
        if (!isQuaternionValue(ctx, 1, classId) && !isDoubleOperand(ctx, 1)) return kWrongType47;
        readOperand(ctx, 0, classId, &ops.op[1]);
        negateOperand(ops.op[1]);
    }
    // After preparation the first operand receives the sum, e.g. for 2 + q with q a 2x2 quaternion
    // the swap puts q first and 2 is added to w only, because the double's at() gives zeros for x,
    // y and z.
    int32_t status = prepareQuaternionOperands(ctx, classId, true, &ops);
    if (status != kOk) return status;
    const QuaternionOperand& a = ops.op[0];
    const QuaternionOperand& b = ops.op[1];
    for (int32_t c = 0; c < 4; ++c)
        for (int64_t k = 0; k < ops.numel; ++k) a.part[c][k] = a.at(c, k) + b.at(c, k);
    // The top operand is dropped, leaving the sum in place.
    return dropValues(ctx, 0, 1);
}

// The element k of an operand as a quaternion, inverted when asked.
void operandElement(const QuaternionOperand& op, int64_t k, bool invert, double out[4]) {
    for (int32_t c = 0; c < 4; ++c) out[c] = op.at(c, k);
    if (!invert) return;
    // A double operand inverts as a real number: only its value is replaced by the reciprocal, and
    // the zero vector part stays zero.
    if (!op.quaternion) {
        out[0] = 1.0 / out[0];
        return;
    }
    // The quaternion inverse is the conjugate over the squared norm; e.g. (0,2,0,0) has n = 4 and
    // gives (0,-0.5,0,0).
    const double n = out[0] * out[0] + out[1] * out[1] + out[2] * out[2] + out[3] * out[3];
    out[0] = out[0] / n;
    for (int32_t c = 1; c < 4; ++c) out[c] = -out[c] / n;
}

}  // namespace

// Each operand is read again after every step, because a swap or a conversion moves values on the
// stack and invalidates the part pointers read before it.
int32_t prepareQuaternionOperands(EngineContext* ctx, int32_t classId, bool swapRule, QuaternionOperands* out) {
    for (int32_t depth = 0; depth < 2; ++depth)
        if (!isQuaternionValue(ctx, depth, classId) && !isDoubleOperand(ctx, depth)) return kWrongType47;
    readOperand(ctx, 1, classId, &out->op[0]);
    readOperand(ctx, 0, classId, &out->op[1]);
    out->swapped = false;
    if (swapRule) {
        const bool s1 = out->op[0].numel == 1;
        const bool s2 = out->op[1].numel == 1;
        // With swapRule the operands are swapped when a scalar comes first with a non-scalar
        // second, or when a double comes first and both have the same scalarness; products pass
        // false because their order matters.
        if ((s1 && !s2) || (!out->op[0].quaternion && s1 == s2)) {
            reverseValues(ctx, 2);
            out->swapped = true;
        }
    }
    // A non-scalar double array that meets a scalar becomes a quaternion.
    for (int32_t i = 0; i < 2; ++i) {
        readOperand(ctx, 1, classId, &out->op[0]);
        readOperand(ctx, 0, classId, &out->op[1]);
        // The conversion replaces op[i] at depth 1 - i; the operands are read again at the start
        // of the next pass.
        if (!out->op[i].quaternion && out->op[i].numel > 1 && out->op[1 - i].numel == 1) {
            const int32_t status = convertOperand(ctx, 1 - i, classId);
            if (status != kOk) return status;
        }
    }
    readOperand(ctx, 1, classId, &out->op[0]);
    readOperand(ctx, 0, classId, &out->op[1]);
    const QuaternionOperand& a = out->op[0];
    const QuaternionOperand& b = out->op[1];
    if (a.numel != 1 && b.numel != 1 && !sameDims(a.ndims, a.dims, b.ndims, b.dims)) return kIncompSize;
    // The target is the non-scalar operand, or the quaternion when sizes agree; e.g. a scalar
    // times a 2x3 array, with no swap, targets the second operand.
    if (a.numel != b.numel) out->target = a.numel != 1 ? 0 : 1;
    else if (a.quaternion != b.quaternion) out->target = a.quaternion ? 0 : 1;
    else out->target = 0;
    out->numel = out->op[out->target].numel;
    return kOk;
}

int32_t builtinQuaternion(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    return construct(ctx, nargin, ctx->currentClassId);
}

int32_t builtinIsquaternion(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin != 1) return kIncorrectNargin;
    const bool yes = isQuaternionValue(ctx, 0, ctx->currentClassId);
    popValue(ctx);
    return pushLogical(ctx, yes ? 1 : 0);
}

int32_t builtinQuaternionDisp(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    char buf[kDisplayLimit];
    const int32_t n = displayText(ctx, q, buf, sizeof buf);
    int32_t status = writeText(ctx, 1, buf, n);
    if (status == kOk) status = writeNewline(ctx, 1);
    if (status == kOk) popValue(ctx);
    return status;
}

int32_t builtinQ2str(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    char buf[kDisplayLimit];
    const int32_t n = displayText(ctx, q, buf, sizeof buf);
    const int32_t status = pushString(ctx, n, buf);
    if (status != kOk) return status;
    return dropValues(ctx, 1, 1);
}

int32_t quaternionDumpHook(EngineContext* ctx, char* buffer, int32_t capacity, int32_t* length, intptr_t) {
    *length = 0;
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    if (buffer == nullptr || capacity < 1) return kDataOverflow;
    // The array writer produces 16-bit units; the hook's text is 8-bit.
    std::vector<char16_t> wide(static_cast<size_t>(capacity - 1));
    int32_t position = 0;
    const int32_t status = writeQuaternionSource(ctx, q, wide.data(), capacity - 1, &position);
    if (status != kOk) return status;
    for (int32_t i = 0; i < position; ++i) buffer[i] = static_cast<char>(wide[static_cast<size_t>(i)]);
    *length = position;
    return kOk;
}

int32_t builtinQuaternionSize(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, nargin - 1, ctx->currentClassId, &q) != kOk) return kWrongType;
    if (nargin == 2) {
        int32_t k = 0;
        int32_t status = getIntegerScalar(ctx, 0, 0, &k);
        if (status != kOk) return status;
        if (k < 1) return kBadDim;
        // A k beyond ndims gives 1, or 0 when the first dim is 0.
        const double value = k <= q.ndims ? q.dims[k - 1] : (q.dims[0] > 0 ? 1 : 0);
        status = pushDouble(ctx, value);
        return status == kOk ? dropValues(ctx, 1, 2) : status;
    }
    if (nargout >= 2) {
        // With two outputs, the second dim is pushed before the first; the quaternion beneath both
        // is then dropped.
        int32_t status = pushDouble(ctx, q.dims[1]);
        if (status == kOk) status = pushDouble(ctx, q.dims[0]);
        return status == kOk ? dropValues(ctx, 2, 1) : status;
    }
    double* row = nullptr;
    const int32_t status = pushMatrix(ctx, 1, q.ndims, &row, nullptr);
    if (status != kOk) return status;
    for (int32_t i = 0; i < q.ndims; ++i) row[i] = q.dims[i];
    return dropValues(ctx, 1, 1);
}

int32_t builtinQuaternionShape(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    double value = 0;
    switch (data) {
    // 'l' gives the largest dim, 'd' the dim count, 'e' the element count.
    case 'l': value = *std::max_element(q.dims, q.dims + q.ndims); break;
    case 'd': value = q.ndims; break;
    case 'e': value = static_cast<double>(q.numel); break;
    default: return kIllegal;
    }
    const int32_t status = pushDouble(ctx, value);
    return status == kOk ? dropValues(ctx, 1, 1) : status;
}

int32_t builtinQuaternionIsempty(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    QuaternionArray q;
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType;
    const int32_t status = pushLogical(ctx, q.numel == 0 ? 1 : 0);
    return status == kOk ? dropValues(ctx, 1, 1) : status;
}

int32_t builtinQuaternionPlus(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return addOperands(ctx, ctx->currentClassId, false);
}

int32_t builtinQuaternionMinus(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return addOperands(ctx, ctx->currentClassId, true);
}

int32_t builtinQuaternionUminus(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    QuaternionArray q;
    // The negation happens in place on the stack, so no new value is pushed.
    if (getQuaternion(ctx, 0, ctx->currentClassId, &q) != kOk) return kWrongType47;
    for (int32_t c = 0; c < 4; ++c)
        for (int64_t k = 0; k < q.numel; ++k) q.part[c][k] = -q.part[c][k];
    return kOk;
}

int32_t builtinQuaternionUplus(EngineContext*, int32_t, int32_t, intptr_t) { return kOk; }

int32_t builtinQuaternionProduct(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    bool invertFirst = false, invertSecond = false;
    switch (data) {
    case 't': case 'T': break;
    case 'r': case 'R': invertSecond = true; break;
    case 'l': case 'L': invertFirst = true; break;
    default: return kIllegal;
    }
    QuaternionOperands ops;
    // No swap rule here: the first operand stays first, as a product needs.
    const int32_t status = prepareQuaternionOperands(ctx, ctx->currentClassId, false, &ops);
    if (status != kOk) return status;
    const QuaternionOperand& a = ops.op[0];
    const QuaternionOperand& b = ops.op[1];
    // The matrix forms accept only scalar cases: mtimes needs a scalar on either side, mrdivide a
    // scalar divisor, and mldivide a scalar left operand.
    if ((data == 'T' && a.numel > 1 && b.numel != 1) || (data == 'R' && b.numel != 1) ||
        (data == 'L' && a.numel != 1))
        return kIncompSize;
    // The target is a quaternion by the time it is written: a non-scalar double meeting a scalar
    // was converted, and equal sizes pick the quaternion. Element k of each operand is read before
    // r is written back at k.
    const QuaternionOperand& t = ops.op[ops.target];
    for (int64_t k = 0; k < ops.numel; ++k) {
        double p[4], q[4], r[4];
        operandElement(a, k, invertFirst, p);
        operandElement(b, k, invertSecond, q);
        if (!a.quaternion || !b.quaternion) {
            // A double operand scales the other's four components.
            const double s = a.quaternion ? q[0] : p[0];
            const double* other = a.quaternion ? p : q;
            for (int32_t c = 0; c < 4; ++c) r[c] = s * other[c];
        } else {
            hamiltonProduct(p, q, r);
        }
        for (int32_t c = 0; c < 4; ++c) t.part[c][k] = r[c];
    }
    // The operand that did not receive the result is dropped.
    return dropValues(ctx, ops.target, 1);
}

int32_t builtinQuaternionCompare(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    if (data != 'e' && data != 'n') return kIllegal;
    QuaternionOperands ops;
    int32_t status = prepareQuaternionOperands(ctx, ctx->currentClassId, true, &ops);
    if (status != kOk) return status;
    const QuaternionOperand& shape = ops.op[ops.target];
    uint8_t* out = nullptr;
    status = pushLogicalArray(ctx, shape.ndims, shape.dims, &out);
    if (status != kOk) return status;
    for (int64_t k = 0; k < ops.numel; ++k) {
        bool equal = true;
        // Two elements are equal only when all four components compare equal, so a NaN component
        // makes 'e' give 0 and 'n' give 1.
        for (int32_t c = 0; c < 4; ++c) equal = equal && ops.op[0].at(c, k) == ops.op[1].at(c, k);
        out[k] = (equal == (data == 'e')) ? 1 : 0;
    }
    // Both operands are dropped from beneath the logical result, which has the target's shape.
    return dropValues(ctx, 1, 2);
}

}  // namespace kvx
