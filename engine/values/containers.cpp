// Container operations: building lists and structs in place, shape queries,
// element and field access, expansion, reshaping and the list-to-struct-array
// conversion.
#include "engine/values/containers.h"

#include <cstring>

#include "engine/context/sizes.h"
#include "engine/context/symbols.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

// Writes a block record holding an int32 typed array of shape 1 x k whose elements are the given
// values. It returns the cell just past the record so that element records can follow directly.
uint64_t* writeDimsRecord(uint64_t* at, int32_t k, const int32_t* values) {
    const int64_t cells = dimsRecordCells(k);
    // Zeroing first leaves the record's name id and any padding after an odd count of values at 0.
    std::memset(at, 0, static_cast<size_t>(cells) * 8);
    auto* r = reinterpret_cast<ElementRecord*>(at);
    r->flags = kFlagBlock;
    r->size = static_cast<int32_t>(cells - 2);
    r->third = kBlockTypedArray;
    auto* h = reinterpret_cast<TypedArrayHeader*>(r->data());
    h->code = kCodeInt32;
    h->ndims = 2;
    h->dims()[0] = 1;
    h->dims()[1] = k;
    std::memcpy(h->dims() + 2, values, sizeof(int32_t) * static_cast<size_t>(k));
    return at + cells;
}

