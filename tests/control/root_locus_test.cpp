#include "lib/control/root_locus.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/figure_style.h"
#include "app/model/persisted_layouts.h"
#include "control_fixture.h"
#include "engine/vm/kernel_cancel.h"
#include "graphics/figures/root_locus_plot.h"
#include "lib/control/control_records.h"
#include "lib/numerics/polynomials.h"
#include "oracle_rows.h"
#include "source_paths.h"

namespace kvx::testing {
namespace {

using Complex = std::complex<double>;
using Branch = std::vector<Complex>;

// Branch data (count, real parts, imaginary parts ..., -1) as branches.
std::vector<Branch> readBranches(const double* w, int64_t words) {
    std::vector<Branch> branches;
    int64_t at = 0;
    while (at < words && w[at] >= 0) {
        const auto k = static_cast<int64_t>(w[at]);
        Branch b;
        for (int64_t i = 0; i < k; ++i) b.emplace_back(w[at + 1 + i], w[at + 1 + k + i]);
        branches.push_back(b);
        at += 1 + 2 * k;
    }
    EXPECT_TRUE(at < words && w[at] == -1) << "branch data not terminated";
    return branches;
}

Complex evaluate(const std::vector<double>& c, Complex s) {
    Complex v = 0;
    for (double x : c) v = v * s + x;
    return v;
}

// The size of the terms of c at s: the scale of its rounding errors.
double termsSize(const std::vector<double>& c, Complex s) {
    double v = 0;
    for (double x : c) v = v * std::abs(s) + std::fabs(x);
    return v;
}

std::vector<Complex> polynomialRoots(const std::vector<double>& c) {
    std::vector<double> copy = c;
    const int32_t n = static_cast<int32_t>(c.size()) - 1;
    std::vector<double> re(std::max(n, 1)), im(std::max(n, 1));
    if (n > 0) computePolyRootsByQuadratics(n, copy.data(), re.data(), im.data());
    std::vector<Complex> roots;
    for (int32_t i = 0; i < n; ++i) roots.emplace_back(re[i], im[i]);
    return roots;
}

double nearest(const std::vector<Complex>& set, Complex z) {
    double d = std::numeric_limits<double>::infinity();
    for (Complex s : set) d = std::min(d, std::abs(s - z));
    return d;
}

bool outsideView(Complex z, const RootLocusView& v) {
    return z.real() <= v.xMin || z.real() >= v.xMax || z.imag() <= v.yMin || z.imag() >= v.yMax;
}

// An axis point the tracer inserts where a pair meets or leaves the real
// axis: on the axis, next to a point off it with the same real part.
bool insertedAxisPoint(const Branch& b, size_t i) {
    if (b[i].imag() != 0) return false;
    for (size_t j : {i - 1, i + 1})
        if (j < b.size() && b[j].imag() != 0 && b[j].real() == b[i].real()) return true;
    return false;
}

struct Loop {
    const char* name;
    std::vector<double> num, den;
};

// What every traced locus must show: each point solves den + k num = 0 for
// a real k >= 0; the branches start at the poles and end at the zeros or
// outside the view; the set of branches is closed under conjugation.
void checkLocus(const Loop& loop, const std::vector<Branch>& branches, const RootLocusView& view) {
    SCOPED_TRACE(loop.name);
    const std::vector<double>& p = loop.den.size() >= loop.num.size() ? loop.den : loop.num;
    const std::vector<double>& q = loop.den.size() >= loop.num.size() ? loop.num : loop.den;
    const std::vector<Complex> poles = polynomialRoots(p), zeros = polynomialRoots(q);
    ASSERT_EQ(branches.size(), poles.size());
    std::vector<Complex> starts;
    for (const Branch& b : branches) {
        ASSERT_FALSE(b.empty());
        starts.push_back(b.front());
        for (size_t i = 0; i < b.size(); ++i) {
            if (insertedAxisPoint(b, i)) continue;
            // P(s) / Q(s) = -k' with k' >= 0: P conj(Q) real and not positive.
            const Complex pq = evaluate(p, b[i]) * std::conj(evaluate(q, b[i]));
            const double scale = termsSize(p, b[i]) * termsSize(q, b[i]);
            EXPECT_LE(std::fabs(pq.imag()), 1e-7 * scale) << "point " << b[i];
            EXPECT_LE(pq.real(), 1e-7 * scale) << "point " << b[i];
        }
        const Complex end = b.back();
        EXPECT_TRUE(nearest(zeros, end) < 1e-6 || outsideView(end, view)) << "branch ends at " << end;
    }
    // A start may give way to a point within 0.0002 of the view of it.
    for (Complex pole : poles) EXPECT_LT(nearest(starts, pole), 0.01 * (view.xMax - view.xMin)) << "pole " << pole;
    // Conjugation: compared until one of the two branches leaves the largest
    // view symmetric about the axis (the view's own edges need not be).
    const double reach = std::min(-view.yMin, view.yMax);
    auto inCore = [&](const Branch& b) {
        size_t n = 0;
        while (n < b.size() && !outsideView(b[n], {view.xMin, view.xMax, -reach, reach, 0})) ++n;
        return n;
    };
    for (const Branch& b : branches) {
        bool mirrored = false;
        for (const Branch& c : branches) {
            const size_t n = std::min(inCore(b), inCore(c));
            bool same = n > 0;
            for (size_t i = 0; i < n && same; ++i)
                same = (b[i].imag() == 0 && c[i].imag() == 0) || std::abs(c[i] - std::conj(b[i])) < 1e-9;
            mirrored = mirrored || same;
        }
        EXPECT_TRUE(mirrored) << "branch from " << b.front() << " has no mirror image";
    }
}

std::vector<Branch> trace(const Loop& loop, const RootLocusView& view, int64_t words = 1 << 16) {
    std::vector<double> block(static_cast<size_t>(words));
    const int32_t numDegree = static_cast<int32_t>(loop.num.size()) - 1;
    const int32_t denDegree = static_cast<int32_t>(loop.den.size()) - 1;
    const int64_t written = traceRootLocus(loop.den.data(), denDegree, loop.num.data(), numDegree,
                                           500 * int64_t{std::max(numDegree, denDegree)}, view, block.data(), words);
    return readBranches(block.data(), written);
}

const Loop kLoops[] = {
    {"two real poles", {1}, {1, 3, 2}},
    {"as many zeros as poles", {1, 5, 6}, {1, 1, 0.5}},
    {"complex poles, no zeros", {2}, {1, 2, 5, 0}},
    {"complex poles and a zero", {1, 3}, {1, 2, 5}},
    {"improper", {1, 6, 11, 6}, {1, 1.5}},
};

TEST(RootLocusTrace, PropertiesInAFixedView) {
    const RootLocusView view{-6, 2, -4, 4, 0.1};
    for (const Loop& loop : kLoops) checkLocus(loop, trace(loop, view), view);
}

TEST(RootLocusTrace, BreakAwayPointLiesOnBothHalves) {
    const RootLocusView view{-3, 1, -2, 2, 0.05};
    const std::vector<Branch> branches = trace(kLoops[0], view);
    ASSERT_EQ(branches.size(), 2u);
    for (const Branch& b : branches)
        EXPECT_NE(std::find(b.begin(), b.end(), Complex(-1.5, 0)), b.end()) << "from " << b.front();
}

// A loop without zeros at x = 1: every branch still inside the view is
// bisected towards 1 until it has left.
TEST(RootLocusTrace, BranchesWithoutZerosLeaveTheView) {
    const RootLocusView view{-4, 1, -2, 2, 0.1};
    const std::vector<Branch> branches = trace({"poles only", {1}, {1, 6, 11, 6}}, view);
    ASSERT_EQ(branches.size(), 3u);
    for (const Branch& b : branches) EXPECT_TRUE(outsideView(b.back(), view)) << "branch ends at " << b.back();
}

// Equal degrees with leading coefficients of opposite sign: s + 1 - k (s + 2)
// has its root at (2k - 1) / (1 - k), from -1 through +infinity (k -> 1)
// and back from -infinity to -2. The branch is drawn as two polylines: one
// from the pole out past the right edge, one from past the left edge to
// the zero; nothing lies between -2 and -1.
TEST(RootLocusTrace, BranchThroughInfinityIsTwoPolylines) {
    struct Row {
        RootLocusView view;
        std::vector<double> num, den;
    } rows[] = {
        {{-4, 2, -2, 2, 0.05}, {-1, -2}, {1, 1}},
        {{-4, 2, -2, 2, 0.05}, {2, 4}, {-0.5, -0.5}},     // the denominator negative instead
        {{-30, 25, -1, 1, 0.05}, {-1, -2}, {1, 1}},       // a wide view
    };
    for (const Row& r : rows) {
        const std::vector<Branch> lines = trace({"through infinity", r.num, r.den}, r.view);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].front(), Complex(-1, 0));
        EXPECT_GT(lines[0].back().real(), r.view.xMax);
        EXPECT_LT(lines[1].front().real(), r.view.xMin);
        EXPECT_NEAR(lines[1].back().real(), -2, 1e-12);
        for (const Branch& b : lines) {
            for (size_t i = 0; i < b.size(); ++i) {
                EXPECT_EQ(b[i].imag(), 0);
                if (i > 0) {
                    EXPECT_GT(b[i].real(), b[i - 1].real());  // the root moves right throughout
                }
            }
        }
    }
}

