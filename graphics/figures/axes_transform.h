// Data-to-pixel transforms of a subplot: the plot rectangle inside the
// outer rectangle, the 2-D scale and offset of every axis, automatic limits
// widened from plotted data, and conversions of points, lengths and lines
// between data and pixels (3-D points go through the camera).
//
// An axis transforms as pixel = offset + scale * t, t being the value on a
// linear axis and its natural logarithm on a logarithmic or dB axis. Nothing
// here fails or allocates: undefined limits give a harmless transform, a zero
// scale is replaced by 1e-30, points behind a perspective camera come out NaN.
#pragma once
#include <cstdint>

#include "graphics/figures/axes_state.h"

namespace kvx {

constexpr double kAutoLimitMargin = 0.04;  // fraction of the plot size kept free around automatic limits

// Recomputes the transform of every axis whose limit mode is below locked;
// `margin` is the free fraction, `coarse` picks the 1e-6 (else 1e-24)
// minimum range. 3-D subplots go to the camera.
void computeAxesTransform(AxesState* state, double margin, bool coarse);
// Sets the outer rectangle, derives the plot rectangle from the margins and
// carries the transforms of locked axes over to it.
void setAxesPixelRect(AxesState* state, double left, double right, double top, double bottom);
// Lays the plot rectangle out again in the stored outer rectangle so that
// tick labels reaching `leftReach` pixels left of its left edge and
// `rightReach` right of its right edge stay inside the outer rectangle:
// an edge whose margin is narrower moves in by the difference (both
// together by at most half the plot width), carrying the transforms as a
// new outer rectangle does; where the margins suffice, the rectangle is the
// one the margins give. True when the rectangle changed.
bool fitPlotRectToTickLabels(AxesState* state, double leftReach, double rightReach);
// Restores the base limits of the axes that are not locked (before a redraw).
void resetAutoLimits(AxesState* state, bool clearAltFlags);
// Limits given by a command; an empty pair (first >= second) leaves its axis.
void setAxesLimits(AxesState* state, double xMin, double xMax, double yMin, double yMax, double zMin, double zMax);
// Sets and locks the non-empty pairs.
void lockAxesLimits2D(AxesState* state, double xMin, double xMax, double yMin, double yMax);
void lockAxesLimits3D(AxesState* state, double xMin, double xMax, double yMin, double yMax, double zMin,
                      double zMax);
// Turns every locked axis into a given one and the view angle automatic.
void unlockAxesLimits(AxesState* state);
// Both x and y are locked.
bool areAxesLimitsLocked(const AxesState* state);
// Widens the automatic limits to n data points; each array may be null.
void extendAutoLimits(AxesState* state, const double* x, const double* y, const double* z, int64_t n);
// Widens the automatic limits of the flagged axes to the base value of bars,
// stems and areas (1 on a logarithmic axis, else 0).
void includeZeroInLimits(AxesState* state, bool x, bool y, bool z);
// One data unit gets the same length on x and y (the smaller scale wins).
void applyEqualScale(AxesState* state);
// One data unit is one pixel on x and y.
void applyPixelScale(AxesState* state);
// n points to pixels; x, y, z and depth may be null.
void dataToPixels(const AxesState* state, const double* x, const double* y, const double* z, int64_t n, double* px,
                  double* py, double* depth);
// n lengths (factors on logarithmic axes) to pixel lengths; 2-D only.
void dataToPixelDeltas(const AxesState* state, const double* dx, const double* dy, int64_t n, double* pdx,
                       double* pdy);
// The line a x + b y = k in data as A px + B py = K in pixels.
void lineToPixelEquation(const AxesState* state, double a, double b, double k, double* A, double* B, double* K);
// A pixel point (delta) to data; each output may be null.
void pixelToData(const AxesState* state, double px, double py, double* x, double* y);
void pixelDeltaToData(const AxesState* state, double dx, double dy, double* x, double* y);
// The data range shown across the plot rectangle; each output may be null.
void getVisibleXRange(const AxesState* state, double* left, double* right);
void getVisibleYRange(const AxesState* state, double* bottom, double* top);
// The stored x, y and z limits; each output may be null.
void getAxesLimits3D(const AxesState* state, double* xMin, double* xMax, double* yMin, double* yMax, double* zMin,
                     double* zMax);
// Moves a pixel point into the plot rectangle; true when it moved.
bool clampToPlotRect(const AxesState* state, double* px, double* py);

}  // namespace kvx
