// Concatenation of arrays and containers, list building and struct merging.
#include "engine/core/concat.h"

#include <cstring>

#include "engine/core/concat_containers.h"
#include "engine/core/reshape_arrays.h"
#include "engine/values/containers.h"
#include "engine/values/indexing.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

// Upper limit for the dimension given to cat, horzcat and vertcat.
constexpr int32_t kMaxCatDim = 16;

enum class Kind { Array, ListOrCell, Struct, Other };

// Plain and typed arrays share one kind, so they may be mixed and are converted later. Lists and
// cells share another kind and may be joined together.
Kind kindAt(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (isPlainMatrixFlags(d->flags) || isTypedArray(*d)) return Kind::Array;
    if (isContainerFlags(d->flags)) {
        if (d->third == kContainerList || d->third == kContainerCell) return Kind::ListOrCell;
        if (d->third == kContainerStruct || d->third == kContainerStructArray) return Kind::Struct;
    }
    return Kind::Other;
}

// Field-name identifiers kept as scratch at the far end of the free data
// space, out of reach of the values pushed meanwhile as long as they fit.
struct IdScratch {
    // Points into the free end of data space, so the ids die with the next push that reaches that
    // far.
    int32_t* ids = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;

    // Ids are four bytes and two fit in one cell, plus one spare cell. For n = 5 that is 3 + 1 = 4
    // cells at the very end. The call fails when the data top would reach them.
    int32_t reserve(EngineContext* ctx, int64_t n) {
        const int64_t cells = (n + 1) / 2 + 1;
        if (int64_t{ctx->dataTop} + cells >= ctx->dataCapacity) return kDataOverflow;
        ids = reinterpret_cast<int32_t*>(ctx->dataCells() + ctx->dataCapacity - cells);
        capacity = static_cast<int32_t>(n);
        return kOk;
    }
    // Linear search, so building a union of k ids costs up to k squared comparisons.
    bool contains(int32_t id) const {
        for (int32_t i = 0; i < count; ++i)
            if (ids[i] == id) return true;
        return false;
    }
    // Duplicates and ids beyond the reserved capacity are silently dropped.
    void add(int32_t id) {
        if (!contains(id) && count < capacity) ids[count++] = id;
    }
};

// The field records of the first element of the struct or struct array at
// depth, and their count.
int32_t firstFields(EngineContext* ctx, int32_t depth, const ElementRecord** first, int32_t* fields) {
    // A scalar struct's field records are its elements. For a struct array, the records of its
    // first element are used.
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    if (d->third == kContainerStruct) {
        int32_t count = 0;
        ElementRecord* r = nullptr;
        if (int32_t st = getContainerElements(ctx, depth, &count, &r)) return st;
        *first = r;
        *fields = count;
        return kOk;
    }
    int32_t nd = 0, numel = 0;
    int32_t dims[kMaxDims];
    ElementRecord* r = nullptr;
    if (int32_t st = getContainerArgument(ctx, depth, 's', &nd, dims, &numel, fields, &r)) return st;
    *first = numel > 0 ? r : nullptr;
    if (numel == 0) *fields = 0;  // no element carries the names
    return kOk;
}

// The top m values from the deepest up, each found from the one below it
// (finding a value by its depth walks every value above it, so that reading
// all m by depth would cost m^2).
class ValueCursor {
public:
    // Starts at the deepest of the top m values. Their data lie back to back from the deepest
    // upward, so each step only adds the current size.
    ValueCursor(EngineContext* ctx, int32_t m) : ctx_(ctx), depth_(m - 1), data_(valueData(ctx, m - 1)) {}
    int32_t depth() const { return depth_; }
    // The array at the cursor; 47 for any other value.
    int32_t read(ArrayData* a) const {
        const ValueDescriptor* d = descriptorAt(ctx_, depth_);
        ArrayTarget t;
        if (describeArray(d->flags, d->size, d->third, data_, &t) != kOk) return kWrongType47;
        a->subtype = t.subtype;
        a->code = t.code;
        a->elementBytes = t.elementBytes;
        a->isComplex = t.im != nullptr;
        a->ndims = t.ndims;
        std::memcpy(a->dims, t.dims, sizeof(int32_t) * static_cast<size_t>(t.ndims));
        a->numel = t.numel;
        a->re = static_cast<uint8_t*>(t.re);
        a->im = static_cast<uint8_t*>(t.im);
        return kOk;
    }
    // Must be called before the depth drops below 0, since it reads the current descriptor.
    void next() {
        data_ += descriptorAt(ctx_, depth_)->size;
        --depth_;
    }
    // After the value at the cursor changed size in place.
    void reload() { data_ = valueData(ctx_, depth_); }

private:
    EngineContext* ctx_;
    int32_t depth_;
    uint64_t* data_;
};

