// The hand-off cases of the linear-algebra products and divisions. The
// rules follow those functions case by case: a real double scalar factor or
// divisor they apply themselves (scaling each element), an operand of any
// class other than double or single they refuse (47, which the interpreter
// then retries), and a scalar case otherwise goes on unchanged by name.
#include "engine/vm/operator_handoff.h"

#include "engine/compiler/bytecode.h"
#include "engine/values/value.h"

namespace kvx::vm {

namespace {

struct Operand {
    bool plain = false;   // a plain double matrix
    bool isDouble = false;
    bool complex = false;
    bool singleScalar = false;
    int64_t numel = -1;
};

Operand operandAt(EngineContext* ctx, int32_t depth) {
    Operand o;
    o.plain = isPlainMatrixFlags(descriptorAt(ctx, depth)->flags);
    ArrayView v;
    if (viewArray(ctx, depth, &v) != kOk) return o;
    o.numel = v.numel;
    o.isDouble = v.code == kCodeDouble || v.code == kCodeDoubleComplex;
    o.complex = v.code == kCodeDoubleComplex;
    o.singleScalar = (v.code == kCodeSingle || v.code == kCodeSingleComplex) && v.numel == 1;
    return o;
}

bool realDoubleScalar(const Operand& o) { return o.isDouble && o.numel == 1 && !o.complex; }

}  // namespace

int32_t elementwiseHandOff(EngineContext* ctx, int32_t arithmeticOpcode) {
    const ValueDescriptor& da = *descriptorAt(ctx, 1);
    const ValueDescriptor& db = *descriptorAt(ctx, 0);
    if (isDoubleScalar(da) && isDoubleScalar(db)) {
        // Two scalars: the rules below, without viewing the arrays.
        const bool aComplex = (da.flags & kFlagComplex) != 0, bComplex = (db.flags & kFlagComplex) != 0;
        switch (arithmeticOpcode) {
            case kOpMtimes: return aComplex && bComplex ? kOpTimes : -1;
            case kOpMrdivide: return bComplex ? kOpRdivide : -1;
            case kOpMldivide: return aComplex ? kOpLdivide : -1;
            default: return -1;
        }
    }
    const Operand a = operandAt(ctx, 1), b = operandAt(ctx, 0);
    const bool doubles = a.isDouble && b.isDouble;
    switch (arithmeticOpcode) {
        case kOpMtimes: {
            if (doubles && (realDoubleScalar(a) || realDoubleScalar(b))) return -1;
            const bool scalar = a.numel == 1 || b.numel == 1;
            if (a.plain && b.plain) return scalar ? kOpTimes : -1;
            if (!scalar) return -1;
            return doubles || a.singleScalar || b.singleScalar ? kOpTimes : -1;
        }
        case kOpMrdivide: {
            if (doubles && realDoubleScalar(b)) return -1;
            if (a.plain && b.plain) return b.numel == 1 ? kOpRdivide : -1;
            const bool scalarB = b.plain && b.isDouble && b.numel == 1 && a.isDouble;
            return scalarB || b.singleScalar ? kOpRdivide : -1;
        }
        case kOpMldivide: {
            if (doubles && realDoubleScalar(a)) return -1;
            if (a.plain && b.plain) return a.numel == 1 ? kOpLdivide : -1;
            const bool scalarA = a.plain && a.isDouble && a.numel == 1 && b.isDouble;
            return scalarA || a.singleScalar ? kOpLdivide : -1;
        }
        default: return -1;
    }
}

const char* elementwiseName(int32_t elementwiseOpcode) {
    switch (elementwiseOpcode) {
        case kOpTimes: return "times";
        case kOpRdivide: return "rdivide";
        case kOpLdivide: return "ldivide";
        default: return nullptr;
    }
}

}  // namespace kvx::vm
