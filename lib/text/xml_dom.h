// XML documents for the DOM objects: the document slots of an engine and
// the node queries. No tree is built: a node is a restart point into the
// document's text, and every query runs the tokenizer again from the node
// (or from the document's start) with callbacks that stop as soon as the
// answer is known.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/text/xml_engine_state.h"

namespace kvx {

// A restart point: kind 0 document, 1 element, 2 text; position and
// utf8Offset of the construct's start; the parser's depth and line there.
struct XmlNode {
    int32_t kind;
    int32_t position;
    int32_t utf8Offset;
    int32_t depth;
    int32_t line;
};
static_assert(sizeof(XmlNode) == 20, "node record: five int32");

constexpr XmlNode kDocumentNode{0, 0, 0, 0, 1};

enum class DomQuery {
    DocumentElement,
    ChildNodes,
    Children,
    FirstChild,
    FirstElementChild,
    LastChild,
    LastElementChild,
    NextSibling,
    NextElementSibling,
    PreviousSibling,
    PreviousElementSibling,
    ParentNode,
    NodeName,
    Attributes,
    NodeValue,
    TextContent,
    Xml,
    ElementById,
    ElementsByTagName,
};

// What a query gives back.
struct DomQueryResult {
    std::vector<XmlNode> nodes;  // recorded nodes (at most `capacity`)
    int32_t count = 0;           // every recorded node, kept or not
    std::u16string text;         // names, texts, the attribute list
    bool textTooLong = false;
};

// The slot's document text, or null when its heap block is no longer its
// own. Points the slot's parser at its buffers.
const char16_t* attachDocument(EngineContext* ctx, DomDocumentSlot* slot);

// Runs a query from `node` on the slot's document (attachDocument first).
// `key` is the searched name or identifier. 0, or a parser code (4, 5
// and 6, a callback's stop, count as success).
int runDomQuery(DomDocumentSlot* slot, DomQuery query, const XmlNode& node, const char16_t* key, int32_t keyLength,
                int32_t capacity, int64_t textCapacity, DomQueryResult* result);

// True when the node could be one of the slot's document: a known kind,
// a position inside the text, a plausible depth and line.
bool nodeFitsDocument(const DomDocumentSlot& slot, const XmlNode& node);

}  // namespace kvx
