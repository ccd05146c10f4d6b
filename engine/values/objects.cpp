// Objects: class parts, subsref and subsasgn, and the arguments that the
// object-method fallback hands to indexing methods.
#include "engine/values/objects.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/core/structs_cells.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/varref.h"
#include "engine/vm/vm.h"

namespace kvx {

int32_t findObjectClassPart(int32_t objectClass, EngineContext* ctx, const uint64_t* data, int32_t cells,
                            int32_t wanted, int32_t* offset, int32_t* size) {
    if (objectClass == 0) return kWrongType;
    if (objectClass == wanted) {
        *offset = 0;
        *size = cells;
        return kOk;
    }
    // The search's (position, end) pairs live in the free data stack.
    int64_t bytes = 0;
    void* space = nullptr;
    getFreeDataSpace(ctx, &bytes, &space);
    auto* pairs = static_cast<int32_t*>(space);
    const int64_t capacity = bytes / 8;
    if (capacity < 1) return kDataOverflow;
    int64_t top = 0;
    pairs[0] = 0;
    pairs[1] = cells;
    while (top >= 0) {
        int32_t* pair = pairs + 2 * top;
        const int32_t pos = pair[0], end = pair[1];
        if (int64_t{pos} + 2 > end) {
            --top;
            continue;
        }
        const auto* r = reinterpret_cast<const ElementRecord*>(data + pos);
        if (r->size < 0 || int64_t{pos} + 2 + r->size > end) {
            --top;  // a malformed record ends this level
            continue;
        }
        pair[0] = pos + 2 + r->size;
        if (isContainerFlags(r->flags) && r->third != 0 && r->third == r->nameId) {
            if (r->third == wanted) {
                *offset = pos + 2;
                *size = r->size;
                return kOk;
            }
            if (top + 1 >= capacity) return kDataOverflow;
            ++top;
            pairs[2 * top] = pos + 2;
            pairs[2 * top + 1] = pos + 2 + r->size;
        }
    }
    return kUndefField;
}

namespace {

// How subsref and subsasgn see a value: 'a' array, 'l' list or cell, 's'
// struct or struct array; 0 for anything else.
char classifyValue(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isPlainMatrixFlags(d->flags) || isTypedArray(*d)) return 'a';
    if (!isContainerFlags(d->flags)) return 0;
    if (d->third == kContainerList || d->third == kContainerCell) return 'l';
    if (d->third == kContainerStruct || d->third == kContainerStructArray) return 's';
    return 0;
}

// Replaces the value on top of the struct at depth 0 by the value of its
// field `name` (the first element's for a struct array).
int32_t replaceByField(EngineContext* ctx, const char* name) {
    const int32_t id = findSymbol(ctx, name, static_cast<int32_t>(std::strlen(name)));
    if (id == 0) return kUndefField;
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    const int32_t st = d->third == kContainerStructArray ? pushStructArrayField(ctx, id, 0, 1)
                                                          : pushStructField(ctx, 0, id);
    if (st != kOk) return st;
    return dropValues(ctx, 1, 1);
}

// S on top: replaced by its subscripts ("subs", or S itself when it is no
// struct); *type receives '(', '{' or '.'.
int32_t takeSubscriptStructure(EngineContext* ctx, char valueClass, char* type) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    const bool structured =
        isContainerFlags(d->flags) && (d->third == kContainerStruct || d->third == kContainerStructArray);
    if (!structured) {
        *type = valueClass == 'a' ? '(' : valueClass == 'l' ? '{' : '.';
        return kOk;
    }
    if (int32_t st = duplicateValues(ctx, 0, 1)) return st;
    if (int32_t st = replaceByField(ctx, "type")) return st;
    if (!isCharValue(ctx, 0)) return kWrongType;
    char text[4] = {};
    int32_t length = 0;
    const int32_t copied = copyStringArgument(ctx, 0, text, sizeof text, &length);
    if (copied != kOk && copied != kObjTooLarge) return copied;
    popValue(ctx);
    if (copied == kOk && length == 2 && text[0] == '(' && text[1] == ')') *type = '(';
    else if (copied == kOk && length == 2 && text[0] == '{' && text[1] == '}') *type = '{';
    else if (copied == kOk && length == 1 && text[0] == '.') *type = '.';
    else return kUnknownOpt;
    return replaceByField(ctx, "subs");
}

