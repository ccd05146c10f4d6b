// The engine's pseudo-random generators. The state lives in the engine
// context; the same generator and state words always give the same raw
// words, bit for bit.
#pragma once
#include <cstdint>

namespace kvx {

struct EngineContext;

struct GeneratorEntry {
    int32_t id;
    const char* name;  // null for entry 0
    double range;
};

// Entries 0 (none), 1 kiss, 2 original, 3 mcg16807, 4 overton32, 5 mwc.
extern const GeneratorEntry kGeneratorTable[6];
extern const uint32_t kDefaultSeeds[4];

enum RandomDraw : int32_t { kDrawUniform = 0, kDrawNormal = 1, kDrawRaw = 2, kDrawRange = 3 };

// "default" or a generator name (exact, case-sensitive); 0 and the id, or
// 109 with id untouched. A negative length means a zero-terminated name.
int32_t findRandomGenerator(const char* name, int32_t length, int32_t* id);

// type 0 keeps the current generator; seeds may be null when count is 0.
void seedRandomGenerator(EngineContext* ctx, int32_t count, int32_t type, const uint32_t* seeds);

uint32_t nextRandomWord(EngineContext* ctx);
double drawRandomNumber(EngineContext* ctx, int32_t kind);

}  // namespace kvx
