// Conversions between arrays, lists, cells and struct arrays: num2list,
// num2cell, structarray, struct2cell and cell2struct.
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/core/structs_cells.h"
#include "engine/core/structs_cells_internal.h"
#include "engine/core/sums_stats.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

namespace {

// The kind selects which push function makes a result of the same class. Char and logical arrays
// are integer-class arrays, distinguished by their value tests.
enum ArrayKind { kArrayDouble = 1, kArraySingle, kArrayInteger, kArrayChar, kArrayLogical };

// A numeric, char or logical array read for copying its elements.
struct ArrayInfo {
    int32_t kind = 0;
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int32_t numel = 0;
    uint8_t* re = nullptr;
    uint8_t* im = nullptr;  // double and single only
    int32_t width = 0;      // bytes per element (per part)
    uint8_t isUnsigned = 0;
};

// Tries the double, single and integer-class readers in turn. The integer-class reader also reads
// char and logical arrays, which are then told apart. A value that no reader takes gives
// kWrongType47.
int32_t readArray(EngineContext* ctx, int32_t depth, ArrayInfo* a) {
    double* dr = nullptr;
    double* di = nullptr;
    float* fr = nullptr;
    float* fi = nullptr;
    void* data = nullptr;
    if (getDoubleArray(ctx, depth, &a->ndims, a->dims, &a->numel, &dr, &di) == kOk) {
        a->kind = kArrayDouble;
        a->re = reinterpret_cast<uint8_t*>(dr);
        a->im = reinterpret_cast<uint8_t*>(di);
        a->width = 8;
    } else if (getSingleArray(ctx, depth, &a->ndims, a->dims, &a->numel, &fr, &fi) == kOk) {
        a->kind = kArraySingle;
        a->re = reinterpret_cast<uint8_t*>(fr);
        a->im = reinterpret_cast<uint8_t*>(fi);
        a->width = 4;
    } else if (getIntegerArray(ctx, depth, &a->ndims, a->dims, &a->numel, &a->width, &a->isUnsigned, &data) ==
               kOk) {
        a->kind = isCharValue(ctx, depth) ? kArrayChar : (isLogicalValue(ctx, depth) ? kArrayLogical : kArrayInteger);
        a->re = static_cast<uint8_t*>(data);
    } else {
        return kWrongType47;
    }
    return kOk;
}

// Pushes an uninitialised array of the class of a (complex when a is).
int32_t pushArrayLike(EngineContext* ctx, const ArrayInfo& a, int32_t ndims, const int32_t* dims, uint8_t** re,
                      uint8_t** im) {
    *im = nullptr;
    // Only double and single results get an imaginary part, and only when a has one.
    switch (a.kind) {
        case kArrayDouble: {
            double* r = nullptr;
            double* i = nullptr;
            const int32_t st = pushDoubleArray(ctx, ndims, dims, &r, a.im ? &i : nullptr);
            *re = reinterpret_cast<uint8_t*>(r);
            *im = reinterpret_cast<uint8_t*>(i);
            return st;
        }
        case kArraySingle: {
            float* r = nullptr;
            float* i = nullptr;
            const int32_t st = pushSingleArray(ctx, ndims, dims, &r, a.im ? &i : nullptr);
            *re = reinterpret_cast<uint8_t*>(r);
            *im = reinterpret_cast<uint8_t*>(i);
            return st;
        }
        case kArrayChar: {
            char16_t* c = nullptr;
            const int32_t st = pushCharArray(ctx, ndims, dims, &c);
            *re = reinterpret_cast<uint8_t*>(c);
            return st;
        }
        case kArrayLogical:
            return pushLogicalArray(ctx, ndims, dims, re);
        default: {
            void* d = nullptr;
            const int32_t st = pushIntegerArray(ctx, ndims, dims, a.width, a.isUnsigned, &d);
            *re = static_cast<uint8_t*>(d);
            return st;
        }
    }
}

// Copies element from of a into slot to of a result with the same width, copying the imaginary
// part only when both have one.
void copyElement(const ArrayInfo& a, int64_t from, uint8_t* re, uint8_t* im, int64_t to) {
    std::memcpy(re + to * a.width, a.re + from * a.width, static_cast<size_t>(a.width));
    if (im && a.im) std::memcpy(im + to * a.width, a.im + from * a.width, static_cast<size_t>(a.width));
}

// Pushes element k of a as a 1-by-1 value: a double is complex only when its
// imaginary part is nonzero; a single is complex whenever a is.
int32_t pushElement(EngineContext* ctx, const ArrayInfo& a, int64_t k) {
    if (a.kind == kArrayDouble) {
        double re = 0, im = 0;
        std::memcpy(&re, a.re + k * 8, 8);
        if (a.im) std::memcpy(&im, a.im + k * 8, 8);
        return pushComplex(ctx, re, im);
    }
    // Kinds other than double push a 1-by-1 array of a's class and copy the element into it.
    const int32_t one[2] = {1, 1};
    uint8_t* re = nullptr;
    uint8_t* im = nullptr;
    if (int32_t st = pushArrayLike(ctx, a, 2, one, &re, &im)) return st;
    copyElement(a, k, re, im, 0);
    return kOk;
}

// Pushes an empty list above the array at depth 0 and appends every element
// of it in storage order.
int32_t listOfElements(EngineContext* ctx, const ArrayInfo& a) {
    if (int32_t st = pushEmptyList(ctx)) return st;
    for (int64_t k = 0; k < a.numel; ++k) {
        int32_t st = pushElement(ctx, a, k);
        if (st == kOk) st = appendToList(ctx);
        // On failure the partial list is dropped, leaving the array in place.
        if (st) {
            dropValues(ctx, 0, 1);
            return st;
        }
    }
    return kOk;
}

// The element record offsets (in cells from the first element record) of a
// container's n element records, in scratch room leaving keepFree cells.
int32_t indexRecords(EngineContext* ctx, ElementRecord* first, int64_t n, int64_t keepFree, int64_t** offsets) {
    void* p = nullptr;
    // One int64 offset per record takes n cells.
    if (int32_t st = sc::reserveWork(ctx, n, keepFree, &p)) return st;
    *offsets = static_cast<int64_t*>(p);
    const ElementRecord* r = first;
    for (int64_t i = 0; i < n; ++i, r = r->next())
        (*offsets)[i] = reinterpret_cast<const uint64_t*>(r) - reinterpret_cast<const uint64_t*>(first);
    return kOk;
}

// Finds record i through its offset.
const ElementRecord* recordAt(const ElementRecord* first, const int64_t* offsets, int64_t i) {
    return reinterpret_cast<const ElementRecord*>(reinterpret_cast<const uint64_t*>(first) + offsets[i]);
}

// Cells of the element records of the container at depth.
int64_t elementCells(EngineContext* ctx, int32_t depth, const ElementRecord* first) {
    const auto* start = reinterpret_cast<const uint64_t*>(valueData(ctx, depth));
    return descriptorAt(ctx, depth)->size - (reinterpret_cast<const uint64_t*>(first) - start);
}

}  // namespace

