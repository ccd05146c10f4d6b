#include "lib/control/margins.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/control/discretize.h"
#include "lib/control/lti_eval.h"

namespace kvx {

namespace {

constexpr double kStep = M_PI / 200;
constexpr double kEpsilon = 0x1p-52;
constexpr double kNoCrossover = 10;
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Loop {
    const double* num;
    int32_t k;
    const double* den;
    int32_t n;
    void at(double theta, double* re, double* im) const {
        evaluateTransferFunction(num, k, den, n, std::cos(theta), std::sin(theta), re, im);
    }
};

// The gain-margin pair and its update at a crossing of the real axis.
struct GainPair {
    double lower = 0, upper = 0, wLower = 0, wUpper = 0;
    bool set = false;
    void update(double x, double theta) {
        if (!set) {
            lower = upper = -1 / x;
            wLower = wUpper = theta;
            set = true;
        } else if (x < -1 / upper && (x > -1 || upper < 1)) {
            upper = -1 / x;
            wUpper = theta;
        } else if (x > -1 / lower && (lower > 1 || x < 1)) {
            lower = -1 / x;
            wLower = theta;
        }
    }
};

// 20 bisections on [theta - step, theta]: the lower end moves to the
// midpoint while the test there differs from `after`. The last midpoint,
// with G there.
template <typename Test>
double bisect(const Loop& loop, double theta, bool after, Test test, double* re, double* im) {
    double lo = theta - kStep, hi = theta, mid = theta;
    for (int32_t i = 0; i < 20; ++i) {
        mid = (lo + hi) / 2;
        loop.at(mid, re, im);
        if (test(*re, *im) != after)
            lo = mid;
        else
            hi = mid;
    }
    return mid;
}

double cleanMargin(double v, double lead, double infinity) {
    if (std::isinf(v)) return infinity;
    if (std::fabs(v) < kEpsilon * lead && std::fabs(v) < kEpsilon) return 0;
    return v;
}

}  // namespace

bool isDiscreteStable(int32_t degree, double* poly) {
    int32_t first = 0;
    while (first < degree && poly[first] == 0) ++first;
    double* c = poly + first;
    int32_t d = degree - first;
    if (c[0] < 0)
        for (int32_t i = 0; i <= d; ++i) c[i] = -c[i];
    while (d > 0) {
        const double r = c[d] / c[0];
        for (int32_t i = 0; i < d - i; ++i) {
            const double a = c[i], b = c[d - i];
            c[i] = a - r * b;
            c[d - i] = b - r * a;
        }
        if (d % 2 == 0) c[d / 2] *= 1 - r;
        --d;
        if (c[0] <= 0) return false;
    }
    return true;
}

bool computeDiscreteMargins(int32_t n, const double* den, const double* num, int32_t k, double* pm, double* wpm,
                            double gm[2], double wgm[2], double* work) {
    std::memcpy(work, den, sizeof(double) * (n + 1));
    for (int32_t i = 0; i <= k; ++i) work[n - k + i] += num[i];
    if (!isDiscreteStable(n, work)) return false;

    const Loop loop{num, k, den, n};
    GainPair pair;
    double sum = 0, sumAbs = 0;
    for (int32_t i = 0; i <= n; ++i) {
        sum += den[i];
        sumAbs += std::fabs(den[i]);
    }
    double theta = -kStep;
    if (std::fabs(sum) / sumAbs < 1e-6) {
        // A pole at z = 1.
        pair.lower = -kInf;
        pair.upper = kInf;
        pair.wLower = 0;
        pair.wUpper = M_PI;
        pair.set = true;
        theta = kStep;
    }
    *pm = kNoCrossover;
    *wpm = 0;
    double re = 0, im = 0;
    loop.at(theta, &re, &im);
    bool below = im < 0;
    bool inside = re * re + im * im < 1;
    const auto belowAxis = [](double, double i) { return i < 0; };
    const auto insideCircle = [](double r, double i) { return r * r + i * i < 1; };
    for (;;) {
        theta += kStep;
        if (theta > 1.01 * M_PI) break;
        loop.at(theta, &re, &im);
        const bool belowNext = below ? im < kEpsilon : im < -kEpsilon;
        if (im == 0) {
            pair.update(re, theta);
        } else if (belowNext != below) {
            if (theta < M_PI) {
                double cr = 0, ci = 0;
                const double crossing = bisect(loop, theta, belowNext, belowAxis, &cr, &ci);
                pair.update(cr, crossing);
            } else {
                double cr = 0, ci = 0;
                evaluateTransferFunction(num, k, den, n, -1, 0, &cr, &ci);
                pair.update(cr, M_PI);
            }
        }
        below = belowNext;
        const bool insideNext = insideCircle(re, im);
        if (insideNext != inside) {
            double cr = 0, ci = 0;
            const double crossing = bisect(loop, theta, insideNext, insideCircle, &cr, &ci);
            const double phi = std::fabs(std::atan2(-ci, -cr));
            if (phi < *pm) {
                *pm = phi;
                *wpm = crossing;
            }
        }
        inside = insideNext;
    }
    evaluateTransferFunction(num, k, den, n, -1, 0, &re, &im);
    pair.update(re, M_PI);
    gm[0] = cleanMargin(pair.lower, den[0], -kInf);
    gm[1] = cleanMargin(pair.upper, den[0], kInf);
    wgm[0] = pair.wLower;
    wgm[1] = pair.wUpper;
    return true;
}

bool computeContinuousMargins(double* work, const double* num, int32_t k, const double* den, int32_t n, double* pm,
                              double* wpm, double gm[2], double wgm[2]) {
    double* numZ = work + (n + 1);
    double* denZ = numZ + (n + 1);
    substituteBilinear(num, k, den, n, numZ, denZ, work, 1, -1, 1, 1);
    if (!computeDiscreteMargins(n, denZ, numZ, n, pm, wpm, gm, wgm, work)) return false;
    *wpm = std::tan(*wpm / 2);
    for (int32_t i = 0; i < 2; ++i) wgm[i] = wgm[i] == M_PI ? kInf : std::tan(wgm[i] / 2);
    return true;
}

int32_t computeMargins(EngineContext* ctx, int32_t nargin, int32_t nargout, bool discrete) {
    int32_t status = checkArgumentSignature(ctx, nargin, nullptr);
    if (status != kOk) return status;
    double ts = 1;
    int32_t n = nargin;
    if (discrete && n >= 3) {
        if ((status = popRealScalar(ctx, &ts)) != kOk) return status;
        --n;
    }
    if (n != 2) return kIllegal;
    int32_t denRows = 0, denCols = 0, numRows = 0, numCols = 0;
    double *den = nullptr, *denIm = nullptr, *num = nullptr, *numIm = nullptr;
    if ((status = getMatrix(ctx, 0, &denRows, &denCols, &den, &denIm)) != kOk) return status;
    if ((status = getMatrix(ctx, 1, &numRows, &numCols, &num, &numIm)) != kOk) return status;
    if (denRows != 1 || numRows != 1) return kNonRowVector;
    const int32_t degree = denCols - 1, numDegree = numCols - 1;
    void* scratch = nullptr;
    const int32_t cells = (discrete ? 1 : 3) * (degree + 1);
    if (cells < 1) return kIncompSize;
    if ((status = reserveScratch(ctx, cells, &scratch)) != kOk) return status;
    if (numDegree > degree || numDegree < 0) return kIncompSize;

    double pm = kNoCrossover, wpm = 0, gm[2] = {0, 0}, wgm[2] = {0, 0};
    auto* work = static_cast<double*>(scratch);
    const bool stable = discrete ? computeDiscreteMargins(degree, den, num, numDegree, &pm, &wpm, gm, wgm, work)
                                 : computeContinuousMargins(work, num, numDegree, den, degree, &pm, &wpm, gm, wgm);
    const int32_t outputs = nargout >= 1 ? nargout : 1;
    auto pushRow = [&](double a, double b) {
        double* re = nullptr;
        const int32_t st = pushMatrix(ctx, 1, 2, &re, nullptr);
        if (st == kOk) {
            re[0] = a;
            re[1] = b;
        }
        return st;
    };
    auto pushOptional = [&](double v) { return pm < 5 ? pushDouble(ctx, v) : pushEmpty(ctx); };
    for (int32_t out = outputs; out >= 1 && status == kOk; --out) {
        if (!stable)
            status = pushEmpty(ctx);
        else if (out == 4)
            status = pushOptional(wpm / ts);
        else if (out == 3)
            status = pushRow(wgm[0] / ts, wgm[1] / ts);
        else if (out == 2)
            status = pushOptional(pm);
        else
            status = pushRow(gm[0], gm[1]);
    }
    if (status != kOk) return status;
    return dropValues(ctx, outputs, 2);
}

int32_t builtinMargin(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return computeMargins(ctx, nargin, nargout, false);
}

int32_t builtinDmargin(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    return computeMargins(ctx, nargin, nargout, true);
}

}  // namespace kvx
