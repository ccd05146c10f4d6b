// Event position and pick geometry: while the button is held, where the
// pointer is in data coordinates and what value the element being dragged
// takes there (a slider's value, the item of a button row or pop-up menu).
// The same geometry serves the hit test for controls.
#pragma once
#include <cstdint>

#include "app/model/block.h"
#include "graphics/figures/axes_state.h"

namespace kvx {

// Updates the event record for the pointer at (x, y) during a drag of
// subplot `subplot`; `left` (may be null) tells whether the pointer lay
// outside the plot rectangle.
void computeEventPosition(bool* left, AppBlockHeader* block, int32_t id, int32_t subplot, bool shift,
                          AppEventState* event, double x, double y);

// A slider with m values. Hit mode (a press): true when the pointer lies on
// the slider; the nearest value is taken. Drag mode: the value under the
// pointer, clamped to the range, goes to x1 (a track of zero length, or a
// logarithmic range whose ratio has no finite logarithm, gives the minimum).
bool sliderAtPoint(bool logarithmic, AppEventState* event, int32_t id, int32_t number, const double* values,
                   int32_t m, bool hitMode, double along, double across, double start, double end, double centre,
                   double halfThickness, double minimum, double maximum);

// A row of `items` buttons of type 'b', 'c' or 'r' laid over `count`
// columns from rowStart to rowEnd (column 0 holds the label), between
// rowTop and rowBottom across. True when an item is hit.
bool buttonAtPoint(int32_t id, int32_t number, char type, double position, double across, double rowStart,
                   double rowEnd, double rowTop, double rowBottom, double state, const double* widths,
                   int32_t widthCount, int32_t count, int32_t items, AppEventState* event);
// The same row during a drag: whether the pointer is still on the item
// pressed (updates x1 or x and the element bits).
bool trackButton(char type, double position, double across, double rowStart, double rowEnd, double rowTop,
                 double rowBottom, const double* widths, int32_t widthCount, int32_t count, int32_t items,
                 AppEventState* event);
// 3-D sensors dragged from the point (x0, y0, z0) grabbed at the press: the
// plane through it spanned by u and v, or the sphere about `centre`
// through it; the point under the pixel goes to x1, y1, z1 and the plane
// coordinates (or azimuth and elevation) to q. Outside the sphere's outline
// the point nearest to the pick ray is taken.
void pickPlaneSensor(const AxesState* axes, AppEventState* event, const double u[3], const double v[3], double x,
                     double y);
void pickSphereSensor(const AxesState* axes, AppEventState* event, const double centre[3], double x, double y);
// The item of an open pop-up list under pixel y (1 above it, the last below).
void trackPopupItem(double count, double y, double listTop, double listBottom, AppEventState* event);

}  // namespace kvx
