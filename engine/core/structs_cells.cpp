/*
 * The struct, cell and list built-ins that test, build and edit containers, with helpers in sc
 * that the conversion built-ins share. Each built-in reads its arguments from the value stack by
 * depth, depth 0 being the last argument. It pushes its result above them and then calls
 * dropValues(ctx, 1, n) to remove the n arguments beneath it. Results that copy element records
 * are written through sc::ContainerBuilder: the caller first sums the cells of the records it will
 * append, plus any dims record, and passes that total to begin. Random access to records of
 * differing size goes through offset tables in scratch room from sc::reserveWork, and the scratch
 * size is passed to begin as reserved so the builder's free-space check counts it too.
 */
#include "engine/core/structs_cells.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "engine/context/symbols.h"
#include "engine/core/structs_cells_internal.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"

namespace kvx {

// --- shared helpers ----------------------------------------------------------

namespace sc {

// Brings a dims list to its stored form and returns the element count. Fewer than two dims are
// padded with ones, and none at all gives 1-by-1. Trailing ones past the second are dropped, and a
// non-positive dim counts as zero. For example (2,3,1,1) becomes (2,3) with 6 elements, and
// (2,0,4) becomes 0-by-0 with 0. dims needs room for at least two entries.
int64_t normaliseContainerDims(int32_t* ndims, int32_t* dims) {
    if (*ndims < 2) {
        if (*ndims < 1) dims[0] = 1;
        dims[1] = 1;
        *ndims = 2;
    }
    while (*ndims > 2 && dims[*ndims - 1] == 1) --*ndims;
    int64_t numel = 1;
    for (int32_t i = 0; i < *ndims; ++i) numel *= dims[i] > 0 ? dims[i] : 0;
    // Any empty shape is stored as 0-by-0, whatever its other dims were.
    if (numel == 0) {
        *ndims = 2;
        dims[0] = dims[1] = 0;
    }
    return numel;
}

// Storage order: the second subscript fastest, then the first, then the
// third and later ones.
int64_t storageIndex(int32_t ndims, const int32_t* dims, const int32_t* subs) {
    // Folds the third and later subscripts first, the highest dimension outermost, then the first
    // and the second. With dims (2,3,4) and zero-based subs (1,2,3), the loop gives 3, then
    // (3*2+1)*3+2 = 23, the last of 24 elements. A missing first or second dim counts as 1 and its
    // subscript as 0.
    int64_t index = 0;
    for (int32_t k = ndims - 1; k >= 2; --k) index = index * dims[k] + subs[k];
    const int64_t d0 = ndims > 0 ? dims[0] : 1;
    const int64_t d1 = ndims > 1 ? dims[1] : 1;
    const int64_t s0 = ndims > 0 ? subs[0] : 0;
    const int64_t s1 = ndims > 1 ? subs[1] : 0;
    return (index * d0 + s0) * d1 + s1;
}

// Inverse of storageIndex: peels the second subscript first, then the first, then the third and
// later ones, writing only the subscripts that ndims has. Index 23 with dims (2,3,4) gives subs[1]
// = 23%3 = 2, then subs[0] = 7%2 = 1, then subs[2] = 3%4 = 3.
void storageSubscripts(int32_t ndims, const int32_t* dims, int64_t index, int32_t* subs) {
    const int64_t d1 = ndims > 1 ? dims[1] : 1;
    const int64_t d0 = ndims > 0 ? dims[0] : 1;
    if (ndims > 1) subs[1] = static_cast<int32_t>(index % d1);
    index /= d1;
    if (ndims > 0) subs[0] = static_cast<int32_t>(index % d0);
    index /= d0;
    for (int32_t k = 2; k < ndims; ++k) {
        subs[k] = static_cast<int32_t>(index % dims[k]);
        index /= dims[k];
    }
}

// Pushes a container value of the given subtype with exactly cells data cells and sets the cursor
// to its start. With k > 0 a dims record of the k values is written first and the cursor moves
// past it, so callers include dimsRecordCells(k) in cells. Refuses with kDataOverflow, pushing
// nothing, when cells exceed INT32_MAX or when fewer than cells + reserved data cells are free.
int32_t ContainerBuilder::begin(EngineContext* ctx, int32_t subtype, int64_t cells, int32_t k,
                                const int32_t* values, int64_t reserved) {
    if (cells > INT32_MAX || freeDataCells(ctx) < cells + reserved) return kDataOverflow;
    uint64_t* data = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, cells, subtype, &data)) return st;
    at_ = data;
    if (k > 0) at_ = writeDimsRecord(at_, k, values);
    return kOk;
}