// A zero numerator moves no root: each branch stays at its pole (the blend
// would otherwise divide by the zero leading coefficient).
TEST(RootLocusTrace, ZeroNumeratorKeepsThePoles) {
    const RootLocusView view{-3, 1, -2, 2, 0.1};
    const std::vector<Branch> branches = trace({"zero numerator", {0}, {1, 3, 2}}, view);
    ASSERT_EQ(branches.size(), 2u);
    for (const Branch& b : branches)
        for (Complex z : b) EXPECT_LT(nearest({-1, -2}, z), 1e-12) << z;
}

// Both polynomials constant: no branch, the terminator alone; a block too
// small for branch slots of 5 cells likewise.
TEST(RootLocusTrace, NoBranchOrNoRoom) {
    const RootLocusView view{-2, 2, -2, 2, 0.05};
    const double two = 2, three = 3;
    std::vector<double> block(64, 7.0);
    EXPECT_EQ(traceRootLocus(&three, 0, &two, 0, 500, view, block.data(), 64), 1);
    EXPECT_EQ(block[0], -1);
    const double den[] = {1, 3, 2}, num[] = {1};
    const int64_t tight = 26 * 2 + 21 + 2 * 5;  // two slots of 5 cells
    for (int64_t words : {tight - 1, tight}) {
        GuardedScratch scratch(words);
        const int64_t written = traceRootLocus(den, 2, num, 0, 500, view, scratch.get(), words);
        EXPECT_TRUE(scratch.guardsIntact()) << words;
        if (words < tight) {
            EXPECT_EQ(written, 1);
            EXPECT_EQ(scratch.get()[0], -1);
        } else {
            // Slots of two points are full with one: each new point replaces it.
            const std::vector<Branch> b = readBranches(scratch.get(), written);
            ASSERT_EQ(b.size(), 2u);
            EXPECT_EQ(b[0].size(), 1u);
            EXPECT_EQ(b[1].size(), 1u);
        }
    }
}