namespace {

// This bounds the dims accepted by reshapeContainer, whose buffer has one extra slot for a struct
// array's field count.
constexpr int32_t kMaxContainerDims = 16;

// Counts the records of a container, checking that every record lies
// inside the container's cells. False for a malformed run.
bool countRecords(const uint64_t* data, int64_t size, int32_t* count) {
    // Each record is a two-cell header followed by size data cells. For example, a size of 7 with
    // records of data sizes 1 and 2 steps through offsets 0, 3 and 7 and counts 2.
    int64_t offset = 0;
    int32_t n = 0;
    while (offset < size) {
        // Refuses a header that would cross the end, and also a negative size, which would make
        // the walk stall or go backwards.
        if (offset + 2 > size) return false;
        const auto* r = reinterpret_cast<const ElementRecord*>(data + offset);
        if (r->size < 0 || offset + 2 + r->size > size) return false;
        offset += 2 + r->size;
        ++n;
    }
    *count = n;
    return true;
}

// Walks forward index records with no bound check, so callers keep index below the record count
// they obtained.
ElementRecord* recordAt(ElementRecord* first, int32_t index) {
    ElementRecord* r = first;
    for (int32_t i = 0; i < index; ++i) r = r->next();
    return r;
}

// The k values of a well-formed dims record, or null.
const int32_t* readDimsRecord(const ElementRecord* r, int32_t* k) {
    // A dims record is a block holding an int32 array of shape 1 x n, and its data must be large
    // enough for all n values.
    if (r->flags != kFlagBlock || r->third != kBlockTypedArray || r->size < 2) return nullptr;
    const auto* h = reinterpret_cast<const TypedArrayHeader*>(r->data());
    if (h->code != kCodeInt32 || h->ndims != 2 || h->dims()[0] != 1) return nullptr;
    const int32_t n = h->dims()[1];
    if (n < 0 || dimsRecordCells(n) - 2 > r->size) return nullptr;
    *k = n;
    // The first two dims slots hold the header shape (1, n), and the stored values follow them.
    return h->dims() + 2;
}

// Cells and struct arrays begin with a dims record; lists and single structs do not, so their
// shape comes from the record count.
bool hasDimsRecord(int32_t subtype) { return subtype == kContainerCell || subtype == kContainerStructArray; }

bool isContainerAt(EngineContext* ctx, int32_t depth) { return isContainerFlags(descriptorAt(ctx, depth)->flags); }

// Everything the accessors need to know of a container.
struct ContainerInfo {
    // The descriptor's third word: list, struct, cell or struct array.
    int32_t subtype;
    int32_t records;      // all records, a dims record included
    int32_t ndims;
    // Only the first ndims entries are meaningful, except for lists and single structs, which set
    // two entries while reporting ndims 1.
    int32_t dims[kMaxDims];
    int32_t numel;
    int32_t fieldCount;   // -1 for lists and cells
    ElementRecord* data;  // first record
    ElementRecord* first;  // first element record (after a dims record)
};

// Shape of the container whose records start at data, for subtypes 0 to 3.
int32_t describeContainer(ElementRecord* data, const ValueDescriptor* d, ContainerInfo* c) {
    if (!isContainerFlags(d->flags)) return kWrongType;
    c->subtype = d->third;
    c->data = data;
    c->first = data;
    // The record walk validates the whole layout before any record is used.
    if (!countRecords(reinterpret_cast<uint64_t*>(data), d->size, &c->records)) return kWrongType;
    switch (c->subtype) {
    case kContainerList:
        c->ndims = 1;
        // A list is 1 x n, or 0 x 0 when it is empty; for example, 3 records give 1 x 3.
        c->dims[0] = c->records > 0 ? 1 : 0;
        c->dims[1] = c->records;
        c->numel = c->records;
        c->fieldCount = -1;
        return kOk;
    case kContainerStruct:
        c->ndims = 1;
        // A single struct is 1 x 1, and each of its records is a field.
        c->dims[0] = c->dims[1] = 1;
        c->numel = 1;
        c->fieldCount = c->records;
        return kOk;
    case kContainerCell:
    case kContainerStructArray: {
        // Cells and struct arrays need at least the dims record itself.
        if (c->records < 1) return kWrongType;
        int32_t k = 0;
        const int32_t* values = readDimsRecord(data, &k);
        const bool structs = c->subtype == kContainerStructArray;
        // A struct array's dims record stores its dims followed by the field count, so nd is k -
        // 1. For example, values {2, 3, 4} mean 2 x 3 with 4 fields.
        const int32_t nd = structs ? k - 1 : k;
        if (values == nullptr || nd < 2 || nd > kMaxDims) return kWrongType;
        c->ndims = nd;
        std::memcpy(c->dims, values, sizeof(int32_t) * static_cast<size_t>(nd));
        // Element records start after the dims record.
        c->first = data->next();
        const int32_t elements = c->records - 1;
        if (structs) {
            c->fieldCount = values[nd];
            if (c->fieldCount < 0) return kWrongType;
            if (c->fieldCount == 0) {
                // No fields: the element count comes from the dims alone.
                int64_t numel = 0;
                // When productOfSizes refuses the dims against the INT32_MAX limit, the element
                // count is taken as 0.
                if (!productOfSizes(values, nd, INT32_MAX, &numel)) numel = 0;
                c->numel = static_cast<int32_t>(numel);
            } else {
                // The element records must split evenly into groups of fieldCount. For example, 7
                // records, which are the dims record plus 6 elements, with 3 fields give 2
                // elements.
                if (elements % c->fieldCount != 0) return kWrongType;
                c->numel = elements / c->fieldCount;
            }
        } else {
            c->fieldCount = -1;
            // For cells, the element count is the number of element records, not the product of
            // the dims.
            c->numel = elements;
        }
        return kOk;
    }
    default:
        return kWrongType;
    }
}

int32_t describeAt(EngineContext* ctx, int32_t depth, ContainerInfo* c) {
    return describeContainer(reinterpret_cast<ElementRecord*>(valueData(ctx, depth)), descriptorAt(ctx, depth), c);
}

// Pushes a copy of one record's value.
int32_t pushRecordCopy(EngineContext* ctx, const ElementRecord* r) { return pushValueFromRecord(ctx, r); }

// Pushes a struct made of `count` consecutive records starting at first.
int32_t pushStructOfRecords(EngineContext* ctx, const ElementRecord* first, int32_t count) {
    // The records are consecutive, so their total size, two header cells plus the data of each,
    // lets them be copied in one block as the new struct's data.
    int64_t cells = 0;
    const ElementRecord* r = first;
    for (int32_t i = 0; i < count; ++i, r = r->next()) cells += r->size + 2;
    uint64_t* data = nullptr;
    const int32_t st = pushValueSlot(ctx, kFlagContainer, cells, kContainerStruct, &data);
    if (st != kOk) return st;
    std::memcpy(data, first, static_cast<size_t>(cells) * 8);
    return kOk;
}

const ElementRecord* findField(const ElementRecord* first, int32_t count, int32_t nameId) {
    // Unnamed records, such as list elements, carry id 0, so a 0 request never matches.
    if (nameId == 0) return nullptr;
    const ElementRecord* r = first;
    for (int32_t i = 0; i < count; ++i, r = r->next())
        if (r->nameId == nameId) return r;
    return nullptr;
}

// True when a container that records may be appended to lies below the
// top n values. Cell arrays and struct arrays are refused: a record added
// at their end would not match their dims record.
bool canAppendBelow(EngineContext* ctx, int32_t n) {
    // descTop counts descriptor words, three per value, so there must be n + 1 values. For
    // example, n = 2 needs descTop of at least 9.
    return ctx->descTop >= 3 * (n + 1) && isContainerAt(ctx, n) && !hasDimsRecord(descriptorAt(ctx, n)->third);
}

// Wraps the top n values into records named nameId and either makes them a
// new container of `subtype` or appends them to the container below.
int32_t packWithId(EngineContext* ctx, int32_t n, bool append, int32_t nameId, int32_t subtype) {
    if (append) {
        // Appending nothing changes nothing; a refused append drops the n values and returns
        // kBadArg.
        if (n <= 0) return kOk;
        if (!canAppendBelow(ctx, n)) {
            dropValues(ctx, 0, n);
            return kBadArg;
        }
    } else if (n <= 0) {
        // With nothing to pack, an empty container of the subtype is pushed.
        return pushValueSlot(ctx, kFlagContainer, 0, subtype, nullptr);
    }
    // Each packed value gains a two-cell header, so the data grows by 2n cells.
    if (int64_t{ctx->dataTop} + int64_t{2} * n >= ctx->dataCapacity) return kDataOverflow;
    // Move each value's data up by twice its position from the deepest plus
    // one, the top value first, so that every value gets a header in front.
    int64_t total = 0;
    uint64_t* end = dataTop(ctx);
    for (int32_t depth = 0; depth < n; ++depth) {
        const int32_t size = descriptorAt(ctx, depth)->size;
        uint64_t* start = end - size;
        // For example, with a deeper value of size 3 and a top value of size 1 (n = 2), the top
        // moves up 4 cells and the deeper one moves up 2. Moving the topmost first keeps each move
        // from overwriting data that has not moved yet, and total ends at 8.
        const int32_t shift = 2 * (n - depth);
        std::memmove(start + shift, start, static_cast<size_t>(size) * 8);
        end = start;
        total += size + 2;
    }
    // end is now where the deepest value's data began: write the headers.
    uint64_t* at = end;
    // Headers are written from the deepest value up. Each one sits in the gap just below its
    // value's moved data and copies that value's descriptor.
    for (int32_t depth = n - 1; depth >= 0; --depth) {
        const ValueDescriptor* d = descriptorAt(ctx, depth);
        auto* r = reinterpret_cast<ElementRecord*>(at);
        r->flags = d->flags;
        r->size = d->size;
        r->third = d->third;
        r->nameId = nameId;
        at += 2 + d->size;
    }
    // The n descriptors go, and the 2n header cells are now counted as part of the data.
    ctx->descTop -= 3 * n;
    ctx->dataTop += 2 * n;
    if (append) {
        // Once the n descriptors are removed, the container below is on top. Its data ends where
        // the new records begin, so growing its size takes them in.
        descriptorAt(ctx, 0)->size += static_cast<int32_t>(total);
    } else {
        // A new container's descriptor is written in place: container flags, total cells and
        // subtype.
        int32_t* w = ctx->descriptorWords() + ctx->descTop;
        w[0] = kFlagContainer;
        w[1] = static_cast<int32_t>(total);
        w[2] = subtype;
        ctx->descTop += 3;
    }
    return kOk;
}

// Replaces the dims record of the container on top (or adds one, or removes
// it when k < 0) and sets its subtype.
int32_t replaceDimsRecord(EngineContext* ctx, int32_t k, const int32_t* values, int32_t subtype) {
    // The container must be on top, because its data ends at dataTop and the element records after
    // the dims record slide by delta.
    ValueDescriptor* d = descriptorAt(ctx, 0);
    auto* data = reinterpret_cast<ElementRecord*>(valueData(ctx, 0));
    // oldCells is the old dims record including its header, or 0 when the subtype has none.
    const int64_t oldCells = hasDimsRecord(d->third) ? data->size + 2 : 0;
    const int64_t newCells = k >= 0 ? dimsRecordCells(k) : 0;
    const int64_t delta = newCells - oldCells;
    const int64_t rest = d->size - oldCells;
    // Only growth needs room; shrinking or removal just slides the elements down over the old
    // record.
    if (delta > 0 && !(int64_t{ctx->dataTop} + delta < ctx->dataCapacity)) return kDataOverflow;
    uint64_t* p = reinterpret_cast<uint64_t*>(data);
    // The elements move before the new record is written, so growth does not overwrite them and
    // removal closes the gap.
    if (delta != 0) std::memmove(p + newCells, p + oldCells, static_cast<size_t>(rest) * 8);
    if (k >= 0) writeDimsRecord(p, k, values);
    d->size += static_cast<int32_t>(delta);
    ctx->dataTop += static_cast<int32_t>(delta);
    d->third = subtype;
    return kOk;
}

}  // namespace

