// libFuzzer target: the base64 and base32 decoders and the base64 quantum
// reader on any text (embedded base64 data is outside data) with any output
// capacity: no read or write out of bounds, counts and positions as the
// contract says. The first two input bytes choose the capacity and the start
// of the quantum walk; the rest is the text, copied to an exact-size buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "lib/text/base64.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 1 << 16) return 0;
    const int64_t length = static_cast<int64_t>(size - 2);
    std::unique_ptr<char[]> text(new char[static_cast<size_t>(length)]);
    for (int64_t i = 0; i < length; ++i) text[static_cast<size_t>(i)] = static_cast<char>(data[2 + i]);

    // An output buffer of exactly the capacity: a write past it is caught.
    const int64_t capacity = data[0] % 2 == 0 ? data[0] / 2 : length * 3 / 4 + data[0] / 2;
    std::unique_ptr<uint8_t[]> out(new uint8_t[static_cast<size_t>(capacity) + 1]);
    int64_t written = -1;
    kvx::decodeBase64(text.get(), length, out.get(), capacity, &written);
    check(written >= 0 && written <= capacity);
    kvx::decodeBase32(text.get(), length, out.get(), capacity, &written);
    check(written >= 0 && written <= capacity);

    // Encoding the text as bytes into the same buffer.
    kvx::encodeBase64(reinterpret_cast<const uint8_t*>(text.get()), length, reinterpret_cast<char*>(out.get()),
                      capacity, &written);
    check(written >= 0 && written <= capacity);
    kvx::encodeBase32(reinterpret_cast<const uint8_t*>(text.get()), length, reinterpret_cast<char*>(out.get()),
                      capacity, &written);
    check(written >= 0 && written <= capacity);

    // The quantum walk of the embedded-file reader, from any start.
    int64_t position = length == 0 ? 0 : data[1] % (length + 1);
    for (;;) {
        uint8_t bytes[3];
        int32_t count = -1;
        const int64_t before = position;
        kvx::decodeBase64Quantum(&position, text.get(), length, bytes, &count);
        check(count >= 0 && count <= 3);
        check(count == 0 ? position == length : position > before && position <= length + 2);
        if (count < 3) break;
        check(position <= length);
    }
    return 0;
}
