#include "lib/control/root_locus.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "engine/vm/kernel_cancel.h"
#include "lib/numerics/polynomials.h"

namespace kvx {

namespace {

constexpr double kNoTotal = 1e9;          // the last total before any step, and a forced refinement
constexpr double kGreedyBound = 1e30;     // no pair is farther apart than this
constexpr double kLevelStep = 0.02;       // the step of level 0
constexpr double kLastStepFrom = 0.995;   // a level-0 target above this becomes 1
constexpr double kJumpFactor = 100;       // a total this much above the last one is a jump
constexpr double kSamePoint = 0.0002;     // of the view's size: a point that replaces the last one
constexpr double kAxisReach = 100;        // tolerances within which a branch meets the real axis
constexpr double kDistinctAxisPoint = 1e-9;
constexpr double kFarReach = 2;           // of the view's largest coordinate: a root surely outside it
constexpr double kFarRatio = 4;           // a root passing through infinity against the others
constexpr int32_t kCrossingHalvings = 60;

double distance(double re0, double im0, double re1, double im1) {
    return std::fabs(re0 - re1) + std::fabs(im0 - im1);
}

// Strictly on opposite sides of the real axis.
bool oppositeSides(double im0, double im1) { return im0 != 0 && im1 != 0 && (im0 > 0) != (im1 > 0); }

bool anyNaN(const double* re, const double* im, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        if (std::isnan(re[i]) || std::isnan(im[i])) return true;
    return false;
}

// The largest distance among the pairs of which a part lies off the real axis.
double largestOffAxis(const double* endRe, const double* endIm, const double* rootRe, const double* rootIm,
                      int32_t r, const double* assignment) {
    double largest = 0;
    for (int32_t i = 0; i < r; ++i) {
        const int32_t b = static_cast<int32_t>(assignment[i]);
        if (b < 0 || (rootIm[i] == 0 && endIm[b] == 0)) continue;
        largest = std::max(largest, distance(rootRe[i], rootIm[i], endRe[b], endIm[b]));
    }
    return largest;
}

// A new root off the axis whose exact conjugate is also new must continue
// the exact conjugate of its own branch end.
bool conjugateConsistent(const double* endRe, const double* endIm, const double* rootRe, const double* rootIm,
                         int32_t r, const double* assignment) {
    for (int32_t i = 0; i < r; ++i) {
        const int32_t b = static_cast<int32_t>(assignment[i]);
        if (rootIm[i] == 0 || endIm[b] == 0) continue;
        for (int32_t j = 0; j < r; ++j) {
            if (j == i || rootRe[j] != rootRe[i] || rootIm[j] != -rootIm[i]) continue;
            const int32_t c = static_cast<int32_t>(assignment[j]);
            if (endRe[c] != endRe[b] || endIm[c] != -endIm[b]) return false;
        }
    }
    return true;
}

// The branch slots at the front of the block: a count, then up to `room`
// real parts, then up to `room` imaginary parts.
struct Slots {
    double* base;
    int64_t stride;
    int64_t room;
    double& count(int32_t j) const { return base[j * stride]; }
    double* re(int32_t j) const { return base + j * stride + 1; }
    double* im(int32_t j) const { return base + j * stride + 1 + room; }
    int64_t points(int32_t j) const { return static_cast<int64_t>(count(j)); }
    void append(int32_t j, double re0, double im0) const {
        const int64_t k = points(j);
        re(j)[k] = re0;
        im(j)[k] = im0;
        count(j) = static_cast<double>(k + 1);
    }
};

struct Tracer {
    const double* p;
    int32_t degreeP;
    const double* q;
    int32_t degreeQ;
    const RootLocusView& view;
    RootLocusProbe* probe;
    Slots slots;
    int32_t a;
    double* blend = nullptr;
    double* lastRe = nullptr;
    double* lastIm = nullptr;
    double* assignment = nullptr;
    double* scratch = nullptr;
    double* levelRe = nullptr;
    double* levelIm = nullptr;
    int64_t budget = 0;
    // A branch whose root passes through infinity is drawn as two pieces:
    // the second starts at point breakAt of branch breakBranch.
    int32_t breakBranch = -1;
    int64_t breakAt = 0;
    int64_t stepWork = 0;