// --- building -----------------------------------------------------------------

int32_t pushEmptyList(EngineContext* ctx) { return pushValueSlot(ctx, kFlagContainer, 0, kContainerList, nullptr); }
int32_t pushEmptyStruct(EngineContext* ctx) {
    return pushValueSlot(ctx, kFlagContainer, 0, kContainerStruct, nullptr);
}

int32_t packValues(EngineContext* ctx, int32_t n, uint8_t append, const char* name, int32_t nameLength) {
    int32_t nameId = 0;
    if (append && n > 0 && !canAppendBelow(ctx, n)) {
        // Refused before interning, so that a bad call only removes its values.
        dropValues(ctx, 0, n);
        return kBadArg;
    }
    // With a name, every packed record carries its interned id and a new container is a struct;
    // without one, the records stay unnamed and form a list.
    if (name != nullptr && nameLength > 0) {
        const int32_t st = internSymbol(ctx, name, nameLength, 255, &nameId);
        if (st != kOk) return st;
    }
    return packWithId(ctx, n, append != 0, nameId, nameId != 0 ? kContainerStruct : kContainerList);
}

int32_t appendToList(EngineContext* ctx) { return packValues(ctx, 1, 1, nullptr, 0); }

// The subtype argument 0 only matters for a new container, so for this append it is unused.
int32_t appendNamedField(EngineContext* ctx, int32_t nameId) { return packWithId(ctx, 1, true, nameId, 0); }

