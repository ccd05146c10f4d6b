// nchoosek, factor, isprime, gcd, lcm, hypot, nthroot and the coordinate
// conversions cart2pol, pol2cart, cart2sph and sph2cart.
#include <cmath>
#include <cstdlib>

#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/numerics/elementwise_args.h"
#include "lib/numerics/numeric_constants.h"
#include "lib/numerics/numerics_builtins.h"
#include "lib/numerics/gamma_erf_beta.h"

namespace kvx {

namespace {

using namespace numconst;

// Whole numbers up to this magnitude are exact in a double.
constexpr double kExactLimit = 9007199254740992.0;  // 2^53

bool isWhole(double v) { return std::floor(v) == v; }

// Writes kernel(args, k, &out) into the target argument's array in place and
// leaves only that argument, made real.
template <typename Fn>
int32_t inPlaceBinary(EngineContext* ctx, Fn kernel) {
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, 2, false);
    if (st != kOk) return st;
    const int32_t target = args.target();
    double* out = args.re[target];
    const int64_t count = args.nonScalar[target] ? args.numel : 1;
    st = forEachElement(ctx, count, [&](int64_t k) { return kernel(args.at(0, k), args.at(1, k), &out[k]); });
    if (st != kOk) return st;
    return keepArgument(ctx, 2, target);
}

// C(n, k) by exact integer steps: each multiplies the binomial
// C(n - k + i - 1, i - 1) by n - k + i and divides by i, which is exact.
// The result is exact below 2^53 and correctly rounded up to 2^64; false
// when it would be larger.
bool integerBinomial(double n, double k, double* out) {
    if (n >= 4611686018427387904.0) return false;  // 2^62: products fit 128 bits
    const auto nn = static_cast<uint64_t>(n);
    uint64_t kk = static_cast<uint64_t>(k);
    if (kk > nn - kk) kk = nn - kk;
    constexpr unsigned __int128 kLimit = static_cast<unsigned __int128>(1) << 64;
    unsigned __int128 r = 1;
    for (uint64_t i = 1; i <= kk; ++i) {
        r = r * (nn - kk + i) / i;
        if (r >= kLimit) return false;
    }
    *out = static_cast<double>(r);
    return true;
}

int32_t binomial(double n, double k, double* out) {
    if (!isWhole(n) || !isWhole(k)) return kNonIntArg;
    if (n < 0 || k < 0 || n < k) return kBadArg;
    if (integerBinomial(n, k, out)) return kOk;
    *out = std::floor(std::exp(logGamma(n + 1) - logGamma(k + 1) - logGamma(n - k + 1)) + 0.5);
    return kOk;
}

// |v| as a 64-bit integer for whole v up to 2^53 in magnitude; 108 else.
int32_t wholeMagnitude(double v, uint64_t* out) {
    if (!isWhole(v) || std::fabs(v) > kExactLimit) return kBadArg;
    *out = static_cast<uint64_t>(std::fabs(v));
    return kOk;
}

uint64_t greatestCommonDivisor(uint64_t p, uint64_t q) {
    while (q != 0) {
        const uint64_t r = p % q;
        p = q;
        q = r;
    }
    return p;
}

int32_t gcdOrLcm(double a, double b, bool lcm, double* out) {
    uint64_t p = 0;
    uint64_t q = 0;
    if (int32_t st = wholeMagnitude(a, &p)) return st;
    if (int32_t st = wholeMagnitude(b, &q)) return st;
    const uint64_t g = greatestCommonDivisor(p, q);
    if (!lcm) {
        *out = static_cast<double>(g);
        return kOk;
    }
    if (g == 0) {
        *out = 0;
        return kOk;
    }
    const double magnitude = static_cast<double>(p / g) * static_cast<double>(q);
    *out = ((a < 0) != (b < 0)) ? -magnitude : magnitude;
    return kOk;
}

double realRoot(double x, double n) {
    const bool oddWhole = std::fabs(n) < 2147483648.0 && n == std::trunc(n) && (static_cast<int64_t>(n) & 1) != 0;
    if (x < 0 && oddWhole) return -std::pow(-x, 1 / n);
    return std::pow(x, 1 / n);
}

// The root of the sum of squares of the components without overflow: Inf
// when any component is infinite, else NaN when any is NaN.
double hypotenuse(const double* c, int count) {
    double m = 0;
    bool nan = false;
    for (int j = 0; j < count; ++j) {
        if (std::isnan(c[j])) {
            nan = true;
        } else if (c[j] > m) {
            m = c[j];
        }
    }
    if (m == kInf) return kInf;
    if (nan) return kNaN;
    if (m == 0) return 0;
    double sum = 0;
    for (int j = 0; j < count; ++j) sum += (c[j] / m) * (c[j] / m);
    return m * std::sqrt(sum);
}

}  // namespace

int32_t primeFactors(uint32_t value, double* out) {
    constexpr int32_t kMaxFactors = 32;
    uint32_t a = value;
    if (a == 1) return 0;
    int32_t count = 0;
    uint32_t d = 2;
    while (count < kMaxFactors) {
        if (a % d == 0) {
            if (out) out[count] = d;
            ++count;
            a /= d;
            continue;
        }
        if (d == 2) {
            d = 3;
        } else if (d == 3) {
            d = 5;
        } else {
            d += (d + 2) % 3 == 0 ? 4 : 2;
        }
        if (d > a / d) break;
    }
    if (a >= 2 && count < kMaxFactors) {
        if (out) out[count] = a;
        ++count;
    }
    return count;
}

