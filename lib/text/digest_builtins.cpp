// md5, sha1, sha2 and hmac. The data of md5, sha1 and sha2 is a char array
// (the low byte of each unit), an array of 1-byte elements, or else a
// descriptor whose stream is read to its end through the free data space;
// hmac takes its key and data as UTF-8 text or 1-byte arrays. The digest
// is returned as lower-case hexadecimal text, uint8 bytes or base64 text.
#include "lib/text/digest_builtins.h"

#include <algorithm>
#include <cstring>

#include "engine/context/symbols.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/exec_errors.h"
#include "lib/text/base64.h"
#include "lib/text/digest.h"

namespace kvx {
namespace {

enum class OutputForm { Hex, Uint8, Base64 };

// A short string argument at depth, lowered; false when the value is no
// char array or longer than the buffer.
bool readWord(EngineContext* ctx, int32_t depth, char* buffer, int32_t size, int32_t* length) {
    if (!isCharValue(ctx, depth)) return false;
    char16_t* text = nullptr;
    int32_t n = 0;
    if (getCharArrayText(ctx, depth, &text, &n) != kOk || n >= size) return false;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        if (c > 127) return false;
        buffer[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    buffer[n] = '\0';
    *length = n;
    return true;
}

// Takes the named type (and, for sha2, variant) out of the inputs; any
// other named argument is 130, too many positional inputs 124.
int32_t takeOptions(EngineContext* ctx, int32_t* nargin, int32_t positional, bool withVariant, OutputForm* form,
                    int32_t* variant) {
    if (checkArgumentSignature(ctx, *nargin, nullptr) != kOk) return kWrongType47;
    int32_t depth = findNamedArgument(ctx, *nargin, ctx->idType);
    if (depth >= 0) {
        char word[8];
        int32_t n = 0;
        if (!readWord(ctx, depth, word, sizeof word, &n)) return kUnknownOpt;
        if (std::strcmp(word, "hex") == 0) *form = OutputForm::Hex;
        else if (std::strcmp(word, "uint8") == 0) *form = OutputForm::Uint8;
        else if (std::strcmp(word, "base64") == 0) *form = OutputForm::Base64;
        else return kUnknownOpt;
        dropValues(ctx, depth, 2);
        *nargin -= 2;
    }
    if (withVariant) {
        depth = findNamedArgument(ctx, *nargin, findSymbol(ctx, "variant", -1));
        if (depth >= 0) {
            int32_t v = 0;
            if (isCharValue(ctx, depth) || getIntegerScalar(ctx, depth, 0, &v) != kOk) return kUnknownOpt;
            if (v != 224 && v != 256 && v != 384 && v != 512) return kUnknownOpt;
            *variant = v;
            dropValues(ctx, depth, 2);
            *nargin -= 2;
        }
    }
    if (*nargin > 1 && countNamedArguments(ctx, *nargin) > 0) return kUnknownNamedArg;
    if (*nargin > positional) return kTooManyArgin;
    if (*nargin < positional) return kTooFewArgin;
    return kOk;
}

// The bytes of a 1-byte array at depth; 46 for wider integer elements, 47
// (not an integer array at all) for the caller to decide.
int32_t byteArray(EngineContext* ctx, int32_t depth, const uint8_t** bytes, int64_t* count) {
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kMaxDims];
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if (getIntegerArray(ctx, depth, &ndims, dims, &numel, &size, &isUnsigned, &data) != kOk) return kWrongType47;
    if (size != 1) return kWrongType;
    *bytes = static_cast<const uint8_t*>(data);
    *count = numel;
    return kOk;
}

// Reads the stream to its end into the digest, through all free data space.
int32_t digestStream(EngineContext* ctx, int32_t fd, const HashDescriptor& hash, DigestContext* c) {
    int32_t unused = 0;
    controlStream(ctx, fd, kStreamBeforeDigest, 0, &unused, nullptr);
    const int64_t room = std::min<int64_t>(freeDataCells(ctx) * 8, 0x7FFFFFF8);
    if (room < 8) return kStackOverflow;
    void* chunk = nullptr;
    getFreeDataSpace(ctx, nullptr, &chunk);
    char* buffer = static_cast<char*>(chunk);
    const int32_t size = static_cast<int32_t>(room);
    for (;;) {
        int32_t got = 0;
        const int32_t st = readStream(ctx, fd, buffer, size, 0, &got);
        if (st != kOk && st != kEof) return st;
        got = std::clamp(got, 0, size);
        if (got > 0) hash.update(c, reinterpret_cast<const uint8_t*>(buffer), static_cast<size_t>(got));
        // A hook that gives nothing without saying end of file ends the
        // stream too, rather than looping for ever.
        if (st == kEof || got == 0) return kOk;
        if (pollUserBreak(ctx)) return kHalted;
    }
}

// Pushes the digest in the chosen form.
int32_t pushDigest(EngineContext* ctx, const uint8_t* digest, int32_t n, OutputForm form) {
    if (form == OutputForm::Uint8) {
        const int32_t dims[2] = {1, n};
        void* out = nullptr;
        if (int32_t st = pushIntegerArray(ctx, 2, dims, 1, 1, &out)) return st;
        std::memcpy(out, digest, static_cast<size_t>(n));
        return kOk;
    }
    if (form == OutputForm::Base64) {
        char text[2 * kMaxDigestBytes];
        int64_t written = 0;
        encodeBase64(digest, n, text, sizeof text, &written);
        return pushString(ctx, static_cast<int32_t>(written), text);
    }
    char16_t* out = nullptr;
    if (int32_t st = pushStringBuffer(ctx, 2 * n, &out)) return st;
    static const char kHex[] = "0123456789abcdef";
    for (int32_t i = 0; i < n; ++i) {
        out[2 * i] = static_cast<char16_t>(kHex[digest[i] >> 4]);
        out[2 * i + 1] = static_cast<char16_t>(kHex[digest[i] & 15]);
    }
    return kOk;
}

int32_t plainDigest(EngineContext* ctx, int32_t nargin, intptr_t data) {
    OutputForm form = OutputForm::Hex;
    int32_t variant = 256;
    if (int32_t st = takeOptions(ctx, &nargin, 1, data == '2', &form, &variant)) return st;
    DigestAlgorithm algorithm = data == 'm' ? kMd5 : kSha1;
    if (data == '2')
        algorithm = variant == 224 ? kSha224 : variant == 256 ? kSha256 : variant == 384 ? kSha384 : kSha512;
    const HashDescriptor& hash = hashDescriptor(algorithm);
    DigestContext c;
    hash.init(&c);
    int32_t remaining = 1;
    if (isCharValue(ctx, 0)) {
        char* text = nullptr;
        int32_t length = 0;
        if (int32_t st = getNarrowString(ctx, 0, &text, &length)) return st;
        hash.update(&c, reinterpret_cast<const uint8_t*>(text), static_cast<size_t>(length));
    } else {
        const uint8_t* bytes = nullptr;
        int64_t count = 0;
        const int32_t st = byteArray(ctx, 0, &bytes, &count);
        if (st == kOk) {
            hash.update(&c, bytes, static_cast<size_t>(count));
        } else if (st == kWrongType) {
            return st;
        } else {
            int32_t fd = 0;
            if (int32_t pst = popIntegerScalar(ctx, 0, &fd)) return pst;
            remaining = 0;
            if (int32_t rst = digestStream(ctx, fd, hash, &c)) return rst;
        }
    }
    uint8_t digest[kMaxDigestBytes];
    hash.finish(&c);
    hash.output(&c, digest);
    hash.clear(&c);
    if (int32_t st = pushDigest(ctx, digest, hash.digestBytes, form)) return st;
    return dropValues(ctx, 1, remaining);
}

// A key or data argument of hmac as bytes: chars become UTF-8 in place.
int32_t hmacBytes(EngineContext* ctx, int32_t depth) {
    if (isCharValue(ctx, depth)) {
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        return encodeStringArgument(ctx, depth, 0, &bytes, &length);
    }
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
    return byteArray(ctx, depth, &bytes, &count) == kOk ? kOk : kWrongType;
}

int32_t hmacDigest(EngineContext* ctx, int32_t nargin) {
    OutputForm form = OutputForm::Hex;
    int32_t variant = 0;
    if (int32_t st = takeOptions(ctx, &nargin, 3, false, &form, &variant)) return st;
    char name[8];
    int32_t length = 0;
    const HashDescriptor* hash = readWord(ctx, 2, name, sizeof name, &length) ? findHashDescriptor(name, length)
                                                                               : nullptr;
    if (hash == nullptr) return kUnknownOpt;
    if (int32_t st = hmacBytes(ctx, 1)) return st;
    if (int32_t st = hmacBytes(ctx, 0)) return st;
    const uint8_t *key = nullptr, *data = nullptr;
    int64_t keyBytes = 0, dataBytes = 0;
    if (byteArray(ctx, 1, &key, &keyBytes) != kOk || byteArray(ctx, 0, &data, &dataBytes) != kOk)
        return kWrongType;
    uint8_t digest[kMaxDigestBytes];
    computeHmac(*hash, key, static_cast<size_t>(keyBytes), data, static_cast<size_t>(dataBytes), digest);
    if (int32_t st = pushDigest(ctx, digest, hash->digestBytes, form)) return st;
    return dropValues(ctx, 1, 3);
}

}  // namespace

int32_t builtinDigest(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    if (data == 'h') return hmacDigest(ctx, nargin);
    if (data != 'm' && data != '1' && data != '2') return kIllegal;
    return plainDigest(ctx, nargin, data);
}

}  // namespace kvx
