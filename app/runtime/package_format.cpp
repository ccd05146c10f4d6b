// The hash of the registered built-in rows.
#include "app/runtime/package_format.h"

#include <cstring>
#include <initializer_list>

#include "engine/services/tables.h"

namespace kvx {

uint32_t builtinRowsHash(EngineContext* ctx) {
    // These are FNV-1a's 32-bit offset basis and prime.
    uint32_t hash = 2166136261u;
    auto mix = [&hash](uint8_t byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    const int32_t count = countTableEntries(ctx);
    for (int32_t i = 0; i < count; ++i) {
        const FunctionTableEntry* row = getTableEntryByIndex(ctx, i);
        // A missing row ends the hash early, covering only the rows before it.
        if (row == nullptr) break;
        // The bound keeps a name filling its whole field from being read past the field.
        const size_t length = strnlen(row->name, sizeof row->name);
        for (size_t k = 0; k < length; ++k) mix(static_cast<uint8_t>(row->name[k]));
        // The separator keeps the name and signature bytes apart, so different names cannot run
        // into the signature.
        mix(0);
        // The signed bytes are hashed as their unsigned values, so -1 counts as 255.
        for (int8_t b : {row->minIn, row->maxIn, row->minOut, row->maxOut}) mix(static_cast<uint8_t>(b));
    }
    return hash;
}

}  // namespace kvx