// Concatenates the top m arrays (all already of the class of the deepest,
// which the result takes, char and logical included) along the zero-based
// dim dz; the result replaces the m values.
int32_t concatArrays(EngineContext* ctx, int32_t m, int32_t dz) {
    // Reference: the first value with more than two dims or at least one row.
    int32_t ref = -1;
    ArrayData refData;
    {
        // Scans from the deepest upward. Values before ref are all two-dimensional with zero rows.
        ValueCursor at(ctx, m);
        for (int32_t i = 0; i < m && ref < 0; ++i, at.next()) {
            ArrayData a;
            if (int32_t st = at.read(&a)) return st;
            if (a.ndims > 2 || a.dims[0] >= 1) {
                ref = i;
                refData = a;
            }
        }
    }
    int32_t nd = 0;
    int32_t rdims[kMaxDims];
    bool isComplex = false;
    ArrayData first;
    // The result takes the class of the deepest value, whatever the reference is.
    if (int32_t st = readArrayData(ctx, m - 1, &first)) return st;
    // Every value is an empty 2-D array with zero rows. The result is then an empty array shaped
    // like the topmost value, padded with 1s up to dz. Example: 0x3 values along dz = 2 give
    // 0x3x1.
    if (ref < 0) {
        ArrayData last;
        if (int32_t st = readArrayData(ctx, 0, &last)) return st;
        nd = last.ndims;
        std::memcpy(rdims, last.dims, sizeof(int32_t) * nd);
        while (nd <= dz) rdims[nd++] = 1;
        ArrayData out;
        if (int32_t st = pushArrayLike(ctx, first, nd, rdims, false, &out)) return st;
        return dropValues(ctx, 1, m);
    }
    nd = refData.ndims;
    std::memcpy(rdims, refData.dims, sizeof(int32_t) * nd);
    while (nd <= dz) rdims[nd++] = 1;
    isComplex = refData.isComplex;
    // along starts as the reference's extent and grows by each later part's extent.
    int64_t along = rdims[dz];
    ValueCursor later(ctx, m);
    // Moves the cursor to the value just after ref.
    for (int32_t i = 0; i <= ref; ++i) later.next();
    for (int32_t i = ref + 1; i < m; ++i, later.next()) {
        ArrayData a;
        if (int32_t st = later.read(&a)) return st;
        // Parts with zero columns, or with two dims and zero rows, add nothing and are not
        // checked.
        if (a.dims[1] == 0 || (a.ndims == 2 && a.dims[0] == 0)) continue;  // passed over
        // Every dim except dz must equal the reference's, and missing trailing dims count as 1.
        if (a.ndims > nd) return kIncompSize;
        for (int32_t k = 0; k < nd; ++k) {
            if (k == dz) continue;
            const int32_t size = k < a.ndims ? a.dims[k] : 1;
            if (size != rdims[k]) return kIncompSize;
        }
        // Example: 2x3 followed by 2x4 along dz = 1 gives along 7, and the result is 2x7.
        along += dz < a.ndims ? a.dims[dz] : 1;
        isComplex = isComplex || a.isComplex;
    }
    // The summed extent must fit in an int32 dim.
    if (along > 2147483647) return kObjTooLarge;
    rdims[dz] = static_cast<int32_t>(along);

    ArrayData out;
    // The result is complex when any counted part is complex.
    if (int32_t st = pushArrayLike(ctx, first, nd, rdims, isComplex, &out)) return st;
    // With no elements there is nothing to copy, so the result only replaces the arguments.
    if (out.numel == 0) return dropValues(ctx, 1, m);
    // Blocks: `inner` elements stored faster than dz, `outer` slower.
    int64_t inner = 1, outer = 1;
    // Dim 1 is stored fastest, then dim 0, then dims 2 and up. Joining along dim 1 therefore
    // copies runs of columns, one run per row and page.
    if (dz == 1) {
        for (int32_t k = 0; k < nd; ++k)
            if (k != 1) outer *= rdims[k];
    } else {
        inner = rdims[1];
        for (int32_t k = 0; k < dz; ++k)
            if (k != 1) inner *= rdims[k];
        // The columns (dim 1) are already inside `inner`: with dz = 0 the
        // blocks are the pages.
        for (int32_t k = dz + 1; k < nd; ++k)
            if (k != 1) outer *= rdims[k];
    }
    // rowBytes is the size of one output block along dz. Example: 2x3 and 2x4 along dz = 1 give
    // outer 2 and rowBytes 7·eb. The parts copy 3·eb at offset 0 and 4·eb at offset 3·eb in each
    // block.
    const int64_t eb = out.elementBytes;
    const int64_t rowBytes = int64_t{rdims[dz]} * inner * eb;
    int64_t offset = 0;  // along dz
    ValueCursor part(ctx, m + 1);  // one deeper: the result is on top
    // Values before ref are empty, so they are skipped without being read.
    for (int32_t i = 0; i < ref; ++i) part.next();
    for (int32_t i = ref; i < m; ++i, part.next()) {
        ArrayData a;
        part.read(&a);
        // Charges each part's element count plus a fixed 16 to kernelWork. A true answer ends the
        // copy at once with kOk.
        if (kernelWork(a.numel + 16)) return kOk;
        // The same skip rule as the size pass, so offsets stay in step with along. The reference
        // itself is never skipped.
        if (i > ref && (a.dims[1] == 0 || (a.ndims == 2 && a.dims[0] == 0))) continue;
        // A part with fewer dims than dz + 1 has extent 1 along dz. Example: dz = 0 joining 2x3
        // and 1x3 copies 6·eb and then 3·eb at offset 6·eb in a 3x3 result.
        const int64_t c = dz < a.ndims ? a.dims[dz] : 1;
        const int64_t blockBytes = c * inner * eb;
        for (int64_t o = 0; o < outer; ++o) {
            uint8_t* dst = out.re + o * rowBytes + offset * inner * eb;
            std::memcpy(dst, a.re + o * blockBytes, static_cast<size_t>(blockBytes));
            // Real parts of a complex result get a zeroed imaginary block.
            if (isComplex) {
                uint8_t* di = out.im + o * rowBytes + offset * inner * eb;
                if (a.im)
                    std::memcpy(di, a.im + o * blockBytes, static_cast<size_t>(blockBytes));
                else
                    std::memset(di, 0, static_cast<size_t>(blockBytes));
            }
        }
        offset += c;
    }
    return dropValues(ctx, 1, m);
}

