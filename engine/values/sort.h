// The engine's one family of sorts: Shell sort with Knuth's gaps (h = 3h + 1
// up to the item count, then passes with h/3, h/9, ..., 1), each pass a
// straight insertion sort of the items a gap apart. None allocates: callers
// sort in place on the value stack or in scratch space of the data stack.
//
// The double sorts see items 0, s, 2s, ... of a strided array (a companion
// array uses the same stride), so a vector along any dimension sorts
// without copying. Wherever NaNs take part they go last in both
// directions, and sorts with a companion or an index order equal keys (and
// NaNs) by it, which keeps every result deterministic.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Ascending or descending; NaN last in both directions.
void shellSortDoubles(int32_t n, double* values, int64_t stride, bool descending);
// The companion double moves with its value; equal values (and NaNs) order
// by the smaller companion first, in both directions.
void shellSortWithCompanion(int32_t n, double* values, double* companions, int64_t stride, bool descending);
// Complex values by squared modulus, then |re|, then im (descending
// reverses all three keys). A value with a NaN part goes last in both
// directions. With a companion, equal keys order by the smaller companion.
void shellSortComplex(int32_t n, double* companions, double* re, double* im, int64_t stride, bool descending);
// Ascending by value; the int32 index (same stride) moves with its value.
// Equal values and NaNs (last) order by the smaller index.
void shellSortWithIndex(int32_t n, int32_t* indices, double* values, int64_t stride);
void shellSortInts(int32_t* values, int32_t n);
// Ascending by key; the companion moves with its key.
void shellSortIntPairs(int32_t* keys, int32_t* companions, int32_t n);

// Comparator of two item indices: negative when item a goes before item b.
using ItemComparator = int32_t (*)(int32_t a, int32_t b, const void* user);

// Fills indices with 0..n-1 and orders them by compare (descending negates
// each answer); equal items keep the smaller index first in both directions.
void shellSortIndicesByCallback(int32_t n, ItemComparator compare, int32_t* indices, const void* user,
                                bool descending);

// User data of the array comparators: element i lies at data[i x stride].
struct SortComparatorRecord {
    const void* data;
    const void* imag;   // imaginary parts of a complex single array, or null
    int32_t ascending;  // single precision: keeps NaN last when the sort negates
    int32_t stride;
};

int32_t compareUint8Items(int32_t a, int32_t b, const void* user);   // uint8, logical
int32_t compareInt8Items(int32_t a, int32_t b, const void* user);
int32_t compareUint16Items(int32_t a, int32_t b, const void* user);  // uint16, char
int32_t compareInt16Items(int32_t a, int32_t b, const void* user);
int32_t compareUint32Items(int32_t a, int32_t b, const void* user);
int32_t compareInt32Items(int32_t a, int32_t b, const void* user);
int32_t compareUint64Items(int32_t a, int32_t b, const void* user);
int32_t compareInt64Items(int32_t a, int32_t b, const void* user);
int32_t compareSingleItems(int32_t a, int32_t b, const void* user);  // real or complex (imag set)

// The comparator for an element of `bytes` (1, 2, 4, 8) and signedness.
ItemComparator integerComparator(int32_t bytes, bool isUnsigned);

// User data of the string comparator: char arrays on the value stack,
// item i at depth firstDepth + count - 1 - i (so item 0 is the deepest).
struct StringItems {
    EngineContext* ctx;
    int32_t firstDepth;
    int32_t count;
};
// 16-bit code units as unsigned numbers; a prefix goes first.
int32_t compareStringItems(int32_t a, int32_t b, const void* user);

}  // namespace kvx