// Copies a record's two header cells and its size data cells, then sets the copy's name; passing 0
// drops the name, as cell entries do. A record of size 3 takes 5 cells, which is 40 bytes.
void ContainerBuilder::append(const ElementRecord* record, int32_t nameId) {
    const int64_t cells = int64_t{record->size} + 2;
    std::memcpy(at_, record, static_cast<size_t>(cells) * 8);
    reinterpret_cast<ElementRecord*>(at_)->nameId = nameId;
    at_ += cells;
}

// Writes a record whose header comes from a stack value's descriptor and whose data are that
// value's size cells, then advances by size + 2.
void ContainerBuilder::appendValue(const ValueDescriptor* d, const uint64_t* data, int32_t nameId) {
    auto* r = reinterpret_cast<ElementRecord*>(at_);
    r->flags = d->flags;
    r->size = d->size;
    r->third = d->third;
    r->nameId = nameId;
    std::memcpy(r->data(), data, static_cast<size_t>(d->size) * 8);
    at_ += int64_t{d->size} + 2;
}

// Takes cells of scratch room only when keepFree more cells would still be free afterwards, so the
// result built next still fits; otherwise returns kDataOverflow.
int32_t reserveWork(EngineContext* ctx, int64_t cells, int64_t keepFree, void** pointer) {
    if (cells + keepFree > freeDataCells(ctx) || cells > INT32_MAX) return kDataOverflow;
    return reserveScratch(ctx, static_cast<int32_t>(cells), pointer);
}

// Only a char-array block of at least one cell counts, and only when its typed header, with at
// least two dims, fits inside the record.
bool isCharRecord(const ElementRecord* r) {
    if (r->flags != kFlagBlock || r->third != kBlockCharArray || r->size < 1) return false;
    const auto* h = reinterpret_cast<const TypedArrayHeader*>(r->data());
    return h->ndims >= 2 && typedHeaderCells(h->ndims) <= r->size;
}

namespace {

// Keeps the low byte of each UTF-16 unit, writing at most capacity bytes and no terminator.
void narrowUnits(const char16_t* units, int64_t n, char* buffer, int32_t capacity) {
    for (int64_t i = 0; i < n && i < capacity; ++i) buffer[i] = static_cast<char>(units[i] & 0xFF);
}

}  // namespace

// length reports the full unit count even when only capacity bytes were written. Callers pass
// kMaxFieldName + 1 bytes, so an overlong name shows up as a length that internFieldName and
// findFieldName refuse.
int32_t narrowCharValue(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity, int32_t* length) {
    char16_t* units = nullptr;
    int32_t n = 0;
    if (!isCharValue(ctx, depth) || getCharArrayText(ctx, depth, &units, &n) != kOk) return kWrongType;
    narrowUnits(units, n, buffer, capacity);
    *length = n;
    return kOk;
}

// The record form of narrowCharValue: the unit count is the product of the record's dims.
int32_t narrowCharRecord(const ElementRecord* r, char* buffer, int32_t capacity, int32_t* length) {
    if (!isCharRecord(r)) return kWrongType;
    const auto* h = reinterpret_cast<const TypedArrayHeader*>(r->data());
    int64_t n = 1;
    for (int32_t i = 0; i < h->ndims; ++i) n *= h->dims()[i];
    // The units must lie inside the record.
    if (n < 0 || typedHeaderCells(h->ndims) + (n * 2 + 7) / 8 > r->size) return kWrongType;
    // The units follow the typed header and are packed four to a cell, so 5 units take (10+7)/8 =
    // 2 cells in the check above.
    const auto* units = reinterpret_cast<const char16_t*>(r->data() + typedHeaderCells(h->ndims));
    narrowUnits(units, n, buffer, capacity);
    *length = static_cast<int32_t>(n);
    return kOk;
}