int32_t pushCellArray(EngineContext* ctx, int32_t ndims, const int32_t* dims) {
    int32_t values[kMaxDims];
    int32_t k;
    int64_t numel;
    // No dims give 0 x 0, ndims 0 or less gives 1 x 1, and a single dim n gives a square n x n;
    // for example, {3} holds 9 elements.
    if (dims == nullptr) {
        k = 2;
        values[0] = values[1] = 0;
        numel = 0;
    } else if (ndims <= 0) {
        k = 2;
        values[0] = values[1] = 1;
        numel = 1;
    } else if (ndims == 1) {
        k = 2;
        values[0] = values[1] = dims[0] < 1 ? 0 : dims[0];
        numel = int64_t{values[0]} * values[1];
    } else {
        // Trailing 1s past the second dim are trimmed, so {2, 3, 1, 1} is stored as 2 x 3.
        // Negative sizes count as 0.
        k = ndims;
        while (k > 2 && dims[k - 1] == 1) --k;
        // The limit is checked after trimming, before values is filled, so the fixed-size array is
        // never overrun.
        if (k > kMaxDims) return kObjTooLarge;
        numel = 1;
        for (int32_t i = 0; i < k; ++i) {
            values[i] = dims[i] < 1 ? 0 : dims[i];
            numel *= values[i];
            if (numel > INT32_MAX) return kDataOverflow;
        }
    }
    const int64_t cells = dimsRecordCells(k) + 2 * numel;
    uint64_t* data = nullptr;
    const int32_t st = pushValueSlot(ctx, kFlagContainer, cells, kContainerCell, &data);
    if (st != kOk) return st;
    writeDimsRecord(data, k, values);
    // Each element becomes a zeroed record header with flags 0 and size 0, the same form
    // listToStructArray uses for an absent field.
    std::memset(data + dimsRecordCells(k), 0, static_cast<size_t>(2 * numel) * 8);
    return kOk;
}

// --- queries ------------------------------------------------------------------

int32_t getContainerElements(EngineContext* ctx, int32_t depth, int32_t* count, ElementRecord** first) {
    // This gives the raw records, so for cells and struct arrays the count includes the dims
    // record and first points at it.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags)) return kWrongType;
    uint64_t* data = valueData(ctx, depth);
    int32_t n = 0;
    if (!countRecords(data, d->size, &n)) return kWrongType;
    if (count) *count = n;
    if (first) *first = reinterpret_cast<ElementRecord*>(data);
    return kOk;
}

int32_t getContainerShape(EngineContext* /*ctx*/, ElementRecord* data, int32_t* fieldCount,
                          const ValueDescriptor* descriptor, char kind, int32_t* ndims, int32_t* dims,
                          int32_t* numel, ElementRecord** first) {
    ContainerInfo c;
    const int32_t st = describeContainer(data, descriptor, &c);
    if (st != kOk) return st;
    const bool structs = c.subtype == kContainerStruct || c.subtype == kContainerStructArray;
    // kind 's' demands a struct or struct array, and 'c' demands a list or cell; any other kind
    // accepts every subtype.
    if ((kind == 's' && !structs) || (kind == 'c' && structs)) return kWrongType;
    if (ndims) *ndims = c.ndims;
    // At least two entries are copied because lists and single structs fill two while reporting
    // ndims 1.
    if (dims) std::memcpy(dims, c.dims, sizeof(int32_t) * static_cast<size_t>(c.ndims < 2 ? 2 : c.ndims));
    if (numel) *numel = c.numel;
    if (fieldCount) *fieldCount = c.fieldCount;
    if (first) *first = c.first;
    return kOk;
}

int32_t getContainerArgument(EngineContext* ctx, int32_t depth, char kind, int32_t* ndims, int32_t* dims,
                             int32_t* numel, int32_t* fieldCount, ElementRecord** first) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags)) return kWrongType;
    return getContainerShape(ctx, reinterpret_cast<ElementRecord*>(valueData(ctx, depth)), fieldCount, d, kind,
                             ndims, dims, numel, first);
}

