/*
 * Supplies the default record kinds and views of the grid charts, and appends a plot curve holding
 * a polynomial's roots. drawPolynomialRoots checks that the curve and the root kernel's work cells
 * both fit, writes the curve record through writeCurveRecord, and then has the real or complex
 * root kernel fill the curve's x and y cells in place.
 */
#include "lib/control/roots_grids.h"

#include "lib/control/control_records.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

// Indexed by ControlGridChart, so the rows must stay in the order kChartZ, kChartS, kChartHall,
// kChartNichols.
constexpr ControlGridKinds kCharts[] = {
    {kGridZ, {kGridZDamping, kGridZFrequency}, {-1.1, 1.1, -1.1, 1.1}},
    {kGridS, {kGridSDamping, kGridSFrequency}, {-0.001, 0.001, -0.001, 0.001}},
    {kGridHall, {-1, -1}, {-1.1, 1.1, -1.1, 1.1}},
    {kGridNichols, {kGridNicholsValue, -1}, {-6.283185307179586, 0, 0.1, 2}},
};

}  // namespace

const ControlGridKinds& controlGridKinds(ControlGridChart chart) { return kCharts[chart]; }

int64_t polynomialRootsWork(int32_t degree, bool complex) {
    const int64_t d = degree;
    // The complex kernel gets twice the cells; degree 4 gives 20 real or 40 complex.
    return (complex ? 2 : 1) * (d * d + d);
}

int32_t drawPolynomialRoots(double* data, int64_t capacity, int64_t* writeIndex, double id, double index,
                            const double* style, const double* re, const double* im, int32_t degree,
                            const double** rootsRe, const double** rootsIm) {
    // 4 header cells, 8 style cells, the count d and 2d root parts: degree 3 needs 19 cells.
    const int64_t curve = 2 * int64_t{degree} + 13;
    const int64_t work = polynomialRootsWork(degree, im != nullptr);
    // writeIndex is range-checked first, so capacity - *writeIndex cannot go negative and the sum
    // is never added to writeIndex.
    if (*writeIndex < 0 || *writeIndex > capacity || curve + work > capacity - *writeIndex)
        return kControlPlotOverflow;
    double* x = nullptr;
    double* y = nullptr;
    const int32_t status = writeCurveRecord(data, capacity, writeIndex, id, index, style, degree, &x, &y);
    if (status != 0) return status;
    if (degree > 0) {
        // *writeIndex now lies past the curve, so the kernel's scratch is the free space already
        // checked above.
        double* scratch = data + *writeIndex;
        if (im != nullptr)
            computeComplexPolyRoots(degree, re, im, x, y, scratch);
        else
            computeRealPolyRoots(degree, re, x, y, scratch);
    }
    *rootsRe = x;
    *rootsIm = y;
    return 0;
}

}  // namespace kvx