// num2list(A) lists A's elements in storage order. num2list(A, dim) lists A's slices along dim,
// and a dim beyond A's dims gives a list holding A itself. An empty A gives an empty list.
int32_t builtinNum2list(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1 || nargin > 2) return kWrongType47;
    ArrayInfo a;
    if (int32_t st = readArray(ctx, nargin - 1, &a)) return st;
    int32_t dim = 0;
    if (nargin == 2) {
        // Popping the dimension leaves A at depth 0.
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
    }
    if (a.numel == 0) {
        // Drops A, the only argument left.
        dropValues(ctx, 0, 1);
        return pushEmptyList(ctx);
    }
    // A is read again at depth 0, where it now lies.
    readArray(ctx, 0, &a);
    if (dim == 0) {
        if (int32_t st = listOfElements(ctx, a)) return st;
        return dropValues(ctx, 1, 1);
    }
    if (dim > a.ndims) return packValues(ctx, 1, 0, nullptr, 0);  // a list holding A
    // Slices along dim, each of A's size with that dimension set to 1.
    VectorLayout L;
    vectorLayout(a.ndims, a.dims, dim, &L);
    if (int32_t st = pushEmptyList(ctx)) return st;
    for (int64_t k = 0; k < L.n; ++k) {
        uint8_t* re = nullptr;
        uint8_t* im = nullptr;
        int32_t st = pushArrayLike(ctx, a, L.ndims, L.dims, &re, &im);
        if (st == kOk) {
            // Element r of slice k comes from A's storage index L.start(r) + k*L.inner.
            for (int64_t r = 0; r < L.count; ++r) copyElement(a, L.start(r) + k * L.inner, re, im, r);
            st = appendToList(ctx);
        }
        if (st) {
            dropValues(ctx, 0, 1);
            return st;
        }
    }
    return dropValues(ctx, 1, 1);
}