int32_t getContainerShapeFromDims(EngineContext* ctx, ElementRecord* data, int32_t* fieldCount,
                                  const ValueDescriptor* descriptor, char kind, int32_t* ndims, int32_t* dims,
                                  int32_t* numel, ElementRecord** first) {
    // This is a fast path that reads the dims record without walking every record. Whenever the
    // record is unreadable, the kind does not match or the claim is implausible, it falls back to
    // the full walk.
    const int32_t subtype = descriptor->third;
    const bool structs = subtype == kContainerStructArray;
    int32_t k = 0;
    const int32_t* values = nullptr;
    if (isContainerFlags(descriptor->flags) && hasDimsRecord(subtype) && descriptor->size >= 2 &&
        data->size >= 0 && int64_t{data->size} + 2 <= descriptor->size)
        values = readDimsRecord(data, &k);
    const int32_t nd = structs ? k - 1 : k;
    if (values == nullptr || nd < 2 || nd > kMaxDims || (kind == 's' && !structs) || (kind == 'c' && structs))
        return getContainerShape(ctx, data, fieldCount, descriptor, kind, ndims, dims, numel, first);
    const int32_t fields = structs ? values[nd] : -1;
    int64_t count = 1;
    // The loop stops once the product passes INT32_MAX, which keeps the int64 product from
    // overflowing; negative dims count as 0.
    for (int32_t i = 0; i < nd && count <= INT32_MAX; ++i) count *= values[i] < 0 ? 0 : values[i];
    // Every element record takes at least two cells: dims that claim more
    // elements than fit are checked the slow way.
    const int64_t perElement = structs ? fields : 1;
    // For example, a cell whose dims claim 1000 x 1000 needs at least 2,000,000 cells beyond the
    // dims record, so a 100-cell value falls back. A struct array with 0 fields needs no element
    // cells at all.
    if (fields < -1 || count > INT32_MAX || int64_t{data->size} + 2 + 2 * count * perElement > descriptor->size)
        return getContainerShape(ctx, data, fieldCount, descriptor, kind, ndims, dims, numel, first);
    if (ndims) *ndims = nd;
    if (dims) std::memcpy(dims, values, sizeof(int32_t) * static_cast<size_t>(nd));
    // Here numel is the product of the dims, whereas the slow path counts cell elements by their
    // records.
    if (numel) *numel = static_cast<int32_t>(count);
    if (fieldCount) *fieldCount = fields;
    if (first) *first = data->next();
    return kOk;
}

int32_t getCellArgument(EngineContext* ctx, int32_t depth, int32_t* ndims, int32_t* dims, int32_t* numel,
                        ElementRecord** first) {
    return getContainerArgument(ctx, depth, 'c', ndims, dims, numel, nullptr, first);
}

int32_t isListOrCellValue(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isContainerFlags(d->flags) && (d->third == kContainerList || d->third == kContainerCell) ? 1 : 0;
}

int32_t isStructValue(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isContainerFlags(d->flags) && (d->third == kContainerStruct || d->third == kContainerStructArray) ? 1
                                                                                                             : 0;
}

int32_t isObjectValue(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // Any container subtype outside the range from kContainerList to kContainerSequence is treated
    // as an object.
    return isContainerFlags(d->flags) && (d->third < kContainerList || d->third > kContainerSequence) ? 1 : 0;
}

// --- elements and fields --------------------------------------------------------

int32_t pushContainerElement(EngineContext* ctx, int32_t depth, int32_t n) {
    ContainerInfo c;
    if (describeAt(ctx, depth, &c) != kOk) return kWrongType;
    // n is 1-based; a single struct accepts only n = 1.
    if (n < 1 || n > c.numel) return kIndexOutOfRange;
    switch (c.subtype) {
    // A single struct's element 1 is the whole struct, so it is duplicated.
    case kContainerStruct: return duplicateValues(ctx, depth, 1);
    case kContainerStructArray:
        // Element n of a struct array is the run of fieldCount records starting at (n - 1) x
        // fieldCount. For example, with 3 fields, element 2 is records 3 to 5 after the dims
        // record, and it is pushed as a new struct.
        return pushStructOfRecords(ctx, recordAt(c.first, (n - 1) * c.fieldCount), c.fieldCount);
    default: return pushRecordCopy(ctx, recordAt(c.first, n - 1));
    }
}

int32_t pushStructField(EngineContext* ctx, int32_t depth, int32_t nameId) {
    ContainerInfo c;
    // Only single structs are accepted here, and each of their records is a field.
    if (describeAt(ctx, depth, &c) != kOk || c.subtype != kContainerStruct) return kWrongType;
    const ElementRecord* r = findField(c.first, c.records, nameId);
    if (r == nullptr) return kUndefField;
    return pushRecordCopy(ctx, r);
}

int32_t pushStructArrayField(EngineContext* ctx, int32_t nameId, int32_t depth, int32_t n) {
    ContainerInfo c;
    if (describeAt(ctx, depth, &c) != kOk) return kWrongType;
    if (c.subtype != kContainerStruct && c.subtype != kContainerStructArray) return kWrongType;
    if (n < 1 || n > c.numel) return kIndexOutOfRange;
    const ElementRecord* element = recordAt(c.first, (n - 1) * c.fieldCount);
    // The search is limited to this element's own records.
    const ElementRecord* r = findField(element, c.fieldCount, nameId);
    if (r == nullptr) return kUndefField;
    return pushRecordCopy(ctx, r);
}

