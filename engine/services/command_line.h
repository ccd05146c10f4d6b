// The host's command line: functions defined in the text go to the library
// "_cli", its statements run in the base workspace. Calls by name and
// run-time compilation are declared in calls_by_name.h.
#pragma once
#include <cstdint>

#include "engine/vm/calls_by_name.h"

namespace kvx {

struct EngineContext;

// Prepares a command line to run: functions defined in the text go to the
// library "_cli" (which the base library uses), its statements are compiled
// for the base workspace. 500 when the line is ready to run, else the error
// (already written to standard error).
int32_t prepareCommandLine(EngineContext* ctx, const char* text, int32_t length);
// The same without the report: a host that may grow the block and try
// again reports the error itself (reportUncaughtError) when it gives up.
int32_t compileCommandLine(EngineContext* ctx, const char* text, int32_t length);

}  // namespace kvx
