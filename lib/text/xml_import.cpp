// xmlimport: reads a whole XML file into nested values. Every element
// becomes a structure {tag, attr, children}; text becomes strings.
//
// Working memory lies on the data stack below the result: a 1024-byte
// input window and a scratch text buffer of half the free space (parse
// buffer, then attribute buffer). While an element is open its structure
// and its children list stay on the stack; the builders track the depth,
// so an end tag without an open element, or elements still open at the
// end, are tag errors rather than values appended to the wrong place.
#include <cstring>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/vm/kernel_cancel.h"
#include "engine/values/strings.h"
#include "lib/text/xml_builtins.h"
#include "lib/text/xml_engine_state.h"
#include "lib/text/xml_events.h"

namespace kvx {
namespace {

constexpr int32_t kWindowBytes = 1024;

enum ImportId { kIdTag, kIdAttr, kIdName, kIdValue, kIdChildren };

struct ImportState {
    EngineContext* ctx = nullptr;
    int32_t ids[5] = {};
    bool ignoreText = false;
    const char16_t* attrList = nullptr;  // comma-separated names, or null for all
    int32_t attrListLength = 0;
    int32_t openElements = 0;
    int32_t error = 0;  // engine code of a failed builder
    int32_t parserError = 0;  // a tag error found by the builders
};

// The AttrList test: the name equals a whole entry of the list.
bool keepAttribute(const char16_t* name, const void* data) {
    const auto* s = static_cast<const ImportState*>(data);
    const int32_t n = wideStringLength(name);
    const char16_t* list = s->attrList;
    const int32_t length = s->attrListLength;
    for (int32_t start = 0; start <= length;) {
        int32_t end = start;
        while (end < length && list[end] != ',') ++end;
        if (end - start == n && std::memcmp(list + start, name, static_cast<size_t>(n) * 2) == 0) return true;
        start = end + 1;
    }
    return false;
}

bool fail(ImportState* s, int32_t status) {
    s->error = status;
    return false;
}

// Adds the children list on top to the structure below it and appends the
// structure to the list below that.
int32_t closeElement(ImportState* s) {
    int32_t st = appendNamedField(s->ctx, s->ids[kIdChildren]);
    if (st == kOk) st = appendToList(s->ctx);
    return st;
}

bool onElementBegin(const char16_t* name, int32_t nameLength, const char16_t* attributes, bool isEmpty,
                    void* context) {
    auto* s = static_cast<ImportState*>(context);
    EngineContext* ctx = s->ctx;
    int32_t st = pushEmptyStruct(ctx);
    if (st == kOk) st = appendStringField(ctx, s->ids[kIdTag], name, nameLength);
    if (st == kOk)
        st = pushAttributeStructArray(ctx, attributes, s->ids[kIdName], s->ids[kIdValue],
                                      s->attrList ? keepAttribute : nullptr, s);
    if (st == kOk) st = appendNamedField(ctx, s->ids[kIdAttr]);
    if (st == kOk) st = pushEmptyList(ctx);
    if (st != kOk) return fail(s, st);
    if (isEmpty) {
        st = closeElement(s);
        if (st != kOk) return fail(s, st);
    } else {
        ++s->openElements;
    }
    return true;
}

bool onElementEnd(const char16_t*, int32_t, bool isEmpty, void* context) {
    auto* s = static_cast<ImportState*>(context);
    if (isEmpty) return true;  // closed with its begin
    if (s->openElements == 0) {
        s->parserError = kXmlBadTag;
        return false;
    }
    --s->openElements;
    const int32_t st = closeElement(s);
    return st == kOk || fail(s, st);
}

bool onText(char16_t* text, int32_t length, void* context) {
    auto* s = static_cast<ImportState*>(context);
    if (s->ignoreText) return true;
    int32_t st = pushWideString(s->ctx, length, text);
    if (st == kOk) st = appendToList(s->ctx);
    return st == kOk || fail(s, st);
}

bool onDocumentEnd(void* context) {
    auto* s = static_cast<ImportState*>(context);
    if (s->openElements > 0) {
        s->parserError = kXmlIncompleteTag;
        return false;
    }
    return true;
}

// Reads IgnoreText and AttrList (left at the top as the list string when
// given: *hasList); the rest must be one positional fd.
int32_t readImportOptions(EngineContext* ctx, int32_t* nargin, ImportState* s, bool* hasList) {
    if (checkArgumentSignature(ctx, *nargin, nullptr) != kOk) return kWrongType47;
    int32_t depth = findNamedArgument(ctx, *nargin, findSymbol(ctx, "IgnoreText", -1));
    if (depth >= 0) {
        uint8_t b = 0;
        const int32_t st = getBooleanScalar(ctx, depth, &b);
        if (st != kOk) return st;
        s->ignoreText = b != 0;
        dropValues(ctx, depth, 2);
        *nargin -= 2;
    }
    depth = findNamedArgument(ctx, *nargin, findSymbol(ctx, "AttrList", -1));
    *hasList = depth >= 0;
    const int32_t pairs = *hasList ? 1 : 0;
    if (countNamedArguments(ctx, *nargin) > pairs) return kUnknownNamedArg;
    if (*hasList && !isCharValue(ctx, depth)) return kWrongType47;
    const int32_t positional = *nargin - 2 * pairs;
    if (positional > 1) return kTooManyArgin;
    if (positional < 1) return kTooFewArgin;
    if (*hasList) {
        // The string goes to the top; its key is dropped.
        rotateValues(ctx, depth + 1, 1);
        dropValues(ctx, depth + 1, 1);
        *nargin -= 1;
    }
    return kOk;
}

}  // namespace

int32_t builtinXmlimport(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    ImportState s;
    s.ctx = ctx;
    bool hasList = false;
    int32_t st = readImportOptions(ctx, &nargin, &s, &hasList);
    if (st != kOk) return st;
    const int32_t fdDepth = hasList ? 1 : 0;
    int32_t fd = 0;
    st = getIntegerScalar(ctx, fdDepth, 0, &fd);
    if (st != kOk) return st;
    static const char* const kNames[5] = {"tag", "attr", "name", "value", "children"};
    st = internNames(ctx, kNames, 5, s.ids);
    if (st != kOk) return st;

    // Inputs (fd, and the list string) stay below the working memory.
    const int32_t inputs = hasList ? 2 : 1;
    uint8_t* window = nullptr;
    {
        int32_t ndims = 2;
        const int32_t dims[2] = {1, kWindowBytes};
        void* data = nullptr;
        st = pushIntegerArray(ctx, ndims, dims, 1, 1, &data);
        if (st != kOk) return st;
        window = static_cast<uint8_t*>(data);
    }
    int32_t units = -2;  // half the free space
    char16_t* scratch = nullptr;
    st = pushTextBuffer(ctx, &units, &scratch);
    if (st != kOk) {
        dropValues(ctx, 0, 1);
        return st;
    }
    if (hasList) {
        // The list string lies below the two working values.
        char16_t* text = nullptr;
        int32_t length = 0;
        getCharArrayText(ctx, 2, &text, &length);
        s.attrList = text;
        s.attrListLength = length;
    }

    XmlFileReader reader;
    reader.ctx = ctx;
    reader.fd = fd;
    reader.bytes = window;
    reader.capacity = kWindowBytes;
    XmlParser p;
    initXmlParser(&p);
    p.readCallback = readXmlFile;
    p.readContext = &reader;
    p.buffer = scratch;
    p.bufferCapacity = units / 2;
    p.attributeBuffer = scratch + units / 2;
    p.attributeCapacity = units - units / 2;
    p.onElementBegin = onElementBegin;
    p.onElementEnd = onElementEnd;
    p.onText = onText;
    p.onDocumentEnd = onDocumentEnd;
    p.callbackContext = &s;

    const StackMark mark = markStack(ctx);
    st = pushEmptyList(ctx);
    int code = kXmlOk;
    if (st == kOk) {
        resetXmlParser(&p);
        code = withKernelCancel(ctx, [&]() -> int32_t {
            const int32_t c = runXmlParser(&p);
            return kernelWork(0) ? kHalted : c;
        });
        if (code == kHalted) st = kHalted;
    }
    if (st == kOk && s.error != kOk) st = s.error;
    if (st == kOk && s.parserError != kXmlOk) code = s.parserError;
    if (st == kOk && code != kXmlOk) st = raiseXmlParserError(ctx, code);
    if (st != kOk) {
        restoreStack(ctx, mark);
        return st;
    }
    // The result replaces the working memory and the inputs.
    return dropValues(ctx, 1, 2 + inputs);
}

}  // namespace kvx
