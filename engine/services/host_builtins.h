// The host built-ins that need the operating system: the wall clock and
// stopwatches, environment variables, opening web addresses, file names
// with "/" as the separator, and the file dialogs (the last two through
// the shell's providers, engine/services/host_services.h). They sit in the host
// table of the built-in manifest.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/context/context.h"

namespace kvx {

// File names.
int32_t builtinFullfile(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFileparts(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinFilesep(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// Clock and stopwatch. tic and toc use slot 2 of the engine's clock stamps
// (error 12 without a host clock).
int32_t builtinClock(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPosixtime(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinTic(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinToc(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
constexpr int32_t kStopwatchClockSlot = 2;

// The host clock every host installs: seconds since the 8-byte mark `stamp`
// (nanoseconds of the monotonic clock, or of the process's CPU time with
// `cpuTime`); with `restart` the mark becomes now.
double systemClock(void* stamp, int cpuTime, int restart, void* user);
constexpr int32_t kEngineClockMarks = 4;
// Makes systemClock the engine's clock, with `marks` (kept alive by the
// host, outside the engine's block) as its stamps: time slices, task
// wake-ups, tic and toc.
void installSystemClock(EngineContext* ctx, int64_t marks[kEngineClockMarks]);

// Environment and the desktop.
int32_t builtinGetenv(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinSetenv(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);  // setenv, unsetenv
int32_t builtinLaunchurl(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// File dialogs.
int32_t builtinGetfile(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinPutfile(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The pieces, for tests and the shell.
// The local date and time [year, month, day, hour, minute, seconds] of one
// reading of the real-time clock.
void localClockFields(double fields[6]);
// Whether launchurl hands the text on: one of the web and mail schemes, or
// "file:" naming an existing regular file that is not executable.
bool isOpenableUrl(std::string_view url);
// The Open dialog's filter for MIME types separated by control characters
// ("" when none of them is known).
std::string fileFilterForMimeTypes(std::string_view types);

}  // namespace kvx