    // The points a branch may hold: one fewer for the branch that carries
    // a second piece, whose count cell the packing adds.
    int64_t room(int32_t j) const { return slots.room - (j == breakBranch ? 1 : 0); }
    // The first point of the piece a branch is drawing.
    int64_t pieceStart(int32_t j) const { return j == breakBranch ? breakAt : 0; }

    // The roots at x into level `level`; returns their count.
    int32_t rootsAt(double x, int32_t level) {
        double* re = levelRe + int64_t{level} * a;
        double* im = levelIm + int64_t{level} * a;
        if (probe != nullptr) {
            if (probe->count < probe->capacity) probe->x[probe->count] = x;
            ++probe->count;
        }
        if (x < 1) {
            blendRootLocusPolynomial(degreeP, p, q, degreeQ, blend, x);
            computePolyRootsByQuadratics(a, blend, re, im);
            return a;
        }
        if (degreeQ > 0) {
            std::memcpy(blend, q, sizeof(double) * static_cast<size_t>(degreeQ + 1));
            computePolyRootsByQuadratics(degreeQ, blend, re, im);
        }
        return degreeQ;
    }

    void collectEnds() {
        for (int32_t j = 0; j < a; ++j) {
            const int64_t k = slots.points(j);
            lastRe[j] = slots.re(j)[k - 1];
            lastIm[j] = slots.im(j)[k - 1];
        }
    }

    double match(int32_t level, int32_t r, double* largest) {
        return matchRoots(lastRe, lastIm, a, levelRe + int64_t{level} * a, levelIm + int64_t{level} * a, r,
                          assignment, scratch, largest);
    }

    // A branch left without a root at x = 1 (it runs off to infinity) that
    // still ends inside the view.
    bool lostInsideView(int32_t r) const {
        for (int32_t j = 0; j < a; ++j) {
            bool continued = false;
            for (int32_t i = 0; i < r && !continued; ++i) continued = static_cast<int32_t>(assignment[i]) == j;
            if (continued) continue;
            if (lastRe[j] > view.xMin && lastRe[j] < view.xMax && lastIm[j] > view.yMin && lastIm[j] < view.yMax)
                return true;
        }
        return false;
    }

    void addRoots(int32_t level, int32_t r) {
        const double* rootRe = levelRe + int64_t{level} * a;
        const double* rootIm = levelIm + int64_t{level} * a;
        for (int32_t i = 0; i < r; ++i) {
            const int32_t b = static_cast<int32_t>(assignment[i]);
            if (b >= 0) addRoot(b, i, rootRe, rootIm, r);
        }
    }