int32_t builtinNchoosek(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return inPlaceBinary(ctx, binomial);
}

int32_t builtinFactor(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t value = 0;
    int32_t st = getIntegerScalar(ctx, 0, 1, &value);
    if (st == kWrongType) return kWrongType47;
    if (st != kOk) return st;
    if (value == 0) return kBadArg;
    double factors[32];
    const int32_t count = primeFactors(static_cast<uint32_t>(value), factors);
    double* re = nullptr;
    if (count == 0) {
        st = pushEmpty(ctx);
    } else {
        st = pushMatrix(ctx, 1, count, &re, nullptr);
        if (st == kOk)
            for (int32_t j = 0; j < count; ++j) re[j] = factors[j];
    }
    if (st != kOk) return st;
    return dropValues(ctx, 1, 1);
}

int32_t builtinIsprime(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    int32_t st = int8(ctx, 0, 4, 1, 1);
    if (st == kWrongType) return kWrongType47;
    if (st != kOk) return st;
    int32_t ndims = 0, dims[kMaxDims], numel = 0, bytes = 0;
    uint8_t isUnsigned = 0;
    void* data = nullptr;
    if ((st = getIntegerArray(ctx, 0, &ndims, dims, &numel, &bytes, &isUnsigned, &data)) != kOk) return st;
    uint8_t* flags = nullptr;
    if ((st = pushLogicalArray(ctx, ndims, dims, &flags)) != kOk) return st;
    const auto* values = static_cast<const uint32_t*>(data);
    st = withKernelCancel(ctx, [&]() -> int32_t {
        for (int32_t k = 0; k < numel; ++k) {
            flags[k] = primeFactors(values[k], nullptr) == 1 ? 1 : 0;
            // Trial division up to the square root: count the divisions.
            if (kernelWork(static_cast<int64_t>(std::sqrt(static_cast<double>(values[k]))) / 3 + 1)) return kHalted;
        }
        return kOk;
    });
    if (st != kOk) return st;
    return dropValues(ctx, 1, 1);
}

int32_t builtinGcdLcm(EngineContext* ctx, int32_t, int32_t, intptr_t data) {
    const bool lcm = data == 'm';
    return inPlaceBinary(ctx, [lcm](double a, double b, double* out) { return gcdOrLcm(a, b, lcm, out); });
}

int32_t builtinNthroot(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    return inPlaceBinary(ctx, [](double x, double n, double* out) {
        *out = realRoot(x, n);
        return kOk;
    });
}

int32_t builtinHypot(EngineContext* ctx, int32_t, int32_t, intptr_t) {
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, 2, false);
    if (st != kOk) return st;
    double* out = nullptr;
    if ((st = pushOutputs(ctx, args, 1, &out)) != kOk) return st;
    st = forEachElement(ctx, args.numel, [&](int64_t k) {
        // |re y|, |re x|, then the imaginary parts that are present.
        double c[4];
        int count = 0;
        c[count++] = std::fabs(args.at(1, k));
        c[count++] = std::fabs(args.at(0, k));
        if (args.im[1]) c[count++] = std::fabs(args.im[1][args.nonScalar[1] ? k : 0]);
        if (args.im[0]) c[count++] = std::fabs(args.im[0][args.nonScalar[0] ? k : 0]);
        out[k] = hypotenuse(c, count);
        return kOk;
    });
    if (st != kOk) return st;
    return dropValues(ctx, 1, 2);
}

int32_t builtinCoordinates(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data) {
    ElementwiseArgs args;
    int32_t st = args.prepare(ctx, nargin, false);
    if (st != kOk) return st;
    const int32_t outputs = nargout < 1 ? 1 : nargout;
    double* out[3] = {};
    if ((st = pushOutputs(ctx, args, outputs, out)) != kOk) return st;
    st = forEachElement(ctx, args.numel, [&](int64_t k) {
        const double a = args.at(0, k);
        const double b = args.at(1, k);
        const double c = nargin > 2 ? args.at(2, k) : 0.0;
        double r[3] = {};
        switch (data) {
            case 'p':  // (x, y, z) to (theta, r, z)
                r[0] = std::atan2(b, a);
                r[1] = std::sqrt(b * b + a * a);
                r[2] = c;
                break;
            case 'P':  // (theta, r, z) to (x, y, z)
                r[0] = b * std::cos(a);
                r[1] = b * std::sin(a);
                r[2] = c;
                break;
            case 's': {  // (x, y, z) to (az, el, r)
                const double planar = b * b + a * a;
                r[0] = std::atan2(b, a);
                r[1] = std::atan(c / std::sqrt(planar));
                if (std::isnan(r[1])) r[1] = 0;
                r[2] = std::sqrt(planar + c * c);
                break;
            }
            default: {  // 'S': (az, el, r) to (x, y, z)
                const double h = c * std::cos(b);
                r[0] = h * std::cos(a);
                r[1] = h * std::sin(a);
                r[2] = c * std::sin(b);
                break;
            }
        }
        for (int32_t j = 0; j < outputs; ++j) out[j][k] = r[j];
        return kOk;
    });
    if (st != kOk) return st;
    return dropValues(ctx, outputs, nargin);
}

}  // namespace kvx
