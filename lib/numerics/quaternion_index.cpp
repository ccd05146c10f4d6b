// Quaternion arrays: indexing, field access, indexed and field assignment,
// and the bounds of index expressions (beginning, end).
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/objects.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/calls_by_name.h"
#include "lib/numerics/quaternion.h"

namespace kvx {

namespace {

// The assignment q(s) = v on split values: inputs s, w, x, y, z, vw, vx,
// vy, vz (deepest first). Each component of v is stored into the matching
// component of q by the interpreter's own indexed assignment, and
// quaternion(...) joins the four results.
constexpr uint16_t kAssignFragment[] = {
    kOpRolln, 8, 1, kOpPickn, 9, 1, kOpRolln, 6, 1, kOpSubsasgn,                           // w
    kOpRolln, 8, 7, kOpRolln, 6, 1, kOpPickn, 7, 1, kOpRolln, 5, 1, kOpSubsasgn,          // x
    kOpRolln, 6, 5, kOpRolln, 4, 1, kOpPickn, 5, 1, kOpRolln, 4, 1, kOpSubsasgn,          // y
    kOpRolln, 4, 3, kOpRolln, 2, 1, kOpRolln, 3, 2, kOpSubsasgn,                           // z
    kOpPushwstring, 10, 'q', 'u', 'a', 't', 'e', 'r', 'n', 'i', 'o', 'n',  // the constructor's name
    kOpRolln, 5, 4, kOpBuiltin, 5, 1,                                      // quaternion(w, x, y, z)
};
static_assert(sizeof kAssignFragment / sizeof kAssignFragment[0] == 64, "the assignment fragment has 64 words");
static_assert(kOpRolln == 43 && kOpPickn == 42 && kOpSubsasgn == 100 && kOpPushwstring == 35 && kOpBuiltin == 327,
              "opcodes of the assignment fragment");

// The subscript type of the structure S at depth: '(' for "()", '{' for
// "{}", '.' for "."; 35 for anything else.
int32_t subscriptType(EngineContext* ctx, int32_t depth, char* type) {
    if (!isStructValue(ctx, depth)) return kWrongVarType;
    if (pushStructField(ctx, depth, ctx->idType) != kOk) return kWrongVarType;
    char text[4] = {};
    int32_t length = 0;
    const int32_t copied = isCharValue(ctx, 0) ? copyStringArgument(ctx, 0, text, sizeof text, &length) : kWrongType;
    popValue(ctx);
    if (copied == kOk && length == 2 && text[0] == '(' && text[1] == ')') *type = '(';
    else if (copied == kOk && length == 2 && text[0] == '{' && text[1] == '}') *type = '{';
    else if (copied == kOk && length == 1 && text[0] == '.') *type = '.';
    else return kWrongVarType;
    return kOk;
}

// The component a field name of S at depth selects: 0 to 3 for "w" to "z",
// 4 for "v"; 39 for another name.
int32_t fieldComponent(EngineContext* ctx, int32_t depth, int32_t* component) {
    if (pushStructField(ctx, depth, ctx->idSubs) != kOk) return kUndefField;
    char text[4] = {};
    int32_t length = 0;
    const int32_t copied = isCharValue(ctx, 0) ? copyStringArgument(ctx, 0, text, sizeof text, &length) : kWrongType;
    popValue(ctx);
    if (copied != kOk || length != 1) return kUndefField;
    const char* names = "wxyzv";
    const char* at = std::strchr(names, text[0]);
    if (at == nullptr || text[0] == '\0') return kUndefField;
    *component = static_cast<int32_t>(at - names);
    return kOk;
}

int32_t subsrefComponents(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    return coreSubsref(ctx, nargin, nargout);
}

}  // namespace

int32_t builtinQuaternionSubsref(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const int32_t classId = ctx->currentClassId;
    QuaternionArray q;
    if (getQuaternion(ctx, 1, classId, &q) != kOk) return kWrongType;
    char type = 0;
    int32_t status = subscriptType(ctx, 0, &type);
    if (status != kOk) return status;
    if (type == '(') return mapQuaternionComponents(ctx, 2, subsrefComponents, classId);
    if (type != '.') return kWrongVarType;
    int32_t component = 0;
    status = fieldComponent(ctx, 0, &component);
    if (status != kOk) return status;
    if (getQuaternion(ctx, 1, classId, &q) != kOk) return kWrongType;
    if (component == 4) {
        status = pushQuaternionComponents(ctx, q, 1, 3);
    } else {
        double* out = nullptr;
        status = pushDoubleArray(ctx, q.ndims, q.dims, &out, nullptr);
        if (status == kOk && q.numel > 0)
            std::memcpy(out, q.part[component], sizeof(double) * static_cast<size_t>(q.numel));
    }
    return status == kOk ? dropValues(ctx, 1, 2) : status;
}

int32_t builtinQuaternionSubsasgn(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    const int32_t classId = ctx->currentClassId;
    QuaternionArray q;
    if (getQuaternion(ctx, 2, classId, &q) != kOk) return kWrongType;
    char type = 0;
    int32_t status = subscriptType(ctx, 1, &type);
    if (status != kOk) return status;
    if (type == '.') {
        int32_t component = 0;
        status = fieldComponent(ctx, 1, &component);
        if (status != kOk) return status;
        if (component > 3) return kUndefField;
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        double* value = nullptr;
        if (getDoubleArray(ctx, 0, &ndims, dims, &numel, &value, nullptr) != kOk) return kWrongType;
        const bool sameShape = ndims == q.ndims && std::memcmp(dims, q.dims, sizeof(int32_t) * static_cast<size_t>(ndims)) == 0;
        if (numel != 1 && !sameShape) return kIncompSize;
        for (int64_t k = 0; k < q.numel; ++k) q.part[component][k] = value[numel == 1 ? 0 : k];
        return dropValues(ctx, 0, 2);
    }
    if (type != '(') return kWrongVarType;
    // q, S, v -> S, w, x, y, z, vw, vx, vy, vz
    status = rotateValues(ctx, 3, 1);
    if (status == kOk) status = splitQuaternion(ctx, classId);
    if (status == kOk) status = rotateValues(ctx, 5, 1);
    if (status == kOk) status = splitQuaternion(ctx, classId);
    if (status != kOk) return status;
    return enterCodeFragment(0, 1, ctx, kAssignFragment, 64, 9, currentLibrary(ctx));
}

int32_t builtinQuaternionBounds(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    if (data != 'b' && data != 'e') return kIllegal;
    QuaternionArray q;
    if (getQuaternion(ctx, 2, ctx->currentClassId, &q) != kOk) return kWrongType;
    double value = 1;
    if (data == 'e') {
        int32_t n = 0, k = 0;
        int32_t status = popIntegerScalar(ctx, 0, &n);
        if (status == kOk) status = popIntegerScalar(ctx, 0, &k);
        if (status != kOk) return status;
        if (n == 1) value = static_cast<double>(q.numel);
        else if (k < 1) return kBadDim;
        else if (k <= q.ndims) value = q.dims[k - 1];
        else value = q.numel > 0 ? 1 : 0;
    } else {
        popValue(ctx);
        popValue(ctx);
    }
    const int32_t status = pushDouble(ctx, value);
    return status == kOk ? dropValues(ctx, 1, 1) : status;
}

}  // namespace kvx