// An empty name gives kNullName and one over kMaxFieldName gives kNameTooLong, both before the
// symbol table is consulted.
int32_t internFieldName(EngineContext* ctx, const char* text, int32_t length, int32_t* id) {
    if (length <= 0) return kNullName;
    if (length > kMaxFieldName) return kNameTooLong;
    return internSymbol(ctx, text, length, kMaxFieldName, id);
}

// Looks a name up without adding it. Lengths outside 1..kMaxFieldName give 0, which callers treat
// as no such name.
int32_t findFieldName(EngineContext* ctx, const char* text, int32_t length) {
    if (length <= 0 || length > kMaxFieldName) return 0;
    return findSymbol(ctx, text, length);
}

// Pushes the logical result, then drops the n values beneath it, so the result takes the
// arguments' place.
int32_t replaceWithLogical(EngineContext* ctx, int32_t n, bool value) {
    if (int32_t st = pushLogical(ctx, value ? 1 : 0)) return st;
    return dropValues(ctx, 1, n);
}

}  // namespace sc

// --- built-ins -----------------------------------------------------------------

namespace {

// INT32_MIN for a value that is not a container, so it equals no container subtype.
int32_t subtypeAt(EngineContext* ctx, int32_t depth) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    return isContainerFlags(d->flags) ? d->third : INT32_MIN;
}

bool isStructOrArray(int32_t subtype) { return subtype == kContainerStruct || subtype == kContainerStructArray; }

// The records of a struct or struct array at depth: all its element records,
// the field count and the element count.
struct StructView {
    ElementRecord* first = nullptr;  // first element record (after a dims record)
    int32_t fields = 0;
    int32_t numel = 0;
    int32_t ndims = 0;
    int32_t dims[kMaxDims] = {};
    int64_t recordCells = 0;  // cells of the element records
};

// Reads the struct at depth and derives recordCells as the value's size less the cells before the
// first record, such as a struct array's dims record.
int32_t viewStruct(EngineContext* ctx, int32_t depth, StructView* v) {
    if (int32_t st = getContainerArgument(ctx, depth, 's', &v->ndims, v->dims, &v->numel, &v->fields, &v->first))
        return st;
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    const auto* start = reinterpret_cast<const uint64_t*>(valueData(ctx, depth));
    v->recordCells = d->size - (reinterpret_cast<const uint64_t*>(v->first) - start);
    return kOk;
}

// Reads a field name given as a char array or a named-argument key.
int32_t nameArgument(EngineContext* ctx, int32_t depth, int32_t* id) {
    const ValueDescriptor* d = descriptorAt(ctx, depth);
    // A key carries its name's identifier in the descriptor's third word.
    if (d->flags & kFlagKey) {
        *id = d->third;
        return kOk;
    }
    char text[sc::kMaxFieldName + 1];
    int32_t length = 0;
    if (sc::narrowCharValue(ctx, depth, text, sizeof text, &length) != kOk) return kWrongType;
    return sc::internFieldName(ctx, text, length, id);
}

