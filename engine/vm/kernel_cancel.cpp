// Cancel polling for long kernels.
#include "engine/vm/kernel_cancel.h"

#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/vm/exec_errors.h"

namespace kvx {
namespace {

// The innermost open scope of this thread. The work count runs on across
// scopes, so that many medium-sized kernels in a row are polled too.
struct ScopeState {
    EngineContext* ctx = nullptr;
    int64_t work = 0;
    bool halted = false;
    bool reported = false;  // the abort handlers ran for the request
};
thread_local ScopeState gScope;

}  // namespace

KernelCancelScope::KernelCancelScope(EngineContext* ctx)
    : ctx_(ctx), outerCtx_(gScope.ctx), outerHalted_(gScope.halted), outerReported_(gScope.reported) {
    gScope.ctx = ctx;
    gScope.halted = false;
    gScope.reported = false;
}

KernelCancelScope::~KernelCancelScope() {
    // A request seen inside stops the enclosing kernels too, and is
    // reported to the abort handlers once.
    gScope.ctx = outerCtx_;
    const bool outermost = outerCtx_ == nullptr;
    gScope.halted = !outermost && (outerHalted_ || gScope.halted);
    gScope.reported = !outermost && (outerReported_ || gScope.reported);
}

bool KernelCancelScope::halted() const { return gScope.halted; }

int32_t KernelCancelScope::status() const {
    if (!gScope.halted) return kOk;
    if (!gScope.reported) runAbortHandlers(ctx_);
    gScope.reported = true;
    return kHalted;
}

bool kernelWork(int64_t units) {
    ScopeState& s = gScope;
    if (s.ctx == nullptr) return false;
    if (s.halted) return true;
    s.work += units;
    if (s.work < kKernelPollWork) return false;
    s.work = 0;
    if (s.ctx->cancelTest != nullptr && s.ctx->cancelTest(s.ctx->cancelUser)) s.halted = true;
    return s.halted;
}

}  // namespace kvx
