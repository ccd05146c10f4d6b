#include "lib/control/margins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/context/status.h"
#include "engine/values/moves.h"
#include "engine/values/stack.h"
#include "lib/control/integrators.h"
#include "lib/control/lti_eval.h"
#include "lib/control/unit_circle_roots.h"

namespace kvx {

namespace {

constexpr double kStep = M_PI / 200;
constexpr double kEpsilon = 0x1p-52;
constexpr double kNoCrossover = 10;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kBisections = 20;
// Both scans run in log frequency by steps of ln 2 / 32 (about 2.2%) from a
// thousandth of the lowest frequency where anything can happen: the
// smallest nonzero root magnitude of the numerator and the denominator (of
// their distances from z = 1 for a discrete loop), and the frequency where
// the low-frequency asymptote c w^m of a loop with integrators or
// differentiators crosses |G| = 1. A continuous loop runs so to a thousand
// times the largest root magnitude or its high-frequency crossing, a
// discrete one until the steps of pi/200 along the unit circle become the
// smaller and then by those steps to z = -1; so no frequency range is
// crossed in one step however high or low it lies. Bisections of a log
// step run 30 times.
constexpr double kLogStep = 0.6931471805599453 / 32;
constexpr double kLogGrowth = 1.0218971486541166;  // e^kLogStep
constexpr int32_t kLogBisections = 30;
constexpr double kBeyondRoots = 1e3;
constexpr double kWidestLogScan = 1e40;
constexpr double kLowestFrequency = 1e-300;
// The relative rounding bound of num or den evaluated in z beyond which the
// polynomials shifted to z = 1 may take over.
constexpr double kPlainAccuracy = 1e-8;

// Bounds on the magnitudes of the roots of a polynomial (Fujiwara's): all
// lie within 2 max |a_i / a_0|^(1/i) (coefficients after the leading
// zeros), the nonzero ones beyond the same bound of the reversed
// polynomial's roots, inverted (+inf when there is no nonzero root).
double rootMagnitudeBound(const double* a, int32_t degree) {
    int32_t first = 0;
    while (first < degree && a[first] == 0) ++first;
    double bound = 0;
    for (int32_t i = first + 1; i <= degree; ++i)
        bound = std::max(bound, std::pow(std::fabs(a[i] / a[first]), 1.0 / (i - first)));
    return 2 * bound;
}
double nonzeroRootMagnitudeFloor(const double* a, int32_t degree) {
    int32_t first = 0, last = degree;
    while (first < degree && a[first] == 0) ++first;
    while (last > first && a[last] == 0) --last;
    double bound = 0;
    for (int32_t i = 1; i <= last - first; ++i)
        bound = std::max(bound, std::pow(std::fabs(a[last - i] / a[last]), 1.0 / i));
    return bound > 0 ? 1 / (2 * bound) : kInf;
}

// The lowest coefficient of a polynomial after its `roots` lowest ones (the
// roots at the expansion point).
double lowestCoefficient(const double* a, int32_t degree, int32_t roots) {
    return roots <= degree ? a[degree - roots] : 0;
}
// Where |c| w^m = 1 for G ~ c w^m, m = numRoots - denRoots; +inf when m = 0
// or c is not a finite nonzero number.
double asymptoteCrossing(double numLowest, int32_t numRoots, double denLowest, int32_t denRoots) {
    const double c = std::fabs(numLowest / denLowest);
    if (numRoots == denRoots || !(c > 0) || std::isinf(c)) return kInf;
    return std::pow(c, -1.0 / (numRoots - denRoots));
}

// Horner's scheme for c at x: the bound of its rounding error, 4 (degree + 1)
// eps sum |c_i| |x|^(degree - i), relative to the magnitude of its value
// (+inf for a zero value, 0 for the zero polynomial).
double hornerRelativeError(const double* c, int32_t degree, double xRe, double xIm) {
    const double r = std::hypot(xRe, xIm);
    double re = c[0], im = 0, size = std::fabs(c[0]);
    for (int32_t i = 1; i <= degree; ++i) {
        const double nr = re * xRe - im * xIm + c[i];
        im = re * xIm + im * xRe;
        re = nr;
        size = size * r + std::fabs(c[i]);
    }
    if (size == 0) return 0;
    return 4 * (degree + 1) * kEpsilon * size / std::hypot(re, im);
}

// The loop's frequency response along the scan. A discrete loop is scanned
// in the angle theta of z = e^(i theta). A continuous loop is evaluated at
// s = i w: the scan position p is the angle of the bilinear map,
// w = tan(p / 2), up to logFrom, and w = wFrom e^(p - logFrom) beyond.
//
// Near z = 1 num and den of a loop sampled fast are far smaller than their
// coefficients, and Horner's scheme in z leaves few of their digits, or
// none. Where the rounding bound of either exceeds kPlainAccuracy of its
// value, num and den are evaluated from the polynomials shifted to w = z - 1 (shiftedNum,
// shiftedDen, when set) at w = -2 sin^2(theta / 2) + i sin(theta), which
// keeps its digits, as long as that evaluation's own bound is the smaller.
// Both evaluate the loop as its coefficients say: a pole at z = 1 judged
// from their rounding only sets where the scan starts.
struct Loop {
    const double* num;
    int32_t k;
    const double* den;
    int32_t n;
    bool continuous = false;
    double logFrom = kInf, wFrom = 0;
    const double* shiftedNum = nullptr;
    const double* shiftedDen = nullptr;
    double frequency(double p) const {
        if (!continuous) return p;
        return p <= logFrom ? std::tan(p / 2) : wFrom * std::exp(p - logFrom);
    }
    void at(double p, double* re, double* im) const {
        if (continuous) {
            evaluateTransferFunction(num, k, den, n, 0, frequency(p), re, im);
            return;
        }
        const double c = std::cos(p), s = std::sin(p);
        if (shiftedDen != nullptr) {
            const double plain = std::max(hornerRelativeError(num, k, c, s), hornerRelativeError(den, n, c, s));
            if (plain > kPlainAccuracy) {
                const double half = std::sin(p / 2), wRe = -2 * half * half;
                const double shifted = std::max(hornerRelativeError(shiftedNum, k, wRe, s),
                                                hornerRelativeError(shiftedDen, n, wRe, s));
                if (shifted < plain) {
                    evaluateTransferFunction(shiftedNum, k, shiftedDen, n, wRe, s, re, im);
                    return;
                }
            }
        }
        evaluateTransferFunction(num, k, den, n, c, s, re, im);
    }
};

// The gain-margin pair: the critical gains -1/x of the real-axis crossings
// G = x closest to 1 from below and from above, with their frequencies. A
// crossing at G = 0 has no finite critical gain and changes nothing.
struct GainPair {
    double lower = -kInf, upper = kInf, wLower = 0, wUpper = 0;
    void update(double x, double w) {
        if (x == 0 || std::isnan(x)) return;
        const double gain = -1 / x;
        if (gain < 1) {
            if (gain > lower) {
                lower = gain;
                wLower = w;
            }
        } else if (gain < upper) {
            upper = gain;
            wUpper = w;
        }
    }
};

// Bisections on [from, to]: the lower end moves to the midpoint while the
// test there differs from `after`. The last midpoint, with G there.
template <typename Test>
double bisect(const Loop& loop, double from, double to, int32_t times, bool after, Test test, double* re,
              double* im) {
    double lo = from, hi = to, mid = to;
    for (int32_t i = 0; i < times; ++i) {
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

// num(-1)/den(-1); a numerator value within the rounding of its sum is 0.
double valueAtMinusOne(const double* num, int32_t k, const double* den, int32_t n) {
    double numValue = 0, numSize = 0, denValue = 0;
    for (int32_t i = 0; i <= k; ++i) {
        const double term = (k - i) % 2 == 0 ? num[i] : -num[i];
        numValue += term;
        numSize += std::fabs(term);
    }
    for (int32_t i = 0; i <= n; ++i) denValue += (n - i) % 2 == 0 ? den[i] : -den[i];
    if (std::fabs(numValue) <= 4 * (k + 1) * kEpsilon * numSize) return 0;
    return numValue / denValue;
}

// num(s)/den(s) as s goes to infinity, from the leading coefficients:
// exactly 0 for a strictly proper loop.
double valueAtInfinity(const double* num, int32_t k, const double* den, int32_t n) {
    int32_t nFirst = 0, dFirst = 0;
    while (nFirst < k && num[nFirst] == 0) ++nFirst;
    while (dFirst < n && den[dFirst] == 0) ++dFirst;
    const int32_t numDegree = k - nFirst, denDegree = n - dFirst;
    if (num[nFirst] == 0 || numDegree < denDegree) return 0;
    if (numDegree > denDegree || den[dFirst] == 0) return num[nFirst] / 0.0;
    return num[nFirst] / den[dFirst];
}

// Where the scan of a loop starts and ends, and whether it has a pole at
// z = 1 (s = 0). A continuous loop: after w = 0, the log scan from wLow
// (position logFrom) up to wHigh (position logEnd), beyond which neither
// the phase nor the gain can cross any more. A discrete loop: after
// theta = 0, the log scan from `first` merged with the steps of pi/200.
struct ScanRange {
    bool integrator = false;
    double first = 0, logEnd = 0;
};

ScanRange continuousRange(Loop* scan) {
    const Loop& loop = *scan;
    ScanRange range;
    const int32_t denRoots = rootsAtZero(loop.den, loop.n), numRoots = rootsAtZero(loop.num, loop.k);
    range.integrator = denRoots > 0;
    int32_t nFirst = 0, dFirst = 0;
    while (nFirst < loop.k && loop.num[nFirst] == 0) ++nFirst;
    while (dFirst < loop.n && loop.den[dFirst] == 0) ++dFirst;
    const double highCrossing = asymptoteCrossing(loop.num[nFirst], loop.k - nFirst, loop.den[dFirst], loop.n - dFirst);
    double wHigh =
        kBeyondRoots * std::max({rootMagnitudeBound(loop.den, loop.n), rootMagnitudeBound(loop.num, loop.k), 1.0});
    if (!std::isinf(highCrossing)) wHigh = std::max(wHigh, kBeyondRoots * highCrossing);
    // Horner's scheme must not overflow at the end.
    wHigh = std::min(wHigh, std::pow(10.0, 200.0 / std::max(loop.n, 1)));
    double wLow = std::min({nonzeroRootMagnitudeFloor(loop.den, loop.n - denRoots),
                            nonzeroRootMagnitudeFloor(loop.num, loop.k - numRoots), 1.0}) /
                  kBeyondRoots;
    wLow = std::max(wLow, wHigh / kWidestLogScan);
    const double lowCrossing = asymptoteCrossing(lowestCoefficient(loop.num, loop.k, numRoots), numRoots,
                                                 lowestCoefficient(loop.den, loop.n, denRoots), denRoots);
    if (!std::isinf(lowCrossing)) wLow = std::min(wLow, lowCrossing / kBeyondRoots);
    wLow = std::max(wLow, kLowestFrequency);
    scan->logFrom = 2 * std::atan(wLow);
    scan->wFrom = wLow;
    range.first = scan->logFrom;
    range.logEnd = scan->logFrom + std::log(wHigh / wLow);
    return range;
}

// The distances of the roots from z = 1 and the asymptote about it, from
// the polynomials shifted there, which the scan keeps for its evaluations
// near z = 1. work: 3(n + 1) cells: the shifted den in the first n + 1, the
// shifted num in the next k + 1 (each needs as many again while it is
// computed).
ScanRange discreteRange(Loop* scan, double* work) {
    const Loop& loop = *scan;
    ScanRange range;
    double* shiftedDen = work;
    double* shiftedNum = work + (loop.n + 1);
    const int32_t denRoots = rootsAtOne(loop.den, loop.n, shiftedDen);
    range.integrator = denRoots > 0;
    const int32_t numRoots = rootsAtOne(loop.num, loop.k, shiftedNum);
    // The roots other than those at w = 0: the shifted polynomials divided
    // by w^roots.
    const double floor = std::min(nonzeroRootMagnitudeFloor(shiftedDen, loop.n - denRoots),
                                  nonzeroRootMagnitudeFloor(shiftedNum, loop.k - numRoots));
    const double denLowest = lowestCoefficient(shiftedDen, loop.n, denRoots);
    const double numLowest = lowestCoefficient(shiftedNum, loop.k, numRoots);
    const double low = std::min({floor, asymptoteCrossing(numLowest, numRoots, denLowest, denRoots), 1.0});
    range.first = std::max(low / kBeyondRoots, kLowestFrequency);
    scan->shiftedDen = shiftedDen;
    scan->shiftedNum = shiftedNum;
    return range;
}

// The scan of a loop whose closed loop is stable. Frequencies come out as
// angles for a discrete loop, in rad/s for a continuous one. work: 3(n + 1)
// cells for a discrete loop, none for a continuous one.
void scanMargins(const Loop& loop, double* pm, double* wpm, double gm[2], double wgm[2], double* work) {
    const double top = loop.continuous ? kInf : M_PI;  // the frequency of z = -1
    GainPair pair;
    pair.wUpper = top;
    Loop scan = loop;
    const ScanRange range = loop.continuous ? continuousRange(&scan) : discreteRange(&scan, work);
    *pm = kNoCrossover;
    *wpm = 0;
    double re = 0, im = 0;
    const auto belowAxis = [](double, double i) { return i < 0; };
    const auto insideCircle = [](double r, double i) { return r * r + i * i < 1; };
    // Without a pole there, w = 0 first: G is real there, a crossing of the
    // real axis, and a gain crossover at w = 0 itself when |G| = 1 exactly.
    // The scan proper starts after it.
    double theta = range.first;
    if (!range.integrator) {
        scan.at(0, &re, &im);
        pair.update(re, 0);
        const bool onCircle = re * re + im * im == 1;
        if (onCircle) *pm = std::fabs(std::atan2(-im, -re));
        const bool inside = insideCircle(re, im);
        scan.at(theta, &re, &im);
        const bool insideNext = insideCircle(re, im);
        if (insideNext != inside && !onCircle) {
            double cr = 0, ci = 0;
            const double crossing = bisect(scan, 0, theta, kBisections, insideNext, insideCircle, &cr, &ci);
            *pm = std::fabs(std::atan2(-ci, -cr));
            *wpm = scan.frequency(crossing);
        }
    } else {
        scan.at(theta, &re, &im);
    }
    bool below = im < 0;
    bool inside = insideCircle(re, im);
    // The steps of pi/200 as the scan always took them (a running sum).
    double gridTheta = 0;
    bool onGrid = false;
    if (!scan.continuous)
        while (gridTheta <= theta) gridTheta += kStep;
    for (;;) {
        const double previous = theta;
        int32_t bisections = kLogBisections;
        if (!scan.continuous) {
            const double logNext = theta * kLogGrowth;
            if (logNext < gridTheta) {
                theta = logNext;
                onGrid = false;
            } else {
                if (onGrid) bisections = kBisections;
                theta = gridTheta;
                gridTheta += kStep;
                onGrid = true;
            }
            if (theta > 1.01 * M_PI) break;
        } else {
            theta += kLogStep;
            if (theta > range.logEnd + kLogStep) break;
        }
        scan.at(theta, &re, &im);
        const double tolerance = kEpsilon * (std::fabs(re) + std::fabs(im));
        const bool belowNext = below ? im < tolerance : im < -tolerance;
        if (im == 0) {
            pair.update(re, scan.frequency(theta));
        } else if (belowNext != below) {
            if (loop.continuous || theta < M_PI) {
                double cr = 0, ci = 0;
                const double crossing = bisect(scan, previous, theta, bisections, belowNext, belowAxis, &cr, &ci);
                pair.update(cr, scan.frequency(crossing));
            } else {
                pair.update(valueAtMinusOne(loop.num, loop.k, loop.den, loop.n), M_PI);
            }
        }
        below = belowNext;
        const bool insideNext = insideCircle(re, im);
        if (insideNext != inside) {
            double cr = 0, ci = 0;
            const double crossing = bisect(scan, previous, theta, bisections, insideNext, insideCircle, &cr, &ci);
            const double phi = std::fabs(std::atan2(-ci, -cr));
            if (phi < *pm) {
                *pm = phi;
                *wpm = scan.frequency(crossing);
            }
        }
        inside = insideNext;
    }
    // The crossing at z = -1 (infinite frequency of a continuous loop).
    pair.update(loop.continuous ? valueAtInfinity(loop.num, loop.k, loop.den, loop.n)
                                : valueAtMinusOne(loop.num, loop.k, loop.den, loop.n),
                top);
    gm[0] = cleanMargin(pair.lower, loop.den[0], -kInf);
    gm[1] = cleanMargin(pair.upper, loop.den[0], kInf);
    wgm[0] = pair.wLower;
    wgm[1] = pair.wUpper;
}

}  // namespace

bool isDiscreteStable(int32_t n, const double* den, const double* num, int32_t k, double* work) {
    if (num == nullptr) k = -1;
    // The degrees of den, num and den + num from their first nonzero
    // coefficients (-1 for zero); a rounded sum is zero exactly when the
    // sum is.
    const auto sumAt = [&](int32_t i) { return den[i] + (i >= n - k ? num[i - (n - k)] : 0); };
    int32_t denFirst = 0, numFirst = 0, sumFirst = 0;
    while (denFirst <= n && den[denFirst] == 0) ++denFirst;
    while (numFirst <= k && num[numFirst] == 0) ++numFirst;
    while (sumFirst <= n && sumAt(sumFirst) == 0) ++sumFirst;
    if (n - sumFirst < std::max(n - denFirst, k - numFirst)) return false;
    return rootsInsideUnitCircle(den, n, num, k, work);
}

bool computeDiscreteMargins(int32_t n, const double* den, const double* num, int32_t k, double* pm, double* wpm,
                            double gm[2], double wgm[2], double* work) {
    if (!isDiscreteStable(n, den, num, k, work)) return false;
    scanMargins(Loop{num, k, den, n}, pm, wpm, gm, wgm, work);
    return true;
}

bool isContinuousStable(int32_t degree, double* poly) {
    double* c = poly;
    if (c[0] == 0 || std::isnan(c[0])) return false;
    if (c[0] < 0)
        for (int32_t i = 0; i <= degree; ++i) c[i] = -c[i];
    for (int32_t d = degree; d > 0; --d, ++c) {
        if (!(c[1] > 0)) return false;
        const double r = c[0] / c[1];
        for (int32_t i = 2; i + 1 <= d; i += 2) c[i] -= r * c[i + 1];
    }
    return true;
}

bool computeContinuousMargins(double* work, const double* num, int32_t k, const double* den, int32_t n, double* pm,
                              double* wpm, double gm[2], double wgm[2]) {
    std::memcpy(work, den, sizeof(double) * (n + 1));
    for (int32_t i = 0; i <= k; ++i) work[n - k + i] += num[i];
    // Rows padded with leading zeros keep their own degrees; the closed loop
    // is improper (and so unstable) only when den + num loses degree below
    // both of them.
    int32_t denFirst = 0, numFirst = 0, sumFirst = 0;
    while (denFirst < n && den[denFirst] == 0) ++denFirst;
    while (numFirst < k && num[numFirst] == 0) ++numFirst;
    while (sumFirst < n && work[sumFirst] == 0) ++sumFirst;
    if (n - sumFirst < std::max(n - denFirst, k - numFirst)) return false;
    if (!isContinuousStable(n - sumFirst, work + sumFirst)) return false;
    Loop loop{num, k, den, n};
    loop.continuous = true;
    scanMargins(loop, pm, wpm, gm, wgm, work);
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
    const int32_t cells = 3 * (degree + 1);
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
