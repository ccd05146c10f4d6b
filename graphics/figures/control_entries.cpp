/*
 * Gives each LTI response built-in its entry point and driver parameters, and implements erlocus.
 * The kLtiEntries table is indexed by LtiEntry, so its rows must stay in the enum's order.
 * builtinLtiResponse<entry> only forwards the call and its entry's row to runLtiEntry.
 * builtinErlocus brackets its work between beginPlotCall and endPlotCall. In between it reads the
 * arguments, reserves room, writes one record and widens the subplot's automatic limits with the
 * roots.
 */
#include "graphics/figures/control_entries.h"

#include "app/model/block.h"
#include "app/model/instances.h"
#include "engine/context/status.h"
#include "graphics/figures/axes_transform.h"
#include "graphics/figures/display_list.h"
#include "graphics/figures/frequency_response.h"
#include "graphics/figures/lti_driver.h"
#include "graphics/figures/nyquist_nichols_response.h"
#include "graphics/figures/plot2d.h"
#include "graphics/figures/root_locus_plot.h"
#include "graphics/figures/time_responses.h"
#include "lib/control/control_records.h"
#include "lib/control/erlocus.h"

namespace kvx {

namespace {

// The driver's parameters of each response built-in: record kinds of the
// transfer-function and state-space forms, the evaluation routine and the
// flags properness, single input, discrete, Ts, vector, options.
const LtiDriverParameters kLtiEntries[kLtiEntryCount] = {
    {kTfBodeMagnitude, kSsBodeMagnitude, evaluateBodeMagnitude, 0, 1, 0, 0, 1, 1},
    {kTfBodePhase, kSsBodePhase, evaluateBodePhase, 0, 1, 0, 0, 1, 1},
    {kTfNyquist, -1, evaluateNyquist, 0, 1, 0, 0, 1, 1},
    {kTfNichols, -1, evaluateNichols, 0, 1, 0, 0, 1, 1},
    {-1, kSsSigma, evaluateSingularValues, 0, 0, 0, 0, 1, 1},
    {kTfDiscreteBodeMagnitude, kSsDiscreteBodeMagnitude, evaluateBodeMagnitude, 0, 1, 1, 1, 1, 1},
    {kTfDiscreteBodePhase, kSsDiscreteBodePhase, evaluateBodePhase, 0, 1, 1, 1, 1, 1},
    {kTfDiscreteNyquist, -1, evaluateNyquist, 0, 1, 1, 0, 1, 1},
    {kTfDiscreteNichols, -1, evaluateNichols, 0, 1, 1, 0, 1, 1},
    {-1, kSsDiscreteSigma, evaluateSingularValues, 0, 0, 1, 1, 1, 1},
    {kTfStep, kSsStep, stepEvaluator, 1, 1, 0, 0, 0, 1},
    {kTfDiscreteStep, kSsDiscreteStep, stepEvaluator, 1, 1, 1, 1, 0, 1},
    {kTfImpulse, kSsImpulse, impulseEvaluator, 2, 1, 0, 0, 0, 1},
    {kTfDiscreteImpulse, kSsDiscreteImpulse, impulseEvaluator, 1, 1, 1, 1, 0, 1},
    {kTfRootLocus, -1, evaluateRootLocus, 0, 1, 0, 0, 0, 0},
};

}  // namespace

// The entry indexes the array unchecked, so it must be below kLtiEntryCount.
const LtiDriverParameters& ltiEntryParameters(LtiEntry entry) { return kLtiEntries[entry]; }

// Every instantiation has the common built-in signature, so it can be registered like any other
// entry; the data word is ignored.
template <LtiEntry entry>
int32_t builtinLtiResponse(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return runLtiEntry(ctx, nargin, nargout, kLtiEntries[entry]);
}

// The template is defined only in this file, so each entry used elsewhere needs an explicit
// instantiation here: one per LtiEntry value except kLtiEntryCount.
template int32_t builtinLtiResponse<kLtiBodemag>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiBodephase>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiNyquist>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiNichols>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiSigma>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDbodemag>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDbodephase>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDnyquist>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDnichols>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDsigma>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiStep>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDstep>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiImpulse>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiDimpulse>(EngineContext*, int32_t, int32_t, intptr_t);
template int32_t builtinLtiResponse<kLtiRlocus>(EngineContext*, int32_t, int32_t, intptr_t);

int32_t builtinErlocus(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    // Unlike the other plot entries, erlocus makes no figure of its own.
    RunContext* rc = blockRunContext(ctx);
    // A call made outside a running block has no figure to draw into and is rejected.
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    // When the run context carries no instance id, the block's current instance must still have a
    // record.
    if (rc->instanceId < 0 && findInstanceRecord(rc->block->currentInstanceId, rc->block) == nullptr)
        return kBadContext;
    PlotTarget t;
    // Once this succeeds, every later path reaches endPlotCall, so the plot call is always closed.
    int32_t status = beginPlotCall(ctx, &t);
    if (status != kOk) return status;
    ErlocusArguments args;
    status = readErlocusArguments(ctx, nargin, &args);
    // Room is reserved only when args.n is not negative. writeErlocusRecord is bounded by the
    // list's capacity and advances t.list.used itself.
    if (status == kOk && args.n >= 0) status = reserveRecordWords(&t.list, t.axes, erlocusRoomWords(args));
    if (status == kOk) {
        const double* re = nullptr;
        const double* im = nullptr;
        int32_t roots = 0;
        status = writeErlocusRecord(args, t.list.data, t.list.capacity, &t.list.used, &re, &im, &roots);
        // The roots widen the automatic limits in x (real part) and y (imaginary part); no z
        // values are passed.
        if (status == kOk && roots > 0) extendAutoLimits(t.axes, re, im, nullptr, roots);
    }
    // endPlotCall receives the status so far, and its result decides whether finishCall runs with
    // no outputs.
    status = endPlotCall(&t, status);
    return status != kOk ? status : finishCall(ctx, 0, nargout);
}

}  // namespace kvx