// Converts the top m arrays to the class of the deepest of them.
int32_t convertToFirstClass(EngineContext* ctx, int32_t m) {
    // Only the deepest value's code matters, and a non-array there is refused.
    int32_t code = 0;
    if (getElementCode(ctx, m - 1, &code)) return kWrongType47;
    ValueCursor at(ctx, m);
    // The deepest value is skipped because it already has the target class.
    for (at.next(); at.depth() >= 0; at.next()) {
        const int32_t depth = at.depth();
        ArrayData a;
        // A value that cannot be read as an array also falls through to conversion, which reports
        // the error.
        if (at.read(&a) == kOk && a.code == code) continue;  // already of the class
        if (kernelWork(64)) return kOk;
        int32_t st;
        // Double and single conversions run through double_ with a flag. Integer classes pass the
        // code's low seven bits and its unsigned bit to int8.
        if (isDoubleCode(code))
            st = double_(ctx, depth, 0, nullptr);
        else if (isSingleCode(code))
            st = double_(ctx, depth, 1, nullptr);
        else
            st = int8(ctx, depth, code & 0x7F, (code & kCodeUnsigned) ? 1 : 0, 0);
        if (st) return st == kWrongType ? kWrongType47 : st;
        // The value changed size in place, so the cursor rereads its data address.
        at.reload();
    }
    return kOk;
}

