// Magic squares.
#pragma once
#include <cstdint>

namespace kvx {

// Writes the magic square of order n (n >= 0) row by row into a (n*n doubles).
// Order 2 gives [1 3; 4 2]; n = 0 writes nothing.
void fillMagicSquare(int32_t n, double* a);
// Writes the odd magic square of order n into the n-by-n block at a whose rows
// are stride elements apart.
void fillOddMagicSquare(int32_t n, double* a, int32_t stride);

}  // namespace kvx
