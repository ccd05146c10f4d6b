// The XML tokenizer: an incremental, event-driven parser over UTF-16 text
// read through a callback into a buffer the caller owns. It allocates
// nothing and keeps no tree; each step reports at most one construct
// (document begin, element begin/end, text, document end) to callbacks.
//
// Strict XML and an HTML mode (unquoted and valueless attributes, upper-case
// names, script elements, stray '<' and '&'). No document type definition is
// read and no document can define an entity: a reference gives at most one
// value of a fixed table or one character, so expansion is bounded.
//
// Nothing is read or written beyond `bufferLength`, `bufferCapacity` or
// `attributeCapacity`; a construct that does not fit fails with a code.
// Inside a kernel cancel scope a step counts its work and, on a cancel
// request, returns kXmlInterrupted.
#pragma once
#include <cstdint>

namespace kvx {

// A named entity: `name` with its '&' and ';' ("&nbsp;"), `value` in UTF-8.
// Tables end with an entry whose name is null.
struct XmlEntity {
    const char* name;
    const char* value;
};

// Writes up to `capacity` units at `destination`, stores the count and
// returns 0, 24 when no input remains (count 0), or another code. `limit`,
// when given, is a remaining-units budget the reader honours and decreases.
using XmlReadCallback = int (*)(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit,
                                void* context);

struct XmlParser {
    XmlReadCallback readCallback;
    void* readContext;
    char16_t* buffer;
    int32_t bufferCapacity;
    int32_t bufferLength;
    // Units at the start of a text run that earlier steps have scanned
    // (0 outside a run): the run is decoded in place only once it is whole,
    // and a step that waits for more of it scans on from here.
    int32_t decodedLength;
    // Units of a tag at the start of the buffer that earlier steps have
    // scanned for its closing '>' (0 when none), and the quote open there:
    // a tag that arrives in many reads is scanned once, not once per read.
    int32_t tagScanned;
    char16_t tagQuote;
    // The restart point: inside a callback these describe the start of the
    // construct being reported.
    int32_t position;    // UTF-16 units consumed
    int32_t utf8Offset;  // UTF-8 bytes consumed
    int32_t depth;       // open elements
    int32_t line;        // from 1
    int32_t state;       // 0 begin, 1 running, 2 ending, 3 ended
    bool inScript;
    char16_t* attributeBuffer;
    int32_t attributeCapacity;
    bool trimWhitespace;
    bool htmlMode;
    const XmlEntity* entityTable;
    const char* errorMessage;
    bool (*onDocumentBegin)(void* context);
    bool (*onDocumentEnd)(void* context);
    bool (*onElementBegin)(const char16_t* name, int32_t nameLength, const char16_t* attributes, bool isEmpty,
                           void* context);
    bool (*onElementEnd)(const char16_t* name, int32_t nameLength, bool isEmpty, void* context);
    bool (*onText)(char16_t* text, int32_t length, void* context);
    void* callbackContext;
};

// The codes of `xmlParserMessage`.
enum XmlCode : int {
    kXmlOk = 0,
    kXmlInterrupted = 1,
    kXmlDocumentBeginInterrupted = 2,
    kXmlDocumentEndInterrupted = 3,
    kXmlElementBeginInterrupted = 4,
    kXmlElementEndInterrupted = 5,
    kXmlTextInterrupted = 6,
    kXmlNoReadCallback = 7,
    kXmlNoBuffer = 8,
    kXmlTextTooLong = 9,
    kXmlAttributesTooLong = 10,
    kXmlReadError = 11,
    kXmlTimeout = 12,
    kXmlIncompleteTag = 13,
    kXmlIncompleteCdata = 14,
    kXmlBadTag = 15,
    kXmlBadAttributeName = 16,
    kXmlAttributeWithoutValue = 17,
    kXmlIncompleteAttribute = 18,
    kXmlBadComment = 19,
    kXmlIncompleteEntity = 20,
    kXmlUnknownEntity = 21,
    kXmlBadLiteralEntity = 22,
    kXmlBadEntity = 23,
    kXmlEndOfFile = 24,
    kXmlNoData = 25,
    kXmlReadStall = 26,
    kXmlDocumentEnded = 27,
    kXmlHttpError = 28,
    kXmlNotFound = 29,
    kXmlAllocationError = 30,
    kXmlUnsupported = 32,
};

// Clears every field: line 1, trimming on, XML mode, state 0.
void initXmlParser(XmlParser* parser);
// Starts a new document; buffers, callbacks and flags are kept.
void resetXmlParser(XmlParser* parser);
// One construct; 0 or a code.
int stepXmlParser(XmlParser* parser);
// Steps while state < 3; the first non-zero code, or 0 at the document's end.
int runXmlParser(XmlParser* parser);
// The parser's own message when set, else the table's; "" outside the table.
const char* xmlParserMessage(const XmlParser* parser, int code);

// The context of the memory readers. For UTF-8 text a negative length means
// the text ends at its first NUL byte (for UTF-16 text, at its first NUL unit).
struct MemoryReader {
    const void* text;
    int32_t length;
    int32_t position;
};
// Decodes UTF-8 from the reader's position, writing at most capacity - 1
// units; bad bytes are skipped. 24 only when exhausted and nothing written.
int readUtf8Memory(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* reader);
int readUtf16Memory(char16_t* destination, int32_t capacity, int32_t* count, int32_t* limit, void* reader);

// Attribute lists: NUL-terminated name, value, name, value ... ended by an
// empty name.
bool xmlNameEquals(const char16_t* name, const char* name8, bool ignorePrefix);
void skipPastWideString(const char16_t** pointer);
const char16_t* findXmlAttribute(const char16_t* attributes, const char* name, bool ignorePrefix);
const char16_t* findXmlAttributeByLocalName(const char16_t* attributes, const char16_t* key, int32_t keyLength);
int32_t countXmlAttributes(const char16_t* attributes);
int32_t wideStringLength(const char16_t* text);

// Decodes one UTF-8 sequence at bytes[*position] into `output` (room for 2
// units); returns the units written. A negative length means the bytes end
// at a NUL. A bad byte gives nothing and moves one byte on; at the end, or
// for a sequence cut by the end, nothing is given and the position stays.
int32_t decodeUtf8Sequence(int32_t length, const uint8_t* bytes, int32_t* position, char16_t* output);
// UTF-8 length of `count` UTF-16 units (a surrogate pair counts 4).
int32_t utf8LengthOfUtf16(const char16_t* text, int32_t count);

}  // namespace kvx
