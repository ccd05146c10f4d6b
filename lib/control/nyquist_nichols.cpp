/*
 * Traces a Nyquist curve (real against imaginary part) or a Nichols curve (unwrapped phase against
 * gain) of num/den into one caller buffer laid out as [count, x..., y..., optional
 * frequencies...], with 4 * kDepth cells of pending points at its end. Tracer walks the angle
 * theta from lo to hi in steps of kStep, evaluating the model at (cos theta, sin theta). It
 * bisects on a stack of at most kDepth entries wherever a new point strays from the straight
 * continuation of the stored ones. Continuous models are first mapped with substituteBilinear, and
 * their frequencies come back as tan(theta / 2).
 */
#include "lib/control/nyquist_nichols.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "lib/control/discretize.h"
#include "lib/control/lti_eval.h"

namespace kvx {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kStep = 0.05;            // the angle step of the trace
constexpr double kSmallestStep = kStep / 256;  // a jump past a corner is accepted below it
constexpr double kAngleEps = 2.22e-15;
constexpr int32_t kDepth = 8;             // entries of the subdivision stack
constexpr int64_t kScratchCells = 4 * kDepth;
// Below this gain the phase carries no information, so the previous stored phase is repeated.
constexpr double kTinyGain = 1e-9;

// The pending points of the subdivision: angle, left neighbour, x and y.
struct Pending {
    double* theta;
    double* left;
    double* x;
    double* y;
    explicit Pending(double* scratch)
        : theta(scratch), left(scratch + kDepth), x(scratch + 2 * kDepth), y(scratch + 3 * kDepth) {}
};

// The curve under construction and the model behind it.
class Tracer {
public:
    Tracer(const TraceModel& model, bool bilinear, const TraceSettings& s, bool nichols, double* out, int64_t space)
        : model_(model), bilinear_(bilinear), s_(s), nichols_(nichols), out_(out),
          pending_(out + std::max<int64_t>(space - kScratchCells, 0)) {
        // The x, y and optional w arrays each get cap_ cells after the count cell; below five
        // points nothing is traced.
        const int64_t room = (space - kScratchCells) / (s.keepFrequencies ? 3 : 2);
        cap_ = std::min(s.maxPoints, room);
    }

    int64_t run() {
        if (cap_ < 5) {
            out_[0] = 0;
            return 1;
        }
        x_ = out_ + 1;
        y_ = x_ + cap_;
        w_ = y_ + cap_;
        // firstPoint must come before any point call, because the Nichols phase unwraps against
        // x_[n_ - 1], which needs n_ >= 1.
        firstPoint();
        if (!nichols_ && r0_ != 0) enterView();
        mainTrace();
        lastPoint();
        return compact();
    }

private:
    void evaluate(double theta, double* re, double* im) const {
        if (s_.evaluations != nullptr) ++*s_.evaluations;
        evaluateTransferFunction(model_.num, model_.numDegree, model_.den, model_.denDegree, std::cos(theta),
                                 std::sin(theta), re, im);
    }
    // The stored frequency of angle theta.
    double frequency(double theta, bool mirror) const {
        // tan(theta / 2) undoes the angle 2 atan(w) set in traceContinuous: theta = pi / 2 gives w
        // = 1.
        const double w = bilinear_ ? std::tan(theta / 2) : theta;
        return mirror && s_.negFreq ? -w : w;
    }
    // The phase the delay adds at theta.
    double delayPhase(double theta, bool mirror) const {
        if (!bilinear_ || s_.delay == 0) return 0;
        // The delay lags the phase by delay times frequency: with delay 0.5 at theta = pi / 2, phi
        // = -0.5. The mirrored negative frequency flips the sign.
        const double phi = s_.delay * std::tan(theta / 2);
        return mirror && s_.negFreq ? phi : -phi;
    }
    int32_t region(double x, double y) const { return nichols_ ? nicholsRegion(x, y, s_) : nyquistRegion(x, y, s_); }

    // A point of the curve at theta: mirrored with negFreq unless plain,
    // turned by the delay unless bare.
    void point(double theta, bool mirror, bool withDelay, double* x, double* y) const {
        double re = 0, im = 0;
        evaluate(mirror && s_.negFreq ? -theta : theta, &re, &im);
        const double phi = withDelay ? delayPhase(theta, mirror) : 0;
        if (!nichols_) {
            if (phi != 0) {
                const double c = std::cos(phi), sn = std::sin(phi);
                const double r = re * c - im * sn;
                im = re * sn + im * c;
                re = r;
            }
            *x = re;
            *y = im;
            return;
        }
        const double gain = std::sqrt(re * re + im * im);
        const double last = x_[n_ - 1];
        *x = gain <= kTinyGain ? last : unwrapPhase(std::atan2(im, re) + phi, last);
        *y = gain;
    }