TEST(RootLocusTrace, Blend) {
    struct Row {
        std::vector<double> p, q;
        double x;
        std::vector<double> blended;
    } rows[] = {
        {{1, 3, 2}, {2}, 0, {1, 3, 2}},
        {{1, 3, 2}, {-2}, 0.5, {0.5, 1.5, 0.5}},     // Q aligned on its last coefficient, over |q0|
        {{2, 4}, {-4, 8}, 0.75, {0.5 - 0.75, 1 + 1.5}},
        {{1, 3, 2}, {0}, 0.5, {0.5, 1.5, 1}},        // a zero Q leaves the roots where they are
    };
    for (const Row& r : rows) {
        std::vector<double> out(r.p.size());
        blendRootLocusPolynomial(static_cast<int32_t>(r.p.size()) - 1, r.p.data(), r.q.data(),
                                 static_cast<int32_t>(r.q.size()) - 1, out.data(), r.x);
        EXPECT_EQ(out, r.blended);
    }
}

// Branch ends and new roots given as complex lists; the assignment and the
// totals of the greedy and the exact matching.
TEST(RootMatching, GreedyAndExact) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        std::vector<Complex> ends, roots;
        std::vector<double> greedy, exact;
        double greedyTotal, exactTotal, exactLargest;
    } rows[] = {
        // The closest pair first leaves the other root far away.
        {"greedy is not optimal", {{0, 0}, {1, 0}}, {{0.6, 0}, {1.7, 0}}, {1, 0}, {0, 1}, 2.1, 1.3, 0},
        // A root never continues a branch end on the other side of the axis.
        {"sides", {{0, 1}, {0, -1}}, {{0, -0.2}, {0, 0.2}}, {1, 0}, {1, 0}, 1.6, 1.6, 0.8},
        {"on the axis pairs with either side", {{0, 1}, {0, -1}}, {{0, 0}, {0, -3}}, {0, 1}, {0, 1}, 3, 3, 2},
        // Fewer roots than branches: the lost branch gets none.
        {"fewer roots", {{-1, 0}, {5, 0}}, {{-0.9, 0}}, {0}, {0}, 0.1, 0.1, 0},
        // The better assignment would send a root to a branch end whose
        // conjugate is not an end while its own conjugate is new: refused.
        {"conjugate consistency", {{0, 1}, {1, 1}, {0, -1}, {0.45, -1}}, {{0.6, 1}, {0.6, -1}, {0.4, 1}, {0.4, -1}},
         {1, 2, 0, 3}, {1, 2, 0, 3}, 1.45, 1.45, 0.6},
        {"NaN: index order", {{0, 0}, {1, 0}}, {{1, 0}, {nan, 0}}, {0, 1}, {0, 1}, nan, nan, nan},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<double> er, ei, rr, ri;
        for (Complex e : r.ends) er.push_back(e.real()), ei.push_back(e.imag());
        for (Complex z : r.roots) rr.push_back(z.real()), ri.push_back(z.imag());
        const int32_t m = static_cast<int32_t>(er.size()), n = static_cast<int32_t>(rr.size());
        std::vector<double> assignment(n), scratch(2 * std::max(m, n));
        double largest = -1;
        const double g = matchRootsGreedy(er.data(), ei.data(), m, rr.data(), ri.data(), n, assignment.data(),
                                          scratch.data(), nullptr);
        EXPECT_EQ(assignment, r.greedy);
        if (std::isnan(r.greedyTotal)) EXPECT_TRUE(std::isnan(g)); else EXPECT_NEAR(g, r.greedyTotal, 1e-12);
        const double e = matchRoots(er.data(), ei.data(), m, rr.data(), ri.data(), n, assignment.data(),
                                    scratch.data(), &largest);
        EXPECT_EQ(assignment, r.exact);
        if (std::isnan(r.exactTotal)) {
            EXPECT_TRUE(std::isnan(e));
            EXPECT_TRUE(std::isnan(largest));
        } else {
            EXPECT_NEAR(e, r.exactTotal, 1e-12);
            EXPECT_NEAR(largest, r.exactLargest, 1e-12);
        }
    }
}

