// Class names, objects and class introspection: the class name of any value,
// object creation with class(s, name, parents...), and the core functions
// class, isobject, isa, methods, superclasses, inferiorto, superiorto and
// isnull.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The class name of the value at depth; false when it has none (shown as
// "???" by class).
bool className(EngineContext* ctx, int32_t depth, const char** text, int32_t* length);

namespace core {
int32_t class_(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t isobject(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t isa(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t methods(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t superclasses(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t inferiorto(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t superiorto(EngineContext* ctx, int32_t nargin, int32_t nargout);
int32_t isnull(EngineContext* ctx, int32_t nargin, int32_t nargout);
}  // namespace core

}  // namespace kvx
