// Constants shared by the special-function, elliptic, distribution and
// random-variate kernels, written out to the last digit a double keeps.
#pragma once
#include <limits>

namespace kvx::numconst {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kSqrtTwoPi = 2.5066282746310007;
constexpr double kEpsilon = 2.220446049250313e-16;  // 2^-52
// Magnitudes below this are replaced by it in the Lentz recurrences of the
// continued fractions.
constexpr double kLentzTiny = 2.2251e-308;
inline double lentzGuard(double v) { return (v < 0 ? -v : v) < kLentzTiny ? kLentzTiny : v; }
// Newton's inverses of the distributions stop once a step is at most 2^-44
// relative (of max(1, x)), after at most 100 steps.
constexpr double kNewtonStop = 5.6843418860808015e-14;
constexpr int kNewtonSteps = 100;

}  // namespace kvx::numconst
