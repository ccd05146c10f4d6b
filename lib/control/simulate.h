// Resampling of a simulated curve at given times (the tOnly form of lsim).
#pragma once
#include <cstdint>

namespace kvx {

// The value at time t of the curve whose points first .. count-1 lie at the
// ascending times time(i) with the values y[i]: linear between points, 0
// before the first, the last value after the last.
template <typename Time>
double resampleCurveAt(double t, int64_t first, int64_t count, const double* y, Time time) {
    if (count <= first || t < time(first)) return 0;
    if (t >= time(count - 1)) return y[count - 1];
    int64_t lo = first, hi = count - 1;  // time(lo) <= t < time(hi)
    while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (time(mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    const double span = time(hi) - time(lo);
    if (!(span > 0)) return y[hi];
    return y[lo] + (y[hi] - y[lo]) * (t - time(lo)) / span;
}

}  // namespace kvx
