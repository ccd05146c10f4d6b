// The DOM built-ins: xmlreadstring and xmlread open a document in one of
// the engine's 32 slots and give its document node; DOMNode and
// DOMAttributes methods answer field access by running node queries.
//
// A DOMNode value is seven int32 {slot, serial, kind, position,
// utf8Offset, depth, line}; a DOMAttributes value holds an attribute list.
// Both are plain values. The slots live in the engine's side table; a
// node is valid only while its slot holds the document with its serial,
// whose first serial is random per engine, so a node kept in a snapshot
// never matches a later document.
#include <algorithm>
#include <cstring>

#include "engine/context/errors.h"
#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/values/value.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/text/xml_builtins.h"
#include "lib/text/xml_dom.h"
#include "lib/text/xml_events.h"

namespace kvx {
namespace {

constexpr int32_t kNodeWords = 7;
constexpr int64_t kMinSpareBytes = 2048;
constexpr int64_t kMinBufferUnits = 1024;

struct DomNodeValue {
    int32_t slot;
    int32_t serial;
    XmlNode node;
};
static_assert(sizeof(DomNodeValue) == 4 * kNodeWords, "DOMNode value: seven int32");

int32_t invalidNode(EngineContext* ctx) { return raiseXmlError(ctx, "dom:invalid", "Invalid DOM node"); }

int32_t pushDomNode(EngineContext* ctx, int32_t classId, int32_t slot, int32_t serial, const XmlNode& node) {
    void* data = nullptr;
    const int32_t st = pushBlockValue(ctx, sizeof(DomNodeValue), classId, &data);
    if (st != kOk) return st;
    const DomNodeValue v{slot, serial, node};
    std::memcpy(data, &v, sizeof v);
    return kOk;
}

// The node at `depth` (class of the running method), its slot and class id.
int32_t getDomNodeArgument(EngineContext* ctx, int32_t depth, DomNodeValue* node, DomDocumentSlot** slot,
                           int32_t* classId) {
    void* data = nullptr;
    int32_t bytes = 0;
    if (getClassBlock(ctx, depth, &bytes, &data) != kOk || bytes < static_cast<int32_t>(sizeof(DomNodeValue)))
        return kWrongType;
    std::memcpy(node, data, sizeof *node);
    *classId = ctx->currentClassId;
    XmlEngineState* state = nullptr;
    const int32_t st = getXmlEngineState(ctx, &state);
    if (st != kOk) return st;
    if (node->slot < 0 || node->slot >= kDomSlots) return invalidNode(ctx);
    DomDocumentSlot& s = state->slots[node->slot];
    if (!s.inUse || s.serial != node->serial) return invalidNode(ctx);
    if (attachDocument(ctx, &s) == nullptr) {
        s = DomDocumentSlot{};  // freed by an engine reset, or not this heap's block
        return invalidNode(ctx);
    }
    if (!nodeFitsDocument(s, node->node)) return invalidNode(ctx);
    *slot = &s;
    return kOk;
}

// Takes the char array on top as a new document; replaces it by the
// document node.
int32_t openXmlDocument(EngineContext* ctx, bool fromFile) {
    XmlEngineState* state = nullptr;
    int32_t st = getXmlEngineState(ctx, &state);
    if (st != kOk) return st;
    if (!isCharValue(ctx, 0)) return kWrongType47;
    int32_t index = -1;
    for (int32_t i = 0; i < kDomSlots && index < 0; ++i) {
        DomDocumentSlot& s = state->slots[i];
        if (s.inUse && xmlBlockPayload(ctx, s.block) == nullptr) s = DomDocumentSlot{};
        if (!s.inUse) index = i;
    }
    if (index < 0) return raiseXmlError(ctx, "dom:tooManyDoc", "Too many opened XML documents");
    char16_t* text = nullptr;
    int32_t length = 0;
    st = getCharArrayText(ctx, 0, &text, &length);
    if (st != kOk) return kWrongType47;

    // Half the largest free heap block at most, and no more than the text
    // with a parse buffer and an attribute buffer as long as the text (any
    // construct fits): a few large blocks would leave no room for the other
    // slots.
    const int64_t buffers = 2 * (int64_t{length} + kMinBufferUnits);
    const int64_t bytes = std::min(halfLargestFreeHeapBytes(ctx), 2 * (int64_t{length} + buffers));
    if (bytes < 2 * int64_t{length} + kMinSpareBytes) return kVarOverflow;
    DomDocumentSlot& s = state->slots[index];
    s = DomDocumentSlot{};
    st = allocateXmlBlock(ctx, bytes + 8, &s.block);
    if (st != kOk) return st;
    const int64_t spare = (bytes - 2 * int64_t{length}) / 2;  // units after the text
    s.length = length;
    s.bufferOffset = length;
    s.bufferCapacity = static_cast<int32_t>(spare / 2);
    s.attributeOffset = length + s.bufferCapacity;
    s.attributeCapacity = static_cast<int32_t>(spare - spare / 2);
    XmlParser& p = s.parser;
    initXmlParser(&p);
    p.bufferCapacity = s.bufferCapacity;
    p.attributeCapacity = s.attributeCapacity;
    char16_t* stored = const_cast<char16_t*>(attachDocument(ctx, &s));
    if (length > 0) std::memcpy(stored, text, static_cast<size_t>(length) * 2);
    s.serial = state->nextSerial;
    state->nextSerial = (state->nextSerial + 1) & 0x7FFFFFFF;
    s.fromFile = fromFile;
    s.inUse = true;
    dropValues(ctx, 0, 1);
    st = pushDomNode(ctx, ctx->currentClassId, index, s.serial, kDocumentNode);
    if (st != kOk) {
        freeXmlBlock(ctx, &s.block);
        s = DomDocumentSlot{};
    }
    return st;
}

// Scratch limits: node records in half the free data space, texts in all of it.
int32_t nodeCapacity(EngineContext* ctx) {
    int64_t bytes = 0;
    getFreeDataSpace(ctx, &bytes, nullptr);
    const int64_t n = bytes / 2 / static_cast<int64_t>(sizeof(XmlNode));
    return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n);
}
int64_t textCapacity(EngineContext* ctx) {
    int64_t bytes = 0;
    getFreeDataSpace(ctx, &bytes, nullptr);
    return bytes / 2;
}

// Runs a query; 0, or the engine error (parser errors as "xml:sax", full
// scratch space as 3).
int32_t query(EngineContext* ctx, DomDocumentSlot* slot, DomQuery kind, const XmlNode& node,
              DomQueryResult* result, const char16_t* key = nullptr, int32_t keyLength = 0) {
    // Each query parses the document again: a cancel request stops it.
    return withKernelCancel(ctx, [&]() -> int32_t {
        const int32_t capacity = nodeCapacity(ctx);
        const int code = runDomQuery(slot, kind, node, key, keyLength, capacity, textCapacity(ctx), result);
        if (kernelWork(0)) return kHalted;
        if (result->textTooLong || result->count > capacity) return kDataOverflow;
        if (code != kXmlOk) return raiseXmlParserError(ctx, code);
        return kOk;
    });
}

int32_t pushNodeOrNull(EngineContext* ctx, int32_t classId, const DomNodeValue& v, const DomQueryResult& r) {
    if (r.nodes.empty()) return pushNull(ctx);
    return pushDomNode(ctx, classId, v.slot, v.serial, r.nodes.front());
}

int32_t pushNodeList(EngineContext* ctx, int32_t classId, const DomNodeValue& v, const std::vector<XmlNode>& nodes) {
    int32_t st = pushEmptyList(ctx);
    for (size_t i = 0; st == kOk && i < nodes.size(); ++i) {
        st = pushDomNode(ctx, classId, v.slot, v.serial, nodes[i]);
        if (st == kOk) st = appendToList(ctx);
    }
    return st;
}

int32_t pushText(EngineContext* ctx, const std::u16string& text) {
    return pushWideString(ctx, static_cast<int32_t>(text.size()), text.data());
}

int32_t notFound(EngineContext* ctx) { return raiseXmlParserError(ctx, kXmlNotFound); }

// The root element of the slot's document ("Not found" when it has none).
int32_t rootElement(EngineContext* ctx, DomDocumentSlot* slot, XmlNode* root) {
    DomQueryResult r;
    const int32_t st = query(ctx, slot, DomQuery::DocumentElement, kDocumentNode, &r);
    if (st != kOk) return st;
    if (r.nodes.empty()) return notFound(ctx);
    *root = r.nodes.front();
    return kOk;
}

struct FieldRow {
    const char* name;
    DomQuery query;
};

// Fields in the order fieldnames lists them; queries for those that run one.
const FieldRow kFields[] = {
    {"attributes", DomQuery::Attributes},
    {"childElementCount", DomQuery::Children},
    {"childNodes", DomQuery::ChildNodes},
    {"children", DomQuery::Children},
    {"depth", DomQuery::Xml},
    {"firstChild", DomQuery::FirstChild},
    {"firstElementChild", DomQuery::FirstElementChild},
    {"lastChild", DomQuery::LastChild},
    {"lastElementChild", DomQuery::LastElementChild},
    {"line", DomQuery::Xml},
    {"nextElementSibling", DomQuery::NextElementSibling},
    {"nextSibling", DomQuery::NextSibling},
    {"nodeName", DomQuery::NodeName},
    {"nodeValue", DomQuery::NodeValue},
    {"offset", DomQuery::Xml},
    {"ownerDocument", DomQuery::Xml},
    {"parentNode", DomQuery::ParentNode},
    {"previousElementSibling", DomQuery::PreviousElementSibling},
    {"previousSibling", DomQuery::PreviousSibling},
    {"textContent", DomQuery::TextContent},
    {"xml", DomQuery::Xml},
    {"documentElement", DomQuery::DocumentElement},
};
constexpr int32_t kFieldCount = sizeof kFields / sizeof kFields[0];

// The field value of a node, pushed.
int32_t pushField(EngineContext* ctx, int32_t classId, const DomNodeValue& v, DomDocumentSlot* slot,
                  const char* field) {
    const XmlNode& node = v.node;
    const bool isDocument = node.kind == 0, isText = node.kind == 2;
    auto is = [&](const char* name) { return std::strcmp(field, name) == 0; };
    DomQueryResult r;
    int32_t st = kOk;
    if (is("depth")) return pushDouble(ctx, node.depth);
    if (is("line")) return pushDouble(ctx, node.line);
    if (is("offset")) return pushDouble(ctx, slot->fromFile ? node.utf8Offset : node.position);
    if (is("ownerDocument")) {
        if (isDocument) return notFound(ctx);
        return pushDomNode(ctx, classId, v.slot, v.serial, kDocumentNode);
    }
    if (is("nodeName")) {
        if (isDocument) return pushString(ctx, -1, "#document");
        if (isText) return pushString(ctx, -1, "#text");
        st = query(ctx, slot, DomQuery::NodeName, node, &r);
        return st != kOk ? st : pushText(ctx, r.text);
    }
    if (is("nodeValue")) {
        if (!isText) return notFound(ctx);
        st = query(ctx, slot, DomQuery::NodeValue, node, &r);
        return st != kOk ? st : pushText(ctx, r.text);
    }
    if (is("textContent") || is("xml")) {
        st = query(ctx, slot, is("xml") ? DomQuery::Xml : DomQuery::TextContent, node, &r);
        return st != kOk ? st : pushText(ctx, r.text);
    }
    if (is("documentElement")) {
        if (!isDocument) return pushNull(ctx);
        st = query(ctx, slot, DomQuery::DocumentElement, node, &r);
        return st != kOk ? st : pushNodeOrNull(ctx, classId, v, r);
    }
    const FieldRow* row = nullptr;
    for (const FieldRow& f : kFields)
        if (is(f.name)) row = &f;
    if (row == nullptr) return kUndefField;
    const DomQuery kind = row->query;
    const bool listField = is("childNodes") || is("children");
    const bool countField = is("childElementCount");
    const bool childField = listField || countField || kind == DomQuery::FirstChild ||
                            kind == DomQuery::FirstElementChild || kind == DomQuery::LastChild ||
                            kind == DomQuery::LastElementChild;
    XmlNode from = node;
    if (isDocument) {
        // The document's only child is its root element; it has no siblings.
        if (kind == DomQuery::NextSibling || kind == DomQuery::NextElementSibling ||
            kind == DomQuery::PreviousSibling || kind == DomQuery::PreviousElementSibling ||
            kind == DomQuery::ParentNode)
            return pushNull(ctx);
        XmlNode root{};
        st = rootElement(ctx, slot, &root);
        if (st != kOk) return st;
        if (countField) return pushDouble(ctx, 1);
        if (listField) return pushNodeList(ctx, classId, v, std::vector<XmlNode>{root});
        if (childField) return pushDomNode(ctx, classId, v.slot, v.serial, root);
        from = root;  // attributes: the root element's
    } else if (isText) {
        // A text node has no children and no attributes.
        if (countField) return pushDouble(ctx, 0);
        if (listField) return pushEmptyList(ctx);
        if (childField) return pushNull(ctx);
        if (kind == DomQuery::Attributes) return pushBlockValue(ctx, 2, classId + 1, nullptr);
    }
    st = query(ctx, slot, kind, from, &r);
    if (st != kOk) return st;
    if (kind == DomQuery::Attributes) {
        void* data = nullptr;
        const auto units = static_cast<int32_t>(r.text.size());
        st = pushBlockValue(ctx, units * 2, classId + 1, &data);
        if (st == kOk && units > 0) std::memcpy(data, r.text.data(), static_cast<size_t>(units) * 2);
        return st;
    }
    if (countField) return pushDouble(ctx, r.count);
    if (listField) return pushNodeList(ctx, classId, v, r.nodes);
    if (kind == DomQuery::ParentNode && r.nodes.empty())
        return pushDomNode(ctx, classId, v.slot, v.serial, kDocumentNode);
    return pushNodeOrNull(ctx, classId, v, r);
}

// s.type and s.subs of the subscript struct at depth (a struct or the
// first element of a struct array): the type into `type`, subs pushed.
int32_t readSubscript(EngineContext* ctx, int32_t depth, char* type, int32_t size) {
    if (!isStructValue(ctx, depth)) return kWrongVarType;
    int32_t st = pushStructArrayField(ctx, ctx->idType, depth, 1);
    if (st != kOk) return kWrongVarType;
    int32_t length = 0;
    st = copyStringArgument(ctx, 0, type, size - 1, &length);
    dropValues(ctx, 0, 1);
    if (st != kOk) return kWrongVarType;
    type[length] = '\0';
    st = pushStructArrayField(ctx, ctx->idSubs, depth, 1);
    return st == kOk ? kOk : kWrongVarType;
}

// The method's own error: its code's plain message replaces the message of
// the indexing error that led to the method.
int32_t methodError(EngineContext* ctx, int32_t status) {
    switch (status) {
    case kDataOverflow:
    case kBadIndexType:
    case kIndexOutOfRange:
    case kWrongVarType:
    case kUndefField:
    case kWrongType:
    case kWrongType47: setCurrentError(ctx, status, nullptr, 0, false); return status;
    default: return status;
    }
}

// The attribute list of the DOMAttributes value at depth: its units, checked
// to end inside the value. Null when the value is not one.
const char16_t* attributeList(EngineContext* ctx, int32_t depth, int32_t* count) {
    void* data = nullptr;
    int32_t bytes = 0;
    if (getClassBlock(ctx, depth, &bytes, &data) != kOk) return nullptr;
    const auto* units = static_cast<const char16_t*>(data);
    const int32_t n = bytes / 2;
    int32_t i = 0, k = 0;
    for (;;) {
        if (i >= n) return nullptr;
        if (units[i] == 0) break;
        for (int part = 0; part < 2; ++part) {
            while (i < n && units[i] != 0) ++i;
            if (i >= n) return nullptr;
            ++i;
        }
        ++k;
    }
    *count = k;
    return units;
}

// The attribute with 1-based number k.
void attributeAt(const char16_t* list, int32_t k, const char16_t** name, const char16_t** value) {
    const char16_t* p = list;
    for (int32_t i = 1; i < k; ++i) {
        skipPastWideString(&p);
        skipPastWideString(&p);
    }
    *name = p;
    skipPastWideString(&p);
    *value = p;
}

}  // namespace

