// The 3-D camera of a subplot: data aspect, automatic target, viewpoint and
// up vector, the view matrix and the pixel scale, and the camera moves of the
// camera commands and the 3-D mouse modes. Points and vectors are in
// aspect-normalised data units (data divided by the aspect); while the
// projection is orthographic the viewpoint is a direction toward the viewer.
#pragma once

#include "graphics/figures/axes_state.h"

namespace kvx {

// Recomputes the aspect, the automatic camera fields, the view matrix and
// the pixel centre and scale.
void updateCameraProjection(AxesState* state);
// Projects one data point through the view matrix: pixel x and y and the
// depth (negative in front of a perspective camera; NaN pixels at or behind
// it).
void projectCameraPoint(const AxesState* state, double x, double y, double z, double* px, double* py,
                        double* depth);
// Snaps a ratio to a nearby table value; 5 and above round to an integer.
double snapAspectRatio(double ratio);
// The right-handed rotation by `angle` radians about `axis` (normalised; a
// near-zero axis is taken as z), row by row.
void axisRotationMatrix(double angle, const double axis[3], double matrix[9]);
// Moves the target (unless keepTarget) and, in perspective, the viewpoint.
void moveCamera(const double vector[3], AxesState* state, bool keepTarget);
// The same with the displacement in view coordinates and pixels.
void moveCameraInView(bool keepTarget, double right, double up, double forward, AxesState* state);
// Turns the view about the camera (angles in radians).
void panCamera(double horizontal, double vertical, AxesState* state);
// Moves the camera around the target (angles in radians).
void orbitCamera(double horizontal, double vertical, AxesState* state);
// Rotates the up vector about the view direction (radians).
void rollCamera(double angle, AxesState* state);
// +infinity for a 2-D subplot or an orthographic projection.
double getCameraDistance(const AxesState* state);
// The view angle in degrees; 0 for a 2-D subplot or an orthographic projection.
double getCameraViewAngle(const AxesState* state);
// A view angle in degrees; a near-zero angle switches to orthographic projection.
void setCameraViewAngle(double degrees, AxesState* state);

}  // namespace kvx