    void addRoot(int32_t b, int32_t i, const double* rootRe, const double* rootIm, int32_t r) {
        const double re = rootRe[i], im = rootIm[i];
        const int64_t k = slots.points(b);
        // Points of the piece being drawn: its first point stays where it is.
        const int64_t inPiece = k - pieceStart(b);
        double* bRe = slots.re(b);
        double* bIm = slots.im(b);
        const double lRe = bRe[k - 1], lIm = bIm[k - 1];
        const double pRe = inPiece >= 2 ? bRe[k - 2] : 0, pIm = inPiece >= 2 ? bIm[k - 2] : 0;
        auto replaceLast = [&] {
            bRe[k - 1] = re;
            bIm[k - 1] = im;
        };
        if (inPiece >= 2 && pIm == 0 && lIm == 0 && im == 0) {
            bRe[k - 1] = re;
            return;
        }
        if (k >= room(b) - 1) {
            replaceLast();
            return;
        }
        if (inPiece >= 2 && ((pRe < view.xMin && lRe < view.xMin && re < view.xMin) ||
                             (pRe > view.xMax && lRe > view.xMax && re > view.xMax) ||
                             (pIm < view.yMin && lIm < view.yMin && im < view.yMin) ||
                             (pIm > view.yMax && lIm > view.yMax && im > view.yMax))) {
            replaceLast();
            return;
        }
        if (inPiece >= 2 && std::fabs(lRe - re) < kSamePoint * (view.xMax - view.xMin) &&
            std::fabs(lIm - im) < kSamePoint * (view.yMax - view.yMin)) {
            replaceLast();
            return;
        }
        const double reach = kAxisReach * view.tolerance;
        if (im == 0 && lIm != 0 && std::fabs(lRe - re) < reach && std::fabs(lIm) < reach) {
            // Arrival on the real axis: the pair meets where it left the plane.
            for (int32_t j = 0; j < r; ++j) {
                const int32_t c = static_cast<int32_t>(assignment[j]);
                if (j == i || c < 0) continue;
                const int64_t kc = slots.points(c);
                if (slots.re(c)[kc - 1] != lRe || slots.im(c)[kc - 1] != -lIm) continue;
                if (std::fabs(rootRe[j] - re) > kDistinctAxisPoint) {
                    slots.append(b, lRe, 0);
                    if (kc < room(c)) slots.append(c, lRe, 0);
                    budget -= 4;
                }
                break;
            }
        } else if (lIm == 0 && im != 0 && std::fabs(lRe - re) < reach && std::fabs(im) < reach) {
            // Departure from the real axis: the pair leaves from one point.
            for (int32_t j = 0; j < r; ++j) {
                if (rootRe[j] != re || rootIm[j] != -im) continue;
                const int32_t c = static_cast<int32_t>(assignment[j]);
                if (c < 0) break;
                const int64_t kc = slots.points(c);
                const int64_t at = j < i && kc >= 2 ? kc - 2 : kc - 1;
                if (std::fabs(lRe - slots.re(c)[at]) > kDistinctAxisPoint) {
                    slots.append(b, re, 0);
                    budget -= 4;
                }
                break;
            }
        }
        slots.append(b, re, im);
        budget -= 2;
    }

    // Steps x from `from` to `end` (at 1 the roots of Q close the trace),
    // bisecting where the branches jump. False when the budget ran out or
    // a cancel request ended the trace before `end`.
    bool span(double from, double end, double* target, double* previous) {
        const double snapFrom = end >= 1 ? kLastStepFrom : end - (1 - kLastStepFrom);
        previous[0] = from;
        target[0] = from + kLevelStep;
        if (target[0] > snapFrom) target[0] = end;
        int32_t level = 0;
        double lastTotal = kNoTotal;
        while (budget > 0) {
            if (kernelWork(stepWork)) return false;
            double x = target[level];
            int32_t r = rootsAt(x, level);
            collectEnds();
            double largest = 0;
            double total = match(level, r, &largest);
            if (x >= 1 && lostInsideView(r)) largest = total = lastTotal = kNoTotal;
            if (level < kRootLocusLevels - 1 && realRootsMet(level, r, previous[level], x))
                largest = total = lastTotal = kNoTotal;
            if (level < kRootLocusLevels - 1 && largest > view.tolerance && total < kJumpFactor * lastTotal) {
                // Bisect the step at the next level.
                previous[level + 1] = previous[level];
                target[level + 1] = (previous[level] + target[level]) / 2;
                lastTotal = total;
                ++level;
                continue;
            }
            if (total >= kJumpFactor * lastTotal && level > 0) {
                // The finer step matched far worse: take the coarser step.
                --level;
                x = target[level];
                r = rootsAt(x, level);
                total = match(level, r, nullptr);
            }
            lastTotal = total;
            addRoots(level, r);
            if (x >= end) return true;
            if (level == 0) {
                previous[0] = target[0];
                target[0] += kLevelStep;
                if (target[0] > snapFrom) target[0] = end;
                lastTotal = kNoTotal;
            } else {
                --level;
                previous[level] = x;
            }
            if (target[level] > end) return false;
        }
        return false;
    }

