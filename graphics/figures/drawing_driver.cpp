/*
 * Builds the per-surface constants of the vector copy and reads a driver's pixel scale, using 1, 1
 * when the driver lacks getPixelScale.
 */
#include "graphics/figures/drawing_driver.h"

#include <cmath>

namespace kvx {

DriverConstants vectorCopyDriverConstants(double zeroHeight) {
    const double step = std::isfinite(zeroHeight) ? std::trunc(zeroHeight / 2) : 0.0;
    return DriverConstants{1.0, 1.0, step, step, 20.0, 0, 0};
}

void driverPixelScale(DrawingDriver& driver, double* x, double* y) {
    double sx = 1.0;
    double sy = 1.0;
    if (driver.has(kOpPixelScale)) driver.getPixelScale(&sx, &sy);
    if (x) *x = sx;
    if (y) *y = sy;
}

}  // namespace kvx
