/*
 * Builds engine values from parsed XML data. pushAttributeStructArray turns a NUL-separated
 * name/value list into a 1-by-n struct array. The field helpers push a string and append it as a
 * named field of the struct beneath.
 */
#include "lib/text/xml_events.h"

#include <cstring>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/strings.h"
#include "lib/text/xml_parser.h"

namespace kvx {

int32_t pushAttributeStructArray(EngineContext* ctx, const char16_t* attributes, int32_t nameId, int32_t valueId,
                                 bool (*keep)(const char16_t* name, const void* data), const void* keepData) {
    // A first pass counts kept attributes, so an empty selection yields an empty struct and the
    // reshape knows n.
    int32_t kept = 0;
    for (const char16_t* p = attributes; p && *p;) {
        const char16_t* name = p;
        skipPastWideString(&p);
        skipPastWideString(&p);
        if (!keep || keep(name, keepData)) ++kept;
    }
    if (kept == 0) return pushEmptyStruct(ctx);
    int32_t st = pushEmptyList(ctx);
    // kept is positive here, so attributes is not null.
    for (const char16_t* p = attributes; st == kOk && *p;) {
        const char16_t* name = p;
        skipPastWideString(&p);
        const char16_t* value = p;
        skipPastWideString(&p);
        // Skipped entries still advance past both strings, so names and values stay paired.
        if (keep && !keep(name, keepData)) continue;
        st = pushEmptyStruct(ctx);
        if (st == kOk) st = appendStringField(ctx, nameId, name, wideStringLength(name));
        if (st == kOk) st = appendStringField(ctx, valueId, value, wideStringLength(value));
        if (st == kOk) st = appendToList(ctx);
    }
    // The list of structs becomes a struct array reshaped to 1 by kept; three kept attributes give
    // a 1-by-3 array.
    if (st == kOk) st = listToStructArray(ctx);
    const int32_t dims[2] = {1, kept};
    if (st == kOk) st = reshapeContainer(ctx, 2, dims);
    return st;
}

int32_t internNames(EngineContext* ctx, const char* const* names, int32_t count, int32_t* ids) {
    for (int32_t i = 0; i < count; ++i) {
        // Stops at the first failing name, leaving the earlier ids set.
        const int32_t st = internSymbol(ctx, names[i], -1, 63, &ids[i]);
        if (st != kOk) return st;
    }
    return kOk;
}

int32_t appendStringField(EngineContext* ctx, int32_t nameId, const char16_t* text, int32_t length) {
    int32_t st = pushWideString(ctx, length, text);
    if (st == kOk) st = appendNamedField(ctx, nameId);
    return st;
}

int32_t appendAsciiField(EngineContext* ctx, int32_t nameId, const char* text) {
    int32_t st = pushString(ctx, -1, text);
    if (st == kOk) st = appendNamedField(ctx, nameId);
    return st;
}

}  // namespace kvx
