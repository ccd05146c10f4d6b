// State the XML objects keep per engine, outside the engine's memory block:
// the DOM document slots and the SAX parser records. Only buffers and plain
// fields live in the variable heap (which snapshots persist); every pointer
// a parser needs is kept here and refreshed from the heap block on each use.
//
// An engine is known by a random token kept in its named block "xml"; the
// state is found through that token, so it follows the engine when its
// block moves. A heap block is trusted only while it is in use, has the
// size it was given and still starts with the random tag written into it:
// a block freed by an engine reset, or a heap restored from a snapshot,
// never passes for a document or parser it no longer holds.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/context/context.h"
#include "lib/text/xml_parser.h"

namespace kvx {

// A heap block owned by an XML object; its first cell holds `tag`.
struct XmlHeapBlock {
    int32_t index = 0;
    int32_t cells = 0;
    uint64_t tag = 0;
};

constexpr int32_t kDomSlots = 32;

struct DomDocumentSlot {
    bool inUse = false;
    bool fromFile = false;
    int32_t serial = 0;
    XmlHeapBlock block;
    int32_t length = 0;           // text units
    int32_t bufferOffset = 0;     // units from the text start
    int32_t bufferCapacity = 0;   // units
    int32_t attributeOffset = 0;  // units from the text start
    int32_t attributeCapacity = 0;
    XmlParser parser{};
};

// The UTF-8 reader of a file descriptor behind a parser (the SAX objects
// and xmlimport): a window of input bytes, decoded on demand.
struct XmlFileReader {
    EngineContext* ctx = nullptr;
    int32_t fd = 0;
    uint8_t* bytes = nullptr;  // the window
    int32_t capacity = 0;      // window bytes
    int32_t held = 0;          // bytes in the window
    int32_t next = 0;          // next byte to decode
    bool ended = false;        // the input has no more bytes
};

struct SaxRecord {
    bool inUse = false;
    uint16_t generation = 0;
    XmlHeapBlock block;
    XmlParser parser{};
    XmlFileReader reader;
    int32_t bufferCapacity = 0;
    int32_t attributeCapacity = 0;
    // Per saxnext.
    bool eventReady = false;
    int32_t callbackError = 0;
    int32_t ids[6] = {};  // event, tag, attr, text, name, value
};

struct XmlEngineState {
    int32_t nextSerial = 0;
    DomDocumentSlot slots[kDomSlots];
    std::vector<SaxRecord> sax;
};

// The state of this engine, made on first use (3 when the engine has no
// room for its token).
int32_t getXmlEngineState(EngineContext* ctx, XmlEngineState** state);

// A block of `bytes` bytes (rounded up to cells, at least 2 cells), tagged.
// 5 when the heap has no such block.
int32_t allocateXmlBlock(EngineContext* ctx, int64_t bytes, XmlHeapBlock* block);
// The block's payload after its tag cell, or null when the block is no
// longer the one that was allocated.
uint64_t* xmlBlockPayload(EngineContext* ctx, const XmlHeapBlock& block);
// Frees the block when it is still ours and clears the record.
void freeXmlBlock(EngineContext* ctx, XmlHeapBlock* block);
// Half the largest free heap block, in bytes.
int64_t halfLargestFreeHeapBytes(EngineContext* ctx);

// Raises a parser code as the engine error "xml:sax" with the code's
// message; returns the engine code.
int32_t raiseXmlParserError(EngineContext* ctx, int32_t code);
// Raises `identifier` with `message` (its code from the error tables, else
// its interned symbol).
int32_t raiseXmlError(EngineContext* ctx, const char* identifier, const char* message);

// The read callback of an XmlFileReader (context): decodes UTF-8 from the
// window into at most capacity - 1 units, refilling the window from the
// descriptor when it runs dry; 24 at the end with nothing decoded, 11 for
// a read that fails.
int readXmlFile(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* context);

}  // namespace kvx
