// Services that engine creation takes from other parts of the engine.
#include "engine/context.h"

namespace kvx {

// The engine service table handed to extension libraries. No service slots
// are published yet, so contexts carry no table.
const EngineApi* sharedEngineApi() { return nullptr; }

// Self-checks run before a context is laid out. The opcode tables add their
// check here once they exist.
bool runCreationSelfChecks() { return true; }

}  // namespace kvx
