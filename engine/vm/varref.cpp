// Variable references and the reading instructions: v(i, ...), c{i, ...},
// s.f, s.(name), s(i).f, the subscript keywords, and the navigation that an
// assignment reference makes on its way to the stored element (creating
// what is missing).
#include "engine/vm/varref.h"

#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/context/errors.h"
#include "engine/context/heap.h"
#include "engine/context/record_index.h"
#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/objects.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/appends.h"
#include "engine/vm/calls_by_name.h"
#include "engine/vm/frames.h"
#include "engine/vm/index_assign.h"
#include "engine/vm/variables.h"
#include "engine/vm/vm.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

// A reference is a 4-cell stack value (pushReference pushes it with the link flag and size 4). Its
// fields give the block, the cell offset of the designated record, the slot position, the assign
// and created flags, and the variable.
VariableReference* referenceAt(EngineContext* ctx, int32_t depth) {
    return reinterpret_cast<VariableReference*>(valueData(ctx, depth));
}

// The offset counts 8-byte cells from the start of the block's payload.
ElementRecord* recordElement(EngineContext* ctx, int32_t block, int32_t offset) {
    return reinterpret_cast<ElementRecord*>(heapPayload(ctx, block) + offset);
}

ElementRecord* designatedRecord(EngineContext* ctx, int32_t depth) {
    // Null for any value that is not a reference.
    if (!isVariableReference(descriptorAt(ctx, depth))) return nullptr;
    const VariableReference* ref = referenceAt(ctx, depth);
    return recordElement(ctx, ref->block, ref->offset);
}

int32_t replaceReferenceByCopy(EngineContext* ctx, int32_t depth) {
    const ElementRecord* e = designatedRecord(ctx, depth);
    // The copy is pushed on top and rotated down to the reference's depth, then the reference, now
    // one deeper, is dropped. Values above keep their order.
    if (int32_t st = pushValueFromRecord(ctx, e)) return st;
    rotateValues(ctx, depth + 1, depth);
    return dropValues(ctx, depth + 1, 1);
}

namespace {

int32_t countValues(uint32_t colonMask, int32_t n) {
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        // A set bit i marks subscript i as a colon, which has no value on the stack. For example,
        // n 3 with mask 0b010 counts 2 values.
        if (!((colonMask >> i) & 1u)) ++count;
    }
    return count;
}

bool isPlainContainer(int32_t flags, int32_t third) {
    // Plain containers are subtypes from list through struct array. Object containers have
    // subtypes outside list through sequence; fieldScope compares such a subtype with the method's
    // class.
    return isContainerFlags(flags) && third >= kContainerList && third <= kContainerStructArray;
}
bool isObjectContainer(int32_t flags, int32_t third) {
    return isContainerFlags(flags) && (third < kContainerList || third > kContainerSequence);
}

int32_t raiseNamed(EngineContext* ctx, int32_t code, const VariableReference* ref, int32_t fieldId = 0,
                   int32_t number = -1) {
    raiseErrorByCode(ctx, code, ref != nullptr ? ref->variable : -1, fieldId, number, nullptr);
    return code;
}


// A subscript value that is one positive integer: a real numeric scalar
// other than a logical.
bool scalarSubscript(EngineContext* ctx, int32_t depth, int64_t* value) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    double x = 0;
    // A plain real 1-by-1 double is read directly. Other typed arrays go through getRealScalar.
    // Logicals are refused, so true is never taken as index 1.
    if (d->flags == 0 && d->size == 1 && d->third == 1) {
        x = *reinterpret_cast<const double*>(valueData(ctx, depth));
    } else {
        if (!isTypedArray(*d) || d->third == kBlockLogicalArray) return false;
        if (getRealScalar(ctx, depth, &x) != kOk) return false;
    }
    // The value must be integral and between 1 and 2^31 - 1; NaN fails the first test. For
    // example, 3 gives 3 while 2.5 or 0 gives false.
    if (!(x >= 1 && x <= 2147483647.0) || x != static_cast<double>(static_cast<int64_t>(x))) return false;
    *value = static_cast<int64_t>(x);
    return true;
}

// The n scalar subscripts on top (first deepest), zero-based; false when one
// is not a positive integer scalar or a colon is among them.
bool scalarSubscripts(EngineContext* ctx, int32_t n, uint32_t mask, int64_t* subs) {
    // Any colon, no subscript, or more than kMaxSubscripts sends the caller to the general path.
    if (mask != 0 || n < 1 || n > kMaxSubscripts) return false;
    for (int32_t i = 0; i < n; ++i) {
        // Subscript i lies at depth n - 1 - i, so with n 2 the first subscript is at depth 1 and
        // the second on top. Each is made zero-based.
        if (!scalarSubscript(ctx, n - 1 - i, &subs[i])) return false;
        --subs[i];
    }
    return true;
}

// Shape of a container record or value: lists 1-by-n (0-by-0 empty).
int32_t shapeOf(EngineContext* ctx, int32_t flags, int32_t size, int32_t third, ElementRecord* data,
                int32_t* ndims, int32_t* dims, int32_t* numel, int32_t* fieldCount, ElementRecord** first) {
    // A descriptor is built from the fields, so the same shape query serves a stack value and a
    // heap record alike. ndims is raised to at least 2.
    const ValueDescriptor d{flags, size, third};
    if (int32_t st = getContainerShapeFromDims(ctx, data, fieldCount, &d, '?', ndims, dims, numel, first)) return st;
    if (*ndims < 2) *ndims = 2;
    return kOk;
}

// Linear position of zero-based scalar subscripts in a container of the
// given dims; -1 when out of range (*grow receives the dims that would
// hold it, *growable whether such dims exist).
int64_t scalarPosition(int32_t n, const int64_t* subs, int32_t ndims, const int32_t* dims, int32_t* growNdims,
                       int32_t* growDims, bool* growable) {
    int64_t numel = 1;
    for (int32_t i = 0; i < ndims; ++i) numel *= dims[i];
    *growable = true;
    // With one subscript past the end, only a vector or an empty container can grow. With subs[0]
    // 4 (index 5): 1-by-3 grows to 1-by-5, 3-by-1 grows to 5-by-1, and 2-by-2 is not growable.
    if (n == 1) {
        if (subs[0] < numel) return subs[0];
        *growNdims = 2;
        const int32_t p = static_cast<int32_t>(subs[0] + 1);
        if (ndims > 2) *growable = false;
        else if (numel == 0 || dims[0] == 1) growDims[0] = 1, growDims[1] = p;
        else if (dims[1] == 1) growDims[0] = p, growDims[1] = 1;
        else *growable = false;
        return -1;
    }
    if (n < ndims) {
        *growable = false;
        return -1;  // folded trailing dimensions take the general path
    }
    bool inside = true;
    *growNdims = n;
    int32_t zs[kMaxDims];
    // Dims beyond ndims count as extent 1. Each grown extent is the larger of the extent and the
    // subscript plus 1; for example, (2, 1) zero-based on 2-by-3 is outside and grows to 3-by-3.
    for (int32_t i = 0; i < n; ++i) {
        const int32_t extent = i < ndims ? dims[i] : 1;
        growDims[i] = subs[i] + 1 > extent ? static_cast<int32_t>(subs[i] + 1) : extent;
        if (subs[i] >= extent) inside = false;
        zs[i] = static_cast<int32_t>(subs[i]);
    }
    if (!inside) return -1;
    return subscriptsToLinearIndex(n, zs, ndims, dims);
}