int32_t builtinXmlreadstring(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return openXmlDocument(ctx, false);
}

int32_t builtinXmlread(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    if (isCharValue(ctx, 0) || isObjectValue(ctx, 0)) return kWrongType47;
    int32_t fd = 0;
    int32_t st = getIntegerScalar(ctx, 0, 0, &fd);
    if (st != kOk) return kWrongType47;
    int32_t capacity = -1;
    char* bytes = nullptr;
    st = pushByteTextBuffer(ctx, &capacity, &bytes);
    if (st != kOk) return st;
    // Read to the end of the file; a file larger than the free space is
    // refused, never cut.
    int32_t held = 0;
    bool ended = false;
    while (!ended) {
        int32_t got = 0;
        char extra = 0;
        const bool full = held >= capacity;
        const int32_t status = readStream(ctx, fd, full ? &extra : bytes + held, full ? 1 : capacity - held, 0, &got);
        if (status != kOk && status != kEof) {
            dropValues(ctx, 0, 1);
            return raiseXmlParserError(ctx, kXmlReadError);
        }
        if (got > 0 && full) {
            dropValues(ctx, 0, 1);
            return kDataOverflow;
        }
        if (got > 0 && got <= capacity - held) held += got;
        ended = status == kEof || got <= 0;
    }
    st = decodeUtf8TextBuffer(ctx, held);
    if (st != kOk) {
        dropValues(ctx, 0, 1);
        return st == kWrongType ? kWrongType : st;
    }
    dropValues(ctx, 1, 1);  // the descriptor
    return openXmlDocument(ctx, true);
}