int32_t getFieldNameId(EngineContext* ctx, int32_t depth, int32_t n, int32_t* nameId) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isContainerFlags(d->flags)) return kWrongType;
    auto* data = reinterpret_cast<ElementRecord*>(valueData(ctx, depth));
    ElementRecord* first = data;
    int32_t fields = 0;
    // For structs and struct arrays, the fields are counted from the shape, so a struct array's n
    // ranges over one element's fields.
    if (d->third == kContainerStruct || d->third == kContainerStructArray) {
        ContainerInfo c;
        if (describeContainer(data, d, &c) != kOk) return kWrongType;
        first = c.first;
        fields = c.fieldCount;
    } else if (d->third < kContainerList || d->third > kContainerSequence) {
        if (!countRecords(reinterpret_cast<uint64_t*>(data), d->size, &fields)) return kWrongType;
    } else {
        return kWrongType;
    }
    if (n < 1 || n > fields) return kIndexOutOfRange;
    if (nameId) *nameId = recordAt(first, n - 1)->nameId;
    return kOk;
}

int32_t getFieldName(EngineContext* ctx, int32_t n, int32_t* length, int32_t depth, const char** text) {
    int32_t id = 0;
    const int32_t st = getFieldNameId(ctx, depth, n, &id);
    if (st != kOk) return st;
    return getSymbolName(ctx, id, text, length);
}

int32_t getInlineFunction(EngineContext* ctx, int32_t depth, const char** source, int32_t* length,
                          ElementRecord** captured) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (!isBlockFlags(d->flags) || d->third != kBlockInlineFunction) return kWrongType;
    const auto* bytes = reinterpret_cast<const unsigned char*>(valueData(ctx, depth));
    const int64_t total = int64_t{d->size} * 8;
    int16_t codeUnits = 0, textBytes = 0;
    if (total < 2) return kWrongType;
    // The block holds an int16 count of 16-bit code units, those units, an int16 text byte count,
    // the text, padding to 8 bytes and then an optional captured-variables record.
    std::memcpy(&codeUnits, bytes, 2);
    // Both the code units and the two-byte text count that follows them must fit in the block.
    if (codeUnits < 0 || 4 + 2 * int64_t{codeUnits} > total) return kWrongType;
    std::memcpy(&textBytes, bytes + 2 + 2 * codeUnits, 2);
    // For example, 3 code units put the text count at byte 8 and the text at byte 10; 5 text bytes
    // end at byte 15, so a record starts at byte 16.
    const int64_t textStart = 4 + 2 * int64_t{codeUnits};
    if (textBytes < 0 || textStart + textBytes > total) return kWrongType;
    if (source) *source = reinterpret_cast<const char*>(bytes + textStart);
    if (length) *length = textBytes;
    const int64_t recordStart = (textStart + textBytes + 7) / 8 * 8;
    ElementRecord* r = nullptr;
    // A record is present only when a full 16-byte header remains; otherwise captured is set to
    // null.
    if (recordStart + 16 <= total) {
        r = reinterpret_cast<ElementRecord*>(const_cast<unsigned char*>(bytes) + recordStart);
        if (r->size < 0 || recordStart + 16 + int64_t{r->size} * 8 > total) return kWrongType;
    }
    if (captured) *captured = r;
    return kOk;
}

// --- expansion and reshaping ------------------------------------------------------

int32_t expandList(EngineContext* ctx, int32_t* count) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isContainerFlags(d->flags)) return kWrongType;
    uint64_t* data = valueData(ctx, 0);
    int32_t records = 0;
    if (!countRecords(data, d->size, &records)) return kWrongType;
    // The dims record of a cell or struct array is skipped, and for a struct array each field
    // record becomes its own value.
    const bool skipDims = hasDimsRecord(d->third) && records > 0;
    const int32_t n = records - (skipDims ? 1 : 0);
    // One descriptor is removed and n are added, so the new top must stay below capacity.
    if (int64_t{ctx->descTop} - 3 + int64_t{3} * n >= ctx->descCapacity) return kStackOverflow;
    // The container's descriptor words are reused for the first element.
    ctx->descTop -= 3;
    auto* r = reinterpret_cast<ElementRecord*>(data);
    if (skipDims) r = r->next();
    // Element data slides down over the headers, starting at the container's own data, so the
    // values end up packed with no gaps.
    uint64_t* to = data;
    int32_t* w = ctx->descriptorWords() + ctx->descTop;
    for (int32_t i = 0; i < n; ++i) {
        // Read the header before the move: the data slide down over it.
        const ElementRecord header = *r;
        ElementRecord* next = r->next();
        std::memmove(to, r->data(), static_cast<size_t>(header.size) * 8);
        to += header.size;
        w[0] = header.flags;
        w[1] = header.size;
        w[2] = header.third;
        w += 3;
        r = next;
    }
    ctx->descTop += 3 * n;
    // The data top is set to the end of the last moved value, which releases the header cells.
    ctx->dataTop = static_cast<int32_t>(to - ctx->dataCells());
    if (count) *count = n;
    return kOk;
}