// Containers: replace each by its position array, concatenate those, and
// rebuild the container above the originals.
int32_t concatContainers(EngineContext* ctx, int32_t m, int32_t dz, bool structs) {
    // fields stays -1 for lists and cells, telling the rebuild that no field layout applies.
    int32_t fields = -1;
    if (structs) {
        // The union of the field names: the last value's fields in order,
        // then those of each earlier value not yet present.
        int64_t total = 0;
        // The summed field counts bound the union's size. The scratch is reserved once, before any
        // push.
        for (int32_t depth = 0; depth < m; ++depth) {
            const ElementRecord* f = nullptr;
            int32_t count = 0;
            if (int32_t st = firstFields(ctx, depth, &f, &count)) return st;
            total += count;
        }
        IdScratch u;
        if (int32_t st = u.reserve(ctx, total)) return st;
        for (int32_t depth = 0; depth < m; ++depth) {
            const ElementRecord* f = nullptr;
            int32_t count = 0;
            // The status is ignored because the same call succeeded in the counting pass.
            firstFields(ctx, depth, &f, &count);
            for (int32_t i = 0; i < count; ++i, f = f->next()) u.add(f->nameId);
        }
        // Re-lay every value on the union, bringing each to the top in turn.
        for (int32_t i = 0; i < m; ++i) {
            // m rotations by one bring each value to the top once and leave the original order.
            // Each value is re-laid on the union there, so every struct ends up with the same
            // field order.
            if (m > 1) {
                if (int32_t st = rotateValues(ctx, m, 1)) return st;
            }
            if (int32_t st = normalizeStructFields(ctx, u.ids, u.count)) return st;
        }
        fields = u.count;
    }
    // Each pushed positions array is an ordinary array, so concatArrays can join them like any
    // other arrays.
    for (int32_t i = 0; i < m; ++i) {
        int32_t f = -1;
        // Value i (0 = deepest) lies at depth m - 1 - i, plus the i arrays pushed.
        if (int32_t st = pushContainerPositions(ctx, m - 1, &f)) return st;
    }
    // The m position arrays are replaced by their concatenation, and the originals stay below it.
    if (int32_t st = concatArrays(ctx, m, dz)) return st;
    // The container is rebuilt from the joined positions, on the union when fields is not -1.
    if (int32_t st = rebuildContainerFromPositions(ctx, fields)) return st;
    // Drops the m original containers beneath the rebuilt one.
    return dropValues(ctx, 1, m);
}

}  // namespace

// dim < 0 means cat, whose dimension argument is the deepest of the n values. horzcat and vertcat
// pass 2 and 1.
int32_t concatenateValues(EngineContext* ctx, int32_t n, int32_t dim) {
    int32_t m = n;
    int32_t extra = 0;  // the dimension argument of cat
    if (dim < 0) {
        if (n < 1) return kTooFewArgin;
        int32_t d = 0;
        int32_t st = getIntegerScalar(ctx, n - 1, 0, &d);
        if (st) return st == kWrongType ? kWrongType47 : st;
        dim = d;
        m = n - 1;
        extra = 1;
    }
    // The dimension must lie between 1 and kMaxCatDim, whether given or fixed.
    if (dim < 1 || dim > kMaxCatDim) return kBadDim;
    // With only a dimension, or no values at all, the result is an empty array. The n values
    // beneath it are dropped.
    if (m == 0) {
        if (int32_t st = pushEmpty(ctx)) return st;
        return dropValues(ctx, 1, n);
    }
    // A single value is returned unchanged, and only cat's dimension argument below it is removed.
    if (m == 1) return dropValues(ctx, 1, extra);

    const Kind lastKind = kindAt(ctx, 0);
    // Every value must share the kind of the topmost one, and other kinds are always refused.
    for (int32_t depth = 0; depth < m; ++depth) {
        const Kind k = kindAt(ctx, depth);
        if (k == Kind::Other || k != lastKind) return kWrongType47;
    }
    int32_t st;
    if (lastKind == Kind::Array) {
        if ((st = convertToFirstClass(ctx, m))) return st;
        st = concatArrays(ctx, m, dim - 1);
    } else {
        st = concatContainers(ctx, m, dim - 1, lastKind == Kind::Struct);
    }
    if (st) return st;
    // Removes cat's dimension argument, now just beneath the result; for horzcat and vertcat
    // nothing is removed.
    return dropValues(ctx, 1, extra);
}

int32_t convertCellToList(EngineContext* ctx) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    // Only cells are accepted, and kWrongType is returned for anything else.
    if (!isContainerFlags(d->flags) || d->third != kContainerCell) return kWrongType;
    return reshapeContainer(ctx, 0, nullptr);
}

