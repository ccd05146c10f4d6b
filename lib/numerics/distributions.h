// The named probability distributions: one row per distribution with its
// names, its parameter count and its kernels (density, distribution
// function, inverse, random variate). pdf, cdf, icdf and random all look
// their distribution up here.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// A density, distribution or inverse kernel: the point (or probability)
// and up to two parameters; false when an iteration did not converge.
using DistributionKernel = bool (*)(double x, double p1, double p2, double* out);
// A random-variate kernel drawing from the context's current generator;
// false when a rejection loop gave up.
using VariateKernel = bool (*)(EngineContext* ctx, double p1, double p2, double* out);

struct DistributionRow {
    const char* name;
    const char* alias;  // null when the row has one name
    int32_t parameters;  // 1 or 2
    bool defaults;       // pdf/cdf/icdf default the parameters to 0 and 1
    DistributionKernel density;
    DistributionKernel distribution;
    DistributionKernel inverse;  // null when there is none
    VariateKernel variate;
};

// The row named exactly (case-sensitive) by the `length` bytes of `name`,
// or null.
const DistributionRow* findDistribution(const char* name, int32_t length);

// Inverses by Newton's method, shared with the rows that build on them.
bool gammaInverse(double p, double a, double b, double* x);
bool betaInverse(double p, double a, double b, double* x);

}  // namespace kvx
