// Magic squares: the odd orders by the staircase rule, the orders divisible
// by 4 by complementing the diagonal pattern, the other even orders from four
// odd quadrants with exchanges between the halves.
#include "engine/core/magic.h"

#include <utility>

namespace kvx {

void fillOddMagicSquare(int32_t n, double* a, int32_t stride) {
    if (n <= 0) return;
    int32_t row = 0, col = (n - 1) / 2;
    int64_t total = int64_t(n) * n;
    for (int64_t v = 1; v <= total; ++v) {
        a[int64_t(row) * stride + col] = double(v);
        if (v % n == 0) {
            row = (row + 1) % n;  // after a block of n, one row down from the last cell
        } else {
            row = (row + n - 1) % n;
            col = (col + 1) % n;
        }
    }
}

void fillMagicSquare(int32_t n, double* a) {
    if (n <= 0) return;
    if (n % 2 == 1) {
        fillOddMagicSquare(n, a, n);
        return;
    }
    if (n % 4 == 0) {
        double top = double(n) * n + 1.0;
        for (int32_t r = 1; r <= n; ++r)
            for (int32_t j = 1; j <= n; ++j) {
                double v = double(r - 1) * n + j;
                bool rowIn = r % 4 < 2, colIn = j % 4 < 2;
                a[int64_t(r - 1) * n + (j - 1)] = rowIn != colIn ? v : top - v;
            }
        return;
    }
    int32_t m = n / 2, k = (m - 1) / 2;
    fillOddMagicSquare(m, a, n);
    double mm = double(m) * m;
    auto at = [&](int32_t r, int32_t c) -> double& { return a[int64_t(r) * n + c]; };
    for (int32_t r = 0; r < m; ++r)
        for (int32_t c = 0; c < m; ++c) {
            double v = at(r, c);
            at(r, c + m) = v + 2.0 * mm;
            at(r + m, c) = v + 3.0 * mm;
            at(r + m, c + m) = v + mm;
        }
    for (int32_t r = 0; r < m; ++r) {
        // Columns 0 .. k-1, except in the middle row, where columns 1 .. k.
        int32_t c0 = r == k ? 1 : 0;
        for (int32_t c = c0; c < c0 + k; ++c) std::swap(at(r, c), at(r + m, c));
    }
    int32_t last = m > 3 ? (m - 3) / 2 : 0;
    for (int32_t r = 0; r < m; ++r)
        for (int32_t c = n - last; c < n; ++c) std::swap(at(r, c), at(r + m, c));
}

}  // namespace kvx