// Re-lays the top struct or struct array so each element holds exactly the ids' fields, in their
// order. Missing fields get empty records, and fields not listed are dropped.
int32_t normalizeStructFields(EngineContext* ctx, const int32_t* ids, int32_t count) {
    ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isContainerFlags(d->flags) || (d->third != kContainerStruct && d->third != kContainerStructArray))
        return kWrongType;
    const bool isArray = d->third == kContainerStructArray;
    int32_t nd = 0, numel = 1, fields = 0;
    int32_t dims[kMaxDims];
    ElementRecord* first = nullptr;
    if (isArray) {
        if (int32_t st = getContainerArgument(ctx, 0, 's', &nd, dims, &numel, &fields, &first)) return st;
    } else {
        if (int32_t st = getContainerElements(ctx, 0, &fields, &first)) return st;
    }
    // Already laid out on exactly these fields?
    if (fields == count) {
        // An empty struct array with a matching count is also taken as already laid out.
        bool same = true;
        const ElementRecord* r = first;
        for (int32_t i = 0; i < count && same && numel > 0; ++i, r = r->next()) same = r->nameId == ids[i];
        if (same) return kOk;
    }
    // Linear search through one element's fields. It finds the first record with that name, or
    // nullptr.
    auto findField = [&](const ElementRecord* element, int32_t id) -> const ElementRecord* {
        const ElementRecord* r = element;
        for (int32_t i = 0; i < fields; ++i, r = r->next())
            if (r->nameId == id) return r;
        return nullptr;
    };
    // A struct array starts with a dims record of nd + 1 values, the last being the field count.
    int64_t cells = isArray ? dimsRecordCells(nd + 1) : 0;
    const ElementRecord* element = first;
    // Sizing pass. Example: two elements and ids {a, b}, where only element 0 has a, of 1 cell.
    // That adds (3 + 2) + (2 + 2) = 9 cells after the dims record.
    for (int32_t e = 0; e < numel; ++e) {
        for (int32_t j = 0; j < count; ++j) {
            const ElementRecord* f = findField(element, ids[j]);
            cells += 2 + (f ? f->size : 0);
        }
        // Elements lie back to back, each taking fields records.
        for (int32_t i = 0; i < fields; ++i) element = element->next();
    }
    uint64_t* out = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, isArray ? kContainerStructArray : kContainerStruct, &out))
        return st;
    uint64_t* at = out;
    if (isArray) {
        int32_t values[kMaxDims + 1];
        std::memcpy(values, dims, sizeof(int32_t) * nd);
        values[nd] = count;
        at = writeDimsRecord(at, nd + 1, values);
    }
    element = first;
    for (int32_t e = 0; e < numel; ++e) {
        for (int32_t j = 0; j < count; ++j) {
            const ElementRecord* f = findField(element, ids[j]);
            auto* r = reinterpret_cast<ElementRecord*>(at);
            if (f) {
                // Copies the whole record, header included, so the field keeps its kind and name.
                std::memcpy(r, f, static_cast<size_t>(f->size + 2) * 8);
            } else {
                // A missing field becomes a zeroed two-cell header carrying only its name.
                std::memset(r, 0, 16);
                r->nameId = ids[j];
            }
            at += 2 + r->size;
        }
        for (int32_t i = 0; i < fields; ++i) element = element->next();
    }
    // The original value beneath the rebuilt one is dropped.
    return dropValues(ctx, 1, 1);
}

namespace core {

// With a cancel scope open: joining a very long list of values stops on a
// request.
int32_t horzcat(EngineContext* ctx, int32_t nargin, int32_t) {
    return withKernelCancel(ctx, [&] { return concatenateValues(ctx, nargin, 2); });
}
int32_t vertcat(EngineContext* ctx, int32_t nargin, int32_t) {
    return withKernelCancel(ctx, [&] { return concatenateValues(ctx, nargin, 1); });
}
int32_t cat(EngineContext* ctx, int32_t nargin, int32_t) {
    return withKernelCancel(ctx, [&] { return concatenateValues(ctx, nargin, -1); });
}

// Expands the list or cell into count values on the stack and joins them horizontally.
int32_t list2num(EngineContext* ctx, int32_t, int32_t) {
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isContainerFlags(d->flags) || (d->third != kContainerList && d->third != kContainerCell)) return kWrongType;
    int32_t count = 0;
    if (int32_t st = expandList(ctx, &count)) return st;
    return concatenateValues(ctx, count, 2);
}