// The record of element `index` (F records per element).
ElementRecord* elementRecord(ElementRecord* first, int64_t index, int32_t perElement) {
    // A linear walk of index * perElement records. In a struct array with 3 fields, element 2
    // starts at record 6.
    ElementRecord* r = first;
    for (int64_t k = 0; k < index * perElement; ++k) r = r->next();
    return r;
}

int32_t cellOffset(EngineContext* ctx, int32_t block, const ElementRecord* r) {
    // The record's distance in cells from the payload start, the form stored in a reference's
    // offset.
    return static_cast<int32_t>(reinterpret_cast<const uint64_t*>(r) - heapPayload(ctx, block));
}

// Record `index` of the records from `first` to the end of the container
// `owner` in a variable's block: found through the record index, so that
// reading every element of a large container costs linear time.
ElementRecord* variableRecord(EngineContext* ctx, int32_t block, const ElementRecord* owner, ElementRecord* first,
                              int64_t index) {
    // The search is bounded in cells, from the first element record to the end of the owner's
    // payload. A negative answer from the record index falls back to the linear walk.
    const int32_t from = cellOffset(ctx, block, first);
    const int32_t to = static_cast<int32_t>(owner->data() + owner->size - heapPayload(ctx, block));
    const int64_t cell = indexedRecordCell(ctx, block, from, to, index);
    if (cell < 0) return elementRecord(first, index, 1);
    return reinterpret_cast<ElementRecord*>(heapPayload(ctx, block) + cell);
}

// The container on the stack at depth nv, with the n subscripts above it,
// is replaced by the container of the selected elements (a list when
// asList or when it is one).
int32_t gatherContainer(EngineContext* ctx, int32_t nv, int32_t n, uint32_t mask, bool asList) {
    const ValueDescriptor* d = descriptorAt(ctx, nv);
    const int32_t subtype = d->third;
    int32_t ndims = 0, numel = 0, fieldCount = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    // The container's elements are turned into an array of their offsets, and the ordinary array
    // selection picks offsets by the subscripts. The container is then rebuilt from the offsets
    // chosen.
    if (int32_t st = getContainerArgument(ctx, nv, '?', &ndims, dims, &numel, &fieldCount, &first)) return st;
    if (int32_t st = makeElementOffsetArray(ctx, nv, false)) return st;
    rotateValues(ctx, nv + 1, nv);
    ArrayTarget offsets;
    describeStackArray(ctx, nv, &offsets);
    if (int32_t st = gatherSelection(ctx, offsets, n, mask)) {
        // On a failed selection, the value at depth nv is dropped before the status is returned.
        dropValues(ctx, nv, 1);
        return st;
    }
    dropValues(ctx, 1, 1);
    const bool structs = subtype == kContainerStruct || subtype == kContainerStructArray;
    // A struct or struct array is rebuilt with fieldCount records per element; other containers
    // pass -1. The result is a list when asList is set or the source is a list.
    if (int32_t st = rebuildContainerFromOffsets(1, structs ? fieldCount : -1, ctx, asList || subtype == kContainerList))
        return st;
    return dropValues(ctx, 1, 1);
}

int32_t recordCount(const ElementRecord* e) {
    int32_t count = 0;
    const uint64_t* end = e->data() + e->size;
    // Counts the records in the payload by stepping next() until the payload's end.
    for (const ElementRecord* r = reinterpret_cast<const ElementRecord*>(e->data());
         reinterpret_cast<const uint64_t*>(r) < end; r = r->next())
        ++count;
    return count;
}

const ElementRecord* findFieldRecord(const ElementRecord* first, int32_t count, int32_t nameId) {
    const ElementRecord* r = first;
    for (int32_t i = 0; i < count; ++i, r = r->next()) {
        if (r->nameId == nameId) return r;
    }
    return nullptr;
}

// The records of a struct or object (the part its privacy rule allows)
// that a field is looked up in: an object's fields are seen only by methods,
// in the part of the method's class. Status 42 when private.
int32_t fieldScope(EngineContext* ctx, int32_t flags, int32_t third, int32_t cells, const ElementRecord** first,
                   int32_t* count) {
    // A plain struct keeps all its records. For an object, outside a method (class 0) every access
    // is refused. A method of the object's own class sees all records.
    if (!isObjectContainer(flags, third)) return kOk;
    const CallFrame* frame = currentFrame(ctx);
    const int32_t methodClass = frame != nullptr ? frame->methodClass : 0;
    if (methodClass == 0) return kInvalidFieldAccess;
    if (third == methodClass) return kOk;
    int32_t offset = 0, size = 0;
    const uint64_t* data = reinterpret_cast<const uint64_t*>(*first);
    const int32_t st = findObjectClassPart(third, ctx, data, cells, methodClass, &offset, &size);
    // Data overflow passes through; any other failure to find the method class's part counts as
    // private.
    if (st == kDataOverflow) return st;
    if (st != kOk) return kInvalidFieldAccess;
    *first = reinterpret_cast<const ElementRecord*>(data + offset);
    int32_t n = 0;
    // Each record takes 2 header cells plus its size. For example, a 7-cell part holding records
    // of sizes 1 and 2 (3 + 4 cells) counts 2.
    for (const uint64_t* at = data + offset; at + 2 <= data + offset + size;
         at += 2 + reinterpret_cast<const ElementRecord*>(at)->size)
        ++n;
    *count = n;
    return kOk;
}

