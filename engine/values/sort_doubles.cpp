// A least-significant-digit radix sort on order-preserving keys of the
// doubles (six digits of 11 bits, digits that all items share skipped), and
// an in-place merge sort by rotations for a full data stack. Both are
// stable, so both give the same order.
#include "engine/values/sort_doubles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/vm/kernel_cancel.h"

namespace kvx {

namespace {

constexpr int kDigitBits = 11;
constexpr int kDigits = 6;  // 66 bits cover the 64 of a key
constexpr int64_t kBuckets = int64_t{1} << kDigitBits;
constexpr int64_t kInsertionItems = 24;

// The key of a value: unsigned keys order as the values (reversed when
// descending), -0 as +0, and every NaN above all others in both directions.
inline uint64_t sortKey(double v, bool descending) {
    if (std::isnan(v)) return ~uint64_t{0};
    if (v == 0.0) v = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
    // Finite and infinite keys lie strictly between 0 and all ones, so
    // their complement stays below the NaN key.
    return descending ? ~bits : bits;
}

inline uint32_t digitOf(uint64_t key, int d) {
    return static_cast<uint32_t>((key >> (d * kDigitBits)) & (kBuckets - 1));
}

// Items at a stride, with or without companions.
struct Items {
    double* values;
    double* companions;
    int64_t stride;
    double& value(int64_t i) const { return values[i * stride]; }
    void swap(int64_t i, int64_t j) const {
        std::swap(values[i * stride], values[j * stride]);
        if (companions) std::swap(companions[i * stride], companions[j * stride]);
    }
};

// Stable insertion sort of [from, to).
void insertionSort(const Items& items, int64_t from, int64_t to, bool descending) {
    for (int64_t i = from + 1; i < to; ++i) {
        const double held = items.value(i);
        const double heldCompanion = items.companions ? items.companions[i * items.stride] : 0.0;
        const uint64_t key = sortKey(held, descending);
        int64_t j = i;
        for (; j > from && sortKey(items.value(j - 1), descending) > key; --j) {
            items.values[j * items.stride] = items.value(j - 1);
            if (items.companions) items.companions[j * items.stride] = items.companions[(j - 1) * items.stride];
        }
        items.values[j * items.stride] = held;
        if (items.companions) items.companions[j * items.stride] = heldCompanion;
    }
}

void reverse(const Items& items, int64_t from, int64_t to) {
    for (--to; from < to; ++from, --to) items.swap(from, to);
}

// [first, middle) and [middle, last) swap places.
void rotate(const Items& items, int64_t first, int64_t middle, int64_t last) {
    reverse(items, first, middle);
    reverse(items, middle, last);
    reverse(items, first, last);
}

// Merges the sorted runs [first, middle) and [middle, last) in place: the
// longer run is cut in half, the other at the matching place, the middle
// parts rotated and both halves merged again.
void mergeInPlace(const Items& items, int64_t first, int64_t middle, int64_t last, bool descending) {
    const int64_t left = middle - first, right = last - middle;
    if (left == 0 || right == 0) return;
    if (left + right == 2) {
        if (sortKey(items.value(middle), descending) < sortKey(items.value(first), descending))
            items.swap(first, middle);
        return;
    }
    int64_t firstCut = first, secondCut = middle;
    if (left > right) {
        firstCut = first + left / 2;
        const uint64_t key = sortKey(items.value(firstCut), descending);
        // The first item of the right run not below the cut's key.
        int64_t lo = middle, hi = last;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (sortKey(items.value(mid), descending) < key) lo = mid + 1;
            else hi = mid;
        }
        secondCut = lo;
    } else {
        secondCut = middle + right / 2;
        const uint64_t key = sortKey(items.value(secondCut), descending);
        // The first item of the left run above the cut's key.
        int64_t lo = first, hi = middle;
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (sortKey(items.value(mid), descending) <= key) lo = mid + 1;
            else hi = mid;
        }
        firstCut = lo;
    }
    rotate(items, firstCut, middle, secondCut);
    const int64_t newMiddle = firstCut + (secondCut - middle);
    mergeInPlace(items, first, firstCut, newMiddle, descending);
    mergeInPlace(items, newMiddle, secondCut, last, descending);
}

