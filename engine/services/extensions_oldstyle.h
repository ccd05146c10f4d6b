// Old-style extension libraries: their descriptors become entries of one
// process-wide table whose function is a common trampoline and whose data
// word is the library's own function. The trampoline hands the call to the
// adapter, which builds the block of 35 callbacks, runs the function and
// turns its answer into the engine's conventions, feeding it lines of
// standard input when it asks for them.
#pragma once
#include <cstdint>
#include <string>

#include "engine/context/context.h"
#include "engine/services/extension_api.h"

namespace kvx {

// Slots of the old-style entry table; the last is kept for a terminator.
constexpr int32_t kOldStyleEntrySlots = 256;

// Entries of the old-style table used so far.
int32_t oldStyleEntryCount();

// Adds a library's n descriptors after a group marker "@<file name up to
// its first '.'>". 0, or 601 with the reason when they do not all fit (the
// library is then refused whole and nothing is added).
int32_t addOldStyleDescriptors(const char* fileName, const KvxDescriptor* descriptors, int32_t n,
                               std::string* reason);

// Registers the entries added since `from` as one table (a terminator is
// written after them). 0 when there are none.
int32_t registerOldStyleEntries(EngineContext* ctx, int32_t from);

// Fills a callback block for a call with nargin inputs and nargout wanted
// outputs; the scratch area is the free data stack above the top.
void prepareCallbackBlock(EngineContext* ctx, KvxCallbackBlock* block, int32_t nargin, int32_t nargout);

// The table function of every old-style entry: runs the function held in
// the data word through the adapter.
int32_t oldStyleTrampoline(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

// The adapter: calls an old-style function with the top nargin values.
int32_t runOldStyleFunction(EngineContext* ctx, KvxOldFunction function, int32_t nargin, int32_t nargout);

}  // namespace kvx