// s.f on the value on top (struct, struct array or object).
int32_t fieldOfValue(EngineContext* ctx, int32_t fieldId) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    // Lists, cells and sequences have no fields and raise kWrongType47.
    if (!isContainerFlags(d->flags) || d->third == kContainerList || d->third == kContainerCell ||
        d->third == kContainerSequence)
        return kWrongType47;
    ElementRecord* data = reinterpret_cast<ElementRecord*>(valueData(ctx, 0));
    // s.f on a struct array gives a sequence of every element's field f, in element order. Element
    // e's field lies at record e * fc + field, so with fc 2 and field 1, element 3 uses record 7.
    if (d->third == kContainerStructArray) {
        int32_t ndims = 0, numel = 0, fc = 0;
        int32_t dims[kMaxDims];
        ElementRecord* first = nullptr;
        if (int32_t st = shapeOf(ctx, d->flags, d->size, d->third, data, &ndims, dims, &numel, &fc, &first)) return st;
        int32_t field = -1;
        const ElementRecord* r = first;
        // With numel 0 the loop does not run, so any field name raises kUndefField.
        for (int32_t f = 0; f < fc && numel > 0; ++f, r = r->next()) {
            if (r->nameId == fieldId) field = f;
        }
        if (field < 0) return raiseNamed(ctx, kUndefField, nullptr, fieldId);
        int64_t cells = 0;
        // The cells are summed first to size the sequence; the records are then copied with their
        // names cleared.
        for (int32_t e = 0; e < numel; ++e) cells += elementRecord(first, int64_t{e} * fc + field, 1)->size + 2;
        uint64_t* at = nullptr;
        if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, kContainerSequence, &at)) return st;
        for (int32_t e = 0; e < numel; ++e) {
            const ElementRecord* q = elementRecord(first, int64_t{e} * fc + field, 1);
            std::memcpy(at, q, static_cast<size_t>(q->size + 2) * 8);
            reinterpret_cast<ElementRecord*>(at)->nameId = 0;
            at += q->size + 2;
        }
        // Drops the source value, now just below the new sequence.
        return dropValues(ctx, 1, 1);
    }
    const ElementRecord* first = data;
    int32_t count = 0;
    const uint64_t* end = valueData(ctx, 0) + d->size;
    for (const ElementRecord* r = first; reinterpret_cast<const uint64_t*>(r) < end; r = r->next()) ++count;
    // For a struct or an object, the fields are first narrowed to the part the caller may see.
    if (int32_t st = fieldScope(ctx, d->flags, d->third, d->size, &first, &count)) return st;
    const ElementRecord* f = findFieldRecord(first, count, fieldId);
    if (f == nullptr) return raiseNamed(ctx, kUndefField, nullptr, fieldId);
    if (int32_t st = pushValueFromRecord(ctx, f)) return st;
    return dropValues(ctx, 1, 1);
}

// s.f through the reference on top.
int32_t fieldThroughReference(EngineContext* ctx, int32_t fieldId) {
    VariableReference* ref = referenceAt(ctx, 0);
    ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    if (ref->assign) {
        // An assignment to s.f on an unset variable (the empty list that pushReference creates) or
        // on [] first turns the element into an empty struct in place; size 0 means no cells move.
        const bool placeholder = isContainerFlags(e->flags) && e->third == kContainerList && e->size == 0;
        const bool emptyMatrix = isPlainMatrixFlags(e->flags) && e->size == 0;
        if (placeholder || emptyMatrix) {
            *e = ElementRecord{kFlagContainer, 0, kContainerStruct, e->nameId};
            // The variable is no longer a fresh placeholder once it holds a struct.
            ref->created = 0;
        }
        // s.f = x on a whole struct array, without a subscript, is refused.
        if (e->third == kContainerStructArray && isContainerFlags(e->flags)) return kWrongType47;
    }
    if (isContainerFlags(e->flags) && e->third == kContainerStructArray) {
        // Reading s.f of a struct array takes a copy and uses the value path, which yields a
        // sequence.
        if (int32_t st = replaceReferenceByCopy(ctx, 0)) return st;
        return fieldOfValue(ctx, fieldId);
    }
    if (!isContainerFlags(e->flags) || !(e->third == kContainerStruct || isObjectContainer(e->flags, e->third)))
        return raiseNamed(ctx, kWrongVarType37, ref, fieldId);
    const ElementRecord* first = reinterpret_cast<const ElementRecord*>(e->data());
    int32_t count = recordCount(e);
    if (int32_t st = fieldScope(ctx, e->flags, e->third, e->size, &first, &count)) return st;
    const ElementRecord* f = findFieldRecord(first, count, fieldId);
    if (f == nullptr) {
        // A missing field is an error when reading, and on any object. On a struct being assigned,
        // insertFieldRecord adds the field and returns its offset.
        if (!ref->assign || isObjectContainer(e->flags, e->third)) return raiseNamed(ctx, kUndefField, nullptr, fieldId);
        int32_t field = 0;
        if (int32_t st = insertFieldRecord(ctx, ref, ref->offset, fieldId, &field)) return st;
        // The new field is a placeholder: a subscripted store builds its
        // value from the right-hand side alone.
        ref->offset = field;
        ref->created = 1;
        return kOk;
    }
    // The reference moves onto the field record, so the next access or the store acts on it.
    ref->offset = cellOffset(ctx, ref->block, f);
    return kOk;
}

int32_t extractField(EngineContext* ctx, int32_t fieldId) {
    if (isVariableReference(descriptorAt(ctx, 0))) return fieldThroughReference(ctx, fieldId);
    return fieldOfValue(ctx, fieldId);
}

// Interns the field name given as a char array on top and pops it.
int32_t popFieldName(EngineContext* ctx, int32_t* id) {
    if (!isCharValue(ctx, 0)) return kWrongType47;
    char name[40] = {};
    int32_t length = 0;
    // The 40-byte buffer lets names longer than 32 be caught and reported as kNameTooLong, as is a
    // copy that fails for size. The name is popped only after interning succeeds.
    if (int32_t st = copyStringArgument(ctx, 0, name, sizeof name, &length)) return st == kObjTooLarge ? kNameTooLong : st;
    if (length == 0) return kNullName;
    if (length > 32) return kNameTooLong;
    if (int32_t st = internSymbol(ctx, name, length, 32, id)) return st;
    popValue(ctx);
    return kOk;
}