bool mergeSortInPlace(const Items& items, int64_t n, bool descending) {
    for (int64_t from = 0; from < n; from += kInsertionItems)
        insertionSort(items, from, std::min(n, from + kInsertionItems), descending);
    for (int64_t width = kInsertionItems; width < n; width *= 2) {
        for (int64_t first = 0; first + width < n; first += 2 * width)
            mergeInPlace(items, first, first + width, std::min(n, first + 2 * width), descending);
        if (kernelWork(n * 4)) return false;
    }
    return true;
}

// The radix passes from (av, ac) to (bv, bc) and back; true in *inB when
// the result ended in b.
bool radixSort(int64_t n, double* av, double* ac, double* bv, double* bc, bool descending, uint32_t* counts,
               bool* inB) {
    std::memset(counts, 0, sizeof(uint32_t) * kDigits * kBuckets);
    for (int64_t i = 0; i < n; ++i) {
        const uint64_t key = sortKey(av[i], descending);
        for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + digitOf(key, d)];
    }
    if (kernelWork(n * kDigits)) return false;
    *inB = false;
    const uint64_t firstKey = sortKey(av[0], descending);
    for (int d = 0; d < kDigits; ++d) {
        uint32_t* count = counts + d * kBuckets;
        if (count[digitOf(firstKey, d)] == static_cast<uint32_t>(n)) continue;  // one bucket: order unchanged
        uint32_t offset = 0;
        for (int64_t b = 0; b < kBuckets; ++b) {
            const uint32_t c = count[b];
            count[b] = offset;
            offset += c;
        }
        for (int64_t i0 = 0; i0 < n; i0 += kKernelChunk) {
            const int64_t end = std::min(n, i0 + kKernelChunk);
            if (ac != nullptr)
                for (int64_t i = i0; i < end; ++i) {
                    const uint32_t to = count[digitOf(sortKey(av[i], descending), d)]++;
                    bv[to] = av[i];
                    bc[to] = ac[i];
                }
            else
                for (int64_t i = i0; i < end; ++i) bv[count[digitOf(sortKey(av[i], descending), d)]++] = av[i];
            if (kernelWork(end - i0)) return false;
        }
        std::swap(av, bv);
        std::swap(ac, bc);
        *inB = !*inB;
    }
    return true;
}

}  // namespace

int64_t stableSortScratchCells(int64_t n, int64_t stride, bool companion) {
    const int64_t arrays = (stride == 1 ? 1 : 2) * (companion ? 2 : 1);
    return arrays * n + kDigits * kBuckets / 2;
}

bool stableSortDoubles(int64_t n, double* values, double* companions, int64_t stride, bool descending,
                       uint64_t* scratch) {
    if (n < 2) return true;
    const Items items{values, companions, stride};
    if (n <= kInsertionItems) {
        insertionSort(items, 0, n, descending);
        return true;
    }
    if (scratch == nullptr) return mergeSortInPlace(items, n, descending);
    auto* cells = reinterpret_cast<double*>(scratch);
    auto* counts = reinterpret_cast<uint32_t*>(scratch);
    cells += kDigits * kBuckets / 2;
    double *av = values, *ac = companions;
    if (stride != 1) {
        // Strided items are gathered first and scattered back at the end.
        av = cells;
        cells += n;
        if (companions) {
            ac = cells;
            cells += n;
        }
        for (int64_t i = 0; i < n; ++i) {
            av[i] = values[i * stride];
            if (companions) ac[i] = companions[i * stride];
        }
    }
    double* bv = cells;
    double* bc = companions ? cells + n : nullptr;
    bool inB = false;
    if (!radixSort(n, av, ac, bv, bc, descending, counts, &inB)) return false;
    const double* fromV = inB ? bv : av;
    const double* fromC = inB ? bc : ac;
    if (stride == 1 && !inB) return true;
    for (int64_t i = 0; i < n; ++i) {
        values[i * stride] = fromV[i];
        if (companions) companions[i * stride] = fromC[i];
    }
    return true;
}

}  // namespace kvx
