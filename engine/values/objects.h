// Objects of KVX classes: the class parts an object holds for its parents,
// the core functions subsref and subsasgn with their subscript structure S
// (fields "type" and "subs"), and the argument building that turns a failed
// indexing instruction on an object into a call of its subsref, subsasgn,
// beginning, end, matrixrow or matrixcol method.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The part of an object that belongs to class `wanted`: the whole object
// when `objectClass` is that class, else the nested parent part found depth
// first (a container record whose subtype is nonzero and equals its name
// word). *offset receives the part's first data cell counted from `data`
// and *size its cells. 46 for class 0, 39 when no part has the class, 3 when
// the free data stack cannot hold the search.
int32_t findObjectClassPart(int32_t objectClass, EngineContext* ctx, const uint64_t* data, int32_t cells,
                            int32_t wanted, int32_t* offset, int32_t* size);

// Core functions subsref(value, S) and subsasgn(value, S, rhs). subsasgn
// runs as an instruction handler: its "()" and "{}" forms open a small code
// fragment that performs the assignment, so the program counter moves.
int32_t coreSubsref(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t opSubsasgn(EngineContext* ctx, const uint16_t* operands);

// Fallback argument building for the failing instruction at `start` (its
// opcode word). Subscript reads leave (value, S); assignments leave
// (reference, value, S, rhs), the pending reference beneath the call's
// inputs; the extent keywords push (copy of value, k, n) above the indexed
// value. A variable reference in the value's place is replaced by a copy.
int32_t buildSubsrefArguments(EngineContext* ctx, const uint16_t* start);
int32_t buildSubsasgnArguments(EngineContext* ctx, const uint16_t* start);
int32_t buildExtentArguments(EngineContext* ctx, const uint16_t* start);

// Installs subsref and the subsasgn handler.
void bindObjectInstructions();

}  // namespace kvx