// s(i, ...).field through an assignment reference: creates the element and
// the field when missing and moves the reference to the field.
int32_t structElementForAssignment(EngineContext* ctx, int32_t n, uint32_t mask, int32_t fieldId) {
    // The reference lies just below the nv subscript values.
    const int32_t nv = countValues(mask, n);
    int64_t subs[kMaxSubscripts];
    VariableReference* ref = referenceAt(ctx, nv);
    if (!scalarSubscripts(ctx, n, mask, subs)) return kWrongType47;
    ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    const bool placeholder = isContainerFlags(e->flags) && e->third == kContainerList && e->size == 0;
    const bool emptyMatrix = isPlainMatrixFlags(e->flags) && e->size == 0;
    // s(i).f = x on a placeholder or [] first replaces it with an empty struct array of no fields.
    if (placeholder || emptyMatrix) {
        // An empty struct array of no fields.
        uint64_t* at = nullptr;
        if (int32_t st = pushValueSlot(ctx, kFlagContainer, 6, kContainerStructArray, &at)) return st;
        std::memset(at, 0, 48);
        ElementRecord* r = reinterpret_cast<ElementRecord*>(at);
        *r = ElementRecord{kFlagBlock, 4, kBlockTypedArray, 0};
        int32_t* w = reinterpret_cast<int32_t*>(r->data());
        // The reference is read at depth nv + 1 while the new value is pushed, and at nv again
        // after the pop. The element is looked up again after replaceRecordElement.
        w[0] = kCodeInt32, w[1] = 2, w[2] = 1, w[3] = 3, w[4] = 0, w[5] = 0, w[6] = 0;
        ref = referenceAt(ctx, nv + 1);
        const int32_t st = replaceRecordElement(ctx, ref, ref->offset, 0);
        popValue(ctx);
        if (st != kOk) return st;
        ref = referenceAt(ctx, nv);
        ref->created = 0;
        e = recordElement(ctx, ref->block, ref->offset);
    }
    if (!isContainerFlags(e->flags) || (e->third != kContainerStruct && e->third != kContainerStructArray))
        return raiseNamed(ctx, kWrongVarType37, ref, fieldId);
    int32_t ndims = 0, numel = 0, fc = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (int32_t st = shapeOf(ctx, e->flags, e->size, e->third, reinterpret_cast<ElementRecord*>(e->data()), &ndims,
                            dims, &numel, &fc, &first))
        return st;
    int32_t gnd = 0;
    int32_t gdims[kMaxDims];
    bool growable = false;
    int64_t index = scalarPosition(n, subs, ndims, dims, &gnd, gdims, &growable);
    // Element 1 of a scalar struct is the struct itself, so the plain s.f path is taken.
    if (e->third == kContainerStruct && index == 0) {
        vm::popValues(ctx, nv);
        return fieldThroughReference(ctx, fieldId);
    }
    // An index out of range that no vector growth can reach raises kIndexOutOfRange.
    if (index < 0 && !growable) return raiseNamed(ctx, kIndexOutOfRange, ref);
    bool hasField = false;
    // Field names are checked on element 0's records only.
    for (int32_t f = 0; f < fc && numel > 0; ++f) hasField = hasField || elementRecord(first, f, 1)->nameId == fieldId;
    // The value to store lies just below the reference, at depth nv + 1. When the field exists and
    // a whole store follows, appendContainerElement adds the element with the value in one step.
    if (index < 0 && hasField && wholeStoreFollows(ctx) && appendContainerElement(ctx, ref, nv + 1, fieldId, gnd, gdims)) {
        // s(end+1).f = x done in one step: subscripts, reference and value go.
        vm::popValues(ctx, nv + 2);
        skipFollowingWholeStore(ctx);
        return kOk;
    }
    // A scalar struct is first grown to a 1-by-1 struct array, and an index past the end is grown
    // to the dims reported. The field is added when missing.
    if (e->third == kContainerStruct || index < 0) {
        if (index < 0) {
            if (int32_t st = growContainerInVariable(ctx, ref, ref->offset, gnd, gdims)) return st;
        } else {
            const int32_t one[2] = {1, 1};
            if (int32_t st = growContainerInVariable(ctx, ref, ref->offset, 2, one)) return st;
        }
    }
    if (!hasField) {
        if (int32_t st = addStructArrayField(ctx, ref, ref->offset, fieldId)) return st;
    }
    // Growth and a new field change the block, so the shape is read again and the position
    // recomputed; it must now be in range.
    e = recordElement(ctx, ref->block, ref->offset);
    if (int32_t st = shapeOf(ctx, e->flags, e->size, e->third, reinterpret_cast<ElementRecord*>(e->data()), &ndims,
                            dims, &numel, &fc, &first))
        return st;
    index = scalarPosition(n, subs, ndims, dims, &gnd, gdims, &growable);
    if (index < 0) return raiseNamed(ctx, kIndexOutOfRange, ref);
    // The element's fc records are scanned for the field. The reference moves onto it, and only
    // the subscripts are popped.
    ElementRecord* r = elementRecord(first, index, fc);
    for (int32_t f = 0; f < fc; ++f, r = r->next()) {
        if (r->nameId == fieldId) {
            ref->offset = cellOffset(ctx, ref->block, r);
            vm::popValues(ctx, nv);
            return kOk;
        }
    }
    return raiseNamed(ctx, kUndefField, nullptr, fieldId);
}

int32_t extractStructArrayElement(EngineContext* ctx, int32_t n, uint32_t mask, int32_t fieldId) {
    if (n > kMaxSubscripts) return kBadDim;
    const int32_t nv = countValues(mask, n);
    const ValueDescriptor* d = descriptorAt(ctx, nv);
    if (isVariableReference(d)) {
        VariableReference* ref = referenceAt(ctx, nv);
        // Assignment references take the path that creates what is missing.
        if (ref->assign) return structElementForAssignment(ctx, n, mask, fieldId);
        ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
        if (!isContainerFlags(e->flags) || (e->third != kContainerStruct && e->third != kContainerStructArray))
            return raiseNamed(ctx, kWrongVarType37, ref, fieldId);
        int64_t subs[kMaxSubscripts];
        // With scalar subscripts in range, the reference moves straight onto the field record of
        // the element, with no copy.
        if (scalarSubscripts(ctx, n, mask, subs)) {
            int32_t ndims = 0, numel = 0, fc = 0;
            int32_t dims[kMaxDims];
            ElementRecord* first = nullptr;
            if (int32_t st = shapeOf(ctx, e->flags, e->size, e->third, reinterpret_cast<ElementRecord*>(e->data()),
                                    &ndims, dims, &numel, &fc, &first))
                return st;
            int32_t gnd = 0;
            int32_t gdims[kMaxDims];
            bool growable = false;
            const int64_t index = scalarPosition(n, subs, ndims, dims, &gnd, gdims, &growable);
            if (index >= 0) {
                if (e->third == kContainerStruct) {
                    vm::popValues(ctx, nv);
                    return fieldThroughReference(ctx, fieldId);
                }
                const ElementRecord* r = variableRecord(ctx, ref->block, e, first, index * fc);
                for (int32_t f = 0; f < fc; ++f, r = r->next()) {
                    if (r->nameId == fieldId) {
                        ref->offset = cellOffset(ctx, ref->block, r);
                        vm::popValues(ctx, nv);
                        return kOk;
                    }
                }
                return raiseNamed(ctx, kUndefField, nullptr, fieldId);
            }
            // Out of range raises kIndexOutOfRange with the first subscript as a number. The
            // folded case (n of 2 or more but below ndims) goes to the general path instead.
            if (!(n >= 2 && n < ndims)) return raiseNamed(ctx, kIndexOutOfRange, ref, 0, static_cast<int32_t>(subs[0] + 1));
        }
        // The general path works on a copy: subscripts are converted, the elements gathered, and
        // the field read from the result.
        if (int32_t st = replaceReferenceByCopy(ctx, nv)) return st;
    } else if (!isContainerFlags(d->flags) || (d->third != kContainerStruct && d->third != kContainerStructArray)) {
        return kWrongType47;
    }
    int32_t count = 0;
    if (int32_t st = convertSubscripts(&count, mask, n, ctx, false)) return st;
    if (int32_t st = gatherContainer(ctx, nv, n, mask, false)) return st;
    return fieldOfValue(ctx, fieldId);
}

// The dims of the value at depth, or of the element a reference there
// designates.
int32_t indexedDims(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims) {
    // Arrays give their dims through describeArray. Plain containers give theirs through the
    // shape, with a list forced to one row. Objects and other blocks raise kWrongVarType, with the
    // name when reached through a reference.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    int32_t flags = d->flags, size = d->size, third = d->third;
    uint64_t* data = valueData(ctx, depth);
    const VariableReference* ref = nullptr;
    if (isVariableReference(d)) {
        ref = referenceAt(ctx, depth);
        ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
        flags = e->flags, size = e->size, third = e->third;
        data = e->data();
    }
    ArrayTarget t;
    if (describeArray(flags, size, third, data, &t) == kOk) {
        *ndims = t.ndims;
        std::memcpy(dims, t.dims, sizeof(int32_t) * t.ndims);
        return kOk;
    }
    if (isPlainContainer(flags, third)) {
        int32_t numel = 0, fc = 0;
        ElementRecord* first = nullptr;
        if (shapeOf(ctx, flags, size, third, reinterpret_cast<ElementRecord*>(data), ndims, dims, &numel, &fc,
                    &first) != kOk)
            return kIllegal;
        if (third == kContainerList) dims[0] = 1;
        return kOk;
    }
    if (ref != nullptr) return raiseNamed(ctx, kWrongVarType, ref);
    if (isContainerFlags(flags)) return kWrongVarType;
    int32_t numel = 0;
    return getDimensions(ctx, depth, ndims, dims, &numel);
}