namespace {

// Removes the dims record of the cell at depth in place, making it a list.
int32_t cellToListAt(EngineContext* ctx, int32_t depth) {
    // Lists pass unchanged. A cell's first record is its dims record, and it is cut out by moving
    // every cell above it down.
    ValueDescriptor* d = descriptorAt(ctx, depth);
    if (d->third != kContainerCell) return kOk;
    auto* first = reinterpret_cast<ElementRecord*>(valueData(ctx, depth));
    const int32_t cut = first->size + 2;
    uint64_t* from = reinterpret_cast<uint64_t*>(first) + cut;
    // The move covers everything up to the data top, including the data of values above this one,
    // so their positions stay consistent.
    std::memmove(first, from, static_cast<size_t>(dataTop(ctx) - from) * 8);
    d->size -= cut;
    d->third = kContainerList;
    ctx->dataTop -= cut;
    return kOk;
}

// Fuses the top n lists into one: their records already lie back to back.
void fuseLists(EngineContext* ctx, int32_t n) {
    // Only the sizes are summed, and the records themselves are not moved.
    int32_t total = 0;
    for (int32_t depth = 0; depth < n; ++depth) total += descriptorAt(ctx, depth)->size;
    // Drops the top n - 1 descriptors. The deepest one remains and takes the summed size, and its
    // list kind stays.
    ctx->descTop -= 3 * (n - 1);
    descriptorAt(ctx, 0)->size = total;
}

bool isListOrCell(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isContainerFlags(d->flags) && (d->third == kContainerList || d->third == kContainerCell);
}

}  // namespace

int32_t join(EngineContext* ctx, int32_t nargin, int32_t) {
    // With no arguments the result is an empty list.
    if (nargin == 0) return pushEmptyList(ctx);
    for (int32_t depth = 0; depth < nargin; ++depth)
        if (!isListOrCell(ctx, depth)) return kWrongType47;
    // Every cell loses its dims record first, so no dims record ends up inside the fused list.
    for (int32_t depth = 0; depth < nargin; ++depth) cellToListAt(ctx, depth);
    fuseLists(ctx, nargin);
    return kOk;
}

int32_t prependtolist(EngineContext* ctx, int32_t nargin, int32_t) {
    // The last argument, on top, must be the list or cell.
    if (nargin < 1 || !isListOrCell(ctx, 0)) return kWrongType47;
    cellToListAt(ctx, 0);
    // With only the list, the result is that list converted from a cell if needed.
    if (nargin == 1) return kOk;
    // v1 .. vk, L -> L, v1 .. vk -> L, P -> P, L -> one list.
    if (int32_t st = rotateValues(ctx, nargin, nargin - 1)) return st;
    if (int32_t st = packValues(ctx, nargin - 1, 0, nullptr, 0)) return st;
    if (int32_t st = rotateValues(ctx, 2, 1)) return st;
    fuseLists(ctx, 2);
    return kOk;
}

int32_t makelist(EngineContext* ctx, int32_t nargin, int32_t) {
    bool anyKey = false;
    for (int32_t depth = 0; depth < nargin; ++depth)
        anyKey = anyKey || (descriptorAt(ctx, depth)->flags & kFlagKey) != 0;
    // Without keys, every argument becomes a nameless element of a list.
    if (!anyKey) return packValues(ctx, nargin, 0, nullptr, 0);
    // Only key/value pairs: keys at the first, third, ... positions.
    if (nargin % 2) return kNamedArg;
    // i = 0 is the deepest argument, which must be a key. A key whose third is 0 has no usable
    // name.
    for (int32_t i = 0; i < nargin; ++i) {
        const bool key = (descriptorAt(ctx, nargin - 1 - i)->flags & kFlagKey) != 0;
        if (key != (i % 2 == 0)) return kNamedArg;
        if (key && descriptorAt(ctx, nargin - 1 - i)->third == 0) return kInvalidKey;
    }
    // Pack everything into a list, then name each value by the key before it
    // and squeeze the key records out.
    if (int32_t st = packValues(ctx, nargin, 0, nullptr, 0)) return st;
    // After packing, the records alternate key then value, and the key's third holds the name id.
    ValueDescriptor* d = descriptorAt(ctx, 0);
    uint64_t* data = valueData(ctx, 0);
    uint64_t* read = data;
    uint64_t* write = data;
    // Each value takes its key's id as its name and is moved down over the key records.
    for (int32_t i = 0; i < nargin; i += 2) {
        auto* key = reinterpret_cast<ElementRecord*>(read);
        const int32_t id = key->third;
        read += 2 + key->size;
        auto* value = reinterpret_cast<ElementRecord*>(read);
        const int64_t cells = 2 + value->size;
        value->nameId = id;
        std::memmove(write, read, static_cast<size_t>(cells) * 8);
        read += cells;
        write += cells;
    }
    // removed equals the cells of all key records, which shrink the value and the data top.
    const int32_t removed = static_cast<int32_t>(read - write);
    d->size -= removed;
    d->third = kContainerStruct;
    ctx->dataTop -= removed;
    return kOk;
}

