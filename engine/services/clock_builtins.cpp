// clock, posixtime, tic and toc.
#include <cstring>
#include <ctime>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/services/host_builtins.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {

void localClockFields(double fields[6]) {
    // All six fields from one reading, so that the date and the time of day
    // always agree (no day 32 at a month end, no drift after clock changes).
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    // tm counts years from 1900 and months from 0; for example, 125 and 0 become 2025 and 1.
    fields[0] = local.tm_year + 1900;
    fields[1] = local.tm_mon + 1;
    fields[2] = local.tm_mday;
    fields[3] = local.tm_hour;
    fields[4] = local.tm_min;
    // Only whole milliseconds are kept: a tv_nsec of 123456789 adds 0.123 seconds.
    fields[5] = local.tm_sec + static_cast<double>(now.tv_nsec / 1000000) / 1000.0;
}

// The stamp holds a mark in nanoseconds, copied with memcpy so the slot needs no alignment. The
// function returns the seconds since that mark and, on restart, stores the current reading as the
// new mark. If the clock read fails, it returns 0 and leaves the mark as it was. With a mark of
// 1.5e9 and a reading of 4e9, the result is 2.5.
double systemClock(void* stamp, int cpuTime, int restart, void*) {
    timespec now{};
    if (clock_gettime(cpuTime ? CLOCK_PROCESS_CPUTIME_ID : CLOCK_MONOTONIC, &now) != 0) return 0.0;
    const int64_t nanoseconds = int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
    int64_t mark = 0;
    std::memcpy(&mark, stamp, sizeof mark);
    if (restart) std::memcpy(stamp, &nanoseconds, sizeof nanoseconds);
    return static_cast<double>(nanoseconds - mark) * 1e-9;
}

// Stores the pointer to marks, not a copy, so the caller's array must outlive its use by ctx.
// Slots are addressed as index times clockStampSize.
void installSystemClock(EngineContext* ctx, int64_t marks[kEngineClockMarks]) {
    ctx->clock = systemClock;
    ctx->clockStamps = marks;
    ctx->clockStampSize = sizeof marks[0];
    ctx->clockUser = nullptr;
}

int32_t builtinClock(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    double* row = nullptr;
    if (const int32_t status = pushMatrix(ctx, 1, 6, &row, nullptr)) return status;
    localClockFields(row);
    return kOk;
}

int32_t builtinPosixtime(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Wall-clock seconds since the epoch, with the nanoseconds as a fraction.
    return pushDouble(ctx, static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9);
}

namespace {

// Takes the "CPUTime" named argument and checks what is left; the number
// of positional arguments left comes back in `n`.
int32_t stopwatchArguments(EngineContext* ctx, int32_t* n, int32_t maxPositional, bool* cpuTime) {
    *cpuTime = false;
    // An id of 0 is treated as no such symbol, so "CPUTime" is only looked for when the symbol
    // exists.
    const int32_t id = findSymbol(ctx, "CPUTime", -1);
    if (id != 0 && findNamedArgument(ctx, *n, id) >= 0) {
        uint8_t value = 0;
        if (takeNamedBoolean(ctx, id, n, &value) == kOk) *cpuTime = value != 0;
    }
    // Any other named argument left over gives kUnknownNamedArg.
    if (countNamedArguments(ctx, *n) > 0) return kUnknownNamedArg;
    if (*n > maxPositional) return kTooManyArgin;
    return kOk;
}

void* stopwatchSlot(EngineContext* ctx) {
    // Byte offset of the stopwatch mark within the installed marks.
    return static_cast<char*>(ctx->clockStamps) + kStopwatchClockSlot * ctx->clockStampSize;
}

}  // namespace

int32_t builtinTic(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (ctx->clock == nullptr || ctx->clockStamps == nullptr) return kIllegal;
    int32_t n = nargin;
    bool cpuTime = false;
    if (const int32_t status = stopwatchArguments(ctx, &n, 0, &cpuTime)) return status;
    // With an output, the call pushes the seconds since the stored mark and leaves the mark as it
    // is. If the mark was set at 10 s, t = tic at 12 s gives 2, and a later toc(t) at 15 s gives 5
    // - 2 = 3.
    if (nargout > 0) return pushDouble(ctx, ctx->clock(stopwatchSlot(ctx), cpuTime, 0, ctx->clockUser));
    ctx->clock(stopwatchSlot(ctx), cpuTime, 1, ctx->clockUser);
    // A statement that shows its value gets the void value: nothing to show.
    return nargout < 0 ? pushVoid(ctx) : kOk;
}

int32_t builtinToc(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (ctx->clock == nullptr || ctx->clockStamps == nullptr) return kIllegal;
    int32_t n = nargin;
    bool cpuTime = false;
    if (const int32_t status = stopwatchArguments(ctx, &n, 1, &cpuTime)) return status;
    // toc never restarts the mark, so repeated calls all measure from the same tic.
    const double elapsed = ctx->clock(stopwatchSlot(ctx), cpuTime, 0, ctx->clockUser);
    double stamp = 0.0;
    if (n == 1) {
        if (const int32_t status = popRealScalar(ctx, &stamp)) return status;
    }
    return pushDouble(ctx, elapsed - stamp);
}

}  // namespace kvx
