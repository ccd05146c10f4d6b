/*
 * Tests the erlocus and movezero built-ins. The erlocus tests cover argument checks and the dumped
 * record, the axis limits that the polynomial's roots widen, the squared levels and byte-packed
 * colours, the room the record writer needs and its all-or-nothing write, and the root
 * perturbation norm. The fixture's draw runs each call in a fresh plain figure, because erlocus
 * refuses to run without one. Its cells helper reads back the open display list so a test can
 * inspect raw words.
 */
#include "lib/control/erlocus.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "app/model/display_list_heap.h"
#include "control_fixture.h"
#include "graphics/figures/figure_builtins.h"
#include "lib/control/control_records.h"

namespace kvx::testing {
namespace {

class Erlocus : public ControlTest {
protected:
    // Runs a call in a fresh plain figure (erlocus makes none of its own).
    int32_t draw(const char* call) {
        fresh();
        // A figure must exist before the call, otherwise erlocus fails with kBadContext as the
        // last check of ArgumentsAndRecord shows.
        EXPECT_EQ(createFigure(host.block()), 0);
        return run(call);
    }
    // The open list's cells.
    const double* cells(int64_t* used) {
        AppBlockHeader* block = host.block();
        *used = block->recording.used;
        // The recorded list starts one cell past the heap's first cell, offset by the recording's
        // start.
        return displayListHeapOf(block)->cells() + 1 + block->recording.start;
    }
};

TEST_F(Erlocus, ArgumentsAndRecord) {
    const Case cases[] = {
        {"erlocus([1 2 3], eye(2));", 0, "48 -1 1 9 | 2 1 2 3 1 0 0 1 0\n"},
        // Imaginary parts are ignored.
        {"erlocus([1 2 3] + 1i, [2 1; 1 2]);", 0, "48 -1 1 9 | 2 1 2 3 2 1 1 2 0\n"},
        {"erlocus([1 2 3], eye(2), [1 2 3]);", 124, nullptr},
        {"erlocus([1 2], []);", kIncompSize, nullptr},
        {"erlocus([1 2 3], ones(2, 3));", kIncompSize, nullptr},
        {"erlocus([1 2 3]', eye(2));", kNonRowVector, nullptr},
        {"erlocus([1 2], eye(2));", kIncompSize, nullptr},
        {"erlocus([1 2 3], eye(2), [1 2], ones(2, 2));", kBadSize, nullptr},
        {"erlocus([1 2 3], eye(2), ones(2, 2), ones(2, 3));", kNonVector, nullptr},
        {"erlocus([1 2 3], eye(2), [1 2 3], ones(2, 3));", kIncompSize, nullptr},
        {"erlocus('ab', eye(1));", kWrongType, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(draw(c.call), c.status) << c.call;
        if (c.dump) {
            // Every successful dump begins with the subplot selector line, followed by the erlocus
            // record.
            EXPECT_EQ(dump(), std::string("82 -1 -1 1 | 0\n") + c.dump) << c.call;
        }
    }
    // A constant polynomial with no weights writes nothing, not even the
    // subplot selector.
    EXPECT_EQ(draw("erlocus(5, []);"), 0);
    int64_t used = -1;
    cells(&used);
    // A used count of zero proves that not even the selector was written.
    EXPECT_EQ(used, 0);
    // No figure: erlocus does not make one.
    fresh();
    EXPECT_EQ(run("erlocus([1 2 3], eye(2));"), kBadContext);
}

TEST_F(Erlocus, RootsWidenTheLimitsAndTheFigureIsRepainted) {
    ASSERT_EQ(draw("erlocus([1 2 5], eye(2));"), 0);  // roots -1 +- 2i
    // Both roots of s²+2s+5 have real part -1, so the x limits collapse to a single point while y
    // spans -2 to 2.
    EXPECT_DOUBLE_EQ(axes().xMin, -1);
    EXPECT_DOUBLE_EQ(axes().xMax, -1);
    EXPECT_NEAR(axes().yMin, -2, 1e-12);
    EXPECT_NEAR(axes().yMax, 2, 1e-12);
    AppBlockHeader* block = host.block();
    EXPECT_TRUE(findInstanceRecord(block->currentInstanceId, block)->flags & kInstanceRepaint);
}

TEST_F(Erlocus, LevelsAreSquaredAndColoursPackedAsBytes) {
    ASSERT_EQ(draw("erlocus([1 0 1], eye(2), [0.5 1 2 3 -4], "
                   "[1 0 0.5; 0.2 0.4 0.6; NaN -1 2; 0.999 0.001 0.5; 0 1 0]);"),
              0);
    int64_t used = 0;
    const double* list = cells(&used);
    // The selector takes five cells: a four-word header plus one payload word.
    const double* r = list + 5;  // after the selector
    ASSERT_EQ(r[0], kErlocusImage);
    // N = 2, L = 5: 4 + 3 + 1 + 5 + ceil(15/8) words after the header.
    ASSERT_EQ(r[3], 2 * 2 + 2 + 3 + 5 + 2);
    // The levels follow the 4-word header, N, the 3 polynomial coefficients, the 4 weights and the
    // count L.
    const double* levels = r + 4 + 1 + 3 + 4 + 1;
    EXPECT_EQ(levels[-1], 5);
    // Each level is squared, so -4 becomes 16, the same as 4 would.
    EXPECT_EQ(std::vector<double>(levels, levels + 5), (std::vector<double>{0.25, 1, 4, 9, 16}));
    uint8_t bytes[16];
    std::memcpy(bytes, levels + 5, 16);
    // Components scale to 0–255 with rounding and clamping: 0.5 gives 128, 0.2 gives 51, NaN and
    // -1 give 0, 2 and 0.999 give 255. The final byte is padding and stays 0.
    const uint8_t expected[16] = {255, 0, 128, 51, 102, 153, 0, 0, 255, 255, 0, 128, 0, 255, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 16), std::vector<uint8_t>(expected, expected + 16));
    EXPECT_EQ(used, 5 + 4 + r[3]);
}

TEST(ErlocusRecord, RoomCoversTheRecordAndTheRootsOnBothSides) {
    const double poly[] = {1, 2, 3, 4}, weights[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ErlocusArguments args;
    args.n = 3;
    args.poly = poly;
    args.weights = weights;
    const int64_t record = erlocusRecordWords(args), room = erlocusRoomWords(args);
    // With no levels the record is a 4-word header, N, 4 coefficients, 9 weights and a zero level
    // count.
    EXPECT_EQ(record, 4 + 1 + 4 + 9 + 1);
    // For N = 3 the room exceeds the record by 3*3+1 = 10 words, which the test name says are for
    // the roots.
    EXPECT_EQ(room, record + 3 * 3 + 1);
    for (int64_t capacity : {room, room - 1}) {
        // The -7 sentinels and a write start of 2 make any stray write, even one before the start,
        // visible.
        std::vector<double> list(static_cast<size_t>(room) + 2, -7);
        int64_t w = 2;
        const double *re = nullptr, *im = nullptr;
        int32_t count = 0;
        const int32_t status = writeErlocusRecord(args, list.data(), 2 + capacity, &w, &re, &im, &count);
        if (capacity == room) {
            ASSERT_EQ(status, 0);
            EXPECT_EQ(w, 2 + record);
            ASSERT_EQ(count, 3);
            // The polynomial's roots: -1.6506 and a complex pair.
            double sum = 0;
            for (int32_t k = 0; k < 3; ++k) sum += re[k];
            // By Vieta's formula the roots of s³+2s²+3s+4 sum to -2/1.
            EXPECT_NEAR(sum, -2, 1e-12);
            EXPECT_EQ(list[2 + 4], 3);  // N
        } else {
            EXPECT_EQ(status, kControlPlotOverflow);
            EXPECT_EQ(w, 2);
            // On overflow neither the write index nor any cell changes.
            EXPECT_EQ(list, std::vector<double>(static_cast<size_t>(room) + 2, -7));
        }
    }
}

TEST(ErlocusRecord, PerturbationNorm) {
    const double poly[] = {1, 0, 1}, identity[] = {1, 0, 0, 1};
    const double weights[] = {2, 0.5, 0.5, 1};
    struct Row {
        const double* p;
        double sRe, sIm, expected;
    } rows[] = {
        {identity, 0, 1, 0},  // a root
        {identity, 0, 0, 1},
        {identity, 2, 0, 5},  // 5² / |[2 1]|²
        {identity, 1, 1, 5},  // d = [-2 1] moves 1 + i onto a root
        // d'(A P A')^-1 d with A = [1 1; 1 0] (the powers of 1 + i split),
        // d = [1; 2] (the polynomial there): A P A' = [4 2.5; 2.5 2].
        {weights, 1, 1, 8 / 1.75},
    };
    double work[4];
    // For the weighted row, M = [4 2.5; 2.5 2] has determinant 1.75 and adjugate [2 -2.5; -2.5 4].
    // With d = [1; 2] that gives d' adj(M) d = 2 - 10 + 16 = 8, hence 8/1.75.
    for (const Row& r : rows)
        EXPECT_NEAR(computeRootPerturbationNorm(r.p, work, r.sRe, r.sIm, poly, 2), r.expected, 1e-12)
            << r.sRe << "+" << r.sIm << "i";
}

TEST_F(Erlocus, Movezero) {
    struct Row {
        const char* call;
        int32_t status;
        const char* out;
    } rows[] = {
        {"[p, r] = movezero([1 -3 2], 1, 4); disp(p); disp(r);", 0, "         1        -6         8\n         4\n"},
        {"[p, r] = movezero([1 -3 2], 1, 1.5+2i); disp(p); disp(r);", 0,
         "         1        -3      6.25\n     1.5 +      2j\n"},
        {"[p, r] = movezero([1 -2 5], 1+2i, 3-1i); disp(p); disp(r);", 0,
         "         1        -4         3\n         3\n"},
        {"p = movezero([1 -2 5], 1+2i, 3+1i); disp(p);", 0, "         1        -6        10\n"},
        // A complex new root without a second real root moves one root only.
        {"[p, r] = movezero([1 0 1], 1, 2+1i); disp(p); disp(r);", 0, "         1        -1        -2\n         2\n"},
        // The nearest real root goes with old, here the double root 0.
        {"[p, r] = movezero([1 -1 0 0], 1, 2+1i); disp(p); disp(r);", 0,
         "         1        -4         5         0\n       2 +      1j\n"},
        {"p = movezero([1; -3; 2], 1, 4); disp(size(p));", 0, "         3         1\n"},
        {"p = movezero([1 2 1e-9i], 1, 4); disp(p);", 0, "         1        -1       -12\n"},
        {"[p, r] = movezero([], 1, 2); disp(size(p)); disp(size(r));", 0,
         "         0         0\n         0         0\n"},
        {"movezero([1 2 3i], 1, 2)", kWrongType, ""},
        {"movezero([1 -3 2], [1 2], 4)", kBadArg, ""},
        {"movezero([1 -3 2], 1, [])", kBadArg, ""},
        {"movezero(eye(2), 1, 4)", kNonVector, ""},
        // Removals that need more degree than p has.
        {"movezero(5, 1, 4)", kBadArg, ""},
        {"movezero([1 2], 1+1i, 4)", kBadArg, ""},
    };
    for (const Row& r : rows) {
        // Clearing per row ties each expected output to its own call; failing calls must print
        // nothing.
        standardOutput().clear();
        EXPECT_EQ(run(r.call), r.status) << r.call;
        EXPECT_EQ(standardOutput(), r.out) << r.call;
    }
}

}  // namespace
}  // namespace kvx::testing