    // The direction in which a simple real root s of B_x moves as x grows:
    // the sign of -(dB/dx) / (dB/ds), with B_x in `blend`.
    double realVelocity(double s) const {
        double slope = 0, ps = 0, qs = 0;
        for (int32_t k = 0; k < degreeP; ++k) slope = slope * s + (degreeP - k) * blend[k];
        for (int32_t k = 0; k <= degreeP; ++k) ps = ps * s + p[k];
        for (int32_t k = 0; k <= degreeQ; ++k) qs = qs * s + q[k];
        const double alongX = -ps + (q[0] != 0 ? qs / std::fabs(q[0]) : 0);
        return -alongX / slope;
    }

    // Whether two real roots met within the step from x0 to x1 although
    // every real branch end found a real root: a real root moves one way
    // until it meets another, so paired real roots that swap their order,
    // or a real root whose move goes against its direction at either end,
    // left the axis and came back between the two samples. Only moves in
    // the view and beyond the tolerance count: they would show.
    bool realRootsMet(int32_t level, int32_t r, double x0, double x1) {
        const double* re = levelRe + int64_t{level} * a;
        const double* im = levelIm + int64_t{level} * a;
        auto inView = [&](double v) { return v > view.xMin && v < view.xMax && view.yMin < 0 && view.yMax > 0; };
        auto realPair = [&](int32_t i) {
            const int32_t b = static_cast<int32_t>(assignment[i]);
            return b >= 0 && im[i] == 0 && lastIm[b] == 0 && (inView(re[i]) || inView(lastRe[b]));
        };
        for (int32_t i = 0; i < r; ++i) {
            if (!realPair(i)) continue;
            const double from = lastRe[static_cast<int32_t>(assignment[i])];
            for (int32_t j = i + 1; j < r; ++j) {
                if (!realPair(j)) continue;
                const double before = from - lastRe[static_cast<int32_t>(assignment[j])], after = re[i] - re[j];
                if (before * after < 0 && std::fabs(before) + std::fabs(after) > view.tolerance) return true;
            }
        }
        blendRootLocusPolynomial(degreeP, p, q, degreeQ, blend, x0);
        for (int32_t i = 0; i < r; ++i)
            scratch[i] = realPair(i) ? realVelocity(lastRe[static_cast<int32_t>(assignment[i])]) : 0;
        blendRootLocusPolynomial(degreeP, p, q, degreeQ, blend, std::min(x1, 1.0));
        for (int32_t i = 0; i < r; ++i) {
            if (!realPair(i)) continue;
            const double move = re[i] - lastRe[static_cast<int32_t>(assignment[i])];
            if (!(std::fabs(move) > view.tolerance)) continue;
            if (scratch[i] * move < 0 || realVelocity(re[i]) * move < 0) return true;
        }
        return false;
    }

    // With equal degrees and leading coefficients of opposite sign, B_x
    // loses its leading coefficient at x* = |p0| / (|p0| + 1): there one
    // root leaves through infinity and comes back from the other side.
    // -1 when the leading coefficient keeps its sign.
    double crossingX() const {
        if (degreeQ != degreeP || !(p[0] != 0 && q[0] != 0) || (p[0] > 0) == (q[0] > 0)) return -1;
        const double x = std::fabs(p[0]) / (std::fabs(p[0]) + 1);
        return x > 0 && x < 1 ? x : -1;
    }

    // How far out a root lies outside the view whatever the view's place.
    double farReach() const {
        return kFarReach * std::max(std::max(std::fabs(view.xMin), std::fabs(view.xMax)),
                                    std::max(std::fabs(view.yMin), std::fabs(view.yMax)));
    }