// The subscripts on top (a list or cell of them, or one value) become n
// separate values; ":" texts become colons (mask bits, values dropped).
int32_t spreadSubscripts(EngineContext* ctx, int32_t* n, uint32_t* mask) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    int32_t count = 1;
    if (isContainerFlags(d->flags) && (d->third == kContainerList || d->third == kContainerCell)) {
        if (int32_t st = expandList(ctx, &count)) return st;
    }
    if (count > 16) return kBadDim;
    *mask = 0;
    int32_t removed = 0;
    for (int32_t k = count - 1; k >= 0; --k) {
        const int32_t depth = count - 1 - k - removed;
        if (!isCharValue(ctx, depth)) continue;
        char text[4] = {};
        int32_t length = 0;
        const int32_t copied = copyStringArgument(ctx, depth, text, sizeof text, &length);
        if (copied != kOk || length != 1 || text[0] != ':') return kBadIndexType;
        *mask |= 1u << k;
        if (int32_t st = dropValues(ctx, depth, 1)) return st;
        ++removed;
    }
    *n = count;
    return kOk;
}

// Pushes the subscript structure with the field order the fallback uses:
// for "." (type, subs) with the field name on top, else (subs, type) with
// the subscript list on top.
int32_t packSubscriptStructure(EngineContext* ctx, char type) {
    if (type == '.') {
        if (int32_t st = pushString(ctx, 1, ".")) return st;
        if (int32_t st = packValues(ctx, 1, 0, "type", 4)) return st;
        if (int32_t st = rotateValues(ctx, 2, 1)) return st;  // the name on top
        return packValues(ctx, 1, 1, "subs", 4);
    }
    if (int32_t st = packValues(ctx, 1, 0, "subs", 4)) return st;
    if (int32_t st = pushString(ctx, 2, type == '(' ? "()" : "{}")) return st;
    return packValues(ctx, 1, 1, "type", 4);
}

int32_t countNonColons(uint32_t mask, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!((mask >> i) & 1u)) ++count;
    }
    return count;
}

// The nv subscript values on top (n subscripts, colons given by the mask)
// become one list of n values, ":" standing for each colon.
int32_t packSubscriptList(EngineContext* ctx, int32_t n, uint32_t mask) {
    int32_t remaining = countNonColons(mask, n);
    int32_t built = 0;
    for (int32_t k = 0; k < n; ++k) {
        if ((mask >> k) & 1u) {
            if (int32_t st = pushString(ctx, 1, ":")) return st;
        } else {
            if (int32_t st = rotateValues(ctx, remaining + built, 1)) return st;
            --remaining;
        }
        ++built;
    }
    if (n == 0) return pushEmptyList(ctx);
    return packValues(ctx, n, 0, nullptr, 0);
}

// S for the failing indexing instruction, built above its operands (which
// it consumes: the subscript values, or the field name of extractindfield).
int32_t buildStructureFor(EngineContext* ctx, const uint16_t* start) {
    switch (start[0]) {
        case kOpExtractfield: {
            const char* name = nullptr;
            int32_t length = 0;
            if (getSymbolName(ctx, static_cast<int16_t>(start[1]), &name, &length) != kOk) return kIllegal;
            if (int32_t st = pushString(ctx, length, name)) return st;
            return packSubscriptStructure(ctx, '.');
        }
        case kOpExtractindfield:
            return packSubscriptStructure(ctx, '.');
        case kOpExtractmat:
        case kOpGetvarindfromref:
        case kOpSetvarindfromref:
        case kOpExtractlistel: {
            const int32_t n = static_cast<int16_t>(start[1]);
            if (n < 0 || n > 16) return kIllegal;
            if (int32_t st = packSubscriptList(ctx, n, static_cast<uint16_t>(start[2]))) return st;
            return packSubscriptStructure(ctx, start[0] == kOpExtractlistel ? '{' : '(');
        }
        default:
            return kIllegal;
    }
}

}  // namespace

int32_t coreSubsref(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 2) return kIncorrectNargin;
    const char valueClass = classifyValue(ctx, 1);
    if (valueClass == 0) return kWrongType47;
    char type = 0;
    if (int32_t st = takeSubscriptStructure(ctx, valueClass, &type)) return st;
    if (type == '.') return builtinGetfield(ctx, 2, 1);
    int32_t n = 0;
    uint32_t mask = 0;
    if (int32_t st = spreadSubscripts(ctx, &n, &mask)) return st;
    return type == '(' ? readArrayElements(ctx, n, mask, 1) : extractListElements(ctx, n, mask);
}

