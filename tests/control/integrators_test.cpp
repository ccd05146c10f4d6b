// Roots at s = 0 and at z = 1 decided from the polynomial itself: the same
// count at every scale of the coefficients and of the frequency, slow poles
// apart from integrators, and the rounding left by a discretisation.
#include "lib/control/integrators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kvx {
namespace {

int32_t atZero(const std::vector<double>& p) {
    return rootsAtZero(p.data(), static_cast<int32_t>(p.size()) - 1);
}
int32_t atOne(const std::vector<double>& p) {
    std::vector<double> shifted(2 * p.size());
    return rootsAtOne(p.data(), static_cast<int32_t>(p.size()) - 1, shifted.data());
}

TEST(Integrators, AtZeroAtEveryScale) {
    struct Row {
        std::vector<double> poly;
        int32_t roots;
    } rows[] = {
        {{1, 3, 2, 0}, 1},
        {{1, 3, 0, 0}, 2},
        {{0, 1, 3, 0}, 1},  // leading zeros
        {{1, 3, 2}, 0},
        {{1, 1e-3, 5e-9}, 0},  // a pole at -5e-6
        {{1.6666666666666666e8, 1e6, 1833.3333333333333, 1}, 0},  // poles at -1e-3, -2e-3, -3e-3
        {{1, 1, 1e-20}, 1},  // 1e-20 is within the rounding of a polynomial of roots near 1
        {{1, 1, 1e-20, 1e-40}, 2},  // two roots near 1e-20 beside one at -1
        {{1, 1e6, 1, 1e-3}, 0},  // poles at -5e-7 +- 3.2e-5j beside one at -1e6
        // Issue 82's second loop: slow poles (about -0.05 to -0.5) beside one at -667.
        {{1, 667.7075067404888, 404.5101213854939, 146.58336566692907, 22.81283100246219, 1.1628082931258166}, 0},
        {{1, 0, 0}, 2},
        {{5}, 0},
    };
    for (const Row& r : rows) {
        // Coefficients times c, frequency times 2^j: the coefficient of s^i times 2^(j i).
        for (double c : {1e-30, 1.0, 1e30})
            for (int32_t j : {-40, 0, 40}) {
                std::vector<double> p = r.poly;
                const int32_t d = static_cast<int32_t>(p.size()) - 1;
                for (int32_t i = 0; i <= d; ++i) p[i] = std::ldexp(c * p[i], j * (d - i));
                EXPECT_EQ(atZero(p), r.roots) << r.poly[1] << " scaled " << c << ", 2^" << j;
            }
    }
}

TEST(Integrators, AtOne) {
    const double e = std::exp(-0.02), f = std::exp(-0.001), g = std::exp(-0.002);
    struct Row {
        std::vector<double> poly;
        int32_t roots;
    } rows[] = {
        {{1, -1.5, 0.5}, 1},
        {{1, -1.5, std::nextafter(0.5, 1.0)}, 1},  // within rounding
        {{1, -2, 1}, 2},
        {{1, -3, 3, -1}, 3},
        {{1, -(1 + f + g), f + g + f * g, -f * g}, 1},  // an integrator sampled with Ts = 0.001
        {{1, -3 * e, 3 * e * e, -e * e * e}, 0},  // a triple pole at -1 sampled with Ts = 0.02
        {{1, -3 * f, 3 * f * f, -f * f * f}, 0},  // ... with Ts = 0.001
        {{1, -0.999}, 0},
        {{1, 0.5}, 0},
        {{0, 1, -1}, 1},
        // c2dm(3, [1 4 5 2 0], 1e-4, 'zoh'): den(1) is -1.1e-16, a twentieth of
        // the rounding of its coefficients, an integrator.
        {{1.0, -3.999600029998333, 5.998800139988, -3.998800189979001, 0.9996000799893342}, 1},
        // Issue 82's loops: c2dm(.., 1e-4, 'zoh') of its first, den(1) = 4.0e-14, 19
        // times the rounding of its coefficients (no integrator); of its second at
        // 1e-3, den(1) = 6.7e-16, below it (an integrator as far as they tell).
        {{1.0, -3.9994499294345025, 5.998354575227445, -3.9983593598422424, 0.9994547140493399}, 0},
        {{1.0, -4.512587857533964, 8.05064669148256, -7.076412822275359, 3.0512370002555356, -0.5128830119287724}, 1},
    };
    for (const Row& r : rows)
        for (double c : {1e-30, 1.0, -1e30}) {
            std::vector<double> p = r.poly;
            for (double& x : p) x *= c;
            EXPECT_EQ(atOne(p), r.roots) << r.poly[1] << " times " << c;
        }
    // The polynomial shifted to w = z - 1, the roots there set to 0:
    // z^2 - 1.5 z + 0.5 = w^2 + 0.5 w.
    std::vector<double> shifted(6);
    const std::vector<double> p = {1, -1.5, 0.5};
    EXPECT_EQ(rootsAtOne(p.data(), 2, shifted.data()), 1);
    EXPECT_EQ(std::vector<double>(shifted.begin(), shifted.begin() + 3), (std::vector<double>{1, 0.5, 0}));
}

}  // namespace
}  // namespace kvx