    void store(int64_t at, double x, double y, double w) {
        x_[at] = x;
        y_[at] = y;
        if (s_.keepFrequencies) w_[at] = w;
    }

    // Point 0 at lo, neither mirrored nor delayed.
    void firstPoint() {
        const double lo = s_.lo;
        double re = 0, im = 0;
        evaluate(lo, &re, &im);
        n_ = 1;
        if (nichols_) {
            // At lo == 0 the phase is pinned to pi for a negative real part and to 0 otherwise. A
            // Nichols trace always starts as region 0.
            const double phase = lo == 0 ? (re < 0 ? kPi : 0) : std::atan2(im, re);
            store(0, phase, std::sqrt(re * re + im * im), frequency(lo, false));
            rLast_ = rPrev_ = 0;
        } else {
            store(0, re, im, frequency(lo, false));
            r0_ = rLast_ = rPrev_ = nyquistRegion(re, im, s_);
        }
        thetaLast_ = lo;
    }

    // Point 0 becomes the point (x, y) at theta.
    void moveFirst(double theta, double x, double y, int32_t r) {
        store(0, x, y, frequency(theta, true));
        r0_ = rLast_ = rPrev_ = r;
    }

    // Regions 1 to 8 circle the view in order (right, upper right, above, upper left, left, lower
    // left, below, lower right), so adjacent regions differ by 1, or by 7 across 8 and 1.
    static bool neighbours(int32_t a, int32_t b) { return a - b == 1 || b - a == 1 || a - b == 7 || b - a == 7; }

    // From a first point outside the view, the last point outside before
    // the curve enters it.
    void enterView() {
        const double hi = s_.hi;
        double step = kStep;
        double theta = s_.lo + kStep;
        double x = 0, y = 0;
        bool entered = false;
        while (theta < hi) {
            point(theta, true, true, &x, &y);
            const int32_t r = nyquistRegion(x, y, s_);
            if (r == 0) {
                entered = true;
                break;
            }
            if (r == r0_ || neighbours(r, r0_)) {
                moveFirst(theta, x, y, r);
                thetaLast_ = theta;
            } else {
                // The curve jumped past a corner: look closer, up to a point.
                theta -= step;
                step /= 2;
                if (step < kSmallestStep) {
                    theta += step;
                    step = kStep;
                    r0_ = rLast_ = rPrev_ = r;
                }
            }
            theta += step;
        }
        // When the curve never enters, point 0 is the last outside point and mainTrace continues
        // from thetaLast_.
        if (!entered) return;
        // Closer to the entry from outside.
        while (theta - thetaLast_ > kAngleEps * theta) {
            const double t = 0.3 * theta + 0.7 * thetaLast_;
            point(t, true, true, &x, &y);
            const int32_t r = nyquistRegion(x, y, s_);
            if (r == 0) break;
            moveFirst(t, x, y, r);
            thetaLast_ = t;
        }
        // Then half, a quarter and so on of the remaining gap from thetaLast_ are tried, and point
        // 0 moves to the first of them still outside.
        for (double f = 0.5; (theta - thetaLast_) * f > kAngleEps * theta; f /= 2) {
            const double t = thetaLast_ + (theta - thetaLast_) * f;
            point(t, true, true, &x, &y);
            const int32_t r = nyquistRegion(x, y, s_);
            if (r != 0) {
                moveFirst(t, x, y, r);
                thetaLast_ = t;
                break;
            }
        }
    }