// Against Octave: the first points are the poles Octave's rlocus starts
// from, every branch ends at a zero or outside the view, and the roots at
// four gains inside the view lie on the traced polylines.
TEST(RootLocusOracle, RandomLoops) {
    const auto rows = oracleTableRows(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/rlocus.tsv");
    ASSERT_FALSE(rows.empty()) << "oracle table missing";
    const RootLocusView view{-8, 2, -5, 5, 0.1};
    for (const std::vector<std::string>& f : rows) {
        ASSERT_GE(f.size(), 6u);
        const Loop loop{"oracle row", oracleNumbers(f[0]), oracleNumbers(f[1])};
        const std::vector<Branch> branches = trace(loop, view);
        SCOPED_TRACE(f[0] + " / " + f[1]);
        checkLocus(loop, branches, view);
        std::vector<Complex> starts;
        for (const Branch& b : branches) starts.push_back(b.front());
        for (Complex pole : oracleComplexes(f[2])) EXPECT_LT(nearest(starts, pole), 0.01 * (view.xMax - view.xMin)) << pole;
        const std::vector<Complex> zeros = oracleComplexes(f[3]);
        for (const Branch& b : branches)
            EXPECT_TRUE(nearest(zeros, b.back()) < 1e-6 || outsideView(b.back(), view)) << b.back();
        for (Complex z : oracleComplexes(f[5])) {
            if (outsideView(z, view)) continue;
            double d = std::numeric_limits<double>::infinity();
            for (const Branch& b : branches) {
                d = std::min(d, nearest(b, z));
                for (size_t i = 0; i + 1 < b.size(); ++i) {
                    const Complex a = b[i], e = b[i + 1] - b[i];
                    const double t = std::norm(e) > 0 ? std::clamp(std::real((z - a) * std::conj(e)) / std::norm(e), 0.0, 1.0) : 0;
                    d = std::min(d, std::abs(z - (a + t * e)));
                }
            }
            // Chords cut corners by up to about twice the step tolerance.
            EXPECT_LT(d, 2 * view.tolerance) << "root " << z << " off the locus";
        }
    }
}

class RootLocus : public ControlTest {
protected:
    // The kind-9 record of the open list, as branches.
    std::vector<Branch> drawnBranches(int64_t* recordWords = nullptr) {
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        const double* w = displayListHeapOf(block)->cells() + 1 + r.start;
        for (int64_t at = 0; at + 4 <= r.used;) {
            const int64_t n = static_cast<int64_t>(w[at + 3]);
            if (w[at] == 9) {
                if (recordWords != nullptr) *recordWords = 4 + n;
                return readBranches(w + at + 8, n - 4);
            }
            at += 4 + n;
        }
        ADD_FAILURE() << "no kind-9 record";
        return {};
    }
};

TEST_F(RootLocus, RecordGoldenForTwoRealPoles) {
    ASSERT_EQ(run("rlocus(1, [1 3 2]);"), 0);
    const std::string got = dump();
    const std::string path = std::string(HX_SOURCE_DIR) + "/tests/control/golden/rlocus_two_poles.txt";
    if (std::getenv("HX_UPDATE_GOLDENS") != nullptr) std::ofstream(path) << got;
    std::ifstream in(path);
    ASSERT_TRUE(in) << "golden missing: " << path;
    std::stringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got, want.str());
}

