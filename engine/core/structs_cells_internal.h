// Helpers shared by the structure, cell and list built-ins: building a
// container record by record on top of the stack, storage-order subscripts,
// field names and scratch room.
#pragma once
#include <cstdint>

#include "engine/context/context.h"
#include "engine/values/value.h"

namespace kvx::sc {

constexpr int32_t kMaxFieldName = 32;

// Drops trailing dims of 1 beyond the second (two dims at least); an element
// count of 0 makes the dims 0-by-0. Returns the element count.
int64_t normaliseContainerDims(int32_t* ndims, int32_t* dims);

// Position of the element with 0-based subscripts subs (ndims of them) in
// storage order, and the reverse.
int64_t storageIndex(int32_t ndims, const int32_t* dims, const int32_t* subs);
void storageSubscripts(int32_t ndims, const int32_t* dims, int64_t index, int32_t* subs);

// Writes a new container on top of the stacks, one record after the other.
class ContainerBuilder {
public:
    // Pushes a container of `subtype` and exactly `cells` data cells (the
    // dims record included), led by a dims record of k values when k > 0.
    // Refuses (3) unless `reserved` more cells stay free beyond it.
    int32_t begin(EngineContext* ctx, int32_t subtype, int64_t cells, int32_t k, const int32_t* values,
                  int64_t reserved);
    void append(const ElementRecord* record, int32_t nameId);
    void appendValue(const ValueDescriptor* descriptor, const uint64_t* data, int32_t nameId);

private:
    uint64_t* at_ = nullptr;
};

// Scratch cells at the far end of the free data space; 3 when fewer than
// `cells + keepFree` cells are free, so that `keepFree` cells can still be
// pushed without reaching the scratch.
int32_t reserveWork(EngineContext* ctx, int64_t cells, int64_t keepFree, void** pointer);

// True for a record holding a char array.
bool isCharRecord(const ElementRecord* r);
// The low bytes of a char array's units (the value at depth, or a record)
// copied into buffer (capacity bytes, no terminator); *length is the full
// text length even when only part of it fits. 46 when not a char array.
int32_t narrowCharValue(EngineContext* ctx, int32_t depth, char* buffer, int32_t capacity, int32_t* length);
int32_t narrowCharRecord(const ElementRecord* r, char* buffer, int32_t capacity, int32_t* length);

// Interns a field name: 212 when empty, 213 when longer than 32 characters.
int32_t internFieldName(EngineContext* ctx, const char* text, int32_t length, int32_t* id);
// The identifier of an already interned name, 0 when it cannot be a field.
int32_t findFieldName(EngineContext* ctx, const char* text, int32_t length);

// Pushes a 1-by-1 logical and removes the n arguments below it.
int32_t replaceWithLogical(EngineContext* ctx, int32_t n, bool value);

}  // namespace kvx::sc
