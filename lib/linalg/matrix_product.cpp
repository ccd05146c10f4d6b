// Cache-blocked product kernels. A panel of b (kBlockK rows by one tile of
// columns) is packed into a small buffer on the C++ stack; a micro kernel
// keeps a tile of c in registers while it streams the panel. The k loop runs
// in increasing order for every element and every partial sum is stored back
// unchanged, so rounding is exactly that of the naive loop. On processors
// with AVX a four-wide micro kernel is chosen at run time.
#include "lib/linalg/matrix_product.h"

#include <algorithm>
#include <cstring>

#include "engine/vm/kernel_cancel.h"

namespace kvx {
namespace {

constexpr int32_t kBlockK = 256;  // rows of b per packed panel
constexpr int32_t kRows = 4;      // rows of the register tile
constexpr int32_t kMaxCols = 12;  // widest register tile

// Micro kernel: c[0..3][0..cols) += a[0..3][0..kc) * panel[0..kc)[0..cols).
using MicroKernel = void (*)(double* c, int64_t ldc, const double* a, int64_t lda, const double* panel, int32_t kc);

// Two-wide vectors (SSE2, every x86-64): a 4-by-6 tile.
constexpr int32_t kColsSse = 6;
void microSse(double* c, int64_t ldc, const double* a, int64_t lda, const double* panel, int32_t kc) {
    typedef double V2 __attribute__((vector_size(16)));
    V2 acc[kRows][3];
    for (int i = 0; i < kRows; ++i)
        for (int q = 0; q < 3; ++q) std::memcpy(&acc[i][q], c + i * ldc + 2 * q, sizeof(V2));
    for (int32_t k = 0; k < kc; ++k) {
        const double* bk = panel + k * kColsSse;
        V2 b0, b1, b2;
        std::memcpy(&b0, bk, sizeof b0);
        std::memcpy(&b1, bk + 2, sizeof b1);
        std::memcpy(&b2, bk + 4, sizeof b2);
        for (int i = 0; i < kRows; ++i) {
            const double av = a[i * lda + k];
            const V2 aa = {av, av};
            acc[i][0] += aa * b0;
            acc[i][1] += aa * b1;
            acc[i][2] += aa * b2;
        }
    }
    for (int i = 0; i < kRows; ++i)
        for (int q = 0; q < 3; ++q) std::memcpy(c + i * ldc + 2 * q, &acc[i][q], sizeof(V2));
}

// Four-wide vectors (AVX, no fused multiply-add): a 4-by-12 tile.
constexpr int32_t kColsAvx = 12;
__attribute__((target("avx"))) void microAvx(double* c, int64_t ldc, const double* a, int64_t lda,
                                             const double* panel, int32_t kc) {
    typedef double V4 __attribute__((vector_size(32)));
    V4 acc[kRows][3];
    for (int i = 0; i < kRows; ++i)
        for (int q = 0; q < 3; ++q) std::memcpy(&acc[i][q], c + i * ldc + 4 * q, sizeof(V4));
    for (int32_t k = 0; k < kc; ++k) {
        const double* bk = panel + k * kColsAvx;
        V4 b0, b1, b2;
        std::memcpy(&b0, bk, sizeof b0);
        std::memcpy(&b1, bk + 4, sizeof b1);
        std::memcpy(&b2, bk + 8, sizeof b2);
        for (int i = 0; i < kRows; ++i) {
            const double av = a[i * lda + k];
            const V4 aa = {av, av, av, av};
            acc[i][0] += aa * b0;
            acc[i][1] += aa * b1;
            acc[i][2] += aa * b2;
        }
    }
    for (int i = 0; i < kRows; ++i)
        for (int q = 0; q < 3; ++q) std::memcpy(c + i * ldc + 4 * q, &acc[i][q], sizeof(V4));
}

struct Kernel {
    MicroKernel micro;
    int32_t cols;
};

Kernel chooseKernel() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx")) return {microAvx, kColsAvx};
    return {microSse, kColsSse};
}

const Kernel& kernel() {
    static const Kernel k = chooseKernel();
    return k;
}

// The plain loop for the edges: rows [i0, i1), columns [j0, j1), k in [k0, k1).
void edge(double* c, int64_t ldc, const double* a, int64_t lda, const double* b, int64_t ldb, int32_t i0, int32_t i1,
          int32_t j0, int32_t j1, int32_t k0, int32_t k1) {
    for (int32_t i = i0; i < i1; ++i) {
        double* ci = c + i * ldc;
        const double* ai = a + i * lda;
        for (int32_t k = k0; k < k1; ++k) {
            const double av = ai[k];
            const double* bk = b + k * ldb;
            for (int32_t j = j0; j < j1; ++j) ci[j] += av * bk[j];
        }
    }
}

// c += a * b.
void accumulate(double* c, const double* a, const double* b, int32_t r, int32_t n, int32_t s) {
    const Kernel& kern = kernel();
    const int32_t nr = kern.cols;
    alignas(32) double panel[kBlockK * kMaxCols];
    const int32_t jTiles = s / nr * nr, iTiles = r / kRows * kRows;
    for (int32_t kb = 0; kb < n; kb += kBlockK) {
        const int32_t kc = std::min(kBlockK, n - kb);
        for (int32_t j = 0; j < jTiles; j += nr) {
            for (int32_t k = 0; k < kc; ++k) std::memcpy(panel + k * nr, b + int64_t(kb + k) * s + j, sizeof(double) * nr);
            for (int32_t i = 0; i < iTiles; i += kRows)
                kern.micro(c + int64_t(i) * s + j, s, a + int64_t(i) * n + kb, n, panel, kc);
            if (kernelWork(int64_t{kc} * nr * r)) return;
        }
        if (jTiles < s) edge(c, s, a, n, b, s, 0, iTiles, jTiles, s, kb, kb + kc);
        if (iTiles < r) edge(c, s, a, n, b, s, iTiles, r, 0, s, kb, kb + kc);
        if (kernelWork(int64_t{kc} * (s - jTiles) * r + int64_t{kc} * s * (r - iTiles))) return;
    }
}

}  // namespace