// The keyword opcodes: 0 beginning, 1 end, 2 matrixrow, 3 matrixcol.
int32_t subscriptKeyword(EngineContext* ctx, const uint16_t* operands, int32_t which) {
    // Operands give the depth of the indexed value, the 1-based position of this subscript and the
    // number of subscripts. A beginning keyword is always 1.
    const int32_t depth = static_cast<int16_t>(operands[0]);
    const int32_t position = static_cast<int16_t>(operands[1]);
    const int32_t count = static_cast<int16_t>(operands[2]);
    if (which == 0) return vm::pushScalar(ctx, 1.0);
    int32_t ndims = 0;
    int32_t dims[kMaxDims];
    if (int32_t st = indexedDims(ctx, depth, &ndims, dims)) return st;
    auto extent = [&](int32_t i) -> int64_t { return i < ndims ? dims[i] : 1; };
    if (which == 1) {
        // Before the last subscript, end is that dim's extent. At the last one it is the product
        // of the remaining extents: on 2-by-3-by-4, A(1,end) gives 12 and A(end,1) gives 2.
        int64_t value = extent(position - 1);
        if (position >= count) {
            value = 1;
            for (int32_t i = position - 1; i < ndims || i == position - 1; ++i) value *= extent(i);
        }
        return vm::pushScalar(ctx, static_cast<double>(value));
    }
    // With two or more subscripts, the result is the row vector 1 to the row count (matrixrow) or
    // the column count (matrixcol). A zero count gives 0-by-0.
    if (count >= 2) {
        const int32_t length = static_cast<int32_t>(extent(which == 2 ? 0 : 1));
        double* re = nullptr;
        const int32_t rowDims[2] = {length > 0 ? 1 : 0, length};
        if (int32_t st = pushDoubleArray(ctx, 2, rowDims, &re, nullptr)) return st;
        for (int32_t j = 0; j < length; ++j) re[j] = j + 1.0;
        return kOk;
    }
    double* re = nullptr;
    if (int32_t st = pushDoubleArray(ctx, ndims, dims, &re, nullptr)) return st;
    int64_t numel = 1;
    for (int32_t i = 0; i < ndims; ++i) numel *= dims[i];
    const int64_t d0 = extent(0), d1 = extent(1);
    // With one subscript, the result has the value's shape, each element holding its row or column
    // number in row-major order. On 2-by-3, rows are 1 1 1 2 2 2 and columns 1 2 3 1 2 3.
    for (int64_t p = 0; p < numel; ++p) re[p] = which == 2 ? static_cast<double>((p / d1) % d0 + 1) : static_cast<double>(p % d1 + 1);
    return kOk;
}

int32_t undefinedCode(EngineContext* ctx, int32_t variable) {
    const CallFrame* frame = currentFrame(ctx);
    // kUndefArgin when the current frame has no workspace capacity and the index lies in its slot
    // table; otherwise kUndefVar.
    if (frame != nullptr && frame->workspaceCapacity == 0 && variable >= 0 && variable < frame->slotCount)
        return kUndefArgin;
    return kUndefVar;
}

int32_t pushReference(EngineContext* ctx, int32_t variable, bool assign) {
    int32_t* slot = findVariableSlot(ctx, variable);
    if (slot == nullptr) return raiseNamed(ctx, kUndefVar, nullptr);
    // The position is the slot's word offset from descriptorWords(). For a global link it becomes
    // -entry - 1 (entry 5 gives -6), and referenceSlot maps that position to the word holding the
    // global's block.
    int32_t position = static_cast<int32_t>(slot - ctx->descriptorWords());
    int32_t* holder = slot;
    if (*slot > 0 && (vm::record(ctx, *slot)->flags & kFlagLink)) {
        const int32_t entry = reinterpret_cast<const int32_t*>(vm::record(ctx, *slot)->data())[2];
        position = -entry - 1;
        VariableReference probe{};
        probe.slotPosition = position;
        holder = referenceSlot(ctx, &probe);
    }
    int32_t block = *holder > 0 ? *holder : -1;
    int32_t created = 0;
    // An unset variable is an error for a read. An assignment creates a 2-cell empty list as a
    // placeholder, marked created, that later steps turn into a struct, a list or a value.
    if (block <= 0) {
        if (!assign) {
            const int32_t code = undefinedCode(ctx, variable);
            recordVariableError(ctx, code, variable);
            return code;
        }
        if (int32_t st = allocateHeapBlock(ctx, 2, true, &block)) return st;
        *vm::record(ctx, block) = ElementRecord{kFlagContainer, 0, kContainerList, 0};
        *holder = block;
        created = 1;
    }
    uint64_t* data = nullptr;
    if (int32_t st = vm::pushRaw(ctx, kFlagLink, 4, 0, &data)) return st;
    *reinterpret_cast<VariableReference*>(data) =
        VariableReference{assign ? 1 : 0, kReferenceKind, position, block, 0, created, variable, 0};
    return kOk;
}

// A pending call (block subtype 8): the records of a list whose last
// record is a resume marker naming the function, the arguments before it.
// The arguments, then the `extra` values on top, become the inputs of a
// call by name with one output; `pending` is a copy of the block's data
// kept out of the way while the arguments are pushed.
int32_t callPending(EngineContext* ctx, const ElementRecord* block, int32_t extra) {
    // All records are counted, and the last must be a marker whose third field is the function's
    // symbol. The records before it are pushed as arguments.
    const ElementRecord* first = reinterpret_cast<const ElementRecord*>(block->data());
    const uint64_t* end = block->data() + block->size;
    int32_t count = 0;
    const ElementRecord* marker = nullptr;
    for (const ElementRecord* r = first; reinterpret_cast<const uint64_t*>(r) < end; r = r->next()) {
        ++count;
        marker = r;
    }
    if (marker == nullptr || !(marker->flags & kFlagMarker)) return kIllegal;
    const char* name = nullptr;
    int32_t length = 0;
    if (getSymbolName(ctx, marker->third, &name, &length) != kOk) return kUndefField;
    const ElementRecord* r = first;
    for (int32_t k = 0; k + 1 < count; ++k, r = r->next()) {
        if (int32_t st = pushValueFromRecord(ctx, r)) return st;
    }
    // The subscripts follow the stored arguments.
    rotateValues(ctx, extra + count - 1, extra);
    const CallFrame* frame = currentFrame(ctx);
    const int32_t st = callFunctionByName(ctx, name, length, frame != nullptr ? frame->library : 0,
                                          extra + count - 1, 1, false, false, true);
    // An unknown function is reported as an undefined field.
    return st == kUndefFun || st == kUndefFunOrVar ? kUndefField : st;
}

