// Embedded data files read through the engine's stream hooks.
#include "app/model/embedded_files.h"

#include <algorithm>
#include <cstring>

#include "app/model/block.h"
#include "app/model/record_queries.h"
#include "app/model/record_stream.h"
#include "engine/context/status.h"
#include "engine/textio/streams.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "lib/text/base64.h"

namespace kvx {

namespace {

struct EmbeddedFile {
    bool open = false;
    bool base64 = false;
    int32_t owner = -1;         // the instance whose section holds the record
    int32_t recordOffset = 0;   // words from the owner's section record
    int32_t readPos = 0;        // bytes of the text consumed
    int32_t end = 0;            // text length in bytes
    uint8_t pendingBytes[3] = {};
    int32_t pending = 0;        // decoded bytes not yet delivered (the last `pending` of the three)
    int32_t delivered = 0;      // bytes handed out: the Base64 position
    bool atEnd = false;         // decoding met the padding or the end of the text
};

struct EmbeddedFileTable {
    int32_t base = -1;  // the first descriptor number; -1 until the first open
    EmbeddedFile files[kEmbeddedFileCount];
};

EmbeddedFileTable& table() {
    static EmbeddedFileTable t;
    return t;
}

// The open descriptor of number fd, or null.
EmbeddedFile* inRange(int32_t fd) {
    EmbeddedFileTable& t = table();
    if (t.base < 0 || fd < t.base || fd >= t.base + kEmbeddedFileCount) return nullptr;
    return &t.files[fd - t.base];
}

// The text of the descriptor's record in the current block: false when the
// owner's section or the record is gone or no longer fits.
bool embeddedText(EngineContext* ctx, const EmbeddedFile& f, const char** text) {
    const RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return false;
    const RecordStream s = recordStreamOf(rc->block);
    int32_t section = 0;
    if (findSectionIn(s, f.owner, &section) != kOk) return false;
    const int32_t pos = section + f.recordOffset;
    int32_t code = 0, length = 0;
    if (!recordAt(s, pos, &code, &length) || code != kRecEmbeddedFile) return false;
    StringRef name{}, body{};
    int32_t next = 0;
    if (!readStringAt(s, pos + 2, pos + length, &name, &next)) return false;
    if (!readStringAt(s, next, pos + length, &body, &next)) return false;
    if (body.length != f.end) return false;
    *text = body.text;
    return true;
}

// The next Base64 quantum from *pos (lib/text's tolerant decoder): the bytes
// decoded (0 to 3); *shortQuantum tells that the data end with it (padding
// or the end of the text). *pos never passes the end.
int32_t decodeQuantum(const char* text, int32_t end, int32_t* pos, uint8_t out[3], bool* shortQuantum) {
    int64_t p = *pos;
    int32_t count = 0;
    decodeBase64Quantum(&p, text, end, out, &count);
    *pos = static_cast<int32_t>(std::min<int64_t>(p, end));
    *shortQuantum = count < 3;
    return count;
}

// Base64 reading: pending bytes first, then quanta until `size` bytes or
// the end of the data.
int32_t readBase64(EmbeddedFile& f, const char* text, char* buffer, int32_t size) {
    int32_t n = 0;
    while (n < size) {
        if (f.pending > 0) {
            const uint8_t b = f.pendingBytes[3 - f.pending];
            if (buffer != nullptr) buffer[n] = static_cast<char>(b);
            ++n;
            --f.pending;
            ++f.delivered;
            continue;
        }
        if (f.atEnd) break;
        uint8_t bytes[3] = {};
        bool shortQuantum = false;
        const int32_t got = decodeQuantum(text, f.end, &f.readPos, bytes, &shortQuantum);
        if (shortQuantum) f.atEnd = true;
        if (got == 0) break;
        // Kept right-aligned so that pendingBytes[3 - pending] is the next.
        std::memset(f.pendingBytes, 0, 3);
        std::memcpy(f.pendingBytes + (3 - got), bytes, static_cast<size_t>(got));
        f.pending = got;
    }
    return n;
}

// Text reading: CR and CR LF deliver one LF.
int32_t readText(EmbeddedFile& f, const char* text, char* buffer, int32_t size) {
    int32_t n = 0;
    while (n < size && f.readPos < f.end) {
        char c = text[f.readPos++];
        if (c == '\r') {
            c = '\n';
            if (f.readPos < f.end && text[f.readPos] == '\n') ++f.readPos;
        }
        if (buffer != nullptr) buffer[n] = c;
        ++n;
    }
    return n;
}

void restart(EmbeddedFile& f) {
    f.readPos = 0;
    f.pending = 0;
    f.delivered = 0;
    f.atEnd = false;
}

// Reads and discards up to `count` decoded bytes, 16 at a time.
void discardBase64(EmbeddedFile& f, const char* text, int64_t count) {
    char scratch[16];
    while (count > 0) {
        const auto piece = static_cast<int32_t>(std::min<int64_t>(count, sizeof scratch));
        const int32_t got = readBase64(f, text, scratch, piece);
        if (got <= 0) break;
        count -= got;
    }
}

// End of the Base64 data: no byte pending and no quantum left to decode.
bool base64AtEnd(const EmbeddedFile& f, const char* text) {
    if (f.pending > 0) return false;
    if (f.atEnd) return true;
    int32_t pos = f.readPos;
    uint8_t bytes[3];
    bool shortQuantum = false;
    return decodeQuantum(text, f.end, &pos, bytes, &shortQuantum) == 0;
}

// Whether a Base64 text is whole: only alphabet characters and blanks (space,
// tab, CR, LF), no lone character left over at the end, and padding only
// where it completes the last quantum, followed by blanks alone. The
// reader's decoder skips or cuts what breaks these rules, which would hand
// out part of the data as if it were all.
bool isWholeBase64(const char* text, int32_t length) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    const auto data = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    };
    int64_t chars = 0;
    int32_t p = 0;
    for (; p < length && text[p] != '='; ++p) {
        if (data(text[p])) ++chars;
        else if (!blank(text[p])) return false;
    }
    int64_t padding = 0;
    for (; p < length; ++p) {
        if (text[p] == '=') ++padding;
        else if (!blank(text[p])) return false;
    }
    if (chars % 4 == 1) return false;
    return padding == 0 || (chars % 4 != 0 && padding == 4 - chars % 4);
}