int32_t builtinDomNodeDisp(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    DomNodeValue v{};
    DomDocumentSlot* slot = nullptr;
    int32_t classId = 0;
    const int32_t st = getDomNodeArgument(ctx, 0, &v, &slot, &classId);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    static const char* const kKinds[3] = {"DOM document", "DOM element node", "DOM text node"};
    writeText(ctx, 1, kKinds[v.node.kind], -1);
    writeNewline(ctx, 1);
    return dropValues(ctx, 0, 1);
}

int32_t builtinDomNodeFieldnames(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    DomNodeValue v{};
    DomDocumentSlot* slot = nullptr;
    int32_t classId = 0;
    int32_t st = getDomNodeArgument(ctx, 0, &v, &slot, &classId);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    const int32_t count = v.node.kind == 0 ? kFieldCount : kFieldCount - 1;
    st = pushEmptyList(ctx);
    for (int32_t i = 0; st == kOk && i < count; ++i) {
        st = pushString(ctx, -1, kFields[i].name);
        if (st == kOk) st = appendToList(ctx);
    }
    return st == kOk ? dropValues(ctx, 1, 1) : st;
}

static int32_t domNodeSubsref(EngineContext* ctx) {
    DomNodeValue v{};
    DomDocumentSlot* slot = nullptr;
    int32_t classId = 0;
    int32_t st = getDomNodeArgument(ctx, 1, &v, &slot, &classId);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    char type[4];
    st = readSubscript(ctx, 0, type, sizeof type);
    if (st != kOk) return st;
    if (std::strcmp(type, ".") != 0) return kWrongVarType;
    char field[32];
    int32_t length = 0;
    if (copyStringArgument(ctx, 0, field, sizeof field - 1, &length) != kOk) return kUndefField;
    field[length] = '\0';
    dropValues(ctx, 0, 1);
    st = pushField(ctx, classId, v, slot, field);
    if (st != kOk) return st;
    return dropValues(ctx, 1, 2);
}