void multiplyReal(double* c, const double* a, const double* b, int32_t r, int32_t n, int32_t s) {
    if (r <= 0 || s <= 0) return;
    std::fill(c, c + static_cast<int64_t>(r) * s, 0.0);
    if (n > 0) accumulate(c, a, b, r, n, s);
}

void multiplyComplex(double* cRe, double* cIm, const double* aRe, const double* aIm, const double* bRe,
                     const double* bIm, int32_t r, int32_t n, int32_t s) {
    if (r <= 0 || s <= 0) return;
    int64_t rs = static_cast<int64_t>(r) * s;
    if (!aIm || !bIm) {
        // One real operand: the real and imaginary parts are two real products.
        multiplyReal(cRe, aRe, bRe, r, n, s);
        if (aIm)
            multiplyReal(cIm, aIm, bRe, r, n, s);
        else if (bIm)
            multiplyReal(cIm, aRe, bIm, r, n, s);
        else
            std::fill(cIm, cIm + rs, 0.0);
        return;
    }
    // Both complex: each term (ar*br - ai*bi) is formed before it is added.
    std::fill(cRe, cRe + rs, 0.0);
    std::fill(cIm, cIm + rs, 0.0);
    for (int32_t i = 0; i < r; ++i) {
        double* cr = cRe + static_cast<int64_t>(i) * s;
        double* ci = cIm + static_cast<int64_t>(i) * s;
        for (int32_t k = 0; k < n; ++k) {
            double ar = aRe[static_cast<int64_t>(i) * n + k], ai = aIm[static_cast<int64_t>(i) * n + k];
            const double* br = bRe + static_cast<int64_t>(k) * s;
            const double* bi = bIm + static_cast<int64_t>(k) * s;
            for (int32_t j = 0; j < s; ++j) {
                cr[j] += ar * br[j] - ai * bi[j];
                ci[j] += ar * bi[j] + ai * br[j];
            }
        }
        if (kernelWork(4 * int64_t{n} * s)) return;
    }
}

}  // namespace kvx
