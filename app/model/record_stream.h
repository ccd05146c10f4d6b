// The record stream: the compiled form of every running application, one
// section of records per instance, as 32-bit words in region 2 of the
// application memory block.
//
// A record is {code, length in words counting these two, payload}; a record
// is never shorter than 2 words. A section starts with a record 1 naming its
// instance. Strings inside records are a byte-length word n, then the bytes,
// a zero byte and zero padding: (n + 4) / 4 words after the length word.
// Payload words are int32; 8-byte cells inside a payload may lie on 4-byte
// boundaries and are copied with memcpy, never read through a cast pointer.
//
// Readers check every length and offset against the stream's used length.
#pragma once
#include <cstdint>
#include <string>

namespace kvx {

enum RecordCode : int32_t {
    kRecSection = 1,
    kRecTitle = 2,
    kRecVersion = 3,
    kRecHelp = 5,
    kRecIgnored = 6,
    kRecUserInterface = 7,
    kRecInit = 8,
    kRecRestore = 9,
    kRecBeforeDump = 10,
    kRecTerminate = 11,
    kRecInput = 12,
    kRecOutput = 13,
    kRecDocOpen = 14,
    kRecDocSave = 15,
    kRecBeginLanguage = 16,
    kRecRepeatLanguage = 17,
    kRecEndLanguage = 18,
    kRecImport = 19,
    kRecExport = 20,
    kRecMake = 21,
    kRecPublicHandler = 22,
    kRecHeader = 23,
    kRecMenu = 24,
    kRecBeginMenu = 25,
    kRecEndMenu = 26,
    kRecBeginSubmenu = 27,
    kRecEndSubmenu = 28,
    kRecFigure = 29,
    kRecSeparator = 30,
    kRecMouseDown = 31,
    kRecMouseDrag = 32,
    kRecMouseDragCont = 33,
    kRecMouseUp = 34,
    kRecMouseDoubleClick = 35,
    kRecMouseOver = 36,
    kRecMouseOut = 37,
    kRecMouseScroll = 38,
    kRecDragIn = 39,
    kRecDragOut = 40,
    kRecDraw = 41,
    kRecFigHandler = 42,
    kRecResize = 43,
    kRecWatch = 44,
    kRecKeyDown = 45,
    kRecIdle = 46,
    kRecDefine = 47,
    kRecEmbeddedFile = 48,
    kRecSource = 49,
    kRecData = 50,
    kRecUse = 51,
    kRecExtension = 52,
    kRecScript = 53,
    // A query code, never written: init records of the selected language.
    kQueryLanguageInit = 54,
};

constexpr int32_t kSectionRecordWords = 12;  // record 1: code, length, id, library, 32 name bytes
constexpr int32_t kSectionNameBytes = 32;
constexpr int32_t kConstantInputBias = 1 << 30;

// Words a string of n bytes takes after its length word.
constexpr int32_t stringWords(int32_t n) { return (n + 4) / 4; }
// Words of a whole string: length word and text.
constexpr int32_t stringTotalWords(int32_t n) { return 1 + stringWords(n); }

// A view of the used part of a stream.
struct RecordStream {
    const int32_t* words;
    int32_t length;  // used words
};

// The record at `pos`: false when fewer than 2 words remain, the length is
// below 2 or the record runs past the end.
bool recordAt(const RecordStream& s, int32_t pos, int32_t* code, int32_t* length);

// A string inside a record: its bytes (not copied) and byte length.
struct StringRef {
    const char* text;
    int32_t length;
};
// Reads the string at word `pos`, which must end by word `end`; the word
// after it through `next`. False when it does not fit.
bool readStringAt(const RecordStream& s, int32_t pos, int32_t end, StringRef* out, int32_t* next);
// Writes a string (length word, bytes, zero padding) at `out`, which has
// room for stringTotalWords(n); returns the words written.
int32_t writeStringWords(int32_t* out, const char* text, int32_t n);

// The key string of a keydown record: the three-byte UTF-8 form of U+F700
// to U+F703 for "up", "down", "left" and "right", or the one character
// given. Bytes written to `out`; -1 for any other text.
int32_t encodeKeyString(const char* key, int32_t length, char out[4]);

// Integer constants in a handler's input list.
constexpr bool isConstantInput(int32_t word) { return word >= kConstantInputBias || word < -kConstantInputBias; }
constexpr int32_t encodeConstantInput(int32_t c) { return c >= 0 ? c + kConstantInputBias : c - kConstantInputBias; }
constexpr int32_t decodeConstantInput(int32_t word) {
    return word >= kConstantInputBias ? word - kConstantInputBias : word + kConstantInputBias;
}

// The tail of every handler record.
struct HandlerDescriptor {
    int32_t nin = 0;
    int32_t nout = 0;
    const int32_t* outputs = nullptr;  // nout variable ids
    const int32_t* inputs = nullptr;   // nin entries: variable ids or encoded constants
    // The compiled call as an engine value image: flags, size s in cells,
    // subtype, a zero word, then s cells (at `callCells`, maybe unaligned).
    int32_t callFlags = 0;
    int32_t callCellCount = 0;
    int32_t callSubtype = 0;
    const int32_t* callImage = nullptr;  // the image's first word
    const int32_t* callCells = nullptr;  // its first cell
    int32_t words = 0;                   // words of the whole descriptor

    bool inputIsConstant(int32_t i) const { return isConstantInput(inputs[i]); }
    int32_t inputConstant(int32_t i) const { return decodeConstantInput(inputs[i]); }
    // Cell k of the call's code (memcpy, any alignment).
    uint64_t callCell(int32_t k) const;
};
// Decodes the descriptor at word `pos`, which must end by word `end`; false
// when counts or sizes do not fit.
bool readHandlerDescriptor(const RecordStream& s, int32_t pos, int32_t end, HandlerDescriptor* out);

// The descriptor of the handler record at `pos`, wherever its code puts it
// (after a label, an object id, the watched ids, ...); false for a record
// that holds none or does not decode.
bool readRecordDescriptor(const RecordStream& s, int32_t pos, HandlerDescriptor* out);

// One line per record ("@pos code name len=L ..." with decoded payloads),
// for goldens and debugging. Stops with a line naming the fault at the first
// malformed record.
std::string dumpRecordStream(const RecordStream& s);
// The record code's source name ("title", "menu", ...), or "?".
const char* recordCodeName(int32_t code);

}  // namespace kvx
