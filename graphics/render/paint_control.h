// What one drawing of a display list shares besides its scratch area: more
// working memory when a record needs more than the area holds (kept until
// the drawing ends), the host's cancel test polled by the long loops, and
// the outcome the caller learns: drawn in full, drawn in part for want of
// memory, or stopped by a cancel request.
#pragma once
#include <cstdint>
#include <memory>

namespace kvx {

class PaintControl {
public:
    using CancelTest = bool (*)(void* data);
    PaintControl() = default;
    PaintControl(CancelTest test, void* data) : cancelTest_(test), cancelData_(data) {}
    PaintControl(const PaintControl&) = delete;
    PaintControl& operator=(const PaintControl&) = delete;

    // At least `words` words of working memory beyond the scratch area,
    // valid until the next call; nullptr when memory runs out (the drawing
    // is then incomplete).
    double* lend(int64_t words);
    // Whether memory of this many bytes may be taken beyond the scratch
    // area (the host's limit; none unless set).
    bool allows(int64_t bytes) const { return bytes >= 0 && bytes <= limitBytes_; }
    void setLimit(int64_t bytes) { limitBytes_ = bytes; }
    // Something was not drawn for want of memory; the count of such drops.
    void noteOutOfMemory() { ++shortfalls_; }
    int64_t shortfalls() const { return shortfalls_; }
    bool outOfMemory() const { return shortfalls_ > 0; }

    // Counts `units` of drawing work (about one primitive or point each) and
    // asks the cancel test once per kPollWork units; true from the first
    // request on.
    bool cancelled(int64_t units = 0);
    static constexpr int64_t kPollWork = int64_t{1} << 14;

private:
    std::unique_ptr<double[]> buffer_;
    int64_t size_ = 0;
    int64_t limitBytes_ = INT64_MAX;
    int64_t shortfalls_ = 0;
    CancelTest cancelTest_ = nullptr;
    void* cancelData_ = nullptr;
    int64_t work_ = 0;
    bool cancelled_ = false;
};

}  // namespace kvx
