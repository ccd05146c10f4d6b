// The erlocus record (kind 48): a polynomial with a weighting matrix of its
// coefficient uncertainty, and optional levels with their colours, from
// which the renderer colours every point of the complex plane by how far it
// is from being a root; and that measure itself.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The smallest d' P^-1 d over real changes d of the lower N coefficients of
// poly (N + 1 coefficients, highest power first) that make s = sRe + i sIm a
// root. P is N-by-N row after row; work holds 2N doubles.
double computeRootPerturbationNorm(const double* p, double* work, double sRe, double sIm, const double* poly,
                                   int32_t n);

// erlocus(poly, P) or erlocus(poly, P, levels, colours), read from the
// stack (the arguments are popped; their data stays readable until the next
// push). Nothing to write (empty P with a constant poly) leaves n = -1.
struct ErlocusArguments {
    int32_t n = -1;       // degree
    int32_t levels = 0;   // L
    const double* poly = nullptr;
    const double* weights = nullptr;
    const double* levelValues = nullptr;
    const double* colours = nullptr;  // L-by-3, row after row
};
int32_t readErlocusArguments(EngineContext* ctx, int32_t nargin, ErlocusArguments* args);

// Cells the record takes, and the cells it needs after the write index:
// the record plus the 3N + 1 in which the roots are found.
int64_t erlocusRecordWords(const ErlocusArguments& args);
int64_t erlocusRoomWords(const ErlocusArguments& args);

// Writes the record at *writeIndex (10001 without erlocusRoomWords free
// cells), then finds the roots of the polynomial in the free cells after
// it: *rootsRe and *rootsIm point to *rootCount values there.
int32_t writeErlocusRecord(const ErlocusArguments& args, double* data, int64_t capacity, int64_t* writeIndex,
                           const double** rootsRe, const double** rootsIm, int32_t* rootCount);

}  // namespace kvx