int32_t reshapeContainer(EngineContext* ctx, int32_t ndims, const int32_t* dims) {
    ContainerInfo c;
    if (describeAt(ctx, 0, &c) != kOk) return kWrongType;
    const bool structs = c.subtype == kContainerStruct || c.subtype == kContainerStructArray;
    // Without dims, a cell or struct array loses its dims record and becomes a list, while lists
    // and single structs are left as they are.
    if (dims == nullptr) {
        if (!hasDimsRecord(c.subtype)) return kOk;
        return replaceDimsRecord(ctx, -1, nullptr, kContainerList);
    }
    if (ndims > kMaxContainerDims) return kOutOfRangeArg;
    // The extra slot takes a struct array's field count after the dims.
    int32_t values[kMaxContainerDims + 1] = {1, 1};
    int32_t nd = ndims < 2 ? 2 : ndims;
    for (int32_t i = 0; i < ndims; ++i) values[i] = dims[i];
    // A single dim n means n x 1, unlike pushCellArray, which builds n x n.
    if (ndims == 1) values[1] = 1;
    while (nd > 2 && values[nd - 1] == 1) --nd;
    int64_t product = 1;
    for (int32_t i = 0; i < nd; ++i) {
        if (values[i] < 0) return kBadSize;
        product *= values[i];
        if (product > INT32_MAX) return kBadSize;
    }
    // A reshape keeps the element count; for example, six elements accept 2 x 3 or 3 x 2 but not 4
    // x 2.
    if (product != c.numel) return kBadSize;
    // Any empty container is stored as 0 x 0 whatever shape was asked for.
    if (c.numel == 0) {
        nd = 2;
        values[0] = values[1] = 0;
    }
    int32_t k = nd;
    // Structs gain their field count as the last value, so even a single struct becomes a struct
    // array with a dims record.
    if (structs) values[k++] = c.fieldCount;
    return replaceDimsRecord(ctx, k, values, structs ? kContainerStructArray : kContainerCell);
}

int32_t reshapeValue(EngineContext* ctx, int32_t ndims, const int32_t* dims) {
    if (isContainerAt(ctx, 0)) return reshapeContainer(ctx, ndims, dims);
    ArrayView v;
    if (viewArray(ctx, 0, &v) != kOk) return kWrongType;
    int32_t values[kMaxDims];
    int32_t nd;
    // Without dims, the array becomes a column of numel x 1.
    if (dims == nullptr) {
        nd = 2;
        values[0] = static_cast<int32_t>(v.numel);
        values[1] = 1;
    } else {
        if (ndims > kMaxDims) return kOutOfRangeArg;
        nd = ndims < 2 ? 2 : ndims;
        values[0] = values[1] = 1;
        for (int32_t i = 0; i < ndims; ++i) values[i] = dims[i];
    }
    int64_t product = 1;
    for (int32_t i = 0; i < nd; ++i) {
        if (values[i] < 0) return kBadSize;
        product *= values[i];
        if (product > INT32_MAX) return kBadSize;
    }
    if (product != v.numel) return kBadSize;
    // Double arrays with at most two dims drop their typed header and are stored plain; every
    // other array keeps or gains a typed header of nd dims.
    const bool toPlain = isDoubleCode(v.code) && nd <= 2;
    ValueDescriptor* d = descriptorAt(ctx, 0);
    const int32_t hn = toPlain ? 0 : typedHeaderCells(nd);
    const int64_t elementCells = d->size - v.headerCells;
    const int64_t delta = hn - v.headerCells;
    if (delta > 0 && !(int64_t{ctx->dataTop} + delta < ctx->dataCapacity)) return kDataOverflow;
    uint64_t* p = v.data;
    if (delta != 0) std::memmove(p + hn, p + v.headerCells, static_cast<size_t>(elementCells) * 8);
    if (toPlain) {
        // In plain form, the flags mark only complexity and the third word holds the column count.
        // For example, six doubles reshaped to 2 x 3 get 3, and an empty array gets 0.
        d->flags = v.code == kCodeDoubleComplex ? kFlagComplex : 0;
        d->third = product == 0 ? 0 : values[1];
    } else {
        auto* h = reinterpret_cast<TypedArrayHeader*>(p);
        h->code = v.code;
        h->ndims = nd;
        std::memcpy(h->dims(), values, sizeof(int32_t) * static_cast<size_t>(nd));
        // After an odd number of dims, the following int32 slot in the header is zeroed.
        if (nd & 1) h->dims()[nd] = 0;
        // A value that was plain gets the block descriptor of a typed array.
        if (v.plain()) {
            d->flags = kFlagBlock;
            d->third = kBlockTypedArray;
        }
    }
    d->size += static_cast<int32_t>(delta);
    ctx->dataTop += static_cast<int32_t>(delta);
    return kOk;
}