int32_t opSubsasgn(EngineContext* ctx, const uint16_t*) {
    if (!frameHoldsValues(ctx, 3)) return kBadContext;
    const char valueClass = classifyValue(ctx, 2);
    if (valueClass == 0) return kWrongType47;
    if (int32_t st = rotateValues(ctx, 3, 2)) return st;  // rhs, value, S
    char type = 0;
    if (int32_t st = takeSubscriptStructure(ctx, valueClass, &type)) return st;
    if (type == '.') {
        if (int32_t st = rotateValues(ctx, 3, 1)) return st;  // value, name, rhs
        return builtinSetfield(ctx, 3, 1);
    }
    int32_t n = 0;
    uint32_t mask = 0;
    if (int32_t st = spreadSubscripts(ctx, &n, &mask)) return st;
    const int32_t c = countNonColons(mask, n);
    if (int32_t st = rotateValues(ctx, c + 1, 1)) return st;  // rhs, subscripts, value
    // The assignment itself runs as code, so it follows every rule of an
    // indexed store: the value goes into local variable 0 and is stored into
    // through a reference, then read back as the result.
    uint16_t words[16];
    int32_t k = 0;
    words[k++] = kOpSetvar;
    words[k++] = 0;
    words[k++] = kOpPushvarrefset;
    words[k++] = 0;
    words[k++] = kOpRolln;
    words[k++] = static_cast<uint16_t>(c + 1);
    words[k++] = static_cast<uint16_t>(c);
    words[k++] = static_cast<uint16_t>(type == '(' ? kOpSetvarindfromref : kOpExtractlistel);
    words[k++] = static_cast<uint16_t>(n);
    words[k++] = static_cast<uint16_t>(mask);
    if (type == '{') words[k++] = kOpSetvarfromref;
    words[k++] = kOpGetvar;
    words[k++] = 0;
    return enterCodeFragment(1, 1, ctx, words, k, c + 2, currentLibrary(ctx));
}

int32_t buildSubsrefArguments(EngineContext* ctx, const uint16_t* start) {
    int32_t depth = 0;
    switch (start[0]) {
        case kOpExtractfield: depth = 0; break;
        case kOpExtractindfield: depth = 1; break;
        default: depth = countNonColons(static_cast<uint16_t>(start[2]), static_cast<int16_t>(start[1])); break;
    }
    if (!frameHoldsValues(ctx, depth + 1)) return kBadContext;
    if (isVariableReference(descriptorAt(ctx, depth))) {
        if (int32_t st = replaceReferenceByCopy(ctx, depth)) return st;
    }
    return buildStructureFor(ctx, start);
}

int32_t buildSubsasgnArguments(EngineContext* ctx, const uint16_t* start) {
    int32_t depth = 0;
    switch (start[0]) {
        case kOpExtractfield: depth = 0; break;
        case kOpExtractindfield: depth = 1; break;
        default: depth = countNonColons(static_cast<uint16_t>(start[2]), static_cast<int16_t>(start[1])); break;
    }
    // rhs, reference, operands -> reference, value, S, rhs
    if (!frameHoldsValues(ctx, depth + 2) || !isVariableReference(descriptorAt(ctx, depth))) return kIllegal;
    if (int32_t st = buildStructureFor(ctx, start)) return st;
    if (int32_t st = duplicateValues(ctx, 1, 1)) return st;
    if (int32_t st = replaceReferenceByCopy(ctx, 0)) return st;
    if (int32_t st = rotateValues(ctx, 2, 1)) return st;
    return rotateValues(ctx, 4, 1);
}

int32_t buildExtentArguments(EngineContext* ctx, const uint16_t* start) {
    const int32_t depth = static_cast<int16_t>(start[1]);
    if (depth < 0 || !frameHoldsValues(ctx, depth + 1)) return kBadContext;
    if (int32_t st = duplicateValues(ctx, depth, 1)) return st;
    if (isVariableReference(descriptorAt(ctx, 0))) {
        if (int32_t st = replaceReferenceByCopy(ctx, 0)) return st;
    }
    if (int32_t st = pushDouble(ctx, static_cast<int16_t>(start[2]))) return st;
    return pushDouble(ctx, static_cast<int16_t>(start[3]));
}

void bindObjectInstructions() {
    static const CoreOpcodeBinding subsref{kOpSubsref, coreSubsref};
    bindCoreOpcodes(&subsref, 1);
    bindInstruction(kOpSubsasgn, opSubsasgn);
}

}  // namespace kvx
