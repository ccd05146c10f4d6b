/*
 * Checks the writers that append control-design plot records to a flat list of doubles by
 * comparing the cells each one writes with an expected row. In every expected row a record starts
 * with four cells: a kind code, two header values and the count of payload cells that follow. A
 * reader therefore starts at the fifth cell with that count, as the hit-testing test does through
 * readTransferFunction. Each writer takes the list, its capacity in cells and a write index. On
 * success it moves the index past the record; if the record would not fit it returns
 * kControlPlotOverflow and leaves the list and the index alone.
 */
#include "lib/control/control_records.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/figures/transfer_function.h"

namespace kvx {
namespace {

using Cells = std::vector<double>;
using Writer = std::function<int32_t(double*, int64_t, int64_t*)>;

// Eight distinct style cells: grid records copy only the first four, and a curve record copies all
// eight.
const double kStyle[8] = {11, 12, 13, 14, 15, 16, 17, 18};
// The state-space matrices are read row-major, and only as many cells as the stated sizes need are
// taken; a one-state model uses kA[0] alone.
const double kA[] = {1, 2, 3, 4}, kB[] = {5, 6, 7, 8}, kC[] = {9, 10, 11, 12}, kD[] = {13, 14};

// One writer call and the exact cells it must write from the write index on, header included.
struct Case {
    const char* what;
    // Receives the list, its capacity and the write index, and returns the writer's status.
    Writer write;
    Cells expected;
};

const Case kCases[] = {
    {"dbodemag row: Ts first, leading zeros gone",
     [](double* d, int64_t cap, int64_t* w) {
         // The payload is Ts, then the numerator's degree and coefficients, then the
         // denominator's: {0, 0, 2} of degree 2 becomes degree 0 with 2, and {0, 1, 3, 2} becomes
         // degree 2 with 1, 3, 2.
         const double num[] = {0, 0, 2}, den[] = {0, 1, 3, 2};
         return writeTransferFunctionRecord(d, cap, w, kTfDiscreteBodeMagnitude, 7, 2, 0.1, num, 2, den, 3);
     },
     {25, 7, 2, 7, 0.1, 0, 2, 2, 1, 3, 2}},
    {"dnyquist row: no Ts",
     [](double* d, int64_t cap, int64_t* w) {
         const double num[] = {1, 0}, den[] = {1, 1};
         return writeTransferFunctionRecord(d, cap, w, kTfDiscreteNyquist, -1, 1, 0.1, num, 1, den, 1);
     },
     {27, -1, 1, 6, 1, 1, 1, 0, 1, 1}},
    {"step(0, 1): one coefficient stays",
     [](double* d, int64_t cap, int64_t* w) {
         // An all-zero numerator keeps one zero coefficient at degree 0 rather than disappearing.
         const double num[] = {0}, den[] = {1};
         return writeTransferFunctionRecord(d, cap, w, kTfStep, -1, 1, 1, num, 0, den, 0);
     },
     {36, -1, 1, 4, 0, 0, 0, 1}},
    {"sigma: m after p",
     [](double* d, int64_t cap, int64_t* w) {
         // One state, two inputs and one output give 1, 1, 2 (states, outputs, inputs), then A =
         // 1, B = 5 6, C = 9 and D = 13 14.
         return writeStateSpaceRecord(d, cap, w, kSsSigma, 3, 1, 1, 2, 1, kA, kB, kC, kD);
     },
     {33, 3, 1, 9, 1, 1, 2, 1, 5, 6, 9, 13, 14}},
    {"dsigma: Ts, then m after p",
     [](double* d, int64_t cap, int64_t* w) {
         return writeStateSpaceRecord(d, cap, w, kSsDiscreteSigma, 3, 0.5, 1, 2, 1, kA, kB, kC, kD);
     },
     {34, 3, 1, 10, 0.5, 1, 1, 2, 1, 5, 6, 9, 13, 14}},
    {"bodemag state space: no m, D absent is zero",
     [](double* d, int64_t cap, int64_t* w) {
         // Without D the writer fills the single D cell with 0, and only the state and output
         // counts come before A.
         return writeStateSpaceRecord(d, cap, w, kSsBodeMagnitude, -1, 1, 2, 1, 1, kA, kB, kC, nullptr);
     },
     {29, -1, 1, 11, 2, 1, 1, 2, 3, 4, 5, 6, 9, 10, 0}},
    {"initial",
     [](double* d, int64_t cap, int64_t* w) {
         // The continuous record omits the 0.2 that the discrete record writes right after the
         // count.
         return writeInitialConditionRecord(d, cap, w, kInitialCondition, -1, 0.2, 1, 2, kA, kB, kD);
     },
     {43, -1, 1, 6, 1, 2, 1, 5, 6, 13}},
    {"dinitial",
     [](double* d, int64_t cap, int64_t* w) {
         return writeInitialConditionRecord(d, cap, w, kDiscreteInitialCondition, 4, 0.2, 1, 1, kA, kB, kD);
     },
     {44, 4, 1, 6, 0.2, 1, 1, 1, 5, 13}},
    {"plotroots real row",
     [](double* d, int64_t cap, int64_t* w) {
         const double re[] = {0, 0, 1, 2};
         // Coefficients are highest first: {0, 0, 1, 2} of degree 3 keeps degree 1 with 1, 2.
         return writePolynomialRecord(d, cap, w, -1, 1, re, nullptr, 3);
     },
     {45, -1, 1, 3, 1, 1, 2}},
    {"plotroots complex row: a zero real part with an imaginary part stays",
     [](double* d, int64_t cap, int64_t* w) {
         const double re[] = {0, 0, 1}, im[] = {0, 3, 0};
         // All real parts come before the imaginary parts; the pair (0, 0) is dropped and (0, 3)
         // stays, giving degree 1 with 0 1 then 3 0.
         return writePolynomialRecord(d, cap, w, -1, 2, re, im, 2);
     },
     {46, -1, 2, 5, 1, 0, 1, 3, 0}},
    {"zgrid",
     [](double* d, int64_t cap, int64_t* w) { return writeGridRecord(d, cap, w, kGridZ, kStyle, 0.5); },
     {49, -1, -1, 4, 11, 12, 13, 14}},
    {"ngrid value",
     [](double* d, int64_t cap, int64_t* w) { return writeGridRecord(d, cap, w, kGridNicholsValue, kStyle, 0.5); },
     {59, -1, -1, 5, 11, 12, 13, 14, 0.5}},
    {"curve of 2 points",
     [](double* d, int64_t cap, int64_t* w) {
         double *x = nullptr, *y = nullptr;
         const int32_t status = writeCurveRecord(d, cap, w, 5, 1, kStyle, 2, &x, &y);
         // The writer reserves the x and y cells and returns pointers into the list, so the caller
         // fills them only after a successful write.
         if (status == 0) x[0] = 1, x[1] = 2, y[0] = 3, y[1] = 4;
         return status;
     },
     {1, 5, 1, 13, 11, 12, 13, 14, 15, 16, 17, 18, 2, 1, 2, 3, 4}},
};

TEST(ControlRecords, PayloadsAndTheRoomRule) {
    for (const Case& c : kCases) {
        const auto size = static_cast<int64_t>(c.expected.size());
        // Exactly the room after 3 cells already used: written, index moved.
        Cells list(3 + size + 2, -99);
        int64_t w = 3;
        ASSERT_EQ(c.write(list.data(), 3 + size, &w), 0) << c.what;
        EXPECT_EQ(w, 3 + size) << c.what;
        EXPECT_EQ(Cells(list.begin() + 3, list.begin() + 3 + size), c.expected) << c.what;
        // The sentinel after the record shows that nothing beyond it was touched.
        EXPECT_EQ(list[3 + size], -99) << c.what;
        // One cell short: 10001, nothing written, index kept.
        Cells tight(3 + size, -99);
        w = 3;
        EXPECT_EQ(c.write(tight.data(), 3 + size - 1, &w), kControlPlotOverflow) << c.what;
        EXPECT_EQ(w, 3) << c.what;
        EXPECT_EQ(tight, Cells(3 + size, -99)) << c.what;
    }
}

TEST(ControlRecords, GridsWithValuesTakeNineCells) {
    // zgrid(0.5, [1 2]): one damping line and two frequency circles.
    Cells list(40, 0);
    int64_t w = 0;
    // A grid record with a value takes 4 header cells, 4 style cells and the value, 9 cells in
    // all, so three records end at 27.
    ASSERT_EQ(writeGridRecord(list.data(), 40, &w, kGridZDamping, kStyle, 0.5), 0);
    ASSERT_EQ(writeGridRecord(list.data(), 40, &w, kGridZFrequency, kStyle, 1), 0);
    ASSERT_EQ(writeGridRecord(list.data(), 40, &w, kGridZFrequency, kStyle, 2), 0);
    EXPECT_EQ(w, 27);
    // Index 9 is the kind cell of the second record, and index 26 is the value of the third.
    EXPECT_EQ(list[9], 53);
    EXPECT_EQ(list[26], 2);
}

TEST(ControlRecords, HitTestingReadsTheTransferFunctionRecords) {
    const double num[] = {0, 3, 1}, den[] = {2, 5, 1};
    for (int32_t kind : {kTfBodeMagnitude, kTfDiscreteBodePhase}) {
        Cells list(32, 0);
        int64_t w = 0;
        // {0, 3, 1} trims to degree 1 with 3, 1, while the denominator stays at degree 2.
        ASSERT_EQ(writeTransferFunctionRecord(list.data(), 32, &w, kind, -1, 1, 0.25, num, 2, den, 2), 0);
        TransferFunction tf;
        // Whether the payload starts with Ts comes from the kind's table entry, so the continuous
        // kind reads back a sample time of 0 even though 0.25 was passed.
        const bool discrete = findControlRecordKind(kind)->sampleTime;
        ASSERT_TRUE(readTransferFunction(list.data() + 4, static_cast<int64_t>(list[3]), discrete, &tf)) << kind;
        EXPECT_EQ(tf.numeratorDegree, 1);
        EXPECT_EQ(tf.denominatorDegree, 2);
        EXPECT_EQ(tf.numerator[0], 3);
        EXPECT_EQ(tf.denominator[2], 1);
        EXPECT_EQ(tf.sampleTime, discrete ? 0.25 : 0);
    }
}

}  // namespace
}  // namespace kvx
