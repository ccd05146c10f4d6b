// Linear models evaluated at one complex point, and the default frequency
// range and time horizon of a model derived from its poles. Plain arrays in,
// plain numbers out: nothing here touches the value stacks or reports an
// error, and every routine works in the scratch array its caller hands it
// (sizes below, in 8-byte cells). Polynomials run from the highest power;
// matrices are stored row after row.
#pragma once
#include <cstdint>

namespace kvx {

// num(s) / den(s) at s = sRe + i sIm by Horner's scheme and scaled complex
// division. A zero denominator gives re = num(s)/0 (an infinity of its
// sign, NaN when num(s) is 0 too) and im = 0, or NaN in both when num(s)
// has an imaginary part.
void evaluateTransferFunction(const double* num, int32_t numDegree, const double* den, int32_t denDegree,
                              double sRe, double sIm, double* re, double* im);

// phi moved by whole turns to within pi of reference (at most 20 turns
// each way); NaN in either leaves phi.
double unwrapPhase(double phi, double reference);

// Scratch of the state-space evaluations.
inline int64_t stateSpaceOutputsWorkCells(int32_t n, int32_t p) {
    return 2 * int64_t{n} * n + 2 * int64_t{p} * n + n;
}
int64_t stateSpaceSingularValuesWorkCells(int32_t n, int32_t m, int32_t p);

// Single input (B: n values, C: p-by-n, D: p values or null): re[j] + i im[j]
// = C_j (sI - A)^-1 B + D_j for every output j.
void evaluateStateSpaceOutputs(const double* a, const double* b, const double* c, const double* d, int32_t n,
                               int32_t p, double sRe, double sIm, double* re, double* im, double* work);

// The m singular values of the p-by-m C (sI - A)^-1 B + D (D may be null),
// in decreasing order.
void evaluateStateSpaceSingularValues(const double* a, const double* b, const double* c, const double* d, int32_t n,
                                      int32_t m, int32_t p, double sRe, double sIm, double* sv, double* work);

// The default frequency range of a continuous-time model from the roots of
// its denominator (work 3 degree + 1) or the eigenvalues of A (work n² + 3n),
// for a logarithmic or a linear frequency axis.
void defaultFrequencyRangeFromPolynomial(int32_t degree, const double* poly, bool logScale, double* work,
                                         double* wMin, double* wMax);
void defaultFrequencyRangeFromStateMatrix(int32_t n, const double* a, bool logScale, double* work, double* wMin,
                                          double* wMax);

// The default final time of a response: the sum of 10/|p| over its poles
// (discrete poles mapped to their continuous-time equivalents), capped at
// 1e6; 10 when no pole adds to it. Work as for the frequency ranges.
void defaultTimeHorizonFromPolynomial(int32_t degree, const double* poly, double* work, double* horizon);
void defaultTimeHorizonFromPolynomialDiscrete(int32_t degree, const double* poly, double* work, double* horizon,
                                              double ts);
void defaultTimeHorizonFromStateMatrix(int32_t n, const double* a, double* work, double* horizon);
void defaultTimeHorizonFromStateMatrixDiscrete(int32_t n, const double* a, double* work, double* horizon, double ts);

}  // namespace kvx