namespace {

// A search of the node below a text key: getElementById answers one node
// or null, getElementsByTagName the list of matches.
int32_t runKeyQuery(EngineContext* ctx, DomQuery kind) {
    DomNodeValue v{};
    DomDocumentSlot* slot = nullptr;
    int32_t classId = 0;
    int32_t st = getDomNodeArgument(ctx, 1, &v, &slot, &classId);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    char16_t* key = nullptr;
    int32_t length = 0;
    if (!isCharValue(ctx, 0) || getCharArrayText(ctx, 0, &key, &length) != kOk) return kWrongType47;
    const std::u16string text(key, static_cast<size_t>(length));
    DomQueryResult r;
    st = query(ctx, slot, kind, v.node, &r, text.data(), length);
    if (st == kOk)
        st = kind == DomQuery::ElementById ? pushNodeOrNull(ctx, classId, v, r) : pushNodeList(ctx, classId, v, r.nodes);
    return st == kOk ? dropValues(ctx, 1, 2) : st;
}

}  // namespace

int32_t builtinDomGetElementById(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return runKeyQuery(ctx, DomQuery::ElementById);
}

int32_t builtinDomGetElementsByTagName(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return runKeyQuery(ctx, DomQuery::ElementsByTagName);
}

int32_t builtinXmlrelease(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    DomNodeValue v{};
    DomDocumentSlot* slot = nullptr;
    int32_t classId = 0;
    const int32_t st = getDomNodeArgument(ctx, 0, &v, &slot, &classId);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    if (v.node.kind == 0) {
        freeXmlBlock(ctx, &slot->block);
        *slot = DomDocumentSlot{};
    }
    return dropValues(ctx, 0, 1);
}

