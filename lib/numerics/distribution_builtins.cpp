// pdf, cdf and icdf: the kernels of a named distribution's row applied
// element by element.

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/distribution_name.h"
#include "lib/numerics/distributions.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/numerics_builtins.h"

namespace kvx {

// The name is the first argument, at depth nargin - 1, followed by the point and its parameters;
// data picks the kernel: 'p' the density, 'c' the distribution function, any other value the
// inverse.
int32_t builtinDistribution(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    DistributionName name;
    int32_t st = name.read(ctx, nargin - 1);
    if (st != kOk) return st;
    const int32_t parameterCount = nargin - 2;
    ElementwiseArgs args;
    // The name was already copied out of the stack, so it survives the conversion of the other
    // arguments done here.
    if ((st = args.prepare(ctx, nargin - 1, true)) != kOk) return st;
    const DistributionRow* row = name.find();
    if (row == nullptr) return kUnknownOpt;
    if (row->parameters == 1 && nargin < 3) return kTooFewArgin;
    if (row->parameters == 2 && !row->defaults && nargin < 4) return kTooFewArgin;
    const DistributionKernel kernel = data == 'p' ? row->density : (data == 'c' ? row->distribution : row->inverse);
    if (kernel == nullptr) return kNotSupported;
    if (row->parameters == 1 && nargin > 3) return kTooManyArgin;
    double* out = nullptr;
    if ((st = pushOutputs(ctx, args, 1, &out)) != kOk) return st;
    st = forEachElement(ctx, args.numel, [&](int64_t k) {
        // Absent parameters take 0 and 1; for example, normal given only mu gets sigma = 1.
        const double p1 = parameterCount > 0 ? args.at(1, k) : 0.0;
        const double p2 = parameterCount > 1 ? args.at(2, k) : 1.0;
        return converged(kernel(args.at(0, k), p1, p2, &out[k]));
    });
    if (st != kOk) return st;
    return dropValues(ctx, 1, nargin);
}

}  // namespace kvx
