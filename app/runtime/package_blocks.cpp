// Raw and zlib-compressed package blocks.
#include "app/runtime/package_blocks.h"

#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <zlib.h>

namespace kvx {

// Clamps the request to between 0 and the bytes left, so a negative request copies nothing, and a
// short read still advances the position. For example, with 3 bytes left a 4-byte request copies 3
// and returns 3; callers compare the result with the request to detect the end.
int64_t PackageInput::read(void* out, int64_t bytes) {
    const int64_t n = bytes < 0 ? 0 : bytes > remaining() ? remaining() : bytes;
    if (n > 0) std::memcpy(out, data_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

bool mayHoldBlock(const PackageInput& in, int64_t bytes) {
    // A raw block is stored as exactly its own bytes, so it needs only that many left.
    if (bytes <= kRawBlockLimit) return bytes <= in.remaining();
    constexpr int64_t kMaxInflateRatio = 1100;
    // A compressed block needs its 4-byte length word plus at least one stream byte. It may
    // inflate at most 1100 times, which is above zlib's ratio of about 1032. For example, an
    // 11,000,000-byte block needs at least 10,000 bytes left.
    return in.remaining() > 4 && bytes / kMaxInflateRatio <= in.remaining();
}

bool readRawU32(PackageInput& in, uint32_t* value) {
    uint8_t b[4];
    if (in.read(b, 4) != 4) return false;
    *value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
    return true;
}

BlockFault readBlock(void* out, int64_t bytes, PackageInput& in) {
    if (bytes < 0) return BlockFault::WrongLength;
    // Blocks of at most 8 bytes carry no length word.
    if (bytes <= kRawBlockLimit) return in.read(out, bytes) == bytes ? BlockFault::None : BlockFault::CutShort;
    uint32_t compressed = 0;
    if (!readRawU32(in, &compressed)) return BlockFault::CutShort;
    // A length beyond the data left is refused before anything is allocated.
    if (compressed > in.remaining()) return BlockFault::LengthBeyondEnd;
    // The expected size is both uncompress's capacity and its check, so it must fit uLongf.
    if (static_cast<uint64_t>(bytes) > std::numeric_limits<uLongf>::max()) return BlockFault::TooLarge;
    // A zero length still allocates one byte, so a failed allocation is the only null case.
    std::unique_ptr<Bytef[]> buffer(new (std::nothrow) Bytef[compressed == 0 ? 1 : compressed]);
    if (!buffer) return BlockFault::TooLarge;
    if (in.read(buffer.get(), compressed) != compressed) return BlockFault::CutShort;
    // This starts as the capacity; uncompress replaces it with the count it actually wrote.
    uLongf produced = static_cast<uLongf>(bytes);
    const int status = uncompress(static_cast<Bytef*>(out), &produced, buffer.get(), compressed);
    if (status == Z_MEM_ERROR) return BlockFault::TooLarge;
    // Z_BUF_ERROR: more than `bytes` bytes, or a stream that stops early.
    if (status == Z_BUF_ERROR && produced == static_cast<uLongf>(bytes)) return BlockFault::WrongLength;
    if (status != Z_OK) return BlockFault::BadStream;
    // Z_OK with fewer bytes than expected is a short block.
    return static_cast<int64_t>(produced) == bytes ? BlockFault::None : BlockFault::WrongLength;
}

const char* blockFaultText(BlockFault fault) {
    switch (fault) {
        case BlockFault::None: return "read";
        case BlockFault::CutShort: return "cut short by the end of the file";
        case BlockFault::LengthBeyondEnd: return "length beyond the end of the file";
        case BlockFault::BadStream: return "does not inflate (corrupt compressed data)";
        case BlockFault::WrongLength: return "inflates to the wrong length";
        case BlockFault::TooLarge: return "too large for the memory available";
    }
    // Reached only for a value outside the enumerators.
    return "unreadable";
}

// Consumes the same input as readBlock, even on failure.
bool readCompressedBlock(void* out, int64_t bytes, PackageInput& in) { return readBlock(out, bytes, in) == BlockFault::None; }

void writeRawU32(std::string* out, uint32_t value) {
    for (int32_t b = 0; b < 4; ++b) out->push_back(static_cast<char>(value >> (8 * b)));
}

bool writeBlock(std::string* out, const void* data, int64_t bytes) {
    if (bytes < 0) return false;
    if (bytes <= kRawBlockLimit) {
        out->append(static_cast<const char*>(data), static_cast<size_t>(bytes));
        return true;
    }
    // compressBound is the worst-case size, and compress2 shrinks `bound` to the stream's real
    // length.
    uLongf bound = compressBound(static_cast<uLong>(bytes));
    std::string stream(bound, '\0');
    if (compress2(reinterpret_cast<Bytef*>(stream.data()), &bound, static_cast<const Bytef*>(data),
                  static_cast<uLong>(bytes), Z_BEST_SPEED) != Z_OK ||
        bound > std::numeric_limits<uint32_t>::max())
        return false;
    // Nothing is appended to `out` until both checks pass, so a failed write leaves it unchanged.
    writeRawU32(out, static_cast<uint32_t>(bound));
    out->append(stream.data(), bound);
    return true;
}

}  // namespace kvx