int32_t clampPosition(int64_t p) { return static_cast<int32_t>(std::clamp<int64_t>(p, 0, INT32_MAX)); }

}  // namespace

void resetEmbeddedFiles() { table() = EmbeddedFileTable{}; }

int32_t builtinEfopen(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    bool base64 = false;
    if (nargin > 1) {
        char mode[8] = {};
        int32_t length = 0;
        if (!isCharValue(ctx, 0) || copyStringArgument(ctx, 0, mode, sizeof mode, &length) != kOk)
            return kUnknownOpt;
        const auto is = [&](const char* word) {
            return length == static_cast<int32_t>(std::strlen(word)) && std::memcmp(mode, word, size_t(length)) == 0;
        };
        if (is("base64")) {
            base64 = true;
        } else if (!is("text")) {
            return kUnknownOpt;
        }
    }
    const int32_t nameDepth = nargin - 1;
    if (!isCharValue(ctx, nameDepth)) return kWrongType47;
    const RunContext* rc = blockRunContext(ctx);
    if (rc == nullptr || rc->block == nullptr) return kBadContext;
    AppBlockHeader* block = rc->block;
    const int32_t owner = rc->instanceId;
    int32_t section = 0;
    if (findInstanceSection(block, owner, &section) != kOk) return kBadContext;
    uint8_t* name = nullptr;
    int32_t nameLength = 0;
    int32_t status = encodeStringArgument(ctx, nameDepth, 0, &name, &nameLength);
    if (status != kOk) return status;

    const RecordStream s = recordStreamOf(block);
    int32_t found = -1;
    int32_t textLength = 0;
    const char* text = nullptr;
    for (int32_t pos : findAllRecords(block, owner, kRecEmbeddedFile)) {
        int32_t code = 0, length = 0;
        StringRef recordName{}, body{};
        int32_t next = 0;
        if (!recordAt(s, pos, &code, &length) || !readStringAt(s, pos + 2, pos + length, &recordName, &next) ||
            !readStringAt(s, next, pos + length, &body, &next))
            continue;
        if (recordName.length == nameLength && std::memcmp(recordName.text, name, size_t(nameLength)) == 0) {
            found = pos;
            textLength = body.length;
            text = body.text;
            break;
        }
    }
    if (found < 0) return kFileNotFound;
    if (base64 && !isWholeBase64(text, textLength)) return kBadBase64Data;

    EmbeddedFileTable& t = table();
    int32_t k = 0;
    while (k < kEmbeddedFileCount && t.files[k].open) ++k;
    if (k == kEmbeddedFileCount) return kTooManyOpenFiles;
    if (t.base < 0) t.base = reserveFileIds(ctx, kFirstReservedFileId);
    EmbeddedFile& f = t.files[k];
    f = EmbeddedFile{};
    f.open = true;
    f.base64 = base64;
    f.owner = owner;
    f.recordOffset = found - section;
    f.end = textLength;
    status = dropValues(ctx, 0, nargin);
    if (status != kOk) return status;
    return pushDouble(ctx, t.base + k);
}

