// The host's command line. Functions defined on a command line live in the
// library "_cli", which the base library sees; the statements run in the
// base workspace from a fragment on the data stack.
#include "engine/services/command_line.h"

#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/services/library.h"
#include "engine/vm/calls_by_name.h"

namespace kvx {

namespace {

constexpr char kCommandLibrary[] = "_cli";

}  // namespace

int32_t compileCommandLine(EngineContext* ctx, const char* text, int32_t length) {
    if (length < 0) length = static_cast<int32_t>(std::strlen(text));
    clearErrorLocation(ctx);
    // Functions defined on the line live in "_cli", which the base library uses.
    int32_t library = 0;
    int32_t status = findOrCreateLibrary(kCommandLibrary, 4, ctx, true, &library);
    if (status == kOk) {
        LibraryText request;
        request.library = library;
        request.text = text;
        request.length = length;
        status = compileLibraryText(request, ctx, nullptr);
        // Statements outside every function are the command itself; missing
        // sources of other functions surface when they are called.
        if (status == kExpectedFunHeader || status == kFunNotFound) status = kOk;
    }
    if (status == kOk && !isLibraryUsed(ctx, 0, library)) status = addLibraryUse(ctx, 0, library);
    // The libraries the text uses serve its statements too: the base
    // library uses them after "_cli".
    if (status == kOk) status = processUseStatements(ctx, 0, text, length, false, nullptr);
    if (status == kOk) status = compileCommandText(ctx, text, length, 0, 0, kCommandEnsureAns | kCommandCallsByName);
    return status == kOk ? kSuspended : status;
}

int32_t prepareCommandLine(EngineContext* ctx, const char* text, int32_t length) {
    const int32_t status = compileCommandLine(ctx, text, length);
    if (status != kDebugging && status != kSuspended) reportUncaughtError(ctx, status, true);
    return status;
}

}  // namespace kvx
