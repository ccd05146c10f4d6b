#include "graphics/figures/response_arguments.h"

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/options.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/plot_options.h"
#include "lib/control/response_options.h"

namespace kvx {

bool isPlainNumericArgument(EngineContext* ctx, int32_t depth) {
    return isPlainMatrixFlags(descriptorAt(ctx, depth)->flags);
}

bool isKeyArgument(EngineContext* ctx, int32_t depth) { return (descriptorAt(ctx, depth)->flags & kFlagKey) != 0; }

int32_t readResponseTail(EngineContext* ctx, int32_t* n, int32_t model, bool named, double* id,
                         const PlotStyle& defaultStyle, ResponseTail* tail) {
    auto depthOf = [&](int32_t k) { return *n - k; };
    int32_t status = kOk;
    if (model < *n && !named) {
        for (int32_t k = *n; k > model; --k) {
            if (!isPlainNumericArgument(ctx, depthOf(k)) || (k > 1 && isKeyArgument(ctx, depthOf(k - 1)))) continue;
            if ((status = getRealScalar(ctx, depthOf(k), id)) != kOk) return status;
            if ((status = dropValues(ctx, depthOf(k), 1)) != kOk) return status;
            --*n;
            break;
        }
    }
    int32_t e = model;
    if (model < *n) {
        if ((status = collectOptionArguments(ctx, n, -4, 0, kResponseOptions)) != kOk) return status;
        tail->optionsDepth = 0;
        if ((status = mergePlotOptionArguments(ctx, n)) != kOk) return status;
        for (int32_t k = *n; k > e; --k) {
            const int32_t d = depthOf(k);
            if (isKeyArgument(ctx, d) || (k > 1 && isKeyArgument(ctx, d + 1))) continue;
            if (!isPlotOptionArgument(ctx, d)) continue;
            tail->styleDepth = d;
            if ((status = parsePlotStyleArgument(ctx, d, &defaultStyle, 0, nullptr, &tail->styleCount)) != kOk)
                return status;
            if (k == *n) tail->optionsDepth = 1;
            ++e;
            break;
        }
        ++e;
    }
    if ((status = rejectNamedArguments(ctx, *n)) != kOk) return status;
    if (*n != e) return kBadArg;
    int64_t freeBytes = 0;
    void* freeSpace = nullptr;
    getFreeDataSpace(ctx, &freeBytes, &freeSpace);
    return freeBytes < 512 ? kDataOverflow : kOk;
}

}  // namespace kvx
