// The codec built-ins. The argument is a byte string: a char array narrowed
// in place to the low byte of each unit, or a uint8, int8 or logical array
// whose elements are the bytes. Wider integer arrays are refused rather than
// read as a part of their storage. The result is written as bytes into a
// text buffer over all free data-stack space and widened into a char row.
#include "lib/text/base64_builtins.h"

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/kernel_cancel.h"
#include "lib/text/base64.h"

namespace kvx {
namespace {

// The bytes of the argument on top.
int32_t readBytes(EngineContext* ctx, const uint8_t** bytes, int64_t* count) {
    if (isCharValue(ctx, 0)) {
        char* text = nullptr;
        int32_t length = 0;
        if (getNarrowString(ctx, 0, &text, &length) != kOk) return kWrongType47;
        *bytes = reinterpret_cast<const uint8_t*>(text);
        *count = length;
        return kOk;
    }
    int32_t ndims = 0, numel = 0, size = 0;
    int32_t dims[kMaxDims];
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if (getIntegerArray(ctx, 0, &ndims, dims, &numel, &size, &isUnsigned, &data) != kOk || size != 1)
        return kWrongType47;
    *bytes = static_cast<const uint8_t*>(data);
    *count = numel;
    return kOk;
}

}  // namespace

namespace {

int32_t runCodec(EngineContext* ctx, int32_t nargin, intptr_t data) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    if (data != 'e' && data != 'd' && data != 'E' && data != 'D') return kIllegal;
    const uint8_t* bytes = nullptr;
    int64_t count = 0;
    if (int32_t st = readBytes(ctx, &bytes, &count)) return st;
    int32_t capacity = -1;
    char16_t* buffer = nullptr;
    if (int32_t st = pushTextBuffer(ctx, &capacity, &buffer)) return st;
    auto* out = reinterpret_cast<char*>(buffer);
    const auto* text = reinterpret_cast<const char*>(bytes);
    auto* outBytes = reinterpret_cast<uint8_t*>(buffer);
    int64_t written = 0;
    bool fits = false;
    switch (data) {
        case 'e': fits = encodeBase64(bytes, count, out, capacity, &written); break;
        case 'E': fits = encodeBase32(bytes, count, out, capacity, &written); break;
        case 'd': fits = decodeBase64(text, count, outBytes, capacity, &written); break;
        default: fits = decodeBase32(text, count, outBytes, capacity, &written); break;
    }
    if (!fits || kernelWork(0)) {  // too long, or stopped on a cancel request
        popValue(ctx);
        return kDataOverflow;
    }
    if (int32_t st = widenTextBuffer(ctx, static_cast<int32_t>(written))) return st;
    return dropValues(ctx, 1, 1);
}

}  // namespace

int32_t builtinBase64(EngineContext* ctx, int32_t nargin, int32_t, intptr_t data) {
    // Long texts take seconds: the codecs poll for a cancel request.
    return withKernelCancel(ctx, [&] { return runCodec(ctx, nargin, data); });
}

}  // namespace kvx