bool isPendingCall(int32_t flags, int32_t third) { return isBlockFlags(flags) && third == kBlockInterpreterValue; }

// Runs the pending call the value (or reference) at depth holds, with the
// values above it as extra inputs; the value is removed first.
int32_t runPendingCall(EngineContext* ctx, int32_t depth) {
    if (isVariableReference(descriptorAt(ctx, depth))) {
        // A reference is first replaced by a copy of its value.
        if (int32_t st = replaceReferenceByCopy(ctx, depth)) return st;
    }
    // The block's records go to the free end of the data stack as one
    // record, so that the block can leave the stack before the arguments
    // are pushed.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const int32_t size = d->size;
    const ElementRecord header{d->flags, size, d->third, 0};
    void* scratch = nullptr;
    if (int32_t st = reserveScratch(ctx, size + 2, &scratch)) return st;
    // At least 2 * (size + 2) + 16 data cells must be free, or kDataOverflow is returned.
    if (freeDataCells(ctx) < 2 * (int64_t{size} + 2) + 16) return kDataOverflow;
    std::memcpy(scratch, &header, sizeof header);
    std::memmove(static_cast<uint64_t*>(scratch) + 2, valueData(ctx, depth), static_cast<size_t>(size) * 8);
    dropValues(ctx, depth, 1);
    // The depth values that were above the pending call become the extra inputs.
    return callPending(ctx, static_cast<const ElementRecord*>(scratch), depth);
}

}  // namespace

int32_t callFunctionVariable(int32_t count, EngineContext* ctx, int32_t library, int32_t nargout) {
    // The count covers the function value and its arguments, so at least one is needed.
    if (count < 1) return kTooFewArgin;
    return callFunctionValue(count, ctx, false, library, nargout, true);
}

namespace {

// c(i) or c(i, j, ...) with real scalar subscripts in range on a cell or
// list held by a variable: the one element, read through the record index,
// replaces the reference and subscripts as a 1-by-1 cell (a list of one for
// a list). False, with nothing changed, when this does not apply.
bool readOneContainerElement(EngineContext* ctx, int32_t nv, int32_t n, uint32_t colonMask) {
    VariableReference* ref = referenceAt(ctx, nv);
    ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
    // Only cells and lists are read this way.
    if (!isContainerFlags(e->flags) || (e->third != kContainerCell && e->third != kContainerList)) return false;
    int64_t subs[kMaxSubscripts];
    if (n < 1 || !scalarSubscripts(ctx, n, colonMask, subs)) return false;
    int32_t ndims = 0, numel = 0, fc = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (shapeOf(ctx, e->flags, e->size, e->third, reinterpret_cast<ElementRecord*>(e->data()), &ndims, dims, &numel,
                &fc, &first) != kOk)
        return false;
    if (e->third == kContainerList) dims[0] = 1;
    // Subscripts beyond the container's dims must be 1 (zero-based 0); for example, c(2,1,1) on
    // 1-by-3 reads element 2.
    for (int32_t i = ndims; i < n; ++i)
        if (subs[i] != 0) return false;
    int32_t gnd = 0;
    int32_t gdims[kMaxDims];
    bool growable = false;
    const int64_t index = scalarPosition(n, subs, ndims, dims, &gnd, gdims, &growable);
    if (index < 0) return false;
    const ElementRecord* r = variableRecord(ctx, ref->block, e, first, index);
    const bool cell = e->third == kContainerCell;
    // A cell result holds a 1-by-1 dims record before the element; a list result holds the element
    // alone.
    const int64_t cells = (cell ? dimsRecordCells(2) : 0) + r->size + 2;
    uint64_t* at = nullptr;
    // The push moves no heap record: r stays valid.
    if (pushValueSlot(ctx, kFlagContainer, cells, cell ? kContainerCell : kContainerList, &at) != kOk) return false;
    if (cell) {
        const int32_t one[2] = {1, 1};
        at = writeDimsRecord(at, 2, one);
    }
    std::memcpy(at, r, static_cast<size_t>(r->size + 2) * 8);
    reinterpret_cast<ElementRecord*>(at)->nameId = 0;
    // Drops the reference and the nv subscripts below the new top.
    dropValues(ctx, 1, nv + 1);
    return true;
}

}  // namespace

int32_t readArrayElements(EngineContext* ctx, int32_t n, uint32_t colonMask, int32_t nargout) {
    if (n > kMaxSubscripts) return kBadDim;
    int32_t nv = countValues(colonMask, n);
    const ValueDescriptor* d = descriptorAt(ctx, nv);
    const bool viaRef = isVariableReference(d);
    // Fast path: real scalar subscripts into a real plain matrix.
    {
        const ElementRecord* e = viaRef ? designatedRecord(ctx, nv) : nullptr;
        const int32_t flags = e ? e->flags : d->flags, size = e ? e->size : d->size, third = e ? e->third : d->third;
        int64_t subs[2];
        // For a real plain matrix, third is the column count and size / third the row count,
        // stored row-major. In a 3-by-4, A(2,3) (zero-based 1, 2) reads cell 1 * 4 + 2 = 6, and
        // A(k) reads cell k - 1.
        if (flags == 0 && third > 0 && (n == 1 || n == 2) && colonMask == 0) {
            bool ok = true;
            for (int32_t i = 0; i < n && ok; ++i) {
                const ValueDescriptor* s = descriptorAt(ctx, n - 1 - i);
                ok = s->flags == 0 && s->size == 1 && s->third == 1;
                if (ok) {
                    const double x = *reinterpret_cast<const double*>(valueData(ctx, n - 1 - i));
                    ok = x >= 1 && x <= 2147483647.0 && x == static_cast<double>(static_cast<int64_t>(x));
                    subs[i] = ok ? static_cast<int64_t>(x) - 1 : 0;
                }
            }
            const int64_t cols = third, rows = size / cols;
            int64_t at = -1;
            if (ok && n == 1 && subs[0] < rows * cols) at = subs[0];
            if (ok && n == 2 && subs[0] < rows && subs[1] < cols) at = subs[0] * cols + subs[1];
            if (at >= 0) {
                const uint64_t* data = e ? e->data() : valueData(ctx, nv);
                double x;
                std::memcpy(&x, data + at, 8);
                vm::popValues(ctx, n + 1);
                // A reference read with nargout 0 pops the reference and subscripts and pushes
                // nothing.
                if (viaRef && nargout == 0) return kOk;
                return vm::pushScalar(ctx, x);
            }
        }
    }
    if (viaRef && nargout == 1 && readOneContainerElement(ctx, nv, n, colonMask)) return kOk;
    // Conversion errors through a reference are raised with the variable's name.
    if (int32_t st = convertSubscripts(&nv, colonMask, n, ctx, true)) return viaRef ? raiseNamed(ctx, st, referenceAt(ctx, nv)) : st;
    d = descriptorAt(ctx, nv);
    int32_t flags = d->flags, size = d->size, third = d->third;
    uint64_t* data = valueData(ctx, nv);
    VariableReference* ref = nullptr;
    if (viaRef) {
        ref = referenceAt(ctx, nv);
        ElementRecord* e = recordElement(ctx, ref->block, ref->offset);
        flags = e->flags, size = e->size, third = e->third, data = e->data();
    }
    ArrayTarget t;
    if (describeArray(flags, size, third, data, &t) == kOk) {
        // Out-of-range or wrong-count errors through a reference are raised with the name. On
        // success the source is dropped below the result, and with nargout 0 through a reference
        // the result is popped too.
        if (int32_t st = gatherSelection(ctx, t, n, colonMask)) {
            if (ref != nullptr && (st == kIndexOutOfRange || st == kWrongNumInd)) return raiseNamed(ctx, st, ref);
            return st;
        }
        dropValues(ctx, 1, 1);
        if (viaRef && nargout == 0) popValue(ctx);
        return kOk;
    }
    // A function value indexed without a colon is called, with the subscripts as its arguments.
    if (isBlockFlags(flags) && (third == kBlockInlineFunction || third == kBlockFunctionReference) && colonMask == 0) {
        if (viaRef) {
            if (int32_t st = replaceReferenceByCopy(ctx, nv)) return st;
        }
        const CallFrame* frame = currentFrame(ctx);
        return callFunctionVariable(nv + 1, ctx, frame != nullptr ? frame->library : 0, nargout);
    }
    if (isPendingCall(flags, third) && colonMask == 0) return runPendingCall(ctx, nv);
    // c(i) on a plain container must have exactly one output.
    if (isPlainContainer(flags, third)) {
        if (nargout == 0) return kTooFewArgout;
        if (nargout >= 2) return kTooManyArgout;
        if (viaRef) {
            if (int32_t st = replaceReferenceByCopy(ctx, nv)) return st;
        }
        return gatherContainer(ctx, nv, n, colonMask, false);
    }
    if (viaRef) return raiseNamed(ctx, kWrongVarType, ref);
    return kWrongType47;
}