// num2cell(A) gives a cell of A's dims holding each element. num2cell(A, dims) folds each listed
// dimension into the pieces, so the cell has size 1 there and each piece has A's full length
// there. An empty A gives an empty list.
int32_t builtinNum2cell(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 1 || nargin > 2) return kWrongType47;
    ArrayInfo a;
    if (int32_t st = readArray(ctx, nargin - 1, &a)) return st;
    if (a.numel == 0) {
        dropValues(ctx, 0, nargin);
        return pushEmptyList(ctx);
    }
    if (nargin == 1) {
        if (int32_t st = listOfElements(ctx, a)) return st;
        // Reshaping the list of elements to A's dims gives the result its shape.
        if (int32_t st = reshapeContainer(ctx, a.ndims, a.dims)) {
            dropValues(ctx, 0, 1);
            return st;
        }
        return dropValues(ctx, 1, 1);
    }
    // The listed dimensions (each counted once; those beyond A's are ignored).
    bool listed[kMaxDims] = {};
    {
        int32_t nd = 0, d[kMaxDims], ne = 0;
        double* re = nullptr;
        double* im = nullptr;
        if (getDoubleArray(ctx, 0, &nd, d, &ne, &re, &im) != kOk) return kWrongType47;
        for (int32_t i = 0; i < ne; ++i) {
            // Each listed dimension is truncated toward zero; a value below 1, or NaN, fails with
            // kBadDim.
            const double t = re[i] < 0 ? -std::floor(-re[i]) : std::floor(re[i]);
            if (!(t >= 1)) return kBadDim;
            if (t <= a.ndims) listed[static_cast<int32_t>(t) - 1] = true;
        }
        dropValues(ctx, 0, 1);
    }
    // A moves to depth 0 once the dims argument is dropped.
    readArray(ctx, 0, &a);
    int32_t cellDims[kMaxDims];
    int32_t subDims[kMaxDims];
    for (int32_t k = 0; k < a.ndims; ++k) {
        // For a 2-by-3 A with dims [2], cellDims are (2,1) and subDims (1,3), so there are two
        // cells, each holding a 1-by-3 row.
        cellDims[k] = listed[k] ? 1 : a.dims[k];
        subDims[k] = listed[k] ? a.dims[k] : 1;
    }
    int64_t cells = 1, span = 1;
    for (int32_t k = 0; k < a.ndims; ++k) {
        cells *= cellDims[k];
        span *= subDims[k];
    }
    if (int32_t st = pushEmptyList(ctx)) return st;
    int32_t csubs[kMaxDims], ssubs[kMaxDims], full[kMaxDims];
    // For cell c and offset t within its piece, listed dims take the piece's subscript and the
    // others take the cell's. In the example above, cell (r,0) at offset t reads A at (r,t).
    for (int64_t c = 0; c < cells; ++c) {
        sc::storageSubscripts(a.ndims, cellDims, c, csubs);
        uint8_t* re = nullptr;
        uint8_t* im = nullptr;
        int32_t st = pushArrayLike(ctx, a, a.ndims, subDims, &re, &im);
        if (st == kOk) {
            for (int64_t t = 0; t < span; ++t) {
                sc::storageSubscripts(a.ndims, subDims, t, ssubs);
                for (int32_t k = 0; k < a.ndims; ++k) full[k] = listed[k] ? ssubs[k] : csubs[k];
                copyElement(a, sc::storageIndex(a.ndims, a.dims, full), re, im, t);
            }
            st = appendToList(ctx);
        }
        if (st) {
            dropValues(ctx, 0, 1);
            return st;
        }
    }
    // The list of pieces is given the cell dims.
    if (int32_t st = reshapeContainer(ctx, a.ndims, cellDims)) {
        dropValues(ctx, 0, 1);
        return st;
    }
    return dropValues(ctx, 1, 1);
}

