// Cancelling long kernels. Products, solves, decompositions, sorts and
// element-wise loops over large arrays can run for seconds inside one
// instruction, out of reach of the interpreter's own cancel polling. A
// built-in that runs such a kernel opens a KernelCancelScope; the kernel
// reports the work it does in its outer loops through kernelWork, which
// polls the host's cancel test once per kKernelPollWork units (so the test
// costs nothing measurable and a request is seen within milliseconds), and
// stops early when it answers true. The built-in then returns
// scope.status(): 501 (execution halted) after a request, else 0.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

// Work units (about one multiply-add each) between two cancel polls.
constexpr int64_t kKernelPollWork = int64_t{1} << 22;

class KernelCancelScope {
public:
    explicit KernelCancelScope(EngineContext* ctx);
    ~KernelCancelScope();
    KernelCancelScope(const KernelCancelScope&) = delete;
    KernelCancelScope& operator=(const KernelCancelScope&) = delete;

    bool halted() const;
    // 501 once the kernel stopped on a request (the host's abort handlers
    // have then run, once per request however many scopes report it), else 0.
    int32_t status() const;

private:
    EngineContext* ctx_;
    EngineContext* outerCtx_;
    bool outerHalted_;
    bool outerReported_;
};

// Runs a built-in with a scope open; a cancel request seen by its kernels
// makes its status 501, whatever the built-in returned.
template <typename Run>
int32_t withKernelCancel(EngineContext* ctx, Run run) {
    KernelCancelScope scope(ctx);
    const int32_t status = run();
    return scope.halted() ? scope.status() : status;
}

// Counts `units` of work done; true when the running kernel must stop (a
// cancel request was seen, now or earlier in the scope). Without an open
// scope it is always false.
bool kernelWork(int64_t units);

// Element-wise loops run in chunks of this many elements, each counted as
// work; arrays below it need no scope.
constexpr int64_t kKernelChunk = int64_t{1} << 16;

// Runs body(first, count) over [0, n) chunk by chunk; false when it stopped
// on a cancel request.
template <typename Body>
bool forEachChunk(int64_t n, Body body) {
    for (int64_t at = 0; at < n; at += kKernelChunk) {
        const int64_t count = n - at < kKernelChunk ? n - at : kKernelChunk;
        body(at, count);
        if (kernelWork(count)) return false;
    }
    return true;
}

}  // namespace kvx
