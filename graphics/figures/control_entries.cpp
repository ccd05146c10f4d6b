#include "graphics/figures/control_entries.h"

#include "app/model/block.h"
#include "app/model/instances.h"
#include "engine/context/status.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/plot2d.h"
#include "lib/control/erlocus.h"

namespace kvx {

int32_t builtinErlocus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // Unlike the other plot entries, erlocus makes no figure of its own.
    RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    if (rc->instanceId < 0 && findInstanceRecord(rc->block->currentInstanceId, rc->block) == nullptr)
        return kBadContext;
    PlotTarget t;
    int32_t status = beginPlotCall(ctx, &t);
    if (status != kOk) return status;
    ErlocusArguments args;
    status = readErlocusArguments(ctx, nargin, &args);
    if (status == kOk && args.n >= 0) status = reserveRecordWords(&t.list, t.axes, erlocusRoomWords(args));
    if (status == kOk) {
        const double* re = nullptr;
        const double* im = nullptr;
        int32_t roots = 0;
        status = writeErlocusRecord(args, t.list.data, t.list.capacity, &t.list.used, &re, &im, &roots);
        if (status == kOk && roots > 0) extendAutoLimits(t.axes, re, im, nullptr, roots);
    }
    status = endPlotCall(&t, status);
    return status != kOk ? status : finishCall(ctx, 0, nargout);
}

}  // namespace kvx
