/*
 * Answers the renderer's erlocus distance by handing the same arguments, in another order, to the
 * control library's root perturbation norm.
 */
#include "graphics/render/root_perturbation.h"

#include "lib/control/erlocus.h"

namespace kvx {

double RootPerturbationDistance::distance(const double* coefficients, const double* weights, int32_t degree, double x,
                                          double y, double* work) {
    return computeRootPerturbationNorm(weights, work, x, y, coefficients, degree);
}

}  // namespace kvx
