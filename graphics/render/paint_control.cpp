/*
 * Supplies working memory and cancellation for one drawing of a display list. scratchWords serves
 * a request from the caller's scratch area when that is large enough, and otherwise from the
 * single buffer that PaintControl::lend grows. cancelled polls the host's test at a fixed interval
 * of work, and once it returns true the answer stays true.
 */
#include "graphics/render/paint_control.h"

#include <new>

#include "graphics/render/render_services.h"

namespace kvx {

// A large enough buffer is reused as it is. Otherwise the old buffer is freed before the new one
// is allocated, so a pointer from an earlier lend is no longer valid.
double* PaintControl::lend(int64_t words) {
    if (words <= size_) return buffer_.get();
    buffer_.reset();
    size_ = 0;
    // Room to grow: a larger record later seldom needs a new buffer.
    const int64_t size = words + words / 4;
    // Rejects a negative request and any byte count that would overflow int64_t, before asking the
    // host limit.
    if (words < 0 || size > INT64_MAX / 8 || !allows(size * 8)) {
        noteOutOfMemory();
        return nullptr;
    }
    buffer_.reset(new (std::nothrow) double[static_cast<size_t>(size)]);
    if (!buffer_) {
        noteOutOfMemory();
        return nullptr;
    }
    size_ = size;
    return buffer_.get();
}

// A request for zero words still gets a non-null pointer, so callers can treat nullptr as failure
// alone. A request up to area.count uses the area itself; a larger one is borrowed from the
// control, if there is one.
double* scratchWords(const ScratchArea& area, int64_t words) {
    static double none[1];
    if (words < 0) return nullptr;
    if (words == 0) return area.words != nullptr ? area.words : none;
    if (words <= area.count) return area.words;
    return area.control != nullptr ? area.control->lend(words) : nullptr;
}

bool PaintControl::cancelled(int64_t units) {
    // Without a test, work is never counted and nothing ever cancels. With one, the test runs once
    // the counted work reaches kPollWork (16384 units), and then the count starts again from zero.
    if (cancelled_) return true;
    if (cancelTest_ == nullptr) return false;
    work_ += units;
    if (work_ < kPollWork) return false;
    work_ = 0;
    cancelled_ = cancelTest_(cancelData_);
    return cancelled_;
}

}  // namespace kvx