int32_t extractListElements(EngineContext* ctx, int32_t n, uint32_t colonMask) {
    if (n > kMaxSubscripts) return kBadDim;
    const int32_t nv = countValues(colonMask, n);
    const ValueDescriptor* d = descriptorAt(ctx, nv);
    const bool viaRef = isVariableReference(d);
    VariableReference* ref = viaRef ? referenceAt(ctx, nv) : nullptr;
    ElementRecord* e = viaRef ? recordElement(ctx, ref->block, ref->offset) : nullptr;
    if (e != nullptr && ref->assign && isPlainMatrixFlags(e->flags) && e->size == 0) {
        // c{i} = x on []: the empty matrix becomes an empty list first.
        *e = ElementRecord{kFlagContainer, 0, kContainerList, e->nameId};
        ref->created = 0;
    }
    const int32_t flags = e ? e->flags : d->flags, third = e ? e->third : d->third;
    const bool listOrCell = isContainerFlags(flags) && (third == kContainerList || third == kContainerCell);
    int64_t subs[kMaxSubscripts];
    const bool scalars = scalarSubscripts(ctx, n, colonMask, subs);
    // A value that is not a list or cell is an error; through a reference it names the first
    // subscript when all are scalar.
    if (!listOrCell) {
        if (!viaRef) return kWrongType47;
        return raiseNamed(ctx, kWrongVarType38, ref, 0, scalars ? static_cast<int32_t>(subs[0] + 1) : -1);
    }
    if (scalars) {
        int32_t ndims = 0, numel = 0, fc = 0;
        int32_t dims[kMaxDims];
        ElementRecord* first = nullptr;
        ElementRecord* data = e ? reinterpret_cast<ElementRecord*>(e->data())
                                : reinterpret_cast<ElementRecord*>(valueData(ctx, nv));
        if (int32_t st = shapeOf(ctx, flags, e ? e->size : d->size, third, data, &ndims, dims, &numel, &fc, &first))
            return st;
        if (third == kContainerList) dims[0] = 1;
        // Subscripts beyond the dims must be 1 (zero-based 0), or kWrongNumInd is raised.
        if (n >= 2 && n > ndims) {
            for (int32_t i = ndims; i < n; ++i) {
                if (subs[i] != 0) return viaRef ? raiseNamed(ctx, kWrongNumInd, ref, 0, n) : kWrongNumInd;
            }
        }
        int32_t gnd = 0;
        int32_t gdims[kMaxDims];
        bool growable = false;
        int64_t index = scalarPosition(n, subs, ndims, dims, &gnd, gdims, &growable);
        // Out of range, outside the folded case, is an error for a read or for dims that cannot
        // grow. An assignment tries the one-step append, or else grows the container and
        // recomputes the position from its new shape.
        if (index < 0 && !(n >= 2 && n < ndims)) {
            if (!viaRef) return kIndexOutOfRange;
            if (!ref->assign || !growable) return raiseNamed(ctx, kIndexOutOfRange, ref, 0, static_cast<int32_t>(subs[0] + 1));
            if (wholeStoreFollows(ctx) && appendContainerElement(ctx, ref, nv + 1, 0, gnd, gdims)) {
                // c{end+1} = x done in one step: subscripts, reference and value go.
                vm::popValues(ctx, nv + 2);
                skipFollowingWholeStore(ctx);
                return kOk;
            }
            if (int32_t st = growContainerInVariable(ctx, ref, ref->offset, gnd, gdims)) return st;
            ref->created = 0;
            e = recordElement(ctx, ref->block, ref->offset);
            data = reinterpret_cast<ElementRecord*>(e->data());
            if (int32_t st = shapeOf(ctx, e->flags, e->size, e->third, data, &ndims, dims, &numel, &fc, &first))
                return st;
            if (e->third == kContainerList) dims[0] = 1;
            index = scalarPosition(n, subs, ndims, dims, &gnd, gdims, &growable);
        }
        if (index >= 0) {
            // Through a reference, the reference moves onto the element and the subscripts are
            // popped. A plain value pushes a copy and drops the subscripts and container below it.
            ElementRecord* r = viaRef ? variableRecord(ctx, ref->block, e, first, index) : elementRecord(first, index, 1);
            if (viaRef) {
                ref->offset = cellOffset(ctx, ref->block, r);
                ref->created = 0;
                vm::popValues(ctx, nv);
                return kOk;
            }
            if (int32_t st = pushValueFromRecord(ctx, r)) return st;
            return dropValues(ctx, 1, nv + 1);
        }
    }
    int32_t count = 0;
    if (int32_t st = convertSubscripts(&count, colonMask, n, ctx, false)) return viaRef ? raiseNamed(ctx, st, ref) : st;
    if (viaRef) {
        if (int32_t st = replaceReferenceByCopy(ctx, nv)) return st;
    }
    if (int32_t st = gatherContainer(ctx, nv, n, colonMask, true)) return st;
    // The result is marked as a sequence, so c{:} or c{1:2} delivers several values.
    descriptorAt(ctx, 0)->third = kContainerSequence;
    return kOk;
}

// --- instruction handlers -------------------------------------------------------

int32_t opExtractfield(EngineContext* ctx, const uint16_t* operands) {
    return extractField(ctx, static_cast<int16_t>(operands[0]));
}