    // The roots at x (< 1) into level `level`, and the index of the one
    // farthest out when it is real, beyond farReach() and kFarRatio times
    // as far out as any other; -1 otherwise.
    int32_t farRoot(double x, int32_t level) {
        rootsAt(x, level);
        const double* re = levelRe + int64_t{level} * a;
        const double* im = levelIm + int64_t{level} * a;
        int32_t far = -1;
        double farthest = 0, second = 0;
        for (int32_t i = 0; i < a; ++i) {
            const double m = std::hypot(re[i], im[i]);
            if (!(m <= farthest)) {
                second = farthest;
                farthest = m;
                far = i;
            } else {
                second = std::max(second, m);
            }
        }
        if (far < 0 || im[far] != 0 || !(farthest > farReach()) || !(farthest > kFarRatio * second)) return -1;
        return far;
    }

    // The blend points either side of x* between which the trace jumps:
    // at both the root passing through infinity lies far outside the view,
    // and the other roots move by less than the tolerance from one to the
    // other. False when no such pair is found (the trace then runs on
    // through x* as through any other point).
    bool crossingSpan(double xStar, double* before, double* after) {
        double delta = std::min(xStar, 1 - xStar) / 2;
        for (int32_t halving = 0; halving < kCrossingHalvings; ++halving, delta /= 2) {
            const double xa = xStar - delta, xb = xStar + delta;
            if (!(xa < xStar && xb > xStar)) return false;
            if (kernelWork(2 * stepWork)) return false;
            const int32_t i = farRoot(xa, 1);
            if (i < 0) continue;
            const int32_t j = farRoot(xb, 2);
            if (j < 0) continue;
            std::memcpy(lastRe, levelRe + a, sizeof(double) * static_cast<size_t>(a));
            std::memcpy(lastIm, levelIm + a, sizeof(double) * static_cast<size_t>(a));
            lastRe[i] = levelRe[2 * a + j];
            double largest = 0;
            matchRoots(lastRe, lastIm, a, levelRe + 2 * a, levelIm + 2 * a, a, assignment, scratch, &largest);
            if (!(largest <= view.tolerance) || static_cast<int32_t>(assignment[j]) != i) continue;
            *before = xa;
            *after = xb;
            return true;
        }
        return false;
    }

    // The jump over x* to `after`: the branch ending farthest out closes
    // its piece outside the view, and the root coming back from the other
    // side starts the branch's second piece. False when the branch has no
    // room left for a second piece or the roots are not as found before.
    bool jump(double after) {
        collectEnds();
        int32_t gone = 0;
        for (int32_t j = 1; j < a; ++j)
            if (std::hypot(lastRe[j], lastIm[j]) > std::hypot(lastRe[gone], lastIm[gone])) gone = j;
        const int32_t back = farRoot(after, 0);
        if (back < 0 || slots.points(gone) > slots.room - 2) return false;
        lastRe[gone] = levelRe[back];
        lastIm[gone] = levelIm[back];
        match(0, a, nullptr);
        for (int32_t i = 0; i < a; ++i) {
            const int32_t b = static_cast<int32_t>(assignment[i]);
            if (b != gone) continue;
            breakBranch = gone;
            breakAt = slots.points(gone);
            slots.append(gone, levelRe[i], levelIm[i]);
            budget -= 3;
            assignment[i] = -1;
        }
        addRoots(0, a);
        return true;
    }

