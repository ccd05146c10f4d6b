/*
 * Answers DOM node queries on a stored document without keeping a tree: each query resets the
 * slot's parser, restarts it at the queried node or at the document's start, and lets the
 * callbacks onBegin, onEnd and onTextEvent compare the parser's depth and position with the
 * node's. A callback returns false to stop the scan once the answer is known, and runDomQuery
 * treats that stop as success. The results go into a DomQueryResult through the QueryState that
 * the callbacks share. attachDocument must run before runDomQuery, because the query finds the
 * document text from the parser's buffer pointer.
 */
#include "lib/text/xml_dom.h"

#include <cstring>

namespace kvx {
namespace {

// Per-query state shared by the callbacks through the parser's callbackContext; it lives on
// runDomQuery's stack only for one scan.
struct QueryState {
    XmlParser* parser = nullptr;
    MemoryReader reader{};
    DomQuery query = DomQuery::ChildNodes;
    XmlNode node{};
    // The depth that events are compared with: the node's own depth, or 0 for DocumentElement,
    // where the root element begins at depth 0.
    int32_t target = 0;
    const char16_t* key = nullptr;
    int32_t keyLength = 0;
    int32_t capacity = 0;
    int64_t textCapacity = 0;
    bool fromDocumentStart = false;
    DomQueryResult* result = nullptr;
    bool seenNode = false;  // textContent: the text node's own text was taken
};

QueryState* stateOf(void* context) { return static_cast<QueryState*>(context); }

XmlNode here(const XmlParser* p, int32_t kind) { return {kind, p->position, p->utf8Offset, p->depth, p->line}; }

// Keeps at most `capacity` nodes but counts every match, so the caller can see an overflow when
// count exceeds capacity.
void record(QueryState* q, const XmlNode& n) {
    DomQueryResult* r = q->result;
    if (r->count < q->capacity) r->nodes.push_back(n);
    ++r->count;
}

// Keeps only the latest match, so a scan that runs forward ends holding the last child, the
// nearest earlier sibling or the innermost parent.
void replaceRecord(QueryState* q, const XmlNode& n) {
    DomQueryResult* r = q->result;
    r->nodes.assign(1, n);
    r->count = 1;
}

void forget(QueryState* q) {
    q->result->nodes.clear();
    q->result->count = 0;
}

// All or nothing: an append that would pass textCapacity leaves the text as it was and sets
// textTooLong; the false return also stops a scan that passes it on.
bool appendText(QueryState* q, const char16_t* text, int32_t length) {
    std::u16string& t = q->result->text;
    if (static_cast<int64_t>(t.size()) + length > q->textCapacity) {
        q->result->textTooLong = true;
        return false;
    }
    t.append(text, static_cast<size_t>(length));
    return true;
}

bool onBegin(const char16_t* name, int32_t nameLength, const char16_t* attributes, bool, void* context) {
    QueryState* q = stateOf(context);
    const XmlParser* p = q->parser;
    // An element begins at its parent's inner depth, so its children begin at t + 1, its siblings
    // at t and its parent at t - 1.
    const int32_t d = p->depth, t = q->target;
    const int32_t pos = p->position, at = q->node.position;
    const XmlNode n = here(p, 1);
    switch (q->query) {
    case DomQuery::DocumentElement:
        if (d == t) {
            record(q, n);
            return false;
        }
        return true;
    case DomQuery::ChildNodes:
    case DomQuery::Children:
        if (d == t + 1) record(q, n);
        return true;
    case DomQuery::FirstChild:
    case DomQuery::FirstElementChild:
        if (d == t + 1) {
            record(q, n);
            return false;
        }
        return true;
    case DomQuery::LastChild:
    case DomQuery::LastElementChild:
        if (d == t + 1) replaceRecord(q, n);
        return true;
    case DomQuery::NextSibling:
    case DomQuery::NextElementSibling:
        if (d == t && pos > at) {
            record(q, n);
            return false;
        }
        return d >= t;
    case DomQuery::PreviousSibling:
    case DomQuery::PreviousElementSibling:
        // These scans start at the document's beginning and stop on reaching the node, so the last
        // match recorded lies before it.
        if (pos >= at) return false;
        if (d == t) replaceRecord(q, n);
        else if (d < t) forget(q);  // a new parent begins: earlier nodes are no siblings
        return true;
    case DomQuery::ParentNode:
        if (pos >= at) return false;
        // The last element at depth t - 1 that begins before the node is the one that encloses it;
        // an empty result means the document is the parent.
        if (d == t - 1) replaceRecord(q, n);
        return true;
    case DomQuery::NodeName:
        if (d == t) {
            appendText(q, name, nameLength);
            return false;
        }
        return true;
    case DomQuery::Attributes:
        if (d == t) {
            const char16_t* e = attributes;
            // The list holds name and value pairs of zero-terminated strings and ends with an
            // empty string; the copy includes that final terminator, hence the + 1.
            while (*e) {
                skipPastWideString(&e);
                skipPastWideString(&e);
            }
            appendText(q, attributes, static_cast<int32_t>(e - attributes) + 1);
            return false;
        }
        return true;
    // A nodeValue scan starts at a text node, so an element event means there is no text to take.
    case DomQuery::NodeValue: return false;
    case DomQuery::TextContent: return true;
    case DomQuery::Xml:
        if (q->fromDocumentStart) return true;
        // Stops at an element that begins above the node's level or at a later sibling: that is
        // where the node's markup ends.
        return !(d < t || (d == t && pos > at));
    case DomQuery::ElementById: {
        const char16_t* id = findXmlAttribute(attributes, "id", false);
        if (id && wideStringLength(id) == q->keyLength &&
            std::memcmp(id, q->key, static_cast<size_t>(q->keyLength) * 2) == 0) {
            record(q, n);
            return false;
        }
        return true;
    }
    case DomQuery::ElementsByTagName:
        if (nameLength == q->keyLength && std::memcmp(name, q->key, static_cast<size_t>(nameLength) * 2) == 0)
            record(q, n);
        return true;
    }
    return true;
}

bool onEnd(const char16_t*, int32_t, bool, void* context) {
    QueryState* q = stateOf(context);
    const int32_t d = q->parser->depth, t = q->target;
    switch (q->query) {
    case DomQuery::ChildNodes:
    case DomQuery::Children:
    case DomQuery::FirstChild:
    case DomQuery::FirstElementChild:
    case DomQuery::LastChild:
    case DomQuery::LastElementChild:
    case DomQuery::TextContent:
        // The node's own end tag brings the depth back to t, which ends a scan of its content;
        // from the document node the scan runs to the end.
        return q->fromDocumentStart || d > t;
    case DomQuery::Xml: return q->fromDocumentStart || d >= t;
    default: return true;
    }
}

bool onTextEvent(char16_t* text, int32_t length, void* context) {
    QueryState* q = stateOf(context);
    const XmlParser* p = q->parser;
    const int32_t d = p->depth, t = q->target;
    const int32_t pos = p->position, at = q->node.position;
    const XmlNode n = here(p, 2);
    switch (q->query) {
    case DomQuery::ChildNodes:
        if (d == t + 1) record(q, n);
        return true;
    case DomQuery::FirstChild:
        if (d == t + 1) {
            record(q, n);
            return false;
        }
        return true;
    case DomQuery::LastChild:
        if (d == t + 1) replaceRecord(q, n);
        return true;
    case DomQuery::NextSibling:
        if (d == t && pos > at) {
            record(q, n);
            return false;
        }
        return d >= t;
    // Element-sibling scans skip text events and stop only once the depth falls below the node's
    // level.
    case DomQuery::NextElementSibling: return d >= t;
    case DomQuery::PreviousSibling:
        if (pos >= at) return false;
        if (d == t) replaceRecord(q, n);
        return true;
    case DomQuery::PreviousElementSibling:
    case DomQuery::ParentNode: return pos < at;
    case DomQuery::NodeValue:
        appendText(q, text, length);
        return false;
    case DomQuery::TextContent:
        if (q->node.kind == 2) {
            // A text node's text is its own, not what follows it.
            if (pos != at || q->seenNode) return pos != at && !q->seenNode;
            q->seenNode = true;
            appendText(q, text, length);
            return false;
        }
        // Text inside the element, or anywhere when the scan starts at the document, adds to the
        // result; the text at the node's own position is taken only once.
        if (q->fromDocumentStart || d > t || (pos == at && !q->seenNode)) {
            q->seenNode = true;
            return appendText(q, text, length);
        }
        return false;
    // Text after the node at its own level or above marks the end of its markup.
    case DomQuery::Xml: return q->fromDocumentStart || !(d <= t && pos > at);
    default: return true;
    }
}

// These queries need what lies before the node, so they rescan from position 0 rather than from
// the node.
bool runsFromDocumentStart(DomQuery query) {
    return query == DomQuery::DocumentElement || query == DomQuery::PreviousSibling ||
           query == DomQuery::PreviousElementSibling || query == DomQuery::ParentNode;
}

}  // namespace

const char16_t* attachDocument(EngineContext* ctx, DomDocumentSlot* slot) {
    // The payload can move or be freed between calls, so the buffer pointers are computed again on
    // each attach; the parse buffer and the attribute buffer follow the text at their stored
    // offsets.
    uint64_t* payload = xmlBlockPayload(ctx, slot->block);
    if (payload == nullptr) return nullptr;
    auto* text = reinterpret_cast<char16_t*>(payload);
    slot->parser.buffer = text + slot->bufferOffset;
    slot->parser.attributeBuffer = text + slot->attributeOffset;
    return text;
}

// Checks a node record that comes from a script value before it is used to seek in the text; for
// example position 10 allows a utf8Offset of at most 30, a depth of at most 10 and a line of at
// most 11.
bool nodeFitsDocument(const DomDocumentSlot& slot, const XmlNode& node) {
    if (node.kind < 0 || node.kind > 2) return false;
    if (node.position < 0 || node.position > slot.length) return false;
    if (node.utf8Offset < 0 || node.depth < 0 || node.line < 1) return false;
    // Every unit is at most 3 UTF-8 bytes and ends at most one line.
    if (int64_t{node.utf8Offset} > 3 * int64_t{node.position}) return false;
    if (node.depth > node.position || node.line > node.position + 1) return false;
    // Only the exact document record kDocumentNode passes as kind 0.
    if (node.kind == 0) return node.position == 0 && node.depth == 0 && node.line == 1 && node.utf8Offset == 0;
    return true;
}

int runDomQuery(DomDocumentSlot* slot, DomQuery query, const XmlNode& node, const char16_t* key, int32_t keyLength,
                int32_t capacity, int64_t textCapacity, DomQueryResult* result) {
    XmlParser& p = slot->parser;
    // The text comes just before the parse buffer, so attachDocument must have set p.buffer for
    // this slot.
    const auto* text = reinterpret_cast<const char16_t*>(p.buffer - slot->bufferOffset);
    QueryState q;
    q.parser = &p;
    q.query = query;
    q.node = node;
    q.target = query == DomQuery::DocumentElement ? 0 : node.depth;
    q.key = key;
    q.keyLength = keyLength;
    q.capacity = capacity;
    q.textCapacity = textCapacity;
    q.result = result;
    // The document node's scans take in everything (its text runs from 0).
    q.fromDocumentStart = node.kind == 0;
    const bool fromStart = runsFromDocumentStart(query) || node.kind == 0;
    const XmlNode start = fromStart ? kDocumentNode : node;

    // Restoring position, UTF-8 offset, depth and line makes events report absolute values even
    // though reading begins partway through the text.
    resetXmlParser(&p);
    p.readCallback = readUtf16Memory;
    q.reader.text = text + start.position;
    q.reader.length = slot->length - start.position;
    q.reader.position = 0;
    p.readContext = &q.reader;
    p.position = start.position;
    p.utf8Offset = start.utf8Offset;
    p.depth = start.depth;
    p.line = start.line;
    p.onDocumentBegin = nullptr;
    p.onDocumentEnd = nullptr;
    p.onElementBegin = onBegin;
    p.onElementEnd = onEnd;
    p.onText = onTextEvent;
    p.callbackContext = &q;
    int code = runXmlParser(&p);
    // A callback's stop is the normal way for a query to end, not a parser error.
    if (code == kXmlElementBeginInterrupted || code == kXmlElementEndInterrupted || code == kXmlTextInterrupted)
        code = kXmlOk;
    if (query == DomQuery::Xml) {
        // The markup runs from the node's start to where the scan stopped; when the parser state
        // is 3 it runs to the end of the text.
        const int32_t end = p.state == 3 ? slot->length : p.position;
        const int32_t from = node.kind == 0 ? 0 : node.position;
        result->text.clear();
        if (end - from > textCapacity) result->textTooLong = true;
        else if (end > from) result->text.assign(text + from, static_cast<size_t>(end - from));
    }
    // Both pointers refer to locals of this call and would dangle after it returns.
    p.callbackContext = nullptr;
    p.readContext = nullptr;
    return code;
}

}  // namespace kvx