int32_t builtinDomAttributesDisp(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t count = 0;
    if (attributeList(ctx, 0, &count) == nullptr) return kWrongType47;
    writeText(ctx, 1, "DOM attributes (", -1);
    writeNumber(ctx, 1, count);
    writeText(ctx, 1, count < 2 ? " item)" : " items)", -1);
    writeNewline(ctx, 1);
    return dropValues(ctx, 0, 1);
}

int32_t builtinDomAttributesFieldnames(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t count = 0;
    const char16_t* list = attributeList(ctx, 0, &count);
    if (list == nullptr) return kWrongType47;
    // The list lies in the argument, which stays below while the names are pushed.
    int32_t st = pushEmptyList(ctx);
    const char16_t* p = list;
    for (int32_t i = 0; st == kOk && i < count; ++i) {
        st = pushWideString(ctx, -1, p);
        if (st == kOk) st = appendToList(ctx);
        skipPastWideString(&p);
        skipPastWideString(&p);
    }
    return st == kOk ? dropValues(ctx, 1, 1) : st;
}

int32_t builtinDomAttributesLength(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t count = 0;
    if (attributeList(ctx, 0, &count) == nullptr) return kWrongType47;
    dropValues(ctx, 0, 1);
    return pushDouble(ctx, count);
}