// Signed-byte comparison of two names, a prefix first.
int32_t compareNames(EngineContext* ctx, int32_t a, int32_t b) {
    const char* ta = "";
    const char* tb = "";
    int32_t la = 0, lb = 0;
    // An identifier of 0, or one without a name, compares as the empty name.
    if (a == 0 || getSymbolName(ctx, a, &ta, &la) != kOk) la = 0;
    if (b == 0 || getSymbolName(ctx, b, &tb, &lb) != kOk) lb = 0;
    const int32_t n = la < lb ? la : lb;
    for (int32_t i = 0; i < n; ++i) {
        // Bytes compare as signed, so a byte of 0x80 or above sorts before every ASCII byte.
        const auto ca = static_cast<signed char>(ta[i]);
        const auto cb = static_cast<signed char>(tb[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When the names are equal up to the shorter length, the shorter name comes first.
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

}  // namespace

int32_t builtinIslist(EngineContext* ctx, int32_t, int32_t) {
    // True only for a list; iscell also accepts a cell.
    return sc::replaceWithLogical(ctx, 1, subtypeAt(ctx, 0) == kContainerList);
}

int32_t builtinIscell(EngineContext* ctx, int32_t, int32_t) {
    const int32_t s = subtypeAt(ctx, 0);
    return sc::replaceWithLogical(ctx, 1, s == kContainerList || s == kContainerCell);
}

int32_t builtinIsstruct(EngineContext* ctx, int32_t, int32_t) {
    return sc::replaceWithLogical(ctx, 1, isStructOrArray(subtypeAt(ctx, 0)));
}

// replist(list, n) gives a list whose element records are the list's own records repeated n times,
// copied as whole data blocks. An n below 1 gives an empty list, and a fractional n is truncated.
// The product of n and the list's cells is formed in double, so it cannot overflow before the
// INT32_MAX test; a 4-cell list with n = 3 needs 12 cells.
int32_t builtinReplist(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 2 || checkArgumentSignature(ctx, 2, "li") != kOk) return kWrongType47;
    double n = 0;
    getRealScalar(ctx, 0, &n);
    if (n < 1) {
        if (int32_t st = pushEmptyList(ctx)) return st;
        return dropValues(ctx, 1, 2);
    }
    const int64_t size = descriptorAt(ctx, 1)->size;
    const double total = n * static_cast<double>(size);
    if (total > INT32_MAX) return kDataOverflow;
    const int64_t copies = static_cast<int64_t>(n);
    uint64_t* data = nullptr;
    if (int32_t st = pushValueSlot(ctx, kFlagContainer, copies * size, kContainerList, &data)) return st;
    // The new slot sits at depth 0, so the list is now at depth 2.
    const uint64_t* source = valueData(ctx, 2);
    for (int64_t c = 0; c < copies; ++c) std::memcpy(data + c * size, source, static_cast<size_t>(size) * 8);
    return dropValues(ctx, 1, 2);
}

namespace {

// Tells builtinStruct to fall back to building the struct field by field.
constexpr int32_t kNotPackedInPlace = -1;

// struct(name, value, ...) where every name has room for a record header
// (two cells): each header is written where its name lay and each value
// slides down behind it once, so a large value is moved a single time.
// kNotPackedInPlace when a name is too small; nothing is changed then or
// when a name is refused.
int32_t packPairsInPlace(EngineContext* ctx, int32_t nargin) {
    // The first name lies deepest, at depth nargin-1. Pair p has its name at nargin-1-2p and its
    // value just above it at nargin-2-2p.
    for (int32_t p = 0; p < nargin / 2; ++p) {
        const ValueDescriptor* name = descriptorAt(ctx, nargin - 1 - 2 * p);
        if (name->size < 2) return kNotPackedInPlace;
    }
    for (int32_t p = 0; p < nargin / 2; ++p) {
        int32_t id = 0;
        if (int32_t st = nameArgument(ctx, nargin - 1 - 2 * p, &id)) return st;
    }
    // Records are written from the start of the deepest argument's data, over the names and values
    // already read.
    uint64_t* const base = valueData(ctx, nargin - 1);
    uint64_t* at = base;
    for (int32_t p = 0; p < nargin / 2; ++p) {
        int32_t id = 0;
        nameArgument(ctx, nargin - 1 - 2 * p, &id);  // interned by the check above
        const ValueDescriptor d = *descriptorAt(ctx, nargin - 2 - 2 * p);
        const uint64_t* source = valueData(ctx, nargin - 2 - 2 * p);
        auto* r = reinterpret_cast<ElementRecord*>(at);
        // The value starts at least two cells above `at`: the header cannot
        // reach it.
        r->flags = d.flags;
        r->size = d.size;
        r->third = d.third;
        r->nameId = id;
        // memmove is used because the value's source and destination can overlap.
        std::memmove(at + 2, source, static_cast<size_t>(d.size) * 8);
        at += 2 + d.size;
    }
    // These are the total cells of the records; the new top of the data stack is the end of the
    // last record.
    const auto cells = static_cast<int32_t>(at - base);
    ctx->dataTop -= static_cast<int32_t>(dataTop(ctx) - at);
    // Each descriptor takes three words. All nargin argument descriptors are popped, and one
    // struct descriptor of cells cells is written in their place.
    ctx->descTop -= 3 * nargin;
    int32_t* w = ctx->descriptorWords() + ctx->descTop;
    w[0] = kFlagContainer;
    w[1] = cells;
    w[2] = kContainerStruct;
    ctx->descTop += 3;
    return kOk;
}

}  // namespace

// struct() gives an empty struct. A single argument must be an object, which is relabelled as a
// struct by changing only its descriptor's subtype. Pairs are first packed in place. Otherwise an
// empty struct is pushed, and each value is duplicated onto the stack and appended as a named
// field; the partial struct is dropped on any failure.
int32_t builtinStruct(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin == 0) return pushEmptyStruct(ctx);
    if (nargin == 1) {
        // A lone name lacks its value; an object becomes a plain struct with
        // the same fields.
        if (isCharValue(ctx, 0) || (descriptorAt(ctx, 0)->flags & kFlagKey)) return kTooFewArgin;
        if (!isObjectValue(ctx, 0)) return kWrongType47;
        descriptorAt(ctx, 0)->third = kContainerStruct;
        return kOk;
    }
    // An odd count leaves a name without its value.
    if (nargin % 2 != 0) return kTooFewArgin;
    // Any result other than kNotPackedInPlace, whether success or a refused name, is final.
    if (int32_t st = packPairsInPlace(ctx, nargin); st != kNotPackedInPlace) return st;
    if (int32_t st = pushEmptyStruct(ctx)) return st;
    // Arguments lie at depths nargin .. 1 above which the struct grows.
    for (int32_t p = 0; p < nargin / 2; ++p) {
        const int32_t nameDepth = nargin - 2 * p;
        int32_t id = 0;
        int32_t st = nameArgument(ctx, nameDepth, &id);
        if (st == kOk) st = duplicateValues(ctx, nameDepth - 1, 1);
        if (st == kOk) st = appendNamedField(ctx, id);
        if (st) {
            dropValues(ctx, 0, 1);
            return st;
        }
    }
    return dropValues(ctx, 1, nargin);
}

// isfield(s, name): the name is at depth 0 and the struct at depth 1. A name never interned cannot
// be a field, so the scan is skipped. Otherwise only the first fields records, one element's
// worth, are compared.
int32_t builtinIsfield(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 2 || checkArgumentSignature(ctx, 2, "tS") != kOk) return kWrongType47;
    char text[sc::kMaxFieldName + 1];
    int32_t length = 0;
    sc::narrowCharValue(ctx, 0, text, sizeof text, &length);
    const int32_t id = sc::findFieldName(ctx, text, length);
    bool found = false;
    if (id != 0) {
        StructView v;
        viewStruct(ctx, 1, &v);
        const ElementRecord* r = v.first;
        for (int32_t i = 0; i < v.fields && !found; ++i, r = r->next()) found = r->nameId == id;
    }
    return sc::replaceWithLogical(ctx, 2, found);
}

