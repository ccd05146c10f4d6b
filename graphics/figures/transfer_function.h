// Transfer functions of the control-design system records (kinds 21 to
// 47): reading one from a record (lib/control/lti_eval.h evaluates it).
#pragma once
#include <cstdint>

namespace kvx {

// A record's polynomials, coefficients from the highest power.
struct TransferFunction {
    double sampleTime = 0;  // discrete records only
    int32_t numeratorDegree = 0, denominatorDegree = 0;
    const double* numerator = nullptr;
    const double* denominator = nullptr;
};

// Reads the payload of n words (the sample time first when discrete);
// false when the degrees are not whole or the coefficients overrun it.
bool readTransferFunction(const double* payload, int64_t n, bool discrete, TransferFunction* tf);


}  // namespace kvx