int32_t listToStructArray(EngineContext* ctx) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    // Only lists and cells are converted, and each of their elements must be a single struct.
    if (!isContainerFlags(d->flags) || (d->third != kContainerList && d->third != kContainerCell))
        return kWrongType;
    ContainerInfo c;
    if (describeAt(ctx, 0, &c) != kOk) return kWrongType;
    const int32_t n = c.numel;
    int64_t totalFields = 0;
    {
        const ElementRecord* r = c.first;
        for (int32_t i = 0; i < n; ++i, r = r->next()) {
            if (!isContainerFlags(r->flags) || r->third != kContainerStruct) return kWrongType;
            int32_t fields = 0;
            if (!countRecords(r->data(), r->size, &fields)) return kWrongType;
            totalFields += fields;
        }
    }
    // An empty list or cell becomes one empty struct, which replaces it.
    if (n == 0) {
        const int32_t st = pushEmptyStruct(ctx);
        if (st != kOk) return st;
        return dropValues(ctx, 1, 1);
    }
    // The union of the field names, kept as scratch at the far end of the
    // free data space: the last struct's fields in order, then the new fields
    // of each earlier struct, from the second-to-last back to the first.
    const int64_t scratchCells = (totalFields + 1) / 2;
    // The union of field ids is packed two per cell and sized by the total field count, an upper
    // bound; for example, 5 fields take 3 cells.
    if (int64_t{ctx->dataTop} + scratchCells >= ctx->dataCapacity) return kDataOverflow;
    auto* ids = reinterpret_cast<int32_t*>(ctx->dataCells() + ctx->dataCapacity - scratchCells);
    int32_t unionCount = 0;
    // For example, a list holding A{x, y} and B{y, z} yields the union y, z, x: B's fields in
    // order, then the new field of A.
    for (int32_t e = n - 1; e >= 0; --e) {
        const ElementRecord* s = recordAt(c.first, e);
        int32_t fields = 0;
        countRecords(s->data(), s->size, &fields);
        const auto* f = reinterpret_cast<const ElementRecord*>(s->data());
        for (int32_t i = 0; i < fields; ++i, f = f->next()) {
            bool seen = false;
            for (int32_t j = 0; j < unionCount && !seen; ++j) seen = ids[j] == f->nameId;
            if (!seen) ids[unionCount++] = f->nameId;
        }
    }
    // Size of the result: each element holds every union field, [] where absent.
    const bool single = n == 1;
    // Several structs form an n x 1 struct array whose dims record also carries the union count; a
    // single struct needs no dims record.
    int64_t cells = single ? 0 : dimsRecordCells(3);
    for (int32_t e = 0; e < n; ++e) {
        const ElementRecord* s = recordAt(c.first, e);
        int32_t fields = 0;
        countRecords(s->data(), s->size, &fields);
        const auto* firstField = reinterpret_cast<const ElementRecord*>(s->data());
        for (int32_t j = 0; j < unionCount; ++j) {
            const ElementRecord* f = findField(firstField, fields, ids[j]);
            cells += 2 + (f ? f->size : 0);
        }
    }
    // The scratch ids sit at the far end of the data space and are still read after the push, so
    // the new value must not reach them.
    if (int64_t{ctx->dataTop} + cells + scratchCells >= ctx->dataCapacity) return kDataOverflow;
    uint64_t* out = nullptr;
    const int32_t st =
        pushValueSlot(ctx, kFlagContainer, cells, single ? kContainerStruct : kContainerStructArray, &out);
    if (st != kOk) return st;
    // The list is now at depth 1; its records did not move.
    uint64_t* at = out;
    if (!single) {
        const int32_t values[3] = {n, 1, unionCount};
        at = writeDimsRecord(at, 3, values);
    }
    for (int32_t e = 0; e < n; ++e) {
        const ElementRecord* s = recordAt(c.first, e);
        int32_t fields = 0;
        countRecords(s->data(), s->size, &fields);
        const auto* firstField = reinterpret_cast<const ElementRecord*>(s->data());
        for (int32_t j = 0; j < unionCount; ++j) {
            const ElementRecord* f = findField(firstField, fields, ids[j]);
            auto* r = reinterpret_cast<ElementRecord*>(at);
            if (f) {
                // A present field is copied whole, with its header and name id.
                std::memcpy(r, f, static_cast<size_t>(f->size + 2) * 8);
            } else {
                // An absent field becomes an empty value with flags 0 and size 0, named by the
                // union id.
                r->flags = 0;
                r->size = 0;
                r->third = 0;
                r->nameId = ids[j];
            }
            at += 2 + r->size;
        }
    }
    // The result sits on top and the list below it, at depth 1, is dropped.
    return dropValues(ctx, 1, 1);
}

}  // namespace kvx