// getfield(s, name): an unknown name gives kUndefField. pushStructField pushes the field of the
// struct at depth 1, and then both arguments are dropped.
int32_t builtinGetfield(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 2 || checkArgumentSignature(ctx, 2, "tS") != kOk) return kWrongType47;
    char text[sc::kMaxFieldName + 1];
    int32_t length = 0;
    sc::narrowCharValue(ctx, 0, text, sizeof text, &length);
    const int32_t id = sc::findFieldName(ctx, text, length);
    if (id == 0) return kUndefField;
    if (int32_t st = pushStructField(ctx, 1, id)) return st;
    return dropValues(ctx, 1, 2);
}

// setfield(s, name, value): the value is at depth 0, the name at depth 1 and the struct at depth
// 2. The name is interned because it may be new. A new struct is built from copies of the old
// records: a matching field's record is replaced by the value in the same position, or the value
// is appended as the last field when none matches.
int32_t builtinSetfield(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 3 || checkArgumentSignature(ctx, 3, "tS?") != kOk) return kWrongType47;
    char text[sc::kMaxFieldName + 1];
    int32_t length = 0;
    sc::narrowCharValue(ctx, 1, text, sizeof text, &length);
    int32_t id = 0;
    if (int32_t st = sc::internFieldName(ctx, text, length, &id)) return st;
    StructView v;
    viewStruct(ctx, 2, &v);
    const ElementRecord* match = nullptr;
    const ElementRecord* r = v.first;
    for (int32_t i = 0; i < v.fields && !match; ++i, r = r->next()) {
        if (r->nameId == id) match = r;
    }
    const ValueDescriptor* value = descriptorAt(ctx, 0);
    const uint64_t* valueCells = valueData(ctx, 0);
    // Replacing keeps the two-cell header and swaps the data cells, while adding also needs a
    // header. With 10 record cells, a replaced field of 3 data cells and a 5-cell value, the
    // result is 10 + 5 - 3 = 12; a new field would give 10 + 5 + 2 = 17.
    const int64_t cells =
        v.recordCells + value->size + (match ? -int64_t{match->size} : int64_t{2});
    sc::ContainerBuilder b;
    if (int32_t st = b.begin(ctx, kContainerStruct, cells, 0, nullptr, 0)) return st;
    r = v.first;
    for (int32_t i = 0; i < v.fields; ++i, r = r->next()) {
        if (r == match) {
            b.appendValue(value, valueCells, id);
        } else {
            b.append(r, r->nameId);
        }
    }
    if (!match) b.appendValue(value, valueCells, id);
    return dropValues(ctx, 1, 3);
}