// Drawn with automatic limits: the view is the subplot's, widened to the
// poles and zeros.
TEST_F(RootLocus, PropertiesUnderAutomaticLimits) {
    for (const Loop& loop : kLoops) {
        fresh();
        auto row = [](const std::vector<double>& v) {
            std::string s = "[";
            for (double x : v) s += std::to_string(x) + " ";
            return s + "]";
        };
        ASSERT_EQ(run("rlocus(" + row(loop.num) + ", " + row(loop.den) + ");"), 0) << loop.name;
        const RootLocusView view = rootLocusView(&axes());
        for (Complex z : polynomialRoots(loop.den)) {
            EXPECT_LE(axes().xMin, z.real()) << loop.name;
            EXPECT_GE(axes().xMax, z.real()) << loop.name;
            EXPECT_LE(axes().yMin, z.imag()) << loop.name;
            EXPECT_GE(axes().yMax, z.imag()) << loop.name;
        }
        checkLocus(loop, drawnBranches(), view);
    }
}

TEST_F(RootLocus, OutputsAreOneComplexRowPerBranch) {
    standardOutput().clear();
    ASSERT_EQ(run("plotroots([1 2]); L = rlocus(1, [1 3 2]); disp(numel(L)); disp(size(L{1}, 1)); "
                  "disp(L{2}(1)); disp(L{1}(1)); disp(imag(L{1}(4)) > 0); E = rlocus(2, 3); disp(numel(E))"),
              0);
    // Complex values print with room for their imaginary parts.
    EXPECT_EQ(standardOutput(), "         2\n         1\n      -2         \n      -1         \ntrue\n         0\n");
    // No record was written: the list holds the plotroots records only.
    EXPECT_EQ(dump().find("\n9 "), std::string::npos) << dump();
}

// As outputs, the branch through infinity is two complex rows: the record's
// polylines.
TEST_F(RootLocus, BranchThroughInfinityGivesTwoRows) {
    standardOutput().clear();
    ASSERT_EQ(run("L = rlocus(-[1 2], [1 1]); disp(numel(L)); disp(L{1}(1)); disp(real(L{1}(end)) > 2); "
                  "disp(real(L{2}(1)) < -2); disp(abs(L{2}(end) + 2) < 1e-12)"),
              0);
    EXPECT_EQ(standardOutput(), "         2\n      -1         \ntrue\ntrue\ntrue\n");
}

TEST_F(RootLocus, ConstantLoopDrawsAnEmptyLocus) {
    ASSERT_EQ(run("rlocus(2, 3);"), 0);
    EXPECT_EQ(dump(), "82 -1 -1 1 | 0\n47 -1 1 4 | 0 0 2 3\n9 -1 1 5 | S4 -1\n");
}

// The record needs 12 + 4 max(degrees) free cells: with fewer, 10001 and
// nothing written; with that many, a record whose branch data is -1 alone.
TEST_F(RootLocus, Room) {
    struct Row {
        const char* call;
        int64_t systemWords;  // of the kind-47 record before it
        int32_t degree;
    } rows[] = {
        {"rlocus(1, [1 3 2]);", 4 + 6, 2},
        {"rlocus([1 2 3 4 5 6 7 8 9 10 11], [1 2]);", 4 + 15, 10},  // improper: the zeros count
    };
    for (const Row& r : rows) {
        for (int64_t spare : {0, 1}) {
            fresh();
            ASSERT_EQ(run("hgrid;"), 0);
            DisplayRecording& recording = host.block()->recording;
            const int32_t used = recording.used;
            recording.capacity = static_cast<int32_t>(used + r.systemWords + 11 + 4 * r.degree + spare);
            EXPECT_EQ(run(r.call), spare ? 0 : kControlPlotOverflow) << r.call << " spare " << spare;
            if (!spare) continue;
            int64_t words = 0;
            EXPECT_TRUE(drawnBranches(&words).empty()) << r.call;
            EXPECT_EQ(words, 9) << r.call;
        }
    }
}

