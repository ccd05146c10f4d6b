// SAX parser objects: saxnew wraps the tokenizer around an open file and
// saxnext pulls one event at a time as a structure.
//
// The object's buffers (the 256-byte input window, the parse buffer and the
// attribute buffer) live in a variable-heap block; the value holds only a
// handle {record index, generation} into the engine's side table, which
// keeps the parser with its pointers. A released, unknown or stale handle,
// or one whose heap block is no longer its own, is "Wrong type".
#include <cstring>

#include "engine/context/status.h"
#include "engine/context/symbols.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "lib/text/xml_builtins.h"
#include "lib/text/xml_engine_state.h"
#include "lib/text/xml_events.h"

namespace kvx {
namespace {

// Blocks smaller than this make saxnew fail with kVarOverflow, and larger ones are clamped to
// kMaxBlockBytes.
constexpr int64_t kMinBlockBytes = 1420;
constexpr int64_t kMaxBlockBytes = 2147483632;
// The first kReserveBytes of the payload belong to the reader. The char16_t parse buffer starts
// after them, and the attribute buffer follows it.
constexpr int32_t kReserveBytes = 1024;  // the input window and room for fields
constexpr int32_t kWindowBytes = 256;
// The slot index goes into the upper 16 bits of an int32 handle, so capping it below 32767 keeps
// the handle positive. For example, index 32766 gives 32766 << 16 = 2147352576.
constexpr int32_t kMaxRecords = 32767;

// Indexes into SaxRecord::ids; the order must match kNames in builtinSaxnew, which fills ids in
// the same sequence.
enum SaxId { kIdEvent, kIdTag, kIdAttr, kIdText, kIdName, kIdValue };

// Becomes the parser's entityTable: pairs of entity name and replacement bytes, ending with a null
// pair.
const XmlEntity kHtmlLatin1[] = {
    {"&nbsp;", "\xC2\xA0"},   {"&iexcl;", "\xC2\xA1"},  {"&cent;", "\xC2\xA2"},   {"&pound;", "\xC2\xA3"},
    {"&curren;", "\xC2\xA4"}, {"&yen;", "\xC2\xA5"},    {"&brvbar;", "\xC2\xA6"}, {"&sect;", "\xC2\xA7"},
    {"&uml;", "\xC2\xA8"},    {"&copy;", "\xC2\xA9"},   {"&ordf;", "\xC2\xAA"},   {"&reg;", "\xC2\xAE"},
    {"&macr;", "\xC2\xAF"},   {"&deg;", "\xC2\xB0"},    {"&plusmn;", "\xC2\xB1"}, {"&sup2;", "\xC2\xB2"},
    {"&sup3;", "\xC2\xB3"},   {"&acute;", "\xC2\xB4"},  {"&micro;", "\xC2\xB5"},  {"&middot;", "\xC2\xB7"},
    {"&ordm;", "\xC2\xBA"},   {"&Agrave;", "\xC3\x80"}, {"&Auml;", "\xC3\x84"},   {"&Aring;", "\xC3\x85"},
    {"&AElig;", "\xC3\x86"},  {"&Ccedil;", "\xC3\x87"}, {"&Egrave;", "\xC3\x88"}, {"&Eacute;", "\xC3\x89"},
    {"&Ecirc;", "\xC3\x8A"},  {"&Icirc;", "\xC3\x8E"},  {"&Ntilde;", "\xC3\x91"}, {"&Ocirc;", "\xC3\x94"},
    {"&Ouml;", "\xC3\x96"},   {"&times;", "\xC3\x97"},  {"&Oslash;", "\xC3\x98"}, {"&Ugrave;", "\xC3\x99"},
    {"&Ucirc;", "\xC3\x9B"},  {"&Uuml;", "\xC3\x9C"},   {"&szlig;", "\xC3\x9F"},  {"&agrave;", "\xC3\xA0"},
    {"&aacute;", "\xC3\xA1"}, {"&acirc;", "\xC3\xA2"},  {"&auml;", "\xC3\xA4"},   {"&aring;", "\xC3\xA5"},
    {"&aelig;", "\xC3\xA6"},  {"&ccedil;", "\xC3\xA7"}, {"&egrave;", "\xC3\xA8"}, {"&eacute;", "\xC3\xA9"},
    {"&ecirc;", "\xC3\xAA"},  {"&euml;", "\xC3\xAB"},   {"&icirc;", "\xC3\xAE"},  {"&iuml;", "\xC3\xAF"},
    {"&ntilde;", "\xC3\xB1"}, {"&ocirc;", "\xC3\xB4"},  {"&ouml;", "\xC3\xB6"},   {"&divide;", "\xC3\xB7"},
    {"&ugrave;", "\xC3\xB9"}, {"&ucirc;", "\xC3\xBB"},  {"&uuml;", "\xC3\xBC"},   {nullptr, nullptr},
};
// The count includes the terminating null pair, so adding or removing an entity means changing
// this number.
static_assert(sizeof kHtmlLatin1 / sizeof kHtmlLatin1[0] == 60, "59 entities and the end");

EngineContext* contextOf(SaxRecord* r) { return r->reader.ctx; }

// Builders: each pushes one event structure and marks it ready. On an
// engine error the code is kept and the parse stops.
bool fail(SaxRecord* r, int32_t status) {
    // Only records the engine status; builtinSaxnext reads callbackError after stepXmlParser
    // returns and gives it precedence over the parser's own code.
    r->callbackError = status;
    return false;
}

// Leaves a new structure on top of the stack with its event field set; the callbacks then append
// further fields to that same structure.
int32_t pushEvent(SaxRecord* r, const char* name) {
    EngineContext* ctx = contextOf(r);
    int32_t st = pushEmptyStruct(ctx);
    if (st == kOk) st = appendAsciiField(ctx, r->ids[kIdEvent], name);
    return st;
}

bool onDocumentBegin(void* context) {
    auto* r = static_cast<SaxRecord*>(context);
    const int32_t st = pushEvent(r, "docBegin");
    if (st != kOk) return fail(r, st);
    r->eventReady = true;
    return true;
}

bool onDocumentEnd(void* context) {
    auto* r = static_cast<SaxRecord*>(context);
    const int32_t st = pushEvent(r, "docEnd");
    if (st != kOk) return fail(r, st);
    r->eventReady = true;
    return true;
}

bool onElementBegin(const char16_t* name, int32_t nameLength, const char16_t* attributes, bool isEmpty,
                    void* context) {
    auto* r = static_cast<SaxRecord*>(context);
    EngineContext* ctx = contextOf(r);
    int32_t st = pushEvent(r, isEmpty ? "elEmpty" : "elBegin");
    if (st == kOk) st = appendStringField(ctx, r->ids[kIdTag], name, nameLength);
    // The attributes become a struct array of name/value pairs pushed above the event, and
    // appendNamedField attaches it as the attr field.
    if (st == kOk) st = pushAttributeStructArray(ctx, attributes, r->ids[kIdName], r->ids[kIdValue], nullptr, nullptr);
    if (st == kOk) st = appendNamedField(ctx, r->ids[kIdAttr]);
    if (st != kOk) return fail(r, st);
    r->eventReady = true;
    return true;
}

bool onElementEnd(const char16_t* name, int32_t nameLength, bool, void* context) {
    auto* r = static_cast<SaxRecord*>(context);
    // When onElementEnd follows onElementBegin within the same step, eventReady is already set, so
    // an empty element gives one elEmpty event and no elEnd.
    if (r->eventReady) return true;  // the end of an empty-element tag
    int32_t st = pushEvent(r, "elEnd");
    if (st == kOk) st = appendStringField(contextOf(r), r->ids[kIdTag], name, nameLength);
    if (st != kOk) return fail(r, st);
    r->eventReady = true;
    return true;
}

bool onText(char16_t* text, int32_t length, void* context) {
    auto* r = static_cast<SaxRecord*>(context);
    int32_t st = pushEvent(r, "text");
    if (st == kOk) st = appendStringField(contextOf(r), r->ids[kIdText], text, length);
    if (st != kOk) return fail(r, st);
    r->eventReady = true;
    return true;
}

// Points the record's parser and reader at its heap block; false when the
// block is no longer the record's.
bool attachBlock(EngineContext* ctx, SaxRecord* r) {
    // The payload's address is recomputed on every lookup, so the pointers follow the block
    // wherever it now lies. callbackContext is reset too, because emplace_back in builtinSaxnew
    // can move the records.
    uint64_t* payload = xmlBlockPayload(ctx, r->block);
    if (payload == nullptr) return false;
    auto* base = reinterpret_cast<uint8_t*>(payload);
    r->reader.ctx = ctx;
    r->reader.bytes = base;
    auto* units = reinterpret_cast<char16_t*>(base + kReserveBytes);
    r->parser.buffer = units;
    // The attribute buffer begins right after bufferCapacity units of the parse buffer.
    r->parser.attributeBuffer = units + r->bufferCapacity;
    r->parser.readContext = &r->reader;
    r->parser.callbackContext = r;
    return true;
}

// The record of the SAXParser value at depth 0 (the method's class), or 46.
int32_t findRecord(EngineContext* ctx, SaxRecord** record) {
    void* data = nullptr;
    int32_t bytes = 0;
    // The SAXParser value's class block must hold at least the 4-byte handle written by
    // pushHandle.
    if (getClassBlock(ctx, 0, &bytes, &data) != kOk || bytes < 4) return kWrongType;
    int32_t handle = 0;
    std::memcpy(&handle, data, sizeof handle);
    XmlEngineState* state = nullptr;
    const int32_t st = getXmlEngineState(ctx, &state);
    if (st != kOk) return st;
    // Handles are index << 16 | generation; for example, 131077 is slot 2 with generation 5.
    const int32_t index = handle >> 16;
    const auto generation = static_cast<uint16_t>(handle & 0xFFFF);
    // handle <= 0 also rejects a zero or negative handle, since real handles carry a generation of
    // at least 1 in their low bits.
    if (handle <= 0 || index >= static_cast<int32_t>(state->sax.size())) return kWrongType;
    SaxRecord& r = state->sax[static_cast<size_t>(index)];
    if (!r.inUse || r.generation != generation) return kWrongType;
    // Marking the slot unused makes later lookups fail at once and lets builtinSaxnew reuse it.
    if (!attachBlock(ctx, &r)) {
        r.inUse = false;  // freed by an engine reset, or not this heap's block
        r.block = XmlHeapBlock{};
        return kWrongType;
    }
    *record = &r;
    return kOk;
}

// Reads Trim and HTML; the rest of the inputs must be one positional fd.
int32_t readSaxOptions(EngineContext* ctx, int32_t* nargin, uint8_t* trim, uint8_t* html) {
    const char* const names[2] = {"Trim", "HTML"};
    uint8_t* targets[2] = {trim, html};
    for (int k = 0; k < 2; ++k) {
        // Each option found is removed as its name and value pair at that depth, leaving only
        // positional arguments in nargin.
        const int32_t id = findSymbol(ctx, names[k], -1);
        const int32_t depth = findNamedArgument(ctx, *nargin, id);
        if (depth < 0) continue;
        const int32_t st = getBooleanScalar(ctx, depth, targets[k]);
        if (st != kOk) return st;
        dropValues(ctx, depth, 2);
        *nargin -= 2;
    }
    // Named arguments other than Trim and HTML are reported as unknown before the argument count
    // is judged.
    if (*nargin > 1 && countNamedArguments(ctx, *nargin) > 0) return kUnknownNamedArg;
    if (*nargin > 1) return kTooManyArgin;
    if (*nargin < 1) return kTooFewArgin;
    return kOk;
}

int32_t pushHandle(EngineContext* ctx, int32_t handle) {
    void* data = nullptr;
    const int32_t st = pushClassBlock(ctx, 4, &data);
    if (st == kOk) std::memcpy(data, &handle, sizeof handle);
    return st;
}

}  // namespace

const XmlEntity* htmlLatin1Entities() { return kHtmlLatin1; }

int32_t builtinSaxnew(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    uint8_t trim = 0, html = 0;
    int32_t st = readSaxOptions(ctx, &nargin, &trim, &html);
    if (st != kOk) return st;
    // A char or object argument is refused before the integer read, and a failed integer read is
    // mapped to the same error code.
    if (isCharValue(ctx, 0) || isObjectValue(ctx, 0)) return kWrongType47;
    int32_t fd = 0;
    st = getIntegerScalar(ctx, 0, 0, &fd);
    if (st != kOk) return st == kWrongType ? kWrongType47 : st;
    XmlEngineState* state = nullptr;
    st = getXmlEngineState(ctx, &state);
    if (st != kOk) return st;
    static const char* const kNames[6] = {"event", "tag", "attr", "text", "name", "value"};
    int32_t ids[6] = {};
    st = internNames(ctx, kNames, 6, ids);
    if (st != kOk) return st;

    // Half of the largest free heap block, clamped at kMaxBlockBytes; below kMinBlockBytes no
    // parser is made.
    int64_t bytes = halfLargestFreeHeapBytes(ctx);
    if (bytes < kMinBlockBytes) return kVarOverflow;
    if (bytes > kMaxBlockBytes) bytes = kMaxBlockBytes;
    size_t index = 0;
    while (index < state->sax.size() && state->sax[index].inUse) ++index;
    if (index >= static_cast<size_t>(kMaxRecords)) return kVarOverflow;
    if (index == state->sax.size()) state->sax.emplace_back();
    SaxRecord& r = state->sax[index];
    XmlHeapBlock block;
    // The tag cell comes first, so the block asks for 8 bytes more.
    st = allocateXmlBlock(ctx, bytes + 8, &block);
    if (st != kOk) return st;
    // Because a reused slot gets a new generation, handles to the released parser stop matching in
    // findRecord. The count wraps from 0x7FFF back to 1, and it is computed before the record is
    // reset on the next line.
    const uint16_t generation = static_cast<uint16_t>(r.generation == 0x7FFF ? 1 : r.generation + 1);
    r = SaxRecord{};
    r.generation = generation;
    r.block = block;
    // For example, bytes = 1420 gives units = (1420 - 1024) / 2 = 198, split 99 and 99; an odd
    // units value such as 199 gives 99 to the parse buffer and 100 to attributes.
    const int64_t units = (bytes - kReserveBytes) / 2;
    r.bufferCapacity = static_cast<int32_t>(units / 2);
    r.attributeCapacity = static_cast<int32_t>(units - units / 2);
    std::memcpy(r.ids, ids, sizeof ids);
    r.reader.fd = fd;
    r.reader.capacity = kWindowBytes;
    XmlParser& p = r.parser;
    initXmlParser(&p);
    p.bufferCapacity = r.bufferCapacity;
    p.attributeCapacity = r.attributeCapacity;
    p.htmlMode = html != 0;
    p.trimWhitespace = trim != 0;
    p.entityTable = kHtmlLatin1;
    p.readCallback = readXmlFile;
    p.onDocumentBegin = onDocumentBegin;
    p.onDocumentEnd = onDocumentEnd;
    p.onElementBegin = onElementBegin;
    p.onElementEnd = onElementEnd;
    p.onText = onText;
    // The block was allocated just above, so attachBlock's result is not checked here.
    attachBlock(ctx, &r);
    r.inUse = true;

    // Replaces the fd argument with the new handle value as the result.
    dropValues(ctx, 0, 1);
    st = pushHandle(ctx, static_cast<int32_t>(index << 16) | generation);
    // If the handle cannot be pushed, the block is freed and the slot returned so that nothing is
    // left half-made.
    if (st != kOk) {
        freeXmlBlock(ctx, &r.block);
        r.inUse = false;
    }
    return st;
}

int32_t builtinSaxDisp(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    SaxRecord* r = nullptr;
    const int32_t st = findRecord(ctx, &r);
    if (st != kOk) return st;
    // Writes the label to descriptor 1 and then drops the parser value.
    writeText(ctx, 1, "SAX parser", -1);
    writeNewline(ctx, 1);
    return dropValues(ctx, 0, 1);
}

int32_t builtinSaxnext(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    SaxRecord* r = nullptr;
    const int32_t st = findRecord(ctx, &r);
    if (st != kOk) return st;
    // On any failure the stack returns to this mark, which removes a structure a callback may have
    // left half-built.
    const StackMark mark = markStack(ctx);
    // Steps that fire no callback leave eventReady false and the loop steps again, so each call
    // returns exactly one event or an error.
    for (;;) {
        r->eventReady = false;
        r->callbackError = 0;
        const int code = stepXmlParser(&r->parser);
        if (r->callbackError != kOk) {
            restoreStack(ctx, mark);
            return r->callbackError;
        }
        if (code != kXmlOk) {
            restoreStack(ctx, mark);
            return raiseXmlParserError(ctx, code);
        }
        if (r->eventReady) break;
    }
    // Removes the parser argument beneath the new event structure, leaving the structure as the
    // result.
    return dropValues(ctx, 1, 1);
}

int32_t builtinSaxcurrentline(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    SaxRecord* r = nullptr;
    const int32_t st = findRecord(ctx, &r);
    if (st != kOk) return st;
    // The value is read before the parser argument is dropped and is returned as a double.
    const double line = r->parser.line;
    dropValues(ctx, 0, 1);
    return pushDouble(ctx, line);
}

int32_t builtinSaxcurrentpos(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    SaxRecord* r = nullptr;
    const int32_t st = findRecord(ctx, &r);
    if (st != kOk) return st;
    const double offset = r->parser.utf8Offset;
    dropValues(ctx, 0, 1);
    return pushDouble(ctx, offset);
}

int32_t builtinSaxrelease(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    SaxRecord* r = nullptr;
    const int32_t st = findRecord(ctx, &r);
    if (st != kOk) return st;
    // Clearing inUse makes any copy of this handle fail in findRecord; the generation changes only
    // when the slot is reused.
    freeXmlBlock(ctx, &r->block);
    r->inUse = false;
    return dropValues(ctx, 0, 1);
}

}  // namespace kvx