// rmfield(s, names): names is one char array, or a list or cell of them. A non-char name gives
// kWrongType, and names that are not fields are skipped. Every element's records are filtered, so
// a struct array loses the same fields from each element.
int32_t builtinRmfield(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 2 || !isStructOrArray(subtypeAt(ctx, 1))) return kWrongType47;
    // The identifiers of the names to remove, in scratch room beyond what the
    // new struct needs (it is never larger than the old one).
    StructView v;
    viewStruct(ctx, 1, &v);
    const int64_t oldSize = descriptorAt(ctx, 1)->size;
    int32_t names = 1;
    const int32_t namesSubtype = subtypeAt(ctx, 0);
    const bool many = namesSubtype == kContainerList || namesSubtype == kContainerCell;
    int32_t namesNdims = 0, namesDims[kMaxDims];
    ElementRecord* nameRecord = nullptr;
    if (many) {
        int32_t fc = 0;
        getContainerArgument(ctx, 0, 'c', &namesNdims, namesDims, &names, &fc, &nameRecord);
    } else if (!isCharValue(ctx, 0)) {
        return kWrongType;
    }
    int32_t* ids = nullptr;
    {
        void* p = nullptr;
        // Two int32 identifiers fit in each 8-byte cell, plus one extra cell; 3 names need
        // (3+1)/2+1 = 3 cells.
        if (int32_t st = sc::reserveWork(ctx, (names + 1) / 2 + 1, oldSize + 8, &p)) return st;
        ids = static_cast<int32_t*>(p);
    }
    int32_t idCount = 0;
    for (int32_t k = 0; k < names; ++k) {
        char text[sc::kMaxFieldName + 1];
        int32_t length = 0;
        int32_t st = many ? sc::narrowCharRecord(nameRecord, text, sizeof text, &length)
                          : sc::narrowCharValue(ctx, 0, text, sizeof text, &length);
        if (st) return kWrongType;
        const int32_t id = sc::findFieldName(ctx, text, length);
        // Unknown names are left out, so identifier 0 never matches.
        if (id != 0) ids[idCount++] = id;
        if (many) nameRecord = nameRecord->next();
    }
    auto removed = [&](int32_t id) {
        for (int32_t k = 0; k < idCount; ++k) {
            if (ids[k] == id) return true;
        }
        return false;
    };
    int64_t keptCells = 0;
    int64_t keptRecords = 0;
    // A struct array holds fields records per element, so all fields*numel records are scanned.
    const int64_t total = int64_t{v.fields} * v.numel;
    const ElementRecord* r = v.first;
    for (int64_t i = 0; i < total; ++i, r = r->next()) {
        if (!removed(r->nameId)) {
            keptCells += r->size + 2;
            ++keptRecords;
        }
    }
    const bool isArray = subtypeAt(ctx, 1) == kContainerStructArray;
    int32_t values[kMaxDims + 1];
    int32_t k = 0;
    if (isArray) {
        // The field count drops by the fields removed from each element.
        int32_t fields = v.fields;
        // For example, 2 elements of 3 fields with one field removed keep 4 records, so 4/2 = 2
        // fields remain.
        if (v.numel > 0) fields = static_cast<int32_t>(keptRecords / v.numel);
        // A struct array's dims record lists the element dims and then the field count.
        for (k = 0; k < v.ndims; ++k) values[k] = v.dims[k];
        values[k++] = fields;
    }
    sc::ContainerBuilder b;
    const int64_t cells = keptCells + (isArray ? dimsRecordCells(k) : 0);
    // The scratch cells are passed as reserved, so begin's free-space check counts them.
    if (int32_t st = b.begin(ctx, isArray ? kContainerStructArray : kContainerStruct, cells, k, values,
                             (names + 1) / 2 + 1)) {
        return st;
    }
    r = v.first;
    for (int64_t i = 0; i < total; ++i, r = r->next()) {
        if (!removed(r->nameId)) b.append(r, r->nameId);
    }
    return dropValues(ctx, 1, 2);
}

