// Services that engine creation takes from other parts of the engine.
#include "engine/compiler/bytecode.h"
#include "engine/context/context.h"

namespace kvx {

// Self-checks run before a context is laid out: the instruction tables must
// agree with each other, or no context is created.
bool runCreationSelfChecks() { return checkCoreTables() == kOk; }

}  // namespace kvx
