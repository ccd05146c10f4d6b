// Small helpers shared by the XML built-ins: pushing attribute lists as
// struct arrays, restoring the stacks after a failed builder, and reading
// the named options of saxnew and xmlimport.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// The stack tops, to drop everything a failed builder pushed.
struct StackMark {
    int32_t descTop;
    int32_t dataTop;
};
inline StackMark markStack(const EngineContext* ctx) { return {ctx->descTop, ctx->dataTop}; }
inline void restoreStack(EngineContext* ctx, StackMark mark) {
    if (ctx->descTop > mark.descTop) {
        ctx->descTop = mark.descTop;
        ctx->dataTop = mark.dataTop;
    }
}

// Pushes the attributes of an attribute list as a 1-by-n struct array with
// the fields `nameId` and `valueId` (an empty struct when none is kept).
// `keep` (may be null) selects attributes by name.
int32_t pushAttributeStructArray(EngineContext* ctx, const char16_t* attributes, int32_t nameId, int32_t valueId,
                                 bool (*keep)(const char16_t* name, const void* data), const void* keepData);

// Interns the names (each NUL-terminated) into ids.
int32_t internNames(EngineContext* ctx, const char* const* names, int32_t count, int32_t* ids);

// Pushes a string and adds it to the struct below as the field `nameId`.
int32_t appendStringField(EngineContext* ctx, int32_t nameId, const char16_t* text, int32_t length);
int32_t appendAsciiField(EngineContext* ctx, int32_t nameId, const char* text);

}  // namespace kvx
