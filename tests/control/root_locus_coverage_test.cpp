// Coverage of drawn root loci: for random loops of a fixed seed, drawn by
// rlocus under automatic limits, every root of den + k num inside the view
// (for gains from 0 to far beyond the last visible change) lies on a drawn
// polyline, and every root of the higher-degree polynomial starts one.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/model/display_list_heap.h"
#include "app/model/persisted_layouts.h"
#include "control_fixture.h"
#include "oracle_rows.h"
#include "source_paths.h"
#include "graphics/figures/root_locus_plot.h"
#include "lib/numerics/polynomials.h"

namespace kvx::testing {
namespace {

using Complex = std::complex<double>;
using Polyline = std::vector<Complex>;

// Two root finders agree on a root to this (relative) distance; close
// pairs of roots are the least accurate.
constexpr double kSameRoot = 1e-4;

std::vector<double> multiply(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> c(a.size() + b.size() - 1, 0.0);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

// Roots from the eigenvalues of the companion matrix: another method than
// the tracer's.
std::vector<Complex> companionRoots(std::vector<double> c) {
    while (c.size() > 1 && c[0] == 0) c.erase(c.begin());
    const int32_t n = static_cast<int32_t>(c.size()) - 1;
    std::vector<Complex> roots;
    if (n < 1) return roots;
    std::vector<double> re(n), im(n), work(static_cast<size_t>(n) * n + n);
    computeRealPolyRoots(n, c.data(), re.data(), im.data(), work.data());
    for (int32_t i = 0; i < n; ++i) roots.emplace_back(re[i], im[i]);
    return roots;
}

double segmentDistance(Complex z, Complex a, Complex b) {
    const Complex e = b - a;
    const double t = std::norm(e) > 0 ? std::clamp(std::real((z - a) * std::conj(e)) / std::norm(e), 0.0, 1.0) : 0;
    return std::abs(z - (a + t * e));
}

double locusDistance(Complex z, const std::vector<Polyline>& lines) {
    double d = std::numeric_limits<double>::infinity();
    for (const Polyline& l : lines) {
        if (l.size() == 1) d = std::min(d, std::abs(z - l[0]));
        for (size_t i = 0; i + 1 < l.size(); ++i) d = std::min(d, segmentDistance(z, l[i], l[i + 1]));
    }
    return d;
}

bool inside(Complex z, const RootLocusView& v) {
    return z.real() > v.xMin && z.real() < v.xMax && z.imag() > v.yMin && z.imag() < v.yMax;
}

struct Loop {
    std::vector<double> num, den;
};

std::string row(const std::vector<double>& v) {
    std::string s = "[";
    char text[40];
    for (double x : v) {
        std::snprintf(text, sizeof text, "%.17g ", x);
        s += text;
    }
    return s + "]";
}

// A random monic polynomial with roots in [-2.5, 1] (+- 2i), conjugate pairs
// included.
class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}
    double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(rng_() >> 11) * 0x1p-53); }
    int32_t integer(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(uniform(0, hi - lo + 1 - 1e-9)); }
    std::vector<double> monic(int32_t degree) {
        std::vector<double> p{1};
        while (static_cast<int32_t>(p.size()) - 1 < degree) {
            const double re = uniform(-2.5, 1);
            if (degree - (static_cast<int32_t>(p.size()) - 1) >= 2 && uniform(0, 1) < 0.4) {
                const double im = uniform(0.2, 2);
                p = multiply(p, {1, -2 * re, re * re + im * im});
            } else {
                p = multiply(p, {1, -re});
            }
        }
        return p;
    }
    std::vector<double> scaled(std::vector<double> p, double sign) {
        const double g = sign * uniform(0.3, 3);
        for (double& c : p) c *= g;
        return p;
    }

private:
    std::mt19937_64 rng_;
};

class RootLocusCoverage : public ControlTest {
protected:
    // The polylines of the kind-9 record of the open list.
    std::vector<Polyline> drawn() {
        AppBlockHeader* block = host.block();
        const DisplayRecording& r = block->recording;
        const double* w = displayListHeapOf(block)->cells() + 1 + r.start;
        std::vector<Polyline> lines;
        for (int64_t at = 0; at + 4 <= r.used;) {
            const int64_t n = static_cast<int64_t>(w[at + 3]);
            if (w[at] == 9) {
                for (int64_t b = at + 8; b < at + 4 + n && w[b] > 0;) {
                    const auto k = static_cast<int64_t>(w[b]);
                    Polyline l;
                    for (int64_t i = 0; i < k; ++i) l.emplace_back(w[b + 1 + i], w[b + 1 + k + i]);
                    lines.push_back(l);
                    b += 1 + 2 * k;
                }
                return lines;
            }
            at += 4 + n;
        }
        ADD_FAILURE() << "no kind-9 record";
        return lines;
    }

