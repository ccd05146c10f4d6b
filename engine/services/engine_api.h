// The engine service table handed to extension libraries: the C table of
// engine/services/extension_api.h, shared read-only by every context.
#pragma once
#include "engine/context/context.h"
#include "engine/services/extension_api.h"

namespace kvx {

struct EngineApi : KvxEngineApi {};
static_assert(sizeof(EngineApi) == sizeof(KvxEngineApi), "service table layout");

// The context an extension holds, as the engine's own.
inline EngineContext* engineContext(KvxContext* ctx) { return reinterpret_cast<EngineContext*>(ctx); }
inline KvxContext* extensionContext(EngineContext* ctx) { return reinterpret_cast<KvxContext*>(ctx); }

// Text slot 0 answers.
constexpr const char kEngineVersionText[] = "KVX 7.1";

}  // namespace kvx