    // Whether pending entry k deviates too far from the straight
    // continuation of the stored points.
    bool deviates(int32_t k, double xk, double yk) const {
        // No subdivision once the next entry would fill the stack, or when n_ is within k + 67 of
        // cap_.
        if (k >= kDepth - 1 || n_ >= cap_ - k - 67) return false;
        const double xl = x_[n_ - 1], yl = y_[n_ - 1];
        if (!nichols_) {
            double d = std::fabs(xk - xl) + std::fabs(yk - yl);
            if (d > s_.tolX && n_ >= 2) {
                const double xp = x_[n_ - 2], yp = y_[n_ - 2];
                // Past tolX in L1 distance, the test switches to the candidate's distance from the
                // line through the last two stored points: 3 |cross| over the L1 length of the
                // last segment. Example: prev (0, 0), last (1, 0), candidate (2, 0.1) gives 3 *
                // 0.1 / 1 = 0.3.
                d = 3 * std::fabs((yp - yk) * (xl - xk) - (xp - xk) * (yl - yk)) /
                    (std::fabs(yl - yp) + std::fabs(xl - xp));
            }
            return d > s_.tolX;
        }
        const double tolX = s_.tolX, tolY = s_.tolY;
        // In dB mode, gains compare by log ratio, so tolY acts as a relative tolerance.
        auto gainDelta = [&](double a, double b) { return s_.dB ? std::log(a / b) : a - b; };
        double dPhase = std::fabs(xl - xk);
        double dGain = std::fabs(gainDelta(yl, yk));
        // Within ten tolerances, the line-distance test runs in phase units with the gain rescaled
        // by tolX / tolY; beyond that, the raw deltas decide.
        if ((dPhase > tolX || dGain > tolY) && dPhase < 10 * tolX && dGain < 10 * tolY && n_ >= 2) {
            const double xp = x_[n_ - 2], yp = y_[n_ - 2];
            dPhase = 3 * std::fabs((xl - xk) * gainDelta(yp, yk) - (xp - xk) * gainDelta(yl, yk)) /
                     (std::fabs(gainDelta(yl, yp)) + std::fabs(xl - xp) * tolY / tolX);
            dGain = 0;
        }
        return dPhase > tolX || dGain > tolY;
    }

    void evaluatePending(int32_t k) {
        point(pending_.theta[k], true, true, &pending_.x[k], &pending_.y[k]);
    }

    void mainTrace() {
        const double hi = s_.hi;
        int32_t k = 0;
        pending_.theta[0] = nichols_ ? thetaLast_ + kStep : std::min(thetaLast_ + kStep, hi);
        pending_.left[0] = thetaLast_;
        evaluatePending(0);
        while (n_ < cap_ - 3) {
            const double xk = pending_.x[k], yk = pending_.y[k];
            const bool far = deviates(k, xk, yk);
            const int32_t rk = region(xk, yk);
            // A stray point is bisected toward its left neighbour, unless it lies outside the view
            // in the same region as the last stored point.
            if (far && (rk == 0 || rk != rLast_)) {
                pending_.theta[k + 1] = (pending_.left[k] + pending_.theta[k]) / 2;
                pending_.left[k + 1] = pending_.left[k];
                evaluatePending(++k);
                continue;
            }
            const double w = frequency(pending_.theta[k], true);
            // A third consecutive point in one outside region overwrites the previous one, so an
            // excursion keeps only its first and latest points.
            if (rk != 0 && rk == rLast_ && rk == rPrev_) {
                // Another point of a stretch outside the view.
                store(n_ - 1, xk, yk, w);
            } else {
                store(n_++, xk, yk, w);
                rPrev_ = rLast_;
                rLast_ = rk;
            }
            if (k > 0) {
                // On popping, the parent's left edge becomes the accepted angle, so the parent is
                // retested against the new last point and any further midpoint falls between the
                // two.
                pending_.left[k - 1] = pending_.theta[k];
                --k;
                continue;
            }
            thetaLast_ = pending_.theta[0];
            const double next = std::min(thetaLast_ + kStep, hi);
            // Not below hi, or an angle too large to move on.
            if (!(thetaLast_ < hi) || !(next > thetaLast_)) break;
            pending_.theta[0] = next;
            pending_.left[0] = thetaLast_;
            evaluatePending(0);
        }
    }

    // The point at hi, not mirrored.
    void lastPoint() {
        const double hi = s_.hi;
        // At hi = pi the bilinear frequency is set to infinity directly rather than taken from
        // tan.
        const double w = bilinear_ && hi == kPi ? std::numeric_limits<double>::infinity() : frequency(hi, false);
        if (!nichols_) {
            double x = 0, y = 0;
            point(hi, false, true, &x, &y);
            store(n_++, x, y, w);
            return;
        }
        double re = 0, im = 0;
        evaluate(hi, &re, &im);
        const double gain = std::sqrt(re * re + im * im);
        const double last = x_[n_ - 1];
        // With a bilinear delay, the endpoint phase is not recomputed and repeats the last one, as
        // for a vanishing gain.
        const bool keepPhase = gain <= kTinyGain || (bilinear_ && s_.delay != 0);
        store(n_++, keepPhase ? last : unwrapPhase(std::atan2(im, re), last), gain, w);
    }

    int64_t compact() {
        // y moves down to follow the n_ x values, and w follows y. memmove is used because source
        // and target can overlap.
        std::memmove(out_ + 1 + n_, y_, sizeof(double) * static_cast<size_t>(n_));
        if (s_.keepFrequencies) std::memmove(out_ + 1 + 2 * n_, w_, sizeof(double) * static_cast<size_t>(n_));
        out_[0] = static_cast<double>(n_);
        return 1 + (s_.keepFrequencies ? 3 : 2) * n_;
    }

