// Table interpolation kernels: the interval search shared by interp1 and
// interpn, the one-dimensional rules (nearest, previous, next, linear and
// the two Hermite cubics) over one series, the n-dimensional rules over a
// grid, and phase unwrapping along a line. The kernels read caller storage
// only; argument handling lives in the built-ins.
#pragma once
#include <cstdint>

namespace kvx {

// The interval j (0-based) with x in [c_j, c_(j+1)], or -1 outside. The
// direction comes from the first and last coordinates (ascending when
// c_0 <= c_(n-1)); the search returns the last j whose coordinate lies at
// or before x, at most n - 2, so x equal to the last coordinate gives n - 2.
// Without coordinates (c null) they are 1, 2, ..., n. n <= 1 and NaN give -1.
int32_t findInterval(int32_t n, double x, const double* c);

enum class InterpMethod : uint8_t { kNearest, kLinear, kCubic, kShapePreserving, kPrevious, kNext };

// The method named by the first character of a method argument: '0'/'n'
// nearest, '1'/'l' linear, '3'/'c' cubic, 'p' shape-preserving cubic, '<'
// previous, '>' next; an empty text is linear. False for any other text.
bool parseInterpMethod(const char16_t* text, int32_t length, InterpMethod* method);

// 0 to pick point j and 1 to pick point j + 1 of the interval [cj, cj1]
// (either direction) for q inside it, by nearest (a tie goes to j),
// previous or next. A query on a coordinate picks that point, and a
// zero-length interval picks its later point.
int32_t pickNeighbour(InterpMethod method, double cj, double cj1, double q);

// A series of n points, point i at y[i * stride], with coordinates x (null:
// 1, 2, ..., n).
struct InterpSeries {
    int32_t n;
    const double* x;
    const double* y;
    int64_t stride;
};

// The value of the series at q inside interval j (0 <= j <= n - 2) by
// `method`. A zero-length interval gives its later point's value, and a
// neighbour secant over a zero spacing counts as absent in the cubic slopes.
double interpolateSeries(InterpMethod method, const InterpSeries& s, int32_t j, double q);

// One grid dimension of interpn: its coordinates, non-decreasing or
// non-increasing.
struct InterpGrid {
    int32_t length;
    const double* c;
};

// The sizes and element steps of the table that interpn reads: for n >= 2
// an array with the first two dimensions stored row after row (a step of
// one along dimension 1 is the number of columns, along dimension 2 one
// element, along dimension k >= 3 the product of the first k - 1 sizes);
// for n = 1 a vector in storage order.
struct InterpTable {
    int32_t n;
    int32_t ndims;
    const int32_t* dims;
};

// The table value at the point q (n coordinates) by nearest, previous,
// next or linear (the sum over the 2^n corners of the cell); false when a
// coordinate lies outside its grid. `im` (may be null) is interpolated
// alike into *outIm. `subs` has room for n indices.
bool interpolateGrid(InterpMethod method, const InterpTable& table, const InterpGrid* grids, const double* q,
                     const double* re, const double* im, double* outRe, double* outIm, int32_t* subs);

// Unwraps the n phases p[0], p[stride], ... in place: each jump from the
// corrected previous value larger than tol is reduced by a multiple of 2 pi.
void unwrapLine(double* p, int64_t n, int64_t stride, double tol);

}  // namespace kvx
