// Walking the records of one section of a display list: from the record at
// the start (normally the subplot selector) up to the next selector or the
// end of the list. A record is handed out only when its header is sound: n
// a whole number >= 0 and the record inside the list. A bad header stops the
// walk (stopped()); a kind outside 1..82 is skipped.
#pragma once
#include <cmath>
#include <cstdint>

#include "graphics/render/renderer.h"

namespace kvx {

class SectionWalk {
public:
    SectionWalk(DisplayListView list, int32_t start) : list_(list), p_(start) {}

    bool next(RecordRef* r) {
        for (;;) {
            if (p_ < 0 || p_ >= list_.length) return false;
            const int64_t left = static_cast<int64_t>(list_.length) - p_;
            const double* w = list_.data + p_;
            const double n = left >= 4 ? w[3] : -1;
            if (!(n >= 0) || n != std::floor(n) || n > static_cast<double>(left - 4)) {
                stopped_ = true;
                return false;
            }
            const double kind = w[0];
            const bool known = kind >= 1 && kind <= 82 && kind == std::floor(kind);
            if (known && kind == 82 && !first_) return false;
            first_ = false;
            r->w = list_.data + p_;
            r->start = p_;
            r->kind = known ? static_cast<int32_t>(kind) : 0;
            r->n = static_cast<int64_t>(n);
            p_ += static_cast<int32_t>(4 + r->n);
            if (known) return true;
        }
    }
    // Where the walk stands: the next selector or the list length.
    int32_t position() const { return p_; }
    // A bad record header stopped the walk.
    bool stopped() const { return stopped_; }

private:
    DisplayListView list_;
    int32_t p_;
    bool first_ = true;
    bool stopped_ = false;
};

}  // namespace kvx