int32_t opExtractindfield(EngineContext* ctx, const uint16_t*) {
    int32_t id = 0;
    if (int32_t st = popFieldName(ctx, &id)) return st;
    const int32_t st = extractField(ctx, id);
    if (st == kOk) return kOk;
    // A failed access leaves its operands as they were (the name included)
    // for the error path and the object-method fallback.
    const char* name = nullptr;
    int32_t length = 0;
    // The name is pushed back only when the symbol is found.
    if (getSymbolName(ctx, id, &name, &length) == kOk) pushString(ctx, length, name);
    return st;
}

int32_t opExtractmat(EngineContext* ctx, const uint16_t* operands) {
    return readArrayElements(ctx, static_cast<int16_t>(operands[0]), static_cast<uint16_t>(operands[1]),
                             static_cast<int16_t>(operands[2]));
}

namespace {

// getvarfromref on a value that is no reference does nothing: a read that
// already replaced its reference skips the one that follows it.
void skipFollowingCopy(EngineContext* ctx) {
    // The next code word is skipped when it is getvarfromref and the top is already a plain value.
    const uint16_t* pc = loadProgramCounter(ctx);
    if (pc != nullptr && *pc == kOpGetvarfromref && !isVariableReference(descriptorAt(ctx, 0)))
        storeProgramCounter(pc + 1, ctx);
}

// v(i) with one real scalar subscript into a real plain matrix variable:
// the element replaces the reference. False when it does not apply.
inline bool readOneElement(EngineContext* ctx) {
    const ValueDescriptor* s = descriptorAt(ctx, 0);
    const ValueDescriptor* r = s - 1;
    // The layout must be a real 1-by-1 subscript on top, with the 4-cell reference directly below
    // it, so the reference starts 5 cells from the data top.
    if (s->flags != 0 || s->size != 1 || s->third != 1 || !isVariableReference(r)) return false;
    uint64_t* top = ctx->dataCells() + ctx->dataTop;
    double x;
    std::memcpy(&x, top - 1, 8);
    const VariableReference* ref = reinterpret_cast<const VariableReference*>(top - 5);
    const ElementRecord* e = reinterpret_cast<const ElementRecord*>(ctx->heap() + ref->block + ref->offset);
    // x must be between 1 and size and integral; for example, size 6 with x 4 reads cell 3.
    if (e->flags != 0 || !(x >= 1 && x <= static_cast<double>(e->size))) return false;
    const int64_t k = static_cast<int64_t>(x);
    if (static_cast<double>(k) != x) return false;
    // The reference's four cells and the subscript become one scalar.
    std::memcpy(top - 5, e->data() + (k - 1), 8);
    // One descriptor goes and the remaining one is retyped as a real scalar. The 5 cells shrink to
    // the 1 written.
    ctx->descTop -= 3;
    ValueDescriptor* d = descriptorAt(ctx, 0);
    d->flags = 0;
    d->size = 1;
    d->third = 1;
    ctx->dataTop -= 4;
    return true;
}

}  // namespace

int32_t opGetvarindfromref(EngineContext* ctx, const uint16_t* operands) {
    const int32_t n = static_cast<int16_t>(operands[0]);
    const int32_t nargout = static_cast<int16_t>(operands[2]);
    // The fast path needs one subscript, no colon and at least one output.
    if (n == 1 && operands[1] == 0 && nargout != 0 && readOneElement(ctx)) {
        skipFollowingCopy(ctx);
        return kOk;
    }
    const int32_t st = opExtractmat(ctx, operands);
    // The following copy is skipped only after a successful read.
    if (st == kOk) skipFollowingCopy(ctx);
    return st;
}

int32_t opExtractlistel(EngineContext* ctx, const uint16_t* operands) {
    return extractListElements(ctx, static_cast<int16_t>(operands[0]), static_cast<uint16_t>(operands[1]));
}

int32_t opExtractstructarrayel(EngineContext* ctx, const uint16_t* operands) {
    return extractStructArrayElement(ctx, static_cast<int16_t>(operands[0]), static_cast<uint16_t>(operands[1]),
                                     static_cast<int16_t>(operands[2]));
}

int32_t opExtractstructarrayelind(EngineContext* ctx, const uint16_t* operands) {
    int32_t id = 0;
    if (int32_t st = popFieldName(ctx, &id)) return st;
    return extractStructArrayElement(ctx, static_cast<int16_t>(operands[0]), static_cast<uint16_t>(operands[1]), id);
}

int32_t opGetexprbeg(EngineContext* ctx, const uint16_t* operands) { return subscriptKeyword(ctx, operands, 0); }
int32_t opGetexprend(EngineContext* ctx, const uint16_t* operands) { return subscriptKeyword(ctx, operands, 1); }
int32_t opGetexprmatrixrow(EngineContext* ctx, const uint16_t* operands) { return subscriptKeyword(ctx, operands, 2); }
int32_t opGetexprmatrixcol(EngineContext* ctx, const uint16_t* operands) { return subscriptKeyword(ctx, operands, 3); }

int32_t opPushvarrefget(EngineContext* ctx, const uint16_t* operands) {
    return pushReference(ctx, static_cast<int16_t>(operands[0]), false);
}

int32_t opPushvarrefset(EngineContext* ctx, const uint16_t* operands) {
    return pushReference(ctx, static_cast<int16_t>(operands[0]), true);
}

int32_t opGetvarfromref(EngineContext* ctx, const uint16_t*) {
    // A value that is no longer a reference is left as it is.
    if (!isVariableReference(descriptorAt(ctx, 0))) return kOk;
    const ElementRecord* e = designatedRecord(ctx, 0);
    // A pending call held by the variable runs with no extra inputs.
    if (isPendingCall(e->flags, e->third)) return runPendingCall(ctx, 0);
    return replaceReferenceByCopy(ctx, 0);
}

void bindIndexingInstructions() {
    static const struct {
        int32_t opcode;
        InstructionHandler handler;
    } handlers[] = {
        {kOpExtractfield, opExtractfield},
        {kOpExtractindfield, opExtractindfield},
        {kOpExtractmat, opExtractmat},
        {kOpExtractlistel, opExtractlistel},
        {kOpExtractstructarrayel, opExtractstructarrayel},
        {kOpExtractstructarrayelind, opExtractstructarrayelind},
        {kOpGetexprbeg, opGetexprbeg},
        {kOpGetexprend, opGetexprend},
        {kOpGetexprmatrixrow, opGetexprmatrixrow},
        {kOpGetexprmatrixcol, opGetexprmatrixcol},
        {kOpPushvarrefget, opPushvarrefget},
        {kOpPushvarrefset, opPushvarrefset},
        {kOpGetvarfromref, opGetvarfromref},
        {kOpGetvarindfromref, opGetvarindfromref},
        {kOpSetvarfromref, opSetvarfromref},
        {kOpSetvarindfromref, opSetvarindfromref},
    };
    // Each opcode in the table is registered with its handler through bindInstruction.
    for (const auto& h : handlers) bindInstruction(h.opcode, h.handler);
}

}  // namespace kvx