// structarray(name, values, ...): each name, a char array or key, pairs with a list or cell of
// values, and all must have the same shape; a list counts as 1-by-numel. Element e gets field q
// from record e of the q-th values, so the records are laid out field fastest.
int32_t builtinStructarray(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin % 2 != 0) return kTooFewArgin;
    if (nargin == 0) return pushEmptyStruct(ctx);
    const int32_t pairs = nargin / 2;
    // Check the kinds and shapes, and add up the records' cells.
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int64_t recordCells = 0;
    // Kinds are checked for every pair before any shape is read.
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t nameDepth = nargin - 1 - 2 * p;
        const ValueDescriptor* nd = descriptorAt(ctx, nameDepth);
        if (!(nd->flags & kFlagKey) && !isCharValue(ctx, nameDepth)) return kWrongType47;
        const int32_t s = isContainerFlags(descriptorAt(ctx, nameDepth - 1)->flags)
                              ? descriptorAt(ctx, nameDepth - 1)->third
                              : -1;
        if (s != kContainerList && s != kContainerCell) return kWrongType47;
    }
    for (int32_t p = 0; p < pairs; ++p) {
        const int32_t valueDepth = nargin - 2 - 2 * p;
        int32_t vnd = 0, vd[kMaxDims], numel = 0, fc = 0;
        ElementRecord* first = nullptr;
        if (int32_t st = getContainerArgument(ctx, valueDepth, 'c', &vnd, vd, &numel, &fc, &first)) return st;
        if (descriptorAt(ctx, valueDepth)->third == kContainerList) {
            // A list counts as one row.
            vd[0] = 1;
            vd[1] = numel;
        }
        if (p == 0) {
            ndims = vnd;
            std::memcpy(dims, vd, sizeof dims);
        } else if (vnd != ndims) {
            return kBadSize;
        } else {
            const int32_t compare = ndims < 2 ? 2 : ndims;
            for (int32_t k = 0; k < compare; ++k) {
                if (vd[k] != dims[k]) return kIncompSize;
            }
        }
        recordCells += elementCells(ctx, valueDepth, first);
    }
    // Name identifiers and record cursors, in scratch room.
    int32_t values[kMaxDims + 1];
    int32_t k = ndims < 2 ? 2 : ndims;
    std::memcpy(values, dims, sizeof(int32_t) * static_cast<size_t>(k));
    // numel is the count of the element dims. The dims record holds those dims and then the field
    // count.
    const int64_t numel = sc::normaliseContainerDims(&k, values);
    values[k++] = pairs;
    const int64_t cells = recordCells + dimsRecordCells(k);
    void* p = nullptr;
    // Reserves pairs cursors and pairs identifiers, one int64 each.
    if (int32_t st = sc::reserveWork(ctx, 2 * int64_t{pairs}, cells + 8, &p)) return st;
    auto* cursor = static_cast<int64_t*>(p);
    auto* nameIds = cursor + pairs;
    for (int32_t q = 0; q < pairs; ++q) {
        const int32_t nameDepth = nargin - 1 - 2 * q;
        const ValueDescriptor* nd = descriptorAt(ctx, nameDepth);
        int32_t id = 0;
        if (nd->flags & kFlagKey) {
            id = nd->third;
        } else {
            char text[sc::kMaxFieldName + 1];
            int32_t length = 0;
            sc::narrowCharValue(ctx, nameDepth, text, sizeof text, &length);
            if (int32_t st = sc::internFieldName(ctx, text, length, &id)) return st;
        }
        nameIds[q] = id;
        int32_t vnd = 0, vd[kMaxDims], ne = 0, fc = 0;
        ElementRecord* first = nullptr;
        getContainerArgument(ctx, nameDepth - 1, 'c', &vnd, vd, &ne, &fc, &first);
        // Cursors are kept as offsets from the start of the data cells, not as pointers, and each
        // advances past one record per element.
        cursor[q] = reinterpret_cast<const uint64_t*>(first) - ctx->dataCells();
    }
    sc::ContainerBuilder b;
    if (int32_t st = b.begin(ctx, kContainerStructArray, cells, k, values, 2 * int64_t{pairs})) return st;
    for (int64_t e = 0; e < numel; ++e) {
        for (int32_t q = 0; q < pairs; ++q) {
            const auto* r = reinterpret_cast<const ElementRecord*>(ctx->dataCells() + cursor[q]);
            b.append(r, static_cast<int32_t>(nameIds[q]));
            // Advances by the record's size plus its two header cells.
            cursor[q] += r->size + 2;
        }
    }
    return dropValues(ctx, 1, nargin);
}