// Every size of free area, drawing into a subplot: the poles, the zeros of
// an improper loop and the trace stay inside it, and the record is there
// exactly when 12 + 4 max(degrees) cells are free.
TEST_F(RootLocus, EveryFreeAreaIsRespected) {
    ASSERT_EQ(run("hgrid;"), 0);
    const double improperNum[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, linearDen[] = {1, 2};
    const double one[] = {1}, quadratic[] = {1, 3, 2};
    // Through infinity: the branch's second polyline needs a count cell more.
    const double negativeNum[] = {-1, -2, -2, -3}, cubicDen[] = {1, 2, 3, 1};
    struct Row {
        const double *num, *den;
        int32_t numDegree, denDegree;
    } rows[] = {{improperNum, linearDen, 10, 1}, {one, quadratic, 0, 2}, {negativeNum, linearDen, 1, 1},
                {negativeNum, cubicDen, 3, 3}};
    PlotStyle style{};
    SubplotRecord* subplot = &findInstanceRecord(host.block()->currentInstanceId, host.block())->subplots[0];
    for (const Row& r : rows) {
        LtiSystem system;
        system.num = r.num;
        system.den = r.den;
        system.numDegree = r.numDegree;
        system.denDegree = r.denDegree;
        const int64_t needed = 12 + 4 * int64_t{std::max(r.numDegree, r.denDegree)};
        for (int64_t cells = 0; cells < 400; ++cells) {
            GuardedScratch list(cells);
            int64_t w = 0;
            const int32_t status = evaluateRootLocus(ctx(), 0, list.get(), cells, &w, system, false, 1, -1, nullptr,
                                                     0, &style, -1, 1, subplot);
            EXPECT_EQ(status, cells >= needed ? 0 : kControlPlotOverflow) << cells;
            EXPECT_TRUE(list.guardsIntact()) << cells;
            EXPECT_LE(w, cells);
            if (status == 0) {
                EXPECT_EQ(list.get()[0], 9);
            }
        }
    }
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

// The points of each branch of a trace.
std::vector<int64_t> branchPointCounts(const double* w) {
    std::vector<int64_t> counts;
    for (int64_t at = 0; w[at] >= 0; at += 1 + 2 * static_cast<int64_t>(w[at]))
        counts.push_back(static_cast<int64_t>(w[at]));
    return counts;
}

// A cancel request stops a long trace between two of its steps: with a
// kernel cancel scope open, the trace ends at the poll that sees it.
TEST_F(RootLocus, CancelRequestStopsTheTrace) {
    constexpr int32_t kDegree = 20;
    std::vector<double> den{1};  // poly(1:20)
    for (int32_t r = 1; r <= kDegree; ++r) {
        den.push_back(0);
        for (size_t i = den.size() - 1; i > 0; --i) den[i] -= r * den[i - 1];
    }
    const double one = 1;
    const RootLocusView view{-100, 100, -100, 100, 0.5};
    std::vector<double> whole(1 << 18), cancelled(1 << 18);
    auto points = [](const std::vector<double>& w) {
        const std::vector<int64_t> counts = branchPointCounts(w.data());
        EXPECT_EQ(counts.size(), static_cast<size_t>(kDegree));
        int64_t total = 0;
        for (int64_t c : counts) total += c;
        return total;
    };
    traceRootLocus(den.data(), kDegree, &one, 0, 1 << 17, view, whole.data(), 1 << 18);
    host.cancelCalls = 0;
    host.cancelAt = 2;
    {
        KernelCancelScope scope(ctx());
        traceRootLocus(den.data(), kDegree, &one, 0, 1 << 17, view, cancelled.data(), 1 << 18);
        EXPECT_TRUE(scope.halted());
    }
    EXPECT_EQ(host.cancelCalls, 2);
    EXPECT_LT(2 * points(cancelled), points(whole));
    // Through the built-in: the usual cancellation error, long before the
    // trace of degree 200 would end.
    host.cancelCalls = 0;
    EXPECT_EQ(run("rlocus(1, poly(1:200));"), kHalted);
}

}  // namespace
}  // namespace kvx::testing