static int32_t domAttributesSubsref(EngineContext* ctx) {
    int32_t count = 0;
    if (attributeList(ctx, 1, &count) == nullptr) return kWrongType47;
    char type[4];
    int32_t st = readSubscript(ctx, 0, type, sizeof type);
    if (st != kOk) return st;
    // s.subs is on top, s below it, the attributes below that.
    const char16_t* list = attributeList(ctx, 2, &count);
    if (std::strcmp(type, ".") == 0) {
        char16_t* key = nullptr;
        int32_t length = 0;
        if (!isCharValue(ctx, 0) || getCharArrayText(ctx, 0, &key, &length) != kOk) return kUndefField;
        const char16_t* value = length > 0 ? findXmlAttributeByLocalName(list, key, length) : nullptr;
        if (value == nullptr) return kUndefField;
        st = pushWideString(ctx, -1, value);
    } else if (std::strcmp(type, "()") == 0 || std::strcmp(type, "{}") == 0) {
        int32_t ndims = 0, numel = 0;
        int32_t dims[kMaxDims];
        if (!isListOrCellValue(ctx, 0) || getDimensions(ctx, 0, &ndims, dims, &numel) != kOk || numel != 1)
            return kBadIndexType;
        st = pushContainerElement(ctx, 0, 1);
        if (st != kOk) return kBadIndexType;
        int32_t k = 0;
        st = popIntegerScalar(ctx, 0, &k);
        if (st != kOk) return st;
        if (k < 1 || k > count) return kIndexOutOfRange;
        const char16_t *name = nullptr, *value = nullptr;
        attributeAt(list, k, &name, &value);
        int32_t ids[2] = {};
        static const char* const kNames[2] = {"name", "value"};
        st = internNames(ctx, kNames, 2, ids);
        if (st == kOk) st = pushEmptyStruct(ctx);
        // The list may not move while it is read: pushes go above it.
        if (st == kOk) st = appendStringField(ctx, ids[0], name, wideStringLength(name));
        if (st == kOk) st = appendStringField(ctx, ids[1], value, wideStringLength(value));
    } else {
        return kWrongVarType;
    }
    if (st != kOk) return st;
    return dropValues(ctx, 1, 3);
}

int32_t builtinDomNodeSubsref(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return methodError(ctx, domNodeSubsref(ctx));
}

int32_t builtinDomAttributesSubsref(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return methodError(ctx, domAttributesSubsref(ctx));
}

}  // namespace kvx