// struct2cell(s): a plain struct gives a fields-by-1 cell of its values, and a struct array gives
// a cell of dims (nf, E...). Names are dropped by appending each record with identifier 0.
int32_t builtinStruct2cell(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 1) return kWrongType47;
    const ValueDescriptor* d = descriptorAt(ctx, 0);
    if (!isContainerFlags(d->flags) || (d->third != kContainerStruct && d->third != kContainerStructArray))
        return kWrongType47;
    int32_t ndims = 0, dims[kMaxDims], numel = 0, fields = 0;
    ElementRecord* first = nullptr;
    if (int32_t st = getContainerArgument(ctx, 0, 's', &ndims, dims, &numel, &fields, &first)) return st;
    const int64_t recordCells = elementCells(ctx, 0, first);
    const int64_t total = int64_t{fields} * numel;
    if (d->third == kContainerStruct) {
        // An n-by-1 cell of the field values.
        int32_t k = 2;
        int32_t values[2] = {fields, 1};
        // A struct with no fields gives a 0-by-0 cell.
        sc::normaliseContainerDims(&k, values);
        sc::ContainerBuilder b;
        if (int32_t st = b.begin(ctx, kContainerCell, recordCells + dimsRecordCells(2), 2, values, 0))
            return st;
        const ElementRecord* r = first;
        for (int32_t i = 0; i < fields; ++i, r = r->next()) b.append(r, 0);
        return dropValues(ctx, 1, 1);
    }
    // Struct array of element dims E: a cell of dims (nf, E...) whose entry
    // (f, e...) is field f of element e.
    int32_t k = ndims + 1;
    int32_t values[kMaxDims + 1];
    values[0] = fields;
    std::memcpy(values + 1, dims, sizeof(int32_t) * static_cast<size_t>(ndims));
    // The full cell dims are kept apart because normalising may drop trailing ones or collapse an
    // empty shape, while the subscript walk needs every dim.
    const int32_t cellNdims = k;
    int32_t cellDims[kMaxDims + 1];
    std::memcpy(cellDims, values, sizeof(int32_t) * static_cast<size_t>(k));
    sc::normaliseContainerDims(&k, values);
    const int64_t cells = recordCells + dimsRecordCells(k);
    int64_t* offsets = nullptr;
    // One offset per record takes total cells of scratch, which are passed again as reserved.
    if (int32_t st = indexRecords(ctx, first, total, cells + 8, &offsets)) return st;
    sc::ContainerBuilder b;
    if (int32_t st = b.begin(ctx, kContainerCell, cells, k, values, total)) return st;
    int32_t subs[kMaxDims + 1];
    for (int64_t t = 0; t < total; ++t) {
        sc::storageSubscripts(cellNdims, cellDims, t, subs);
        const int64_t e = sc::storageIndex(ndims, dims, subs + 1);
        // Records are stored field fastest within each element, so field f of element e is record
        // e*fields+f. With 2 fields and 1-by-3 elements, t runs from 0 to 5 with f = t%2 and e =
        // t/2.
        b.append(recordAt(first, offsets, e * fields + subs[0]), 0);
    }
    return dropValues(ctx, 1, 1);
}

