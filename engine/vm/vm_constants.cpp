// Constants and stack instructions run by the interpreter loop itself.
#include "engine/vm/vm_constants.h"

#include <cmath>
#include <cstring>

#include "engine/compiler/bytecode.h"
#include "engine/textio/streams.h"
#include "engine/values/containers.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "engine/values/strings.h"
#include "engine/vm/vm_internal.h"

namespace kvx {

namespace {

constexpr char kVersionText[] = "KVX 7.1";

// Pushes a 1x1 integer array of the given byte width and signedness; `value` is copied only after
// the push succeeds, and a failing push's status is returned unchanged.
int32_t pushIntegerScalar(EngineContext* ctx, int32_t bytes, bool isUnsigned, uint64_t value) {
    const int32_t dims[2] = {1, 1};
    void* data = nullptr;
    const int32_t status = pushIntegerArray(ctx, 2, dims, bytes, isUnsigned ? 1 : 0, &data);
    if (status == kOk) std::memcpy(data, &value, static_cast<size_t>(bytes));  // little-endian: the low bytes
    return status;
}

int32_t pushSingleScalar(EngineContext* ctx, double x, bool imaginary) {
    const int32_t dims[2] = {1, 1};
    float* re = nullptr;
    float* im = nullptr;
    // The imaginary buffer is requested only for an imaginary constant, whose real part is then
    // set to 0 and its value goes to the imaginary part.
    const int32_t status = pushSingleArray(ctx, 2, dims, &re, imaginary ? &im : nullptr);
    if (status != kOk) return status;
    re[0] = imaginary ? 0.0f : static_cast<float>(x);
    if (imaginary) im[0] = static_cast<float>(x);
    return kOk;
}

// The double range start:step:stop built by repeated addition.
int32_t pushIntegerRange(EngineContext* ctx, double start, double stop, double step) {
    // A zero step leaves count at 0, which avoids the division and pushes an empty value. Example:
    // start 1, stop 2, step 0.5 gives floor(2)+1 = 3 elements (1, 1.5, 2); start 5, stop 1, step
    // -2 gives 3 elements (5, 3, 1); start 2, stop 1, step 1 gives q = 0, so the result is empty.
    int64_t count = 0;
    if (step != 0) {
        const double q = std::floor((stop - start) / step) + 1;
        count = q > 0 ? static_cast<int64_t>(q) : 0;
    }
    // Checked before the narrowing cast below, so a count above the int32 range fails rather than
    // wrapping.
    if (count > 0x7FFFFFFF) return kObjTooLarge;
    if (count == 0) return pushEmpty(ctx);
    double* re = nullptr;
    const int32_t status = pushMatrix(ctx, 1, static_cast<int32_t>(count), &re, nullptr);
    if (status != kOk) return status;
    double x = start;
    for (int64_t i = 0; i < count; ++i, x += step) re[i] = x;
    return kOk;
}

}  // namespace

// True for two contiguous opcode ranges plus three single opcodes; the switch's default still
// returns kNotSupported for any opcode it has no case for.
bool isConstantOpcode(int32_t op) {
    return (op >= kOpPushj && op <= kOpPushgoldenratio) || (op >= kOpPushrealint && op <= kOpRolln) ||
           op == kOpPushemptya || op == kOpAddtolist || op == kOpInfo;
}

// `w` points at the operand words that follow the opcode. The function only reads them and never
// moves the program counter; the caller advances it.
int32_t runConstantInstruction(EngineContext* ctx, int32_t op, const uint16_t* w) {
    switch (op) {
        case kOpPushj: return pushComplex(ctx, 0.0, 1.0);
        case kOpPushpi: return vm::pushScalar(ctx, 3.141592653589793);
        case kOpPushgoldenratio: return vm::pushScalar(ctx, (1.0 + std::sqrt(5.0)) / 2.0);
        // The immediate is a signed 16-bit word, so 0xFFFF pushes -1.
        case kOpPushrealint: return vm::pushScalar(ctx, static_cast<int16_t>(w[0]));
        case kOpPushintimag: return pushComplex(ctx, 0.0, static_cast<int16_t>(w[0]));
        case kOpPushreal: return vm::pushScalar(ctx, readDoubleOperand(w));
        case kOpPushimag: return pushComplex(ctx, 0.0, readDoubleOperand(w));
        case kOpPushsinglereal: return pushSingleScalar(ctx, readDoubleOperand(w), false);
        case kOpPushsingleimag: return pushSingleScalar(ctx, readDoubleOperand(w), true);
        // Only the low byte of the word is kept; 0xFF stored as int8 has the bit pattern of -1.
        case kOpPushint8: return pushIntegerScalar(ctx, 1, false, w[0] & 0xFF);
        case kOpPushuint8: return pushIntegerScalar(ctx, 1, true, w[0] & 0xFF);
        case kOpPushint16: return pushIntegerScalar(ctx, 2, false, w[0]);
        case kOpPushuint16: return pushIntegerScalar(ctx, 2, true, w[0]);
        case kOpPushint32:
            // The 16-bit operand is sign-extended to 64 bits before the low four bytes are copied.
            // Example: 0xFFFF becomes -1 as int32 and 4294967295 as uint32.
            return pushIntegerScalar(ctx, 4, false, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w[0]))));
        case kOpPushuint32:
            return pushIntegerScalar(ctx, 4, true, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w[0]))));
        case kOpPushint32l: return pushIntegerScalar(ctx, 4, false, readUint32Operand(w));
        case kOpPushuint32l: return pushIntegerScalar(ctx, 4, true, readUint32Operand(w));
        case kOpPushint64:
            return pushIntegerScalar(ctx, 8, false, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w[0]))));
        case kOpPushuint64:
            return pushIntegerScalar(ctx, 8, true, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(w[0]))));
        case kOpPushint64l: return pushIntegerScalar(ctx, 8, false, readUint64Operand(w));
        case kOpPushuint64l: return pushIntegerScalar(ctx, 8, true, readUint64Operand(w));
        case kOpPushintrange:
            return pushIntegerRange(ctx, static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]),
                                    static_cast<int16_t>(w[2]));
        case kOpPushstring: {
            // The length is read as signed 16-bit, and a negative value is refused before any
            // buffer is pushed.
            const int32_t length = static_cast<int16_t>(w[0]);
            if (length < 0) return kBadArg;
            char16_t* out = nullptr;
            const int32_t status = pushStringBuffer(ctx, length, &out);
            if (status != kOk) return status;
            // The characters are packed bytes that follow the length word; each unsigned byte is
            // zero-extended to one char16_t.
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(w + 1);
            for (int32_t i = 0; i < length; ++i) out[i] = bytes[i];
            return kOk;
        }
        case kOpPushwstring: {
            const int32_t length = static_cast<int16_t>(w[0]);
            if (length < 0) return kBadArg;
            char16_t* out = nullptr;
            const int32_t status = pushStringBuffer(ctx, length, &out);
            // Wide text is copied two bytes per character straight from the operand words that
            // follow the length.
            if (status == kOk && length > 0) std::memcpy(out, w + 1, static_cast<size_t>(length) * 2);
            return status;
        }
        case kOpPushuint8array: {
            // The element count takes two words, so the bytes start at w + 2. An empty array gets
            // dims 0x0, otherwise count x 1.
            const uint32_t count = readUint32Operand(w);
            if (count > static_cast<uint32_t>(kMaxIntegerElements)) return kDataOverflow;
            const int32_t dims[2] = {static_cast<int32_t>(count), count > 0 ? 1 : 0};
            void* data = nullptr;
            const int32_t status = pushIntegerArray(ctx, 2, dims, 1, 1, &data);
            if (status == kOk && count > 0) std::memcpy(data, w + 2, count);
            return status;
        }
        case kOpPushvoid: return pushVoid(ctx);
        case kOpPushkey: return pushKey(ctx, static_cast<int16_t>(w[0]));
        case kOpDispstring: {
            const int32_t length = static_cast<int16_t>(w[0]);
            if (length < 0) return kBadArg;
            // The bytes are written as they stand to stream 1, without the widening that
            // pushstring applies.
            return writeText(ctx, 1, reinterpret_cast<const char*>(w + 1), length);
        }
        case kOpDispwstring: {
            const int32_t length = static_cast<int16_t>(w[0]);
            if (length < 0) return kBadArg;
            return writeWideText(ctx, 1, reinterpret_cast<const char16_t*>(w + 1), length);
        }
        case kOpPop: vm::popTop(ctx); return kOk;
        case kOpPickn: {
            // Refuses a negative b and any b larger than a. Example: a = 3, b = 1 passes (2, 1) to
            // duplicateValues.
            const int32_t a = static_cast<int16_t>(w[0]);
            const int32_t b = static_cast<int16_t>(w[1]);
            if (b < 0 || a - b < 0) return kBadArg;
            return duplicateValues(ctx, a - b, b);
        }
        case kOpRolln: return rotateValues(ctx, static_cast<int16_t>(w[0]), static_cast<int16_t>(w[1]));
        case kOpPushemptya: return pushEmpty(ctx);
        case kOpAddtolist: return appendToList(ctx);
        // Passes length -1 together with the version text.
        case kOpInfo: return pushString(ctx, -1, kVersionText);
        default: return kNotSupported;
    }
}

}  // namespace kvx
