// The block encoding of packages: a block of N bytes (N known to the reader
// from earlier data, never stored) is stored raw when N <= 8, else as a u32
// little-endian compressed length followed by a zlib stream that inflates
// to exactly N bytes.
#pragma once
#include <cstdint>
#include <string>

namespace kvx {

// Blocks of at most this many bytes are stored raw.
constexpr int64_t kRawBlockLimit = 8;

// A package held in memory, read from a position.
class PackageInput {
public:
    PackageInput(const void* data, int64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    // Copies up to `bytes` bytes; the number copied.
    int64_t read(void* out, int64_t bytes);
    int64_t position() const { return position_; }
    void seek(int64_t position) { position_ = position < 0 ? 0 : position > size_ ? size_ : position; }
    int64_t remaining() const { return size_ - position_; }

private:
    const uint8_t* data_;
    int64_t size_;
    int64_t position_ = 0;
};

// Why a block could not be read.
enum class BlockFault : uint8_t {
    None,
    CutShort,         // the data ends inside the block or its length word
    LengthBeyondEnd,  // the compressed length runs past the data left
    BadStream,        // the zlib stream does not inflate
    WrongLength,      // it inflates to another number of bytes
    TooLarge,         // no memory for it
};

// Reads a block of `bytes` bytes into `out`; the compressed length is
// checked against the bytes left before anything is allocated.
BlockFault readBlock(void* out, int64_t bytes, PackageInput& in);
// The fault as the end of a sentence that names the block ("length beyond
// the end of the file").
const char* blockFaultText(BlockFault fault);

// readBlock without the reason: false on any fault.
bool readCompressedBlock(void* out, int64_t bytes, PackageInput& in);

// Whether the bytes left can hold a block of `bytes` bytes at all (a zlib
// stream inflates at most about 1032 times): a bound for allocating its
// destination before reading.
bool mayHoldBlock(const PackageInput& in, int64_t bytes);

// Reads a raw little-endian u32; false when fewer than 4 bytes are left.
bool readRawU32(PackageInput& in, uint32_t* value);

// Appends a block of `bytes` bytes (compressed at zlib's fastest level when
// above 8 bytes: display lists and stacks of many megabytes are common, and
// the higher levels take minutes over them for a few per cent); false when
// compression fails or the stream would exceed 4 GiB.
bool writeBlock(std::string* out, const void* data, int64_t bytes);
void writeRawU32(std::string* out, uint32_t value);

}  // namespace kvx
