// Zoom, pan, scale synchronisation and the scale-overview rectangle of a
// subplot: the operations on an AxesState that the interactive mouse modes
// call. Every zoom or pan locks the axes it changes, so the next redraw keeps
// the new range. Zoom is bounded relative to the range an axis had at its
// first zoom request: at most 20 times smaller and 20 times larger.
//
// All positions are pixels; nothing fails. Zoom and pan do nothing while the
// transform is not valid.
#pragma once

#include "graphics/figures/axes_state.h"

namespace kvx {

constexpr double kZoomClickFraction = 1.0 / 50.0;  // a smaller rectangle is a click
constexpr double kZoomStep = 2.0;

// Edge bits of an overview drag (and the parts of overviewPartAtPoint).
enum OverviewEdge : int32_t {
    kOverviewLeft = 0x1,    // overviewXMin
    kOverviewRight = 0x2,   // overviewXMax
    kOverviewBottom = 0x4,  // overviewYMin
    kOverviewTop = 0x8,     // overviewYMax
};

// Whether a zoom in (out) is still allowed, for x and y or for x alone;
// records the first-range bounds of axes that have limits.
bool canZoom(AxesState* state, bool zoomIn);
bool canZoomX(AxesState* state, bool zoomIn);

// Zooms into the pixel rectangle (x1, y1)-(x2, y2), or by 2 about its centre
// when it is a click (a 3-D subplot zooms its camera on a click only).
void zoomInAxes(AxesState* state, double x1, double x2, double y1, double y2);
void zoomInAxesX(AxesState* state, double x1, double x2);
// Zooms out by 2 about a pixel.
void zoomOutAxes(AxesState* state, double px, double py);
void zoomOutAxesX(AxesState* state, double px);
// Shifts the view by a pixel displacement.
void panAxes(AxesState* state, double dx, double dy);
void panAxesX(AxesState* state, double dx);

// Copies the visible range (or the overview range) of `source` to
// `destination` (to its overview range when it shows one).
void syncAxesScale(const AxesState* source, AxesState* destination, bool syncX, bool syncY);

// Shows the overview rectangle (stored unless locked, or with `force`), or
// hides it when both ranges are empty.
void setScaleOverviewRect(AxesState* state, double xMin, double xMax, double yMin, double yMax, bool force);
// The overview range (zeros while hidden); each output may be null. True
// while shown.
bool getScaleOverviewRect(const AxesState* state, double* xMin, double* xMax, double* yMin, double* yMax);
// Moves or resizes the overview rectangle by a mouse move to (x, y); the
// caller's last mouse position follows what was applied. `edges` holds
// OverviewEdge bits; `minSize` is the smallest side in pixels.
void dragScaleOverviewRect(AxesState* state, double* lastX, double* lastY, int32_t edges, double x, double y,
                           double minSize);
// The overview part under a pixel: 0 outside, edge bits for edges and
// corners, 3, 12 or 15 inside (moves). `tolerance` is the pick tolerance.
int32_t overviewPartAtPoint(const AxesState* state, double x, double y, double tolerance);

}  // namespace kvx