// cell2struct(X, fields, dim): fields is a list or cell of char arrays giving the names in order,
// and dim, 1 by default, is the dimension of X along which those names run. The struct array's
// element dims are X's dims without dim.
int32_t builtinCell2struct(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin < 2 || nargin > 3 || checkArgumentSignature(ctx, nargin, "EE[i") != kOk) return kWrongType47;
    int32_t dim = 1;
    if (nargin == 3) {
        if (int32_t st = popDimensionArgument(ctx, &dim)) return st;
    }
    // fields (depth 0): char arrays, interned in order.
    int32_t nd = 0, nameDims[kMaxDims], names = 0, fc = 0;
    ElementRecord* nameRecord = nullptr;
    getContainerArgument(ctx, 0, 'c', &nd, nameDims, &names, &fc, &nameRecord);
    int32_t xnd = 0, xdims[kMaxDims + 1], xnumel = 0;
    ElementRecord* xfirst = nullptr;
    getContainerArgument(ctx, 1, 'c', &xnd, xdims, &xnumel, &fc, &xfirst);
    if (descriptorAt(ctx, 1)->third == kContainerList) {
        xnd = 2;
        xdims[0] = 1;
        xdims[1] = xnumel;
    }
    const int64_t xCells = elementCells(ctx, 1, xfirst);
    // X's dims padded with ones up to dim; the element dims are X's without
    // dim. Any dimension beyond X's last behaves as the one just after it.
    if (dim > xnd) dim = xnd + 1;
    int32_t pnd = xnd;
    while (pnd < dim) xdims[pnd++] = 1;
    int32_t values[kMaxDims + 1];
    int32_t k = 0;
    for (int32_t i = 0; i < pnd; ++i) {
        // For example, a 2-by-3 X with dim 1 gives element dims (3), padded to 3-by-1.
        if (i != dim - 1) values[k++] = xdims[i];
    }
    const int32_t elemNdims = k < 2 ? 2 : k;
    for (int32_t i = k; i < elemNdims; ++i) values[i] = 1;
    int32_t elemDims[kMaxDims + 1];
    std::memcpy(elemDims, values, sizeof(int32_t) * static_cast<size_t>(elemNdims));
    k = elemNdims;
    const int64_t elements = sc::normaliseContainerDims(&k, values);
    values[k++] = names;
    const int64_t cells = xCells + dimsRecordCells(k);

    void* p = nullptr;
    // Reserves names identifiers, then xnumel record offsets, one int64 each.
    if (int32_t st = sc::reserveWork(ctx, int64_t{names} + xnumel, cells + 8, &p)) return st;
    auto* nameIds = static_cast<int64_t*>(p);
    // Names are interned even when X turns out to be empty.
    for (int32_t i = 0; i < names; ++i, nameRecord = nameRecord->next()) {
        char text[sc::kMaxFieldName + 1];
        int32_t length = 0;
        if (sc::narrowCharRecord(nameRecord, text, sizeof text, &length) != kOk) return kWrongType;
        int32_t id = 0;
        if (int32_t st = sc::internFieldName(ctx, text, length, &id)) return st;
        nameIds[i] = id;
    }
    if (xnumel == 0) {
        if (int32_t st = pushEmptyStruct(ctx)) return st;
        return dropValues(ctx, 1, 2);
    }
    // X's size along dim must equal the name count.
    if (xdims[dim - 1] != names) return kIncompSize;
    int64_t* offsets = nameIds + names;
    {
        const ElementRecord* r = xfirst;
        for (int64_t i = 0; i < xnumel; ++i, r = r->next())
            offsets[i] = reinterpret_cast<const uint64_t*>(r) - reinterpret_cast<const uint64_t*>(xfirst);
    }
    sc::ContainerBuilder b;
    if (int32_t st = b.begin(ctx, kContainerStructArray, cells, k, values, int64_t{names} + xnumel)) return st;
    int32_t esubs[kMaxDims + 1], xsubs[kMaxDims + 1];
    for (int64_t e = 0; e < elements; ++e) {
        sc::storageSubscripts(elemNdims, elemDims, e, esubs);
        for (int32_t f = 0; f < names; ++f) {
            int32_t j = 0;
            // X's subscript along dim is the field index, and its other subscripts are the
            // element's. For a 2-by-3 X with dim 1, element e and field f read X at (f,e), storage
            // index f*3+e.
            for (int32_t i = 0; i < pnd; ++i) xsubs[i] = i == dim - 1 ? f : esubs[j++];
            const int64_t x = sc::storageIndex(pnd, xdims, xsubs);
            b.append(recordAt(xfirst, offsets, x), static_cast<int32_t>(nameIds[f]));
        }
    }
    return dropValues(ctx, 1, 2);
}

}  // namespace kvx