// fieldnames(s) gives a list with one string per field, in stored order, taken from the first
// fields records. A name without text becomes an empty string.
int32_t builtinFieldnames(EngineContext* ctx, int32_t nargin, int32_t) {
    if (nargin != 1 || checkArgumentSignature(ctx, 1, "T") != kOk) return kWrongType47;
    StructView v;
    viewStruct(ctx, 0, &v);
    // A struct array without elements keeps no names.
    const int32_t fields = v.numel > 0 ? v.fields : 0;
    if (int32_t st = pushEmptyList(ctx)) return st;
    const ElementRecord* r = v.first;
    for (int32_t i = 0; i < fields; ++i, r = r->next()) {
        const char* text = "";
        int32_t length = 0;
        if (r->nameId == 0 || getSymbolName(ctx, r->nameId, &text, &length) != kOk) length = 0;
        int32_t st = pushString(ctx, length, text);
        if (st == kOk) st = appendToList(ctx);
        if (st) {
            dropValues(ctx, 0, 1);
            return st;
        }
    }
    return dropValues(ctx, 1, 1);
}

// orderfields(s) sorts the fields by name. orderfields(s, other) takes the order from another
// struct's names, a list of names, or a 1-based permutation. Each form yields order, where
// order[i] is the old position of the new i-th field, and the struct is rebuilt from its records
// in that order. With two outputs, a row vector of order+1 is pushed first, below the struct. Only
// the first fields records are reordered.
int32_t builtinOrderfields(EngineContext* ctx, int32_t nargin, int32_t nargout) {
    if (nargin < 1 || nargin > 2 || checkArgumentSignature(ctx, nargin, "t*") != kOk) return kWrongType47;
    const int32_t sDepth = nargin - 1;
    StructView v;
    viewStruct(ctx, sDepth, &v);
    const int32_t n = v.fields;
    const int64_t oldSize = descriptorAt(ctx, sDepth)->size;
    // Work room: n zero-based positions and n record offsets.
    void* p = nullptr;
    // n int64 offsets take n cells, and n int32 positions fit in the next n cells, so 2n cells
    // cover both.
    if (int32_t st = sc::reserveWork(ctx, 2 * int64_t{n}, oldSize + n + 8, &p)) return st;
    auto* offsets = static_cast<int64_t*>(p);
    auto* order = reinterpret_cast<int32_t*>(offsets + n);
    {
        const ElementRecord* r = v.first;
        // Offsets give direct access by position to records of differing size.
        for (int32_t i = 0; i < n; ++i, r = r->next())
            offsets[i] = reinterpret_cast<const uint64_t*>(r) - reinterpret_cast<const uint64_t*>(v.first);
    }
    auto record = [&](int32_t i) {
        return reinterpret_cast<const ElementRecord*>(reinterpret_cast<const uint64_t*>(v.first) + offsets[i]);
    };
    // Returns the first position whose name is id, or -1 when none matches or id is 0, so an
    // unknown name is refused below.
    auto positionOf = [&](int32_t id) {
        for (int32_t i = 0; i < n; ++i) {
            if (id != 0 && record(i)->nameId == id) return i;
        }
        return -1;
    };
    if (nargin == 1) {
        // Ascending by name; an insertion sort keeps equal names in order.
        for (int32_t i = 0; i < n; ++i) {
            int32_t j = i;
            // order[0..i-1] is already sorted; field i is inserted after every name not greater
            // than its own.
            while (j > 0 && compareNames(ctx, record(order[j - 1])->nameId, record(i)->nameId) > 0) {
                order[j] = order[j - 1];
                --j;
            }
            order[j] = i;
        }
    } else {
        const ValueDescriptor* d = descriptorAt(ctx, 0);
        const int32_t subtype = subtypeAt(ctx, 0);
        if (subtype == kContainerStruct) {
            StructView o;
            viewStruct(ctx, 0, &o);
            // The other struct must have the same field count, and each of its names must name a
            // field here.
            if (o.fields != n) return kBadSize;
            const ElementRecord* r = o.first;
            for (int32_t i = 0; i < n; ++i, r = r->next()) {
                order[i] = positionOf(r->nameId);
                if (order[i] < 0) return kBadArg;
            }
        } else if (subtype == kContainerList) {
            int32_t count = 0;
            ElementRecord* r = nullptr;
            getContainerElements(ctx, 0, &count, &r);
            if (count != n) return kBadSize;
            for (int32_t i = 0; i < n; ++i, r = r->next()) {
                char text[sc::kMaxFieldName + 1];
                int32_t length = 0;
                // Each list element must be a char array, and a name not among the fields gives
                // kBadArg.
                if (sc::narrowCharRecord(r, text, sizeof text, &length) != kOk) return kWrongType;
                order[i] = positionOf(sc::findFieldName(ctx, text, length));
                if (order[i] < 0) return kBadArg;
            }
        } else if (isPlainMatrixFlags(d->flags)) {
            int32_t rows = 0, cols = 0;
            double* re = nullptr;
            double* im = nullptr;
            getMatrix(ctx, 0, &rows, &cols, &re, &im);
            if (int64_t{rows} * cols != n) return kBadSize;
            for (int32_t i = 0; i < n; ++i) {
                // Non-integers are refused before any position is used.
                if (std::floor(re[i]) != re[i]) return kNonIntArg;
            }
            for (int32_t i = 0; i < n; ++i) order[i] = -1;
            // Every position must occur once: mark them in the offsets' sign.
            for (int32_t i = 0; i < n; ++i) {
                const double x = re[i] - 1;
                if (x < 0 || x >= n) return kBadArg;
                const auto pos = static_cast<int32_t>(x);
                if (offsets[pos] < 0) return kBadArg;
                // Negating as -x-1 maps an offset of 0 to -1, so a position already seen is always
                // negative; a repeat such as [1 1] finds it and gives kBadArg.
                offsets[pos] = -offsets[pos] - 1;
                order[i] = pos;
            }
            // Undoes the marks, since applying -x-1 twice restores each offset.
            for (int32_t i = 0; i < n; ++i) offsets[i] = -offsets[i] - 1;
        } else {
            return kWrongType;
        }
    }
    const int32_t outputs = nargout >= 2 ? 2 : 1;
    if (outputs == 2) {
        double* perm = nullptr;
        if (int32_t st = pushMatrix(ctx, 1, n, &perm, nullptr)) return st;
        // perm is 1-based: order [1,0] gives [2 1].
        for (int32_t i = 0; i < n; ++i) perm[i] = order[i] + 1;
    }
    sc::ContainerBuilder b;
    // The new struct uses the same record cells in a new order. On failure, the pushed permutation
    // is removed.
    if (int32_t st = b.begin(ctx, kContainerStruct, v.recordCells, 0, nullptr, 2 * int64_t{n})) {
        if (outputs == 2) dropValues(ctx, 0, 1);
        return st;
    }
    for (int32_t i = 0; i < n; ++i) {
        const ElementRecord* r = record(order[i]);
        b.append(r, r->nameId);
    }
    // Both outputs sit above the nargin arguments, which are dropped beneath them.
    return dropValues(ctx, outputs, nargin);
}

}  // namespace kvx
