// The record work of the roots plots and the control grids: the curve of a
// polynomial's roots, and the record kinds and default views of the z-plane,
// s-plane, Hall and Nichols charts.
#pragma once
#include <cstdint>

namespace kvx {

// Cells the root kernel works in past the curve of a degree-d polynomial.
int64_t polynomialRootsWork(int32_t degree, bool complex);

// Appends the curve of the roots of the polynomial (coefficients from the
// highest power, the first nonzero; im null for a real one): header
// [1, id, index, 2d + 9], the 8 style cells, d, the real parts and the
// imaginary parts. The kernel works in the free cells past the curve, so the
// curve and that work must both fit (else 10001, nothing written). The
// roots are left in *rootsRe and *rootsIm.
int32_t drawPolynomialRoots(double* data, int64_t capacity, int64_t* writeIndex, double id, double index,
                            const double* style, const double* re, const double* im, int32_t degree,
                            const double** rootsRe, const double** rootsIm);

// The records of a grid built-in: the default chart, and the kinds of the
// values of its first and second argument (-1 when it takes none); the
// default view [xMin, xMax] x [yMin, yMax] of a subplot with no scale yet.
struct ControlGridKinds {
    int32_t defaultKind;
    int32_t valueKinds[2];
    double view[4];
    int32_t valueArguments() const { return (valueKinds[0] >= 0 ? 1 : 0) + (valueKinds[1] >= 0 ? 1 : 0); }
};
enum ControlGridChart : int32_t { kChartZ, kChartS, kChartHall, kChartNichols };
const ControlGridKinds& controlGridKinds(ControlGridChart chart);

}  // namespace kvx