    // Draws the locus of the loop and checks it against the roots of the
    // polynomial of higher degree (where the branches start) and the roots
    // at some gains; returns whether it holds.
    bool covered(const Loop& loop, const std::vector<Complex>& starts, const std::vector<Complex>& roots) {
        fresh();
        const std::string call = "rlocus(" + row(loop.num) + ", " + row(loop.den) + ");";
        if (run(call) != 0) {
            ADD_FAILURE() << call;
            return false;
        }
        const RootLocusView view = rootLocusView(&axes());
        const std::vector<Polyline> lines = drawn();
        const std::vector<Complex> ends = companionRoots(loop.num.size() > loop.den.size() ? loop.den : loop.num);
        int32_t faults = 0;
        auto fault = [&](const std::string& what) {
            if (faults++ < 3) ADD_FAILURE() << call << ": " << what;
        };
        // Each root of the polynomial of higher degree starts a polyline;
        // each polyline starts at one of them or outside the view (coming
        // back from infinity) and ends at a zero or outside the view.
        for (Complex pole : starts) {
            double d = std::numeric_limits<double>::infinity();
            for (const Polyline& l : lines) d = std::min(d, std::abs(l.front() - pole));
            if (d > kSameRoot * (1 + std::abs(pole))) fault("no polyline starts at " + text(pole));
        }
        for (const Polyline& l : lines) {
            double d = std::numeric_limits<double>::infinity();
            for (Complex pole : starts) d = std::min(d, std::abs(l.front() - pole));
            if (d > kSameRoot * (1 + std::abs(l.front())) && inside(l.front(), view))
                fault("a polyline starts at " + text(l.front()));
            d = std::numeric_limits<double>::infinity();
            for (Complex zero : ends) d = std::min(d, std::abs(l.back() - zero));
            if (d > kSameRoot * (1 + std::abs(l.back())) && inside(l.back(), view))
                fault("a polyline ends at " + text(l.back()));
        }
        for (Complex z : roots) {
            if (!inside(z, view)) continue;
            const double d = locusDistance(z, lines);
            if (d > 2 * view.tolerance)
                fault("root " + text(z) + " lies " + std::to_string(d) + " off the locus");
        }
        return faults == 0;
    }

    // The same with roots from the eigenvalues of companion matrices, at
    // gain 0 and from 1e-4 to 1e6 times the gain that balances the leading
    // coefficients (where a root is at infinity).
    bool covered(const Loop& loop) {
        const double balance = std::fabs(loop.den[0] / loop.num[0]);
        const size_t size = std::max(loop.den.size(), loop.num.size());
        std::vector<Complex> roots;
        for (int32_t i = -401; i <= 600; ++i) {
            const double k = i < -400 ? 0 : balance * std::pow(10.0, (i + 0.5) / 100.0);
            std::vector<double> c(size, 0.0);
            for (size_t j = 0; j < loop.den.size(); ++j) c[size - loop.den.size() + j] += loop.den[j];
            for (size_t j = 0; j < loop.num.size(); ++j) c[size - loop.num.size() + j] += k * loop.num[j];
            for (Complex z : companionRoots(c)) roots.push_back(z);
        }
        return covered(loop, companionRoots(loop.num.size() > loop.den.size() ? loop.num : loop.den), roots);
    }

    static std::string text(Complex z) {
        char s[64];
        std::snprintf(s, sizeof s, "%.6g%+.6gi", z.real(), z.imag());
        return s;
    }
};

// Equal degrees, leading coefficients of opposite sign: one branch leaves
// through infinity and comes back from the other side.
TEST_F(RootLocusCoverage, EqualDegreesOfOppositeSign) {
    EXPECT_TRUE(covered({{-1, -2}, {1, 1}}));
    Generator g(76901);
    for (int32_t i = 0; i < 40; ++i) {
        const int32_t n = g.integer(1, 4);
        const double sign = g.uniform(0, 1) < 0.5 ? -1 : 1;
        covered({g.scaled(g.monic(n), -sign), g.scaled(g.monic(n), sign)});
    }
}

// More zeros than poles.
TEST_F(RootLocusCoverage, NumeratorOfHigherDegree) {
    EXPECT_TRUE(covered({{-1, 0.5, -2}, {1, 0.3}}));
    Generator g(76902);
    for (int32_t i = 0; i < 40; ++i) {
        const int32_t d = g.integer(0, 2);
        const int32_t n = d + g.integer(1, 3);
        covered({g.scaled(g.monic(n), g.uniform(0, 1) < 0.5 ? -1 : 1), g.scaled(g.monic(d), 1)});
    }
}

// Proper loops of either sign: every branch starts at its pole.
TEST_F(RootLocusCoverage, ProperLoopsOfEitherSign) {
    EXPECT_TRUE(covered({{-1.6, -0.8, -0.128}, multiply({1, 0.11}, {1, 2, 3})}));
    Generator g(76903);
    for (int32_t i = 0; i < 80; ++i) {
        const int32_t n = g.integer(1, 5);
        const int32_t m = g.integer(0, n - 1);
        covered({g.scaled(g.monic(m), g.uniform(0, 1) < 0.5 ? -1 : 1), g.scaled(g.monic(n), 1)});
    }
}

}  // namespace
}  // namespace kvx::testing

namespace kvx::testing {
namespace {

// Against Octave's roots: loops of the three kinds above, the issue's own
// among them.
TEST_F(RootLocusCoverage, OracleRows) {
    const auto rows = oracleTableRows(std::string(HX_SOURCE_DIR) + "/tests/control/oracle/rlocus_coverage.tsv");
    ASSERT_GE(rows.size(), 3u) << "oracle table missing";
    for (const std::vector<std::string>& f : rows) {
        ASSERT_GE(f.size(), 5u);
        EXPECT_TRUE(covered({oracleNumbers(f[0]), oracleNumbers(f[1])}, oracleComplexes(f[2]), oracleComplexes(f[4])));
    }
}

}  // namespace
}  // namespace kvx::testing
