// Shared steps of the re-entrant built-ins.
#include "lib/numerics/reentry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/core/functional.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/value.h"

namespace kvx {

int32_t checkReentryRoom(EngineContext* ctx, int32_t values, int64_t cells) {
    constexpr int64_t kHeaderCells = 8;
    // Each value needs three descriptor slots and eight header cells of eight bytes; values = 2,
    // cells = 100 needs six slots and 116 cells, 928 bytes.
    if (ctx->descTop + 3 * int64_t{values} > ctx->descCapacity) return kStackOverflow;
    int64_t bytes = 0;
    getFreeDataSpace(ctx, &bytes, nullptr);
    return bytes / 8 >= cells + kHeaderCells * values ? kOk : kDataOverflow;
}

int32_t getStateVector(EngineContext* ctx, int32_t depth, int32_t n, double** data) {
    int32_t rows = 0, cols = 0;
    double* im = nullptr;
    const int32_t status = getMatrix(ctx, depth, &rows, &cols, data, &im);
    if (status != kOk) return status;
    // Rejects complex data and any shape other than one row of n columns.
    return rows == 1 && cols == n && im == nullptr ? kOk : kWrongType;
}

int32_t resizeWorkingRow(EngineContext* ctx, int32_t depth, int64_t cells) {
    // Counts above the int32_t range are refused as kDataOverflow, since the column count is an
    // int32_t.
    if (cells > 0x7FFFFFFF) return kDataOverflow;
    int32_t rows = 0, cols = 0;
    double* old = nullptr;
    int32_t status = getMatrix(ctx, depth, &rows, &cols, &old, nullptr);
    if (status != kOk) return status;
    const int64_t oldCells = int64_t{rows} * cols;
    double* fresh = nullptr;
    // A zero count pushes a 0-by-0 row and copies nothing.
    status = pushMatrix(ctx, cells > 0 ? 1 : 0, static_cast<int32_t>(cells), &fresh, nullptr);
    if (status != kOk) return status;
    if (cells > 0) {
        // The old row is found again at depth + 1, one deeper after the push, rather than through
        // the pointer taken before it.
        getMatrix(ctx, depth + 1, &rows, &cols, &old, nullptr);
        // Old 5 cells into 3 keeps 3; into 8 copies 5 and zeroes 3.
        const int64_t kept = std::min(oldCells, cells);
        if (kept > 0) std::memmove(fresh, old, sizeof(double) * static_cast<size_t>(kept));
        std::fill(fresh + kept, fresh + cells, 0.0);
    }
    // After the rotation and the drop the new row sits where the old one did; at depth 0 the drop
    // alone removes the old row under it.
    if (depth > 0) {
        status = rotateValues(ctx, depth + 1, depth);
        if (status != kOk) return status;
    }
    return dropValues(ctx, depth + 1, 1);
}

int32_t pushExtraArguments(EngineContext* ctx, const ReentryFrame& frame, int32_t first, int32_t above,
                           int32_t* pushed) {
    // nargin 4 and first 3 copy inputs 3 and 4; first beyond nargin pushes nothing.
    const int32_t count = frame.nargin - first + 1;
    if (count <= 0) return kOk;
    const int32_t status = duplicateValues(ctx, frame.inputDepth(frame.nargin, above), count);
    if (status == kOk) *pushed += count;
    return status;
}

int32_t pushListElements(EngineContext* ctx, int32_t depth, int32_t* pushed) {
    int32_t status = duplicateValues(ctx, depth, 1);
    int32_t count = 0;
    // The copy on top is expanded and count holds the elements pushed.
    if (status == kOk) status = expandList(ctx, &count);
    if (status == kOk) *pushed += count;
    return status;
}

int32_t popReentryScalar(EngineContext* ctx, FiniteTest test, double* value) {
    const int32_t status = popRealScalar(ctx, value);
    if (status != kOk) return status;
    // kAnyValue passes infinities and NaN unchanged.
    if (test == kNotNaN && std::isnan(*value)) return kNoConvergence;
    if (test == kFiniteOnly && !std::isfinite(*value)) return kNoConvergence;
    return kOk;
}

int32_t scheduleReentrantCall(EngineContext* ctx, int32_t functionDepth, int32_t nargs, int32_t nargout) {
    return scheduleFunctionArgCall(ctx, functionDepth, nargs, nargout, 1);
}

int32_t finishReentrant(EngineContext* ctx, const ReentryFrame& frame, int32_t above, int32_t outputs) {
    // The top outputs values stay; everything under them that the built-in owned goes.
    return dropValues(ctx, outputs, frame.nargin + frame.working + above);
}

int32_t scheduleScalarCall(EngineContext* ctx, const ReentryFrame& frame, double re, double im, int32_t firstExtra) {
    int32_t status = pushComplex(ctx, re, im);
    if (status != kOk) return status;
    int32_t pushed = 1;
    // pushed is passed by value as 1, the point above the working values, before it grows.
    status = pushExtraArguments(ctx, frame, firstExtra, pushed, &pushed);
    if (status != kOk) return status;
    // Example: nargin 3, working 2, firstExtra 3 push the point and input 3, so pushed = 2 and the
    // function lies at depth 3 - 1 + 2 + 2 = 6.
    return scheduleReentrantCall(ctx, frame.inputDepth(1, pushed), pushed, 1);
}

int32_t keepFirstResult(EngineContext* ctx, int32_t results) {
    if (results < 1) return kWrongType;
    // The top value is kept and the results - 1 values under it removed.
    return results > 1 ? dropValues(ctx, 1, results - 1) : kOk;
}

TraceLine& TraceLine::text(const char* text) {
    // Writes only when tracing is on and no earlier piece failed.
    if (on_ && status_ == kOk) status_ = writeText(ctx_, 2, text, static_cast<int32_t>(std::strlen(text)));
    return *this;
}

TraceLine& TraceLine::number(double x) {
    if (on_ && status_ == kOk) status_ = writeNumber(ctx_, 2, x);
    return *this;
}

int32_t TraceLine::end() {
    if (on_ && status_ == kOk) status_ = writeNewline(ctx_, 2);
    return status_;
}

int32_t reentrantError(EngineContext* ctx, int32_t code, const char* identifier, const char* message) {
    // Without an identifier the code is returned unchanged and nothing is raised.
    if (identifier == nullptr) return code;
    return raiseErrorById(ctx, identifier, -1, message, -1);
}

}  // namespace kvx
