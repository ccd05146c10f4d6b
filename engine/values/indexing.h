// Indexing kernels: linear positions in storage order, subscript conversion
// and checking, reading a selection, assigning into a selection (with growth
// and class change), deletion plans, and the element offset arrays through
// which containers are rearranged like int32 arrays.
//
// Subscripts: an operation has n subscripts (at most 16) and a colon mask
// (bit i set: subscript i is a colon and has no value). The values of the
// other subscripts lie on top of the stack, the first deepest; after
// convertSubscripts each is an int32 array of one-based positions or a
// logical mask. Selections are walked with incremental offsets over the
// dimensions (an odometer), never by recomputing a linear position.
#pragma once
#include <cstdint>

#include "engine/values/value.h"

namespace kvx {

constexpr int32_t kMaxSubscripts = 16;

// Zero-based linear position of zero-based subscripts (dims beyond ndims
// count as 1) in storage order: rows within a page, columns fastest.
int64_t subscriptsToLinearIndex(int32_t n, const int32_t* subs, int32_t ndims, const int32_t* dims);

// True when every element of an array of the old dims keeps its storage
// position in an array grown to the new dims (growth along the slowest
// dimension in use, or any growth of an empty array).
bool growthKeepsPositions(int32_t oldNdims, const int32_t* oldDims, int32_t newNdims, const int32_t* newDims);

// The lines along zero-based dimension *dim (negative: the first dimension
// above 1, or the first when there is none; the choice is written back):
// element p of line (o, s) lies at o x length x inner + p x inner + s.
void splitDimensions(int32_t* dim, int64_t* outer, int64_t* length, int64_t* inner, int32_t ndims,
                     const int32_t* dims);

// A numeric, char or logical array wherever it lies (stack or heap record).
struct ArrayTarget {
    int32_t code;     // element code: 64/65 double, 66/67 single, integers, 130 char, 129 logical
    int32_t subtype;  // 0 plain matrix, else the block subtype (5, 6, 7)
    int32_t ndims;
    int32_t dims[kMaxDims];
    int64_t numel;
    int32_t elementBytes;  // of one part
    void* re;              // first element (real parts)
    void* im;              // imaginary parts, null when real
};
// Describes a value given by its descriptor words and data; 46 for a value
// that is no numeric, char or logical array.
int32_t describeArray(int32_t flags, int32_t size, int32_t third, uint64_t* data, ArrayTarget* out);
int32_t describeStackArray(EngineContext* ctx, int32_t depth, ArrayTarget* out);

// Converts the non-colon subscript values (the top *valueCount values, set
// here from the mask) in place to int32 arrays; logical arrays stay masks.
// 27 not numeric, 28 not an integer, 29 beyond the int32 range. With
// checkTarget, nothing is converted when the indexed value below them (or
// the element a variable reference there designates) is an object of a KVX
// class, an inline function or a function reference.
int32_t convertSubscripts(int32_t* valueCount, uint32_t colonMask, int32_t n, EngineContext* ctx,
                          bool checkTarget);

// One dimension of a selection: all positions (colon), one-based int32
// positions, or a logical mask.
struct DimensionSelection {
    int32_t count;          // selected positions
    const int32_t* list;    // one-based positions, or null
    const uint8_t* mask;    // logical mask, or null
    int32_t maskLength;
};

// The outputs of prepareSubscripts.
struct SubscriptSelection {
    int32_t n;  // dimensions addressed; 1 for a linear subscript
    DimensionSelection dim[kMaxDims];
    int32_t ndims;  // dims of the (grown) target: max(n, target ndims), or 2 when linear
    int32_t dims[kMaxDims];
    int64_t total;  // product of the counts
    bool grows;
    // Shape of a single subscript value (for the result of a read).
    int32_t subscriptNdims;
    int32_t subscriptDims[kMaxDims];
    bool subscriptIsMask;
};

// Checks the converted subscripts on top of the stack against a target of
// ndims dims. rhsDims (may be null) gives the extents that colons take when
// the target does not exist yet; allowGrowth lets positions reach beyond the
// target. 34 / 104 more than 16 subscripts (readers report 34), 32 too few
// subscripts without a final colon, 33 a mask of the wrong size, 29 a
// position below 1 or beyond the target.
int32_t prepareSubscripts(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t rhsNdims,
                          const int32_t* rhsDims, int32_t n, uint32_t colonMask, bool allowGrowth,
                          SubscriptSelection* out);

// Reads the selection of `target` into a new array of its class, pushed
// above the subscripts, and then removes the subscript values (the result
// ends on top, where the first subscript was).
int32_t gatherSelection(EngineContext* ctx, const ArrayTarget& target, int32_t n, uint32_t colonMask);

// A list of the records selected by the int32 subscript on top (or all
// with colon), replacing the subscript: 12 wrong subscript type, 29 out of
// range.
int32_t gatherListElements(EngineContext* ctx, const ElementRecord* first, int32_t recordCount, bool colon);

// Writes the value at rhsDepth (below the subscripts) into the selection of
// `target` (null: no target yet), converting it to the target's class
// first. Written in place when the selection fits and no class change is
// needed; otherwise a new array (grown, made complex, or built from the
// value alone) is pushed on top and *built is set. 43 when the value has
// neither one element nor as many as the selection.
// With `growInPlace`, a growth that keeps the old elements' storage
// positions (and needs no class change) first asks it to enlarge the
// target's own storage to the grown dims and describe it again; the new
// elements are zeroed and the store goes on in place. When it declines
// (kGrowthDeclined), the new array is built as above; any other status but
// 0 ends the store with that error (a grown value that could never be held).
constexpr int32_t kGrowthDeclined = -1;
struct InPlaceGrowth {
    int32_t (*grow)(void* user, int32_t ndims, const int32_t* dims, ArrayTarget* grown);
    void* user;
};
int32_t assignSelection(const ArrayTarget* target, EngineContext* ctx, int32_t rhsDepth, int32_t n,
                        uint32_t colonMask, bool* built, const InPlaceGrowth* growInPlace = nullptr);

// What a deletion keeps: for every outer block o and every position p along
// the deleted dimension that is not in `deleted`, the `inner` elements from
// (o x length + p) x inner, in that order.
struct DeletionPlan {
    bool deletes;  // false: the selection is empty and nothing changes
    int64_t outer, length, inner;
    const int32_t* deleted;  // sorted distinct zero-based positions (scratch space)
    int32_t deletedCount;
    int32_t ndims;  // the dims after deletion
    int32_t dims[kMaxDims];
    int64_t kept;  // elements kept
};
// Plans the deletion selected by the subscripts on top from a target of the
// given dims: one linear subscript treats the target as a row (a column
// stays a column); otherwise all subscripts but one must be colons (30).
// The deleted positions are sorted in scratch space at the free end of the
// data stack, valid until the next push.
int32_t prepareDeletion(EngineContext* ctx, int32_t ndims, const int32_t* dims, int32_t n, uint32_t colonMask,
                        DeletionPlan* plan);
// Calls keep(from, to) for each kept element in storage order, `to`
// counting from 0; from >= to always, so moving data down is safe.
template <typename Keep>
void forEachKeptElement(const DeletionPlan& plan, Keep keep) {
    int64_t to = 0;
    for (int64_t o = 0; o < plan.outer; ++o) {
        int32_t d = 0;
        for (int64_t p = 0; p < plan.length; ++p) {
            if (d < plan.deletedCount && plan.deleted[d] == p) {
                ++d;
                continue;
            }
            const int64_t base = (o * plan.length + p) * plan.inner;
            for (int64_t s = 0; s < plan.inner; ++s) keep(base + s, to++);
        }
    }
}

// Element offset arrays: an int32 array with the container's dims (a list
// of n is 1-by-n) whose elements are the cell offsets of the element
// records from the container's first data cell (absolute: from the data
// stack's base). A struct-array element's offset is that of its first field.
int32_t makeElementOffsetArray(EngineContext* ctx, int32_t depth, bool absolute);
// Replaces the offset array on top by the container it describes, copying
// the records (F of them per element when fieldCount >= 0) from the
// container at containerDepth (counted below the offset array; -1: the
// offsets are absolute). fieldCount -1 builds a cell array, or a list when
// asList; otherwise a struct (one element) or struct array. An empty offset
// array gives an empty list or an empty struct.
int32_t rebuildContainerFromOffsets(int32_t containerDepth, int32_t fieldCount, EngineContext* ctx,
                                    bool asList = false);

}  // namespace kvx
