// Discrete Fourier transforms of any length: the length is split into
// factors, power-of-two parts go to a radix-2 kernel and other factors are
// combined by direct transforms (prime factors of 64 and more by the chirp
// transform, a power-of-two convolution, when the scratch has room for it),
// depth first on an explicit frame stack in the caller's scratch (no
// recursion, no allocation). Complex values are held as separate real and
// imaginary arrays.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Transforms `sequences` interleaved sequences of `length` elements: element
// j of sequence s lies at s + j x stride in the input and in the output.
// inIm may be null (real input); an even number of real sequences is then
// transformed in pairs, each pair as one complex sequence, and a real
// sequence left over of even length as its even and odd elements, one
// complex sequence of half the length. Forward:
// X_k = sum_j x_j e^(-2 pi i jk/n); inverse: the conjugate exponent and a
// division by n. Scratch (8-byte cells): at least fftScratchCells(length);
// what lies beyond serves the chirp transform of long primes. Returns 0,
// 1 when the user broke off (ctx may be null: no polling), 2 when the
// scratch is too small (nothing is touched then).
int32_t computeFft(double* outIm, int64_t stride, const double* inRe, const double* inIm, int64_t length,
                   int64_t sequences, double* outRe, bool inverse, void* scratch, int64_t scratchCells,
                   EngineContext* ctx);

// The scratch computeFft needs for one length: the frame stack, the twiddle
// table of a combine with its operands, and the radix-2 twiddles.
int64_t fftScratchCells(int64_t length);

// The power-of-two transform of m elements: input element t at in[t x
// inStride] (imaginary part 0 when inIm is null), output element k at
// out[k x outStride]. The input is copied in bit-reversed order (times 1/m
// for the inverse), then the butterflies run, shorter spans block by block
// in cache and two spans per sweep, with twiddles from
// `twiddles` (m - 1 complex values, span s from offset s/2 - 1, made by
// makeRadix2Twiddles).
void computeFftRadix2(const double* inRe, const double* inIm, int64_t inStride, double* outRe, double* outIm,
                      int64_t outStride, int64_t m, bool inverse, const double* twiddles);
// 2(m - 1) cells: e^(-+2 pi i k/s), k < s/2, for s = 2, 4, ..., m (the
// longest span's values, each a product of two computed directly; shorter
// spans take every (m/s)-th of them).
void makeRadix2Twiddles(int64_t m, bool inverse, double* twiddles);

// Resizes the double array on top of the stack along the zero-based
// dimension *dim (negative: the first dimension whose size is not 1, or 0;
// written back): keeps the first newLength elements or appends zeros; a
// newLength of 0 or less makes it the empty matrix. 47 when the value is no
// double array.
int32_t resizeAlongDimension(EngineContext* ctx, int32_t* dim, int32_t newLength);

}  // namespace kvx
