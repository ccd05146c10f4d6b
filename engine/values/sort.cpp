/*
 * Sorts in place with one Shell sort template, gapInsertionSort, which only ever touches items
 * through four callables. Each public sort captures its arrays and a local held slot by reference
 * in those lambdas, so hold(i) must run before lessHeld or put read the slot. The double, complex
 * and index sorts settle ties by a companion or an index because gap passes move items out of
 * their original order. The comparator functions at the end supply ItemComparator pointers for
 * shellSortIndicesByCallback and read their arrays through SortComparatorRecord or StringItems.
 */
#include "engine/values/sort.h"

#include <cmath>
#include <cstring>

#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"

namespace kvx {

namespace {

// Knuth's first gap for n items: h = 3h + 1 from 1 until h >= n.
inline int64_t firstGap(int64_t n) {
    // For n = 10, h goes 1, 4, 13 and stops, so the sort below runs passes with gaps 13/3 = 4 and
    // then 1.
    int64_t h = 1;
    while (h < n) h = 3 * h + 1;
    return h;
}

// Shell sort of n items through three callables: less(i, j) on item
// positions, take(i) saves item i into a held slot, move(from, to) copies
// item from onto item to, and put(i) writes the held item to position i;
// lessHeld(j) compares the held item with item j.
template <typename Hold, typename LessHeld, typename Move, typename Put>
void gapInsertionSort(int64_t n, Hold hold, LessHeld lessHeld, Move move, Put put) {
    // Zero or one item is already ordered, and skipping it also avoids a pass with no gap.
    if (n <= 1) return;
    for (int64_t h = firstGap(n) / 3; h >= 1; h /= 3) {
        for (int64_t i = h; i < n; ++i) {
            // The check runs every 4096 values of i. It comes before hold(i), after the previous
            // put has finished, so a sort that stops early leaves a permutation of its input that
            // is only partly ordered.
            if ((i & 4095) == 0 && kernelWork(int64_t{1} << 14)) return;  // a long sort stays cancellable
            hold(i);
            int64_t j = i;
            // lessHeld is strict, so an item never moves past an equal one within one pass. Later
            // passes with other gaps can still reorder equal items.
            while (j >= h && lessHeld(j - h)) {
                move(j - h, j);
                j -= h;
            }
            // When no item shifted, the held item never left position i, so writing it back is
            // skipped.
            if (j != i) put(j);
        }
    }
}

// Order of two doubles with NaN last in both directions.
inline bool doubleBefore(double a, double b, bool descending) {
    // A NaN is never before anything, and two NaNs are each not before the other, which makes them
    // a tie for the caller to break.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return descending ? a > b : a < b;
}

// -1 / 0 / 1 by the order of a and b, NaN last (the answer for a NaN is the
// same whatever the direction once the caller negates for descending, when
// `ascending` is false).
template <typename T>
inline int32_t threeWay(T a, T b) {
    // With a NaN both tests fail, so the answer is 0. The double callers screen NaNs out before
    // they get here.
    return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T>
int32_t compareItems(int32_t a, int32_t b, const void* user) {
    const SortComparatorRecord* r = static_cast<const SortComparatorRecord*>(user);
    const T* data = static_cast<const T*>(r->data);
    // The index is widened before it is multiplied by the stride, so a large a × stride does not
    // wrap in 32 bits.
    return threeWay(data[int64_t{a} * r->stride], data[int64_t{b} * r->stride]);
}

}  // namespace

void shellSortDoubles(int32_t n, double* values, int64_t stride, bool descending) {
    double held = 0;
    gapInsertionSort(
        n, [&](int64_t i) { held = values[i * stride]; },
        [&](int64_t j) { return doubleBefore(held, values[j * stride], descending); },
        [&](int64_t from, int64_t to) { values[to * stride] = values[from * stride]; },
        [&](int64_t i) { values[i * stride] = held; });
}

void shellSortWithCompanion(int32_t n, double* values, double* companions, int64_t stride, bool descending) {
    double held = 0, heldCompanion = 0;
    gapInsertionSort(
        n,
        [&](int64_t i) {
            held = values[i * stride];
            heldCompanion = companions[i * stride];
        },
        [&](int64_t j) {
            const double v = values[j * stride];
            // Neither test is true when the values are equal or both NaN. The smaller companion
            // then goes first whatever the direction, as the descending flag plays no part here.
            if (doubleBefore(held, v, descending)) return true;
            if (doubleBefore(v, held, descending)) return false;
            return heldCompanion < companions[j * stride];
        },
        [&](int64_t from, int64_t to) {
            values[to * stride] = values[from * stride];
            companions[to * stride] = companions[from * stride];
        },
        [&](int64_t i) {
            values[i * stride] = held;
            companions[i * stride] = heldCompanion;
        });
}

void shellSortComplex(int32_t n, double* companions, double* re, double* im, int64_t stride, bool descending) {
    struct Key {
        double re, im, companion;
    };
    // -1 when a goes first, 1 when b goes first, 0 for equal keys.
    auto order = [descending](const Key& a, const Key& b) -> int32_t {
        const bool nanA = std::isnan(a.re) || std::isnan(a.im);
        const bool nanB = std::isnan(b.re) || std::isnan(b.im);
        // This return comes before the negation below, so a NaN key sorts last in both directions.
        if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? 1 : -1);
        // Squared moduli need no square root. For example, 3+4i and -5 both give 25. The |re| test
        // then puts 3+4i (3) before -5 (5).
        const double ma = a.re * a.re + a.im * a.im, mb = b.re * b.re + b.im * b.im;
        int32_t c = threeWay(ma, mb);
        if (c == 0) c = threeWay(std::fabs(a.re), std::fabs(b.re));
        if (c == 0) c = threeWay(a.im, b.im);
        return descending ? -c : c;
    };
    Key held{};
    auto key = [&](int64_t i) {
        // Without companions the key carries 0.0, so the companion array is never read.
        return Key{re[i * stride], im[i * stride], companions != nullptr ? companions[i * stride] : 0.0};
    };
    gapInsertionSort(
        n, [&](int64_t i) { held = key(i); },
        [&](int64_t j) {
            const Key other = key(j);
            const int32_t c = order(held, other);
            if (c != 0) return c < 0;
            // A tie with no companion answers false, which leaves the held item where it is.
            return companions != nullptr && held.companion < other.companion;
        },
        [&](int64_t from, int64_t to) {
            re[to * stride] = re[from * stride];
            im[to * stride] = im[from * stride];
            if (companions != nullptr) companions[to * stride] = companions[from * stride];
        },
        [&](int64_t i) {
            re[i * stride] = held.re;
            im[i * stride] = held.im;
            if (companions != nullptr) companions[i * stride] = held.companion;
        });
}

void shellSortWithIndex(int32_t n, int32_t* indices, double* values, int64_t stride) {
    double held = 0;
    int32_t heldIndex = 0;
    gapInsertionSort(
        n,
        [&](int64_t i) {
            held = values[i * stride];
            heldIndex = indices[i * stride];
        },
        [&](int64_t j) {
            const double v = values[j * stride];
            // The direction is fixed to ascending. Ties and NaN pairs fall through to the index
            // test.
            if (doubleBefore(held, v, false)) return true;
            if (doubleBefore(v, held, false)) return false;
            return heldIndex < indices[j * stride];
        },
        [&](int64_t from, int64_t to) {
            values[to * stride] = values[from * stride];
            indices[to * stride] = indices[from * stride];
        },
        [&](int64_t i) {
            values[i * stride] = held;
            indices[i * stride] = heldIndex;
        });
}

void shellSortInts(int32_t* values, int32_t n) {
    int32_t held = 0;
    gapInsertionSort(
        n, [&](int64_t i) { held = values[i]; }, [&](int64_t j) { return held < values[j]; },
        [&](int64_t from, int64_t to) { values[to] = values[from]; }, [&](int64_t i) { values[i] = held; });
}

// Only the key is compared, so the companions of equal keys are not ordered among themselves.
void shellSortIntPairs(int32_t* keys, int32_t* companions, int32_t n) {
    int32_t held = 0, heldCompanion = 0;
    gapInsertionSort(
        n,
        [&](int64_t i) {
            held = keys[i];
            heldCompanion = companions[i];
        },
        [&](int64_t j) { return held < keys[j]; },
        [&](int64_t from, int64_t to) {
            keys[to] = keys[from];
            companions[to] = companions[from];
        },
        [&](int64_t i) {
            keys[i] = held;
            companions[i] = heldCompanion;
        });
}

void shellSortIndicesByCallback(int32_t n, ItemComparator compare, int32_t* indices, const void* user,
                                bool descending) {
    // The indices start as the identity, so each index names its original item and can serve as
    // the tie-breaker.
    for (int32_t i = 0; i < n; ++i) indices[i] = i;
    int32_t held = 0;
    gapInsertionSort(
        n, [&](int64_t i) { held = indices[i]; },
        [&](int64_t j) {
            const int32_t other = indices[j];
            int32_t c = compare(held, other, user);
            if (descending) c = -c;
            // For example, with items 0 and 2 equal, c is 0 in either direction, so index 0 stays
            // ahead of index 2.
            return c < 0 || (c == 0 && held < other);
        },
        [&](int64_t from, int64_t to) { indices[to] = indices[from]; }, [&](int64_t i) { indices[i] = held; });
}

// These one-line wrappers give each element type a plain function whose signature matches
// ItemComparator.
int32_t compareUint8Items(int32_t a, int32_t b, const void* user) { return compareItems<uint8_t>(a, b, user); }
int32_t compareInt8Items(int32_t a, int32_t b, const void* user) { return compareItems<int8_t>(a, b, user); }
int32_t compareUint16Items(int32_t a, int32_t b, const void* user) { return compareItems<uint16_t>(a, b, user); }
int32_t compareInt16Items(int32_t a, int32_t b, const void* user) { return compareItems<int16_t>(a, b, user); }
int32_t compareUint32Items(int32_t a, int32_t b, const void* user) { return compareItems<uint32_t>(a, b, user); }
int32_t compareInt32Items(int32_t a, int32_t b, const void* user) { return compareItems<int32_t>(a, b, user); }
// 64-bit elements compare by the whole word, which is the order of the high
// word (signed or unsigned) and then the low word unsigned.
int32_t compareUint64Items(int32_t a, int32_t b, const void* user) { return compareItems<uint64_t>(a, b, user); }
int32_t compareInt64Items(int32_t a, int32_t b, const void* user) { return compareItems<int64_t>(a, b, user); }

int32_t compareSingleItems(int32_t a, int32_t b, const void* user) {
    const SortComparatorRecord* r = static_cast<const SortComparatorRecord*>(user);
    const float* re = static_cast<const float*>(r->data);
    const float* im = static_cast<const float*>(r->imag);
    const int64_t ia = int64_t{a} * r->stride, ib = int64_t{b} * r->stride;
    // The answer for a NaN is pre-negated when the caller sorts descending,
    // so that NaNs stay last after its negation.
    const int32_t nanLast = r->ascending ? 1 : -1;
    const bool nanA = std::isnan(re[ia]) || (im != nullptr && std::isnan(im[ia]));
    const bool nanB = std::isnan(re[ib]) || (im != nullptr && std::isnan(im[ib]));
    // In a descending sort, a NaN against 1 returns -1 here. The caller negates that to 1, so the
    // NaN still goes last.
    if (nanA || nanB) return nanA == nanB ? 0 : (nanA ? nanLast : -nanLast);
    // A real array, with imag null, compares the plain values.
    if (im == nullptr) return threeWay(re[ia], re[ib]);
    const float ma = re[ia] * re[ia] + im[ia] * im[ia];
    const float mb = re[ib] * re[ib] + im[ib] * im[ib];
    int32_t c = threeWay(ma, mb);
    // The squares of re give the same order as |re| and stay in float.
    if (c == 0) c = threeWay(re[ia] * re[ia], re[ib] * re[ib]);
    if (c == 0) c = threeWay(im[ia], im[ib]);
    return c;
}

ItemComparator integerComparator(int32_t bytes, bool isUnsigned) {
    switch (bytes) {
        case 1: return isUnsigned ? compareUint8Items : compareInt8Items;
        case 2: return isUnsigned ? compareUint16Items : compareInt16Items;
        case 4: return isUnsigned ? compareUint32Items : compareInt32Items;
        case 8: return isUnsigned ? compareUint64Items : compareInt64Items;
        // Any width other than 1, 2, 4 or 8 gives nullptr, so callers must test the result before
        // sorting with it.
        default: return nullptr;
    }
}

int32_t compareStringItems(int32_t a, int32_t b, const void* user) {
    const StringItems* items = static_cast<const StringItems*>(user);
    char16_t* ta = nullptr;
    char16_t* tb = nullptr;
    int32_t la = 0, lb = 0;
    // Item 0 is the deepest. For example, with firstDepth 0 and count 3, item 0 lies at depth 2
    // and item 2 at depth 0.
    getCharArrayText(items->ctx, items->firstDepth + items->count - 1 - a, &ta, &la);
    getCharArrayText(items->ctx, items->firstDepth + items->count - 1 - b, &tb, &lb);
    const int32_t common = la < lb ? la : lb;
    for (int32_t k = 0; k < common; ++k) {
        const uint16_t ua = static_cast<uint16_t>(ta[k]), ub = static_cast<uint16_t>(tb[k]);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    // The texts share their first `common` units, so the shorter one goes first. Texts of equal
    // length give 0.
    return threeWay(la, lb);
}

}  // namespace kvx