int32_t structmerge(EngineContext* ctx, int32_t, int32_t) {
    // Both arguments must pass the "TT" check. The first is deepest at depth 1 and the second is
    // at depth 0.
    if (checkArgumentSignature(ctx, 2, "TT")) return kWrongType47;
    struct Side {
        // Defaults describe a scalar struct as a single 1x1 element.
        int32_t nd = 2, numel = 1, fields = 0;
        int32_t dims[kMaxDims] = {1, 1};
        ElementRecord* first = nullptr;
    } s[2];
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t depth = 1 - i;
        if (descriptorAt(ctx, depth)->third == kContainerStruct) {
            if (int32_t st = getContainerElements(ctx, depth, &s[i].fields, &s[i].first)) return st;
        } else if (int32_t st = getContainerArgument(ctx, depth, 's', &s[i].nd, s[i].dims, &s[i].numel, &s[i].fields,
                                                     &s[i].first)) {
            return st;
        }
    }
    // Two non-scalar sides must match in dims, while a scalar side is paired with every element of
    // the other.
    if (s[0].numel != 1 && s[1].numel != 1) {
        if (s[0].nd != s[1].nd || std::memcmp(s[0].dims, s[1].dims, sizeof(int32_t) * s[0].nd) != 0)
            return kIncompSize;
    }
    // The count comes from the non-scalar side, or is 1 when both sides are scalar.
    const int32_t count = s[0].numel != 1 ? s[0].numel : s[1].numel;
    // A scalar side always gives its single element, and others skip e·fields records.
    auto element = [&](const Side& side, int32_t e) {
        const ElementRecord* r = side.first;
        const int32_t skip = side.numel == 1 ? 0 : e * side.fields;
        for (int32_t i = 0; i < skip; ++i) r = r->next();
        return r;
    };
    auto find = [](const ElementRecord* r, int32_t fields, int32_t id) -> const ElementRecord* {
        for (int32_t i = 0; i < fields; ++i, r = r->next())
            if (r->nameId == id) return r;
        return nullptr;
    };
    // Each merged element keeps the first side's field order, with values from the second side
    // where it has that field. The second side's other fields follow.
    for (int32_t e = 0; e < count; ++e) {
        if (int32_t st = pushEmptyStruct(ctx)) return st;
        const ElementRecord* a = element(s[0], e);
        const ElementRecord* b = element(s[1], e);
        const ElementRecord* f = a;
        for (int32_t i = 0; i < s[0].fields; ++i, f = f->next()) {
            const ElementRecord* fromB = find(b, s[1].fields, f->nameId);
            if (int32_t st = pushValueFromRecord(ctx, fromB ? fromB : f)) return st;
            if (int32_t st = appendNamedField(ctx, f->nameId)) return st;
        }
        f = b;
        for (int32_t i = 0; i < s[1].fields; ++i, f = f->next()) {
            if (find(a, s[0].fields, f->nameId)) continue;
            if (int32_t st = pushValueFromRecord(ctx, f)) return st;
            if (int32_t st = appendNamedField(ctx, f->nameId)) return st;
        }
    }
    // Several elements are packed, turned into a struct array and shaped like the non-scalar side.
    // The reshape is skipped when there are no elements.
    if (count != 1) {
        if (int32_t st = packValues(ctx, count, 0, nullptr, 0)) return st;
        if (int32_t st = listToStructArray(ctx)) return st;
        const Side& shape = s[0].numel != 1 ? s[0] : s[1];
        if (count > 0) {
            if (int32_t st = reshapeContainer(ctx, shape.nd, shape.dims)) return st;
        }
    }
    // Drops both arguments beneath the result.
    return dropValues(ctx, 1, 2);
}

}  // namespace core
}  // namespace kvx