int32_t embeddedFileWriteHook(EngineContext*, int32_t fd, const char*, int32_t, intptr_t) {
    const EmbeddedFileTable& t = table();
    if (t.base < 0 || fd < t.base || fd >= t.base + kEmbeddedFileCount) return kBadFileID;
    return kIoErr;
}

int32_t embeddedFileReadHook(EngineContext* ctx, int32_t fd, char* buffer, int32_t size, int32_t* count, intptr_t) {
    *count = 0;
    EmbeddedFile* f = inRange(fd);
    if (f == nullptr || !f->open) return kBadFileID;
    const char* text = nullptr;
    if (!embeddedText(ctx, *f, &text)) return kBadFileID;
    if (size <= 0) return kOk;
    const int32_t n = f->base64 ? readBase64(*f, text, buffer, size) : readText(*f, text, buffer, size);
    *count = n;
    return n > 0 ? kOk : kEof;
}

int32_t embeddedFileCloseHook(EngineContext*, int32_t fd, intptr_t) {
    EmbeddedFileTable& t = table();
    if (fd == -1) {
        for (EmbeddedFile& f : t.files) f.open = false;
        return kOk;
    }
    EmbeddedFile* f = inRange(fd);
    if (f == nullptr || !f->open) return kBadFileID;
    f->open = false;
    return kOk;
}

int32_t embeddedFileControlHook(EngineContext* ctx, int32_t fd, int32_t op, int32_t* value, intptr_t) {
    EmbeddedFile* f = inRange(fd);
    if (f == nullptr || !f->open) return kBadFileID;
    const char* text = nullptr;
    if (!embeddedText(ctx, *f, &text)) return kBadFileID;
    const int64_t v = *value;
    switch (op) {
        case kStreamEof:
            *value = f->base64 ? base64AtEnd(*f, text) : f->readPos >= f->end;
            return kOk;
        case kStreamSeekStart:
            if (!f->base64) {
                f->readPos = clampPosition(v);
            } else {
                restart(*f);
                discardBase64(*f, text, v);
            }
            return kOk;
        case kStreamSeekCurrent:
            if (!f->base64) {
                f->readPos = clampPosition(f->readPos + v);
            } else {
                discardBase64(*f, text, v);
            }
            return kOk;
        case kStreamSeekEnd:
            if (!f->base64) {
                f->readPos = clampPosition(f->end + v);
            } else {
                discardBase64(*f, text, INT64_MAX);
                const int64_t length = f->delivered;
                restart(*f);
                discardBase64(*f, text, length + v);
            }
            return kOk;
        case kStreamTell:
            *value = f->base64 ? f->delivered : f->readPos;
            return kOk;
        case kStreamFlush:
            return kOk;
        case kStreamBytesAvailable:
            return kNotSupported;
        default:
            return f->base64 ? kIllegal : kOk;
    }
}

}  // namespace kvx
