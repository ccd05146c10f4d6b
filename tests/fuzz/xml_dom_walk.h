// Opens a text as a DOM document in an engine and reads every field of
// every node it reaches (breadth first, up to a bounded number of nodes),
// calling the DOMNode and DOMAttributes methods directly. Used by the XML
// fuzz target and by a test over a corpus. Every call must leave the stacks
// balanced: one result on success, the inputs consumed or left on failure.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/context/context.h"
#include "engine/context/status.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "lib/text/xml_builtins.h"

namespace kvx::xmlwalk {

struct WalkResult {
    int32_t opened = 0;      // status of xmlreadstring
    int32_t nodes = 0;       // nodes whose fields were read
    int32_t fieldErrors = 0;
    bool balanced = true;    // every call left the stacks as expected
};

constexpr int32_t kDomNodeClass = 9 + 2;  // any native class id serves

inline void dropTo(EngineContext* ctx, int32_t descTop, int32_t dataTop) {
    ctx->descTop = descTop;
    ctx->dataTop = dataTop;
}

// A copy of the block value `node` (bytes) pushed with class `classId`.
inline int32_t pushNodeCopy(EngineContext* ctx, const std::vector<uint8_t>& node, int32_t classId) {
    void* data = nullptr;
    const int32_t st = pushBlockValue(ctx, static_cast<int32_t>(node.size()), classId, &data);
    if (st == kOk && !node.empty()) std::memcpy(data, node.data(), node.size());
    return st;
}

inline int32_t pushSubscript(EngineContext* ctx, const char* type, const char* subs) {
    int32_t st = pushEmptyStruct(ctx);
    if (st == kOk) st = pushString(ctx, -1, type);
    if (st == kOk) st = appendNamedField(ctx, ctx->idType);
    if (st == kOk) st = pushString(ctx, -1, subs);
    if (st == kOk) st = appendNamedField(ctx, ctx->idSubs);
    return st;
}

// The block bytes of the value on top, when it is of class `classId`.
inline bool topBlock(EngineContext* ctx, int32_t classId, std::vector<uint8_t>* out) {
    int32_t bytes = 0, subtype = 0;
    void* data = nullptr;
    if (getBlockValue(ctx, &bytes, 0, &subtype, &data) != kOk || subtype != classId) return false;
    out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);
    return true;
}

inline WalkResult walkDocument(EngineContext* ctx, const std::u16string& text, int32_t maxNodes) {
    static const char* const kFields[] = {
        "attributes", "childElementCount", "childNodes", "children", "depth", "firstChild", "firstElementChild",
        "lastChild", "lastElementChild", "line", "nextElementSibling", "nextSibling", "nodeName", "nodeValue",
        "offset", "ownerDocument", "parentNode", "previousElementSibling", "previousSibling", "textContent", "xml",
        "documentElement"};
    WalkResult r;
    const int32_t baseDesc = ctx->descTop, baseData = ctx->dataTop;
    ctx->currentClassId = kDomNodeClass;
    if (pushWideString(ctx, static_cast<int32_t>(text.size()), text.data()) != kOk) return r;
    r.opened = builtinXmlreadstring(ctx, 1, 1, 0);
    std::vector<uint8_t> document;
    if (r.opened != kOk || !topBlock(ctx, kDomNodeClass, &document)) {
        dropTo(ctx, baseDesc, baseData);
        return r;
    }
    dropTo(ctx, baseDesc, baseData);
    std::vector<std::vector<uint8_t>> queue{document};
    // Each distinct node once.
    auto enqueue = [&](const std::vector<uint8_t>& n) {
        if (queue.size() >= static_cast<size_t>(maxNodes)) return;
        for (const auto& seen : queue)
            if (seen == n) return;
        queue.push_back(n);
    };
    for (size_t q = 0; q < queue.size() && r.nodes < maxNodes; ++q) {
        const std::vector<uint8_t> node = queue[q];
        ++r.nodes;
        for (const char* field : kFields) {
            ctx->currentClassId = kDomNodeClass;
            if (pushNodeCopy(ctx, node, kDomNodeClass) != kOk || pushSubscript(ctx, ".", field) != kOk) break;
            const int32_t st = builtinDomNodeSubsref(ctx, 2, 1, 0);
            if (st != kOk) {
                ++r.fieldErrors;
                dropTo(ctx, baseDesc, baseData);
                continue;
            }
            if (ctx->descTop != baseDesc + 3) r.balanced = false;
            std::vector<uint8_t> found;
            if (topBlock(ctx, kDomNodeClass, &found)) {
                enqueue(found);
            } else if (topBlock(ctx, kDomNodeClass + 1, &found)) {
                // The attributes: their count, names and each by number.
                ctx->currentClassId = kDomNodeClass + 1;
                if (builtinDomAttributesLength(ctx, 1, 1, 0) != kOk) r.balanced = false;
                double count = 0;
                getRealScalar(ctx, 0, &count);
                dropTo(ctx, baseDesc, baseData);
                for (int32_t k = 0; k <= static_cast<int32_t>(count) + 1; ++k) {
                    if (pushNodeCopy(ctx, found, kDomNodeClass + 1) != kOk) break;
                    // s: type "()", subs a list holding the index.
                    if (pushEmptyStruct(ctx) != kOk || pushString(ctx, -1, "()") != kOk) break;
                    if (appendNamedField(ctx, ctx->idType) != kOk || pushEmptyList(ctx) != kOk) break;
                    if (pushDouble(ctx, k) != kOk || appendToList(ctx) != kOk) break;
                    if (appendNamedField(ctx, ctx->idSubs) != kOk) break;
                    builtinDomAttributesSubsref(ctx, 2, 1, 0);
                    dropTo(ctx, baseDesc, baseData);
                }
            } else if (isListOrCellValue(ctx, 0)) {
                int32_t count = 0;
                ElementRecord* first = nullptr;
                if (getContainerElements(ctx, 0, &count, &first) == kOk) {
                    const ElementRecord* e = first;
                    for (int32_t k = 0; k < count && queue.size() < static_cast<size_t>(maxNodes); ++k, e = e->next())
                        if ((e->flags & kFlagBlock) && e->third == kDomNodeClass) {
                            const auto* bytes = reinterpret_cast<const uint8_t*>(e->data());
                            enqueue(std::vector<uint8_t>(bytes, bytes + e->size * 8));
                        }
                }
            }
            dropTo(ctx, baseDesc, baseData);
        }
    }
    // Release the document; its nodes are invalid afterwards.
    ctx->currentClassId = kDomNodeClass;
    if (pushNodeCopy(ctx, document, kDomNodeClass) == kOk && builtinXmlrelease(ctx, 1, 0, 0) != kOk)
        r.balanced = false;
    if (ctx->descTop != baseDesc) r.balanced = false;
    dropTo(ctx, baseDesc, baseData);
    return r;
}

}  // namespace kvx::xmlwalk
