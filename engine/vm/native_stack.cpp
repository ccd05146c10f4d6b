// Native stack bounds of the calling thread, read once per thread.
#include "engine/vm/native_stack.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>

#include "engine/context/sanitizer.h"

namespace kvx {
namespace {

constexpr int64_t kMargin = int64_t{1} << 20;
constexpr int64_t kSanitizerMargin = int64_t{4} << 20;

struct StackBounds {
    uintptr_t low = 0;  // lowest usable address
    int64_t size = 0;
    bool known = false;
};

thread_local StackBounds tBounds;
thread_local bool tFull = false;

uintptr_t frameAddress() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

StackBounds readBounds() {
    StackBounds b;
    b.known = true;
    const uintptr_t here = frameAddress();
    pthread_attr_t attr;
    void* address = nullptr;
    size_t size = 0;
    bool read = false;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        read = pthread_attr_getstack(&attr, &address, &size) == 0 && size > 0;
        pthread_attr_destroy(&attr);
    }
    if (read) {
        const uintptr_t high = reinterpret_cast<uintptr_t>(address) + size;
        // An unlimited stack reads as the whole gap below it: assume less.
        const int64_t usable = std::min<int64_t>(static_cast<int64_t>(size), kNativeStackAssumed);
        b.size = usable;
        b.low = high - static_cast<uintptr_t>(usable);
        if (here < high && here >= reinterpret_cast<uintptr_t>(address)) return b;
    }
    // Bounds not known: the process's stack limit, counted from here with
    // half of it taken as already in use.
    struct rlimit limit {};
    int64_t total = 8 << 20;
    if (getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        total = static_cast<int64_t>(limit.rlim_cur);
    total = std::min(total, kNativeStackAssumed);
    b.size = total;
    b.low = here - static_cast<uintptr_t>(total / 2);
    return b;
}

const StackBounds& bounds() {
    if (!tBounds.known) tBounds = readBounds();
    return tBounds;
}

}  // namespace

int64_t nativeStackLeft() {
    const StackBounds& b = bounds();
    const uintptr_t here = frameAddress();
    return here > b.low ? static_cast<int64_t>(here - b.low) : 0;
}

int64_t nativeStackMargin() {
    const int64_t margin = kAddressSanitizer ? kSanitizerMargin : kMargin;
    return std::min(margin, bounds().size / 2);
}

bool nativeStackHasRoom() { return nativeStackLeft() >= nativeStackMargin(); }

void setNativeStackFull(bool full) { tFull = full; }

bool nativeStackFull() { return tFull; }

}  // namespace kvx
