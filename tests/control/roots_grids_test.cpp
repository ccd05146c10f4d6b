/*
 * Tests plotroots and the sgrid, zgrid, hgrid and ngrid commands through the control fixture. Each
 * call's display records are compared with an expected text dump, and refused calls are checked
 * against their status codes. The tests also check the axes' limits and grid options after
 * drawing. drawPolynomialRoots is called directly to check that each returned root solves its
 * polynomial and that the cell at the capacity is never written. The room tests set the
 * recording's capacity just around a known word count, which pins down where overflow begins.
 */
#include "lib/control/roots_grids.h"

#include <cmath>
#include <vector>

#include "app/model/axes_record.h"
#include "app/model/display_list_heap.h"
#include "control_fixture.h"
#include "lib/control/control_records.h"

namespace kvx::testing {
namespace {

class RootsGrids : public ControlTest {};

TEST_F(RootsGrids, PlotrootsRecords) {
    const Case cases[] = {
        // Markers at the roots, no line; the curve keeps the kernel's order.
        {"plotroots([1 3 2]);", 0, "45 -1 1 4 | 2 1 3 2\n1 -1 1 13 | S8 2 -2 -1 0 0\n"},
        // Leading zeros go; a constant leaves a degree-0 record and no point.
        {"plotroots([0 0 5]);", 0, "45 -1 1 2 | 0 5\n1 -1 1 9 | S8 0\n"},
        // Two rows: indices 1 and 2, one id (by position or by name).
        {"plotroots([1 0 -1; 1 -1 0], 'r', 7);", 0,
         "45 7 1 4 | 2 1 0 -1\n1 7 1 13 | S8 2 1 -1 0 0\n45 7 2 4 | 2 1 -1 0\n1 7 2 13 | S8 2 1 0 0 0\n"},
        {"plotroots([1 2], id=3);", 0, "45 3 1 3 | 1 1 2\n1 3 1 11 | S8 1 -2 0\n"},
        // A complex polynomial: kind 46 with the real then imaginary parts.
        {"plotroots([1, 2 + 1i]);", 0, "46 -1 1 5 | 1 1 2 0 1\n1 -1 1 11 | S8 1 -2 -1\n"},
    };
    runCases(cases, std::size(cases));
}

TEST_F(RootsGrids, PlotrootsDrawsNothingOrFails) {
    // One column or no row: nothing at all, not even the selector.
    for (const char* call : {"plotroots(5);", "plotroots(zeros(0, 3));"}) {
        // Each call starts from a fresh host, so a used count of 0 means that nothing was
        // recorded.
        fresh();
        EXPECT_EQ(run(call), 0) << call;
        EXPECT_EQ(host.block()->recording.used, 0) << call;
    }
    const Case cases[] = {
        {"plotroots([1 2], 'r', 1, 2);", kTooManyArgin, nullptr},
        {"plotroots([1 2], colour=1);", kUnknownNamedArg, nullptr},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(run(c.call), c.status) << c.call;
    }
}

TEST_F(RootsGrids, PlotrootsStyleAndLimits) {
    fresh();
    ASSERT_EQ(run("plotroots([1 2 5]);"), 0);  // -1 +- 2i
    // Both roots of s^2 + 2s + 5 have real part -1, so the x limits collapse to that single value,
    // while the y limits span the imaginary parts -2 and 2.
    EXPECT_DOUBLE_EQ(axes().xMin, -1);
    EXPECT_DOUBLE_EQ(axes().xMax, -1);
    EXPECT_NEAR(axes().yMin, -2, 1e-12);
    EXPECT_NEAR(axes().yMax, 2, 1e-12);
    const std::string styled = dump(true);
    EXPECT_NE(styled.find("ls=0 "), std::string::npos) << styled;
    EXPECT_NE(styled.find("mk='x'"), std::string::npos) << styled;
}

// The curve and the kernel's work must both fit past the write index.
TEST(PolynomialRootsRoom, CurveAndKernelWork) {
    // Both real and complex coefficient sets are run, at a small degree and a larger one.
    for (bool complex : {false, true}) {
        for (int32_t degree : {3, 10}) {
            std::vector<double> re(degree + 1, 1.0), im(degree + 1, 0.5);
            // The curve record takes 13 words plus two per root, and the kernel needs its own
            // scratch space on top. For degree 3 this gives 19 plus polynomialRootsWork(3,
            // complex).
            const int64_t room = 2 * int64_t{degree} + 13 + polynomialRootsWork(degree, complex);
            for (int64_t capacity : {room, room - 1}) {
                // The extra 8 cells are filled with a -7.0 sentinel, so any write past the
                // capacity shows up in the check at the end.
                std::vector<double> list(static_cast<size_t>(room) + 8, -7.0);
                int64_t w = 2;
                const double style[8] = {};
                const double* x = nullptr;
                const double* y = nullptr;
                // The write index starts at 2, so the limit passed in is 2 + capacity.
                const int32_t status = drawPolynomialRoots(list.data(), 2 + capacity, &w, -1, 1, style, re.data(),
                                                           complex ? im.data() : nullptr, degree, &x, &y);
                if (capacity == room) {
                    ASSERT_EQ(status, 0);
                    // Only the curve's words advance the index; the kernel's scratch space does
                    // not. For degree 3 the index moves from 2 to 21.
                    EXPECT_EQ(w, 2 + 2 * degree + 13);
                    // Each root solves the polynomial.
                    for (int32_t k = 0; k < degree; ++k) {
                        // Horner's rule in complex arithmetic, starting from re[0] as the highest
                        // coefficient: p becomes p times (x + iy) plus c, where the real part uses
                        // pr*x - pi*y.
                        double pr = 0, pi = 0;
                        for (int32_t j = 0; j <= degree; ++j) {
                            const double cr = re[j], ci = complex ? im[j] : 0;
                            const double nr = pr * x[k] - pi * y[k] + cr;
                            pi = pr * y[k] + pi * x[k] + ci;
                            pr = nr;
                        }
                        EXPECT_LT(std::hypot(pr, pi), 1e-9) << degree << " " << complex;
                    }
                } else {
                    EXPECT_EQ(status, kControlPlotOverflow);
                    // When the call overflows, the write index stays where it was, so no part of a
                    // record is kept.
                    EXPECT_EQ(w, 2);
                }
                EXPECT_EQ(list[static_cast<size_t>(2 + capacity)], -7.0) << "wrote past the capacity";
            }
        }
    }
}

TEST_F(RootsGrids, GridRecords) {
    const Case cases[] = {
        {"sgrid;", 0, "50 -1 -1 4 | S4\n"},
        {"sgrid(0.5, [1 2 3]);", 0,
         "56 -1 -1 5 | S4 0.5\n55 -1 -1 5 | S4 1\n55 -1 -1 5 | S4 2\n55 -1 -1 5 | S4 3\n"},
        {"zgrid('r');", 0, "49 -1 -1 4 | S4\n"},
        {"zgrid(0.5, [1 2]);", 0, "54 -1 -1 5 | S4 0.5\n53 -1 -1 5 | S4 1\n53 -1 -1 5 | S4 2\n"},
        {"hgrid;", 0, "51 -1 -1 4 | S4\n"},
        {"hgrid(1);", kTooManyArgin, nullptr},
        {"ngrid([-3 0 3]);", 0, "59 -1 -1 5 | S4 -3\n59 -1 -1 5 | S4 0\n59 -1 -1 5 | S4 3\n"},
        {"ngrid(1, 2);", kTooManyArgin, nullptr},
        {"sgrid(1, 2, 3);", kTooManyArgin, nullptr},
    };
    runCases(cases, std::size(cases));
}

TEST_F(RootsGrids, GridStyleViewAndOptions) {
    fresh();
    ASSERT_EQ(run("zgrid;"), 0);
    const std::string plain = dump(true);
    fresh();
    ASSERT_EQ(run("zgrid('r');"), 0);
    EXPECT_NE(dump(true), plain);

    struct View {
        const char* call;
        double x0, x1, y0, y1;
    } views[] = {
        {"sgrid;", -0.001, 0.001, -0.001, 0.001},
        {"zgrid;", -1.1, 1.1, -1.1, 1.1},
        {"ngrid([-3 0 3]);", -2 * M_PI, 0, 0.1, 2},
    };
    for (const View& v : views) {
        fresh();
        ASSERT_EQ(run(v.call), 0) << v.call;
        EXPECT_DOUBLE_EQ(axes().xMin, v.x0) << v.call;
        EXPECT_DOUBLE_EQ(axes().xMax, v.x1) << v.call;
        EXPECT_DOUBLE_EQ(axes().yMin, v.y0) << v.call;
        EXPECT_DOUBLE_EQ(axes().yMax, v.y1) << v.call;
        // Every grid call makes the grid kinds available and sets the plain grid flag within them.
        EXPECT_EQ(axes().optionAvailability, static_cast<uint32_t>(kOptionGridKinds));
        EXPECT_EQ(axes().optionFlags & kOptionGridKinds, static_cast<uint32_t>(kOptionGrid));
        EXPECT_EQ(axes().gridOptionSet, 1);
    }
    // Options set before keep their grid level.
    fresh();
    ASSERT_EQ(run("sgrid;"), 0);
    // The grid-kind bits are replaced with the full-grid level, which the second sgrid call must
    // leave unchanged.
    axes().optionFlags = (axes().optionFlags & ~static_cast<uint32_t>(kOptionGridKinds)) | kOptionFullGrid;
    ASSERT_EQ(run("sgrid;"), 0);
    EXPECT_EQ(axes().optionFlags & kOptionGridKinds, static_cast<uint32_t>(kOptionFullGrid));
}

// A grid record needs a free cell past it: exact room is refused.
TEST_F(RootsGrids, GridRoom) {
    struct Row {
        const char* call;
        // The fourth header field is the payload length, and each record adds 4 header words to
        // it. A "59 -1 -1 5" record is therefore 9 words, and three of them make 27.
        int64_t words;  // of the records the call writes
    } rows[] = {{"sgrid;", 8}, {"zgrid(0.5);", 9}, {"ngrid([1 2 3]);", 27}};
    for (const Row& r : rows) {
        for (int64_t spare : {0, 1}) {
            fresh();
            // Recording an hgrid first means the list is not empty when the call under test runs.
            ASSERT_EQ(run("hgrid;"), 0);
            DisplayRecording& recording = host.block()->recording;
            const int32_t used = recording.used;
            // With a spare of 0 the room is exactly the record size, and the call is refused. With
            // a spare of 1 the call succeeds and used grows by exactly the word count.
            recording.capacity = static_cast<int32_t>(used + r.words + spare);
            EXPECT_EQ(run(r.call), spare ? 0 : kControlPlotOverflow) << r.call << " spare " << spare;
            EXPECT_EQ(recording.used, spare ? used + r.words : used) << r.call;
        }
    }
}

}  // namespace
}  // namespace kvx::testing