    const TraceModel& model_;
    bool bilinear_;
    const TraceSettings& s_;
    bool nichols_;
    double* out_;
    Pending pending_;
    int64_t cap_ = 0;
    double* x_ = nullptr;
    double* y_ = nullptr;
    double* w_ = nullptr;
    int64_t n_ = 0;
    int32_t r0_ = 0, rLast_ = 0, rPrev_ = 0;  // regions of point 0 and the last two stored points
    double thetaLast_ = 0;
};

// The continuous-time trace: the mapped model at the top of the region,
// the angles of the frequency range, the tracer below.
int64_t traceContinuous(const TraceModel& model, const TraceSettings& s, double* out, int64_t space, bool nichols) {
    const int64_t work = continuousTraceWorkCells(model);
    const int64_t below = space - work;
    const int64_t room = (below - kScratchCells) / (s.keepFrequencies ? 3 : 2);
    if (std::min(s.maxPoints, room) < 5) {
        out[0] = 0;
        return 1;
    }
    // Neither polynomial is scaled: a pole at s = 1 leaves the mapped
    // denominator without its leading term.
    const int32_t degree = std::max(model.numDegree, model.denDegree);
    // The work cells sit at the top of out: degree + 1 cells of substitution scratch, then the
    // mapped num and den, both padded to the common degree.
    double* scratch = out + below;
    double* num = scratch + (degree + 1);
    double* den = num + (degree + 1);
    substituteBilinear(model.num, model.numDegree, model.num, degree, num, nullptr, scratch, 1, -1, 1, 1);
    substituteBilinear(model.den, model.denDegree, model.den, degree, den, nullptr, scratch, 1, -1, 1, 1);
    TraceModel mapped;
    mapped.num = num;
    mapped.numDegree = degree;
    mapped.den = den;
    mapped.denDegree = degree;
    TraceSettings angles = s;
    angles.lo = 2 * std::atan(s.lo);
    // Frequency w maps to angle 2 atan(w), so w = 1 gives pi / 2; hi == 0 means tracing up to pi,
    // infinite frequency.
    angles.hi = s.hi == 0 ? kPi : 2 * std::atan(s.hi);
    Tracer tracer(mapped, true, angles, nichols, out, below);
    return tracer.run();
}

}  // namespace

int32_t nyquistRegion(double x, double y, const TraceSettings& s) {
    const bool right = x > s.xMax, left = x < s.xMin, above = y > s.yMax, below = y < s.yMin;
    if (right) return above ? 2 : below ? 8 : 1;
    if (left) return above ? 4 : below ? 6 : 5;
    return above ? 3 : below ? 7 : 0;
}

int32_t nicholsRegion(double phase, double gain, const TraceSettings& s) {
    // Phase picks a column (0, 3, 6) and gain a row (0, 1, 2), so 0 means inside. Phase below xMin
    // with gain above yMax gives 5.
    const int32_t x = phase < s.xMin ? 3 : phase > s.xMax ? 6 : 0;
    const int32_t y = gain < s.yMin ? 1 : gain > s.yMax ? 2 : 0;
    return x + y;
}

int64_t traceNyquistCurve(const TraceModel& model, bool bilinear, const TraceSettings& s, double* out,
                          int64_t space) {
    Tracer tracer(model, bilinear, s, false, out, space);
    return tracer.run();
}

int64_t traceNicholsCurve(const TraceModel& model, bool bilinear, const TraceSettings& s, double* out,
                          int64_t space) {
    Tracer tracer(model, bilinear, s, true, out, space);
    return tracer.run();
}

int64_t continuousTraceWorkCells(const TraceModel& model) {
    return 3 * (int64_t{std::max(model.numDegree, model.denDegree)} + 1);
}

int64_t traceNyquistDiscrete(const TraceModel& model, const TraceSettings& s, double* out, int64_t space) {
    TraceSettings plain = s;
    plain.delay = 0;
    return traceNyquistCurve(model, false, plain, out, space);
}

int64_t traceNicholsDiscrete(const TraceModel& model, const TraceSettings& s, double* out, int64_t space) {
    TraceSettings plain = s;
    plain.delay = 0;
    return traceNicholsCurve(model, false, plain, out, space);
}

int64_t traceNyquistContinuous(const TraceModel& model, const TraceSettings& s, double* out, int64_t space) {
    return traceContinuous(model, s, out, space, false);
}

int64_t traceNicholsContinuous(const TraceModel& model, const TraceSettings& s, double* out, int64_t space) {
    return traceContinuous(model, s, out, space, true);
}

}  // namespace kvx
