// The erlocus distance of the renderer answered by the control library's
// root perturbation measure.
#pragma once
#include "graphics/render/render_services.h"

namespace kvx {

class RootPerturbationDistance : public ErlocusDistance {
public:
    double distance(const double* coefficients, const double* weights, int32_t degree, double x, double y,
                    double* work) override;
};

}  // namespace kvx