    // The branches one after the other from the block's start, then -1.
    int64_t pack() const {
        int64_t at = 0;
        for (int32_t j = 0; j < a; ++j) {
            const int64_t k = slots.points(j);
            const double* re = slots.re(j);
            const double* im = slots.im(j);
            slots.base[at] = static_cast<double>(k);
            std::memmove(slots.base + at + 1, re, sizeof(double) * static_cast<size_t>(k));
            std::memmove(slots.base + at + 1 + k, im, sizeof(double) * static_cast<size_t>(k));
            if (j == breakBranch) {
                // [k | re1 re2 | im1 im2] becomes [s | re1 im1 | k - s | re2 im2]:
                // the room of this branch leaves space for the second count.
                const int64_t s = breakAt;
                double* first = slots.base + at + 1;
                std::rotate(first + s, first + k, first + k + s);
                std::copy_backward(first + 2 * s, first + 2 * k, first + 2 * k + 1);
                slots.base[at] = static_cast<double>(s);
                first[2 * s] = static_cast<double>(k - s);
                ++at;
            }
            at += 1 + 2 * k;
        }
        slots.base[at] = -1;
        return at + 1;
    }
};

}  // namespace

void blendRootLocusPolynomial(int32_t degreeP, const double* p, const double* q, int32_t degreeQ, double* out,
                              double x) {
    const double keep = 1 - x;
    const double toward = q[0] != 0 ? x / std::fabs(q[0]) : 0;
    const int32_t shift = degreeP - degreeQ;
    for (int32_t k = 0; k < shift; ++k) out[k] = keep * p[k];
    for (int32_t k = shift; k <= degreeP; ++k) out[k] = keep * p[k] + toward * q[k - shift];
}

double matchRootsGreedy(const double* endRe, const double* endIm, int32_t m, const double* rootRe,
                        const double* rootIm, int32_t r, double* assignment, double* scratch, double* largest) {
    if (anyNaN(rootRe, rootIm, r) || anyNaN(endRe, endIm, m)) {
        for (int32_t i = 0; i < r; ++i) assignment[i] = i < m ? i : -1;
        if (largest != nullptr) *largest = std::numeric_limits<double>::quiet_NaN();
        return std::numeric_limits<double>::quiet_NaN();
    }
    double* taken = scratch;
    for (int32_t j = 0; j < m; ++j) taken[j] = 0;
    for (int32_t i = 0; i < r; ++i) assignment[i] = -1;
    double total = 0, farthest = 0;
    for (int32_t step = 0; step < r; ++step) {
        double best = kGreedyBound;
        int32_t bestRoot = -1, bestEnd = -1;
        for (int32_t i = 0; i < r; ++i) {
            if (assignment[i] >= 0) continue;
            for (int32_t j = 0; j < m; ++j) {
                if (taken[j] != 0 || !(rootIm[i] * endIm[j] >= 0)) continue;
                const double d = distance(rootRe[i], rootIm[i], endRe[j], endIm[j]);
                if (d < best) {
                    best = d;
                    bestRoot = i;
                    bestEnd = j;
                }
            }
        }
        if (bestRoot < 0) break;
        assignment[bestRoot] = bestEnd;
        taken[bestEnd] = 1;
        total += best;
        if (rootIm[bestRoot] != 0 || endIm[bestEnd] != 0) farthest = std::max(farthest, best);
    }
    if (largest != nullptr) *largest = farthest;
    return total;
}

double matchRoots(const double* endRe, const double* endIm, int32_t m, const double* rootRe, const double* rootIm,
                  int32_t r, double* assignment, double* scratch, double* largest) {
    if (r <= 0) {
        if (largest != nullptr) *largest = 0;
        return 0;
    }
    double bound = matchRootsGreedy(endRe, endIm, m, rootRe, rootIm, r, assignment, scratch, largest);
    if (std::isnan(bound)) return bound;  // matched in index order

    // Depth first: root `depth` tries the branches in index order; the
    // running sums prune candidates above the bound (equality goes on).
    double* current = scratch;
    double* cumulative = scratch + r;
    int64_t trials = 0;
    int32_t depth = 0;
    current[0] = -1;
    while (depth >= 0) {
        const double base = depth > 0 ? cumulative[depth - 1] : 0;
        int32_t j = static_cast<int32_t>(current[depth]) + 1;
        double sum = 0;
        bool found = false, exhausted = false;
        for (; j < m; ++j) {
            if (trials >= kRootMatchTrials) {
                exhausted = true;
                break;
            }
            ++trials;
            bool taken = false;
            for (int32_t t = 0; t < depth && !taken; ++t) taken = static_cast<int32_t>(current[t]) == j;
            if (taken) {
                ++trials;  // meeting a taken branch costs one more
                continue;
            }
            if (oppositeSides(rootIm[depth], endIm[j])) continue;
            sum = base + distance(rootRe[depth], rootIm[depth], endRe[j], endIm[j]);
            if (sum > bound) continue;
            found = true;
            break;
        }
        if (exhausted) break;
        if (!found) {
            --depth;
            continue;
        }
        current[depth] = j;
        cumulative[depth] = sum;
        if (depth < r - 1) {
            current[++depth] = -1;
            continue;
        }
        if (sum < bound && conjugateConsistent(endRe, endIm, rootRe, rootIm, r, current)) {
            std::memcpy(assignment, current, sizeof(double) * static_cast<size_t>(r));
            bound = sum;
        }
    }
    if (largest != nullptr) *largest = largestOffAxis(endRe, endIm, rootRe, rootIm, r, assignment);
    return bound;
}

int64_t traceRootLocus(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                       int64_t pointBudget, const RootLocusView& view, double* out, int64_t words,
                       RootLocusProbe* probe) {
    if (words < 1) return 0;
    const double* p = den;
    const double* q = num;
    int32_t degreeP = denDegree, degreeQ = numDegree;
    if (numDegree > denDegree) {
        std::swap(p, q);
        std::swap(degreeP, degreeQ);
    }
    const int32_t a = degreeP;
    const int64_t work = 26 * int64_t{a} + 21;
    const int64_t stride = a > 0 ? (words - work) / a : 0;
    if (a < 1 || words < work || stride < 5) {
        out[0] = -1;
        return 1;
    }

    // The working arrays at the block's end.
    double* w = out + words - work;
    Tracer t{p, degreeP, q, degreeQ, view, probe, Slots{out, stride, (stride - 1) / 2}, a};
    t.blend = w;
    t.lastRe = t.blend + a + 1;
    t.lastIm = t.lastRe + a;
    t.assignment = t.lastIm + a;
    t.scratch = t.assignment + a;  // the second assignment and the running sums
    t.levelRe = t.scratch + 2 * int64_t{a};
    t.levelIm = t.levelRe + int64_t{kRootLocusLevels} * a;
    double* target = t.levelIm + int64_t{kRootLocusLevels} * a;
    double* previous = target + kRootLocusLevels;

    // Every branch starts at its root of P.
    t.rootsAt(0, 0);
    for (int32_t j = 0; j < a; ++j) {
        t.slots.count(j) = 0;
        t.slots.append(j, t.levelRe[j], t.levelIm[j]);
    }
    t.budget = pointBudget - (6 * int64_t{a} + 1);

    // A step finds a's roots (some 10 a^3 operations) and matches them (up
    // to kRootMatchTrials trials of a operations); a cancel request (with
    // a kernel cancel scope open) ends the trace.
    t.stepWork = 10 * int64_t{a} * a * a + kRootMatchTrials * a;
    double before = 0, after = 0;
    const double crossing = t.crossingX();
    if (crossing > 0 && t.crossingSpan(crossing, &before, &after)) {
        if (t.span(0, before, target, previous) && t.budget > 0 && !kernelWork(t.stepWork)) {
            if (t.jump(after)) {
                t.span(after, 1, target, previous);
            } else {
                t.span(before, 1, target, previous);
            }
        }
    } else {
        t.span(0, 1, target, previous);
    }
    return t.pack();
}

}  // namespace kvx
