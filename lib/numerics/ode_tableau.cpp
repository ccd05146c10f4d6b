// The Dormand-Prince 5(4) and Bogacki-Shampine 3(2) pairs as tableau records.
#include "lib/numerics/ode_tableau.h"

namespace kvx {

const double kDormandPrinceTableau[] = {
    5, 4, 0.2, 4,
    // c2 .. c6
    1.0 / 5, 3.0 / 10, 4.0 / 5, 8.0 / 9, 1,
    // b1 .. b6
    35.0 / 384, 0, 500.0 / 1113, 125.0 / 192, -2187.0 / 6784, 11.0 / 84,
    // e1 .. e7
    71.0 / 57600, 0, -71.0 / 16695, 71.0 / 1920, -17253.0 / 339200, 22.0 / 525, -1.0 / 40,
    // A by columns: column k holds a(2..6, k)
    1.0 / 5, 3.0 / 40, 44.0 / 45, 19372.0 / 6561, 9017.0 / 3168,
    0, 9.0 / 40, -56.0 / 15, -25360.0 / 2187, -355.0 / 33,
    0, 0, 32.0 / 9, 64448.0 / 6561, 46732.0 / 5247,
    0, 0, 0, -212.0 / 729, 49.0 / 176,
    0, 0, 0, 0, -5103.0 / 18656,
    // BI by rows, stages 1 .. 7
    1, -183.0 / 64, 37.0 / 12, -145.0 / 128,
    0, 0, 0, 0,
    0, 1500.0 / 371, -1000.0 / 159, 1000.0 / 371,
    0, -125.0 / 32, 125.0 / 12, -375.0 / 64,
    0, 9477.0 / 3392, -729.0 / 106, 25515.0 / 6784,
    0, -11.0 / 7, 11.0 / 3, -55.0 / 28,
    0, 3.0 / 2, -4, 5.0 / 2,
};

const double kBogackiShampineTableau[] = {
    2, 3, 1.0 / 3, 1,
    // c2, c3
    1.0 / 2, 3.0 / 4,
    // b1 .. b3
    2.0 / 9, 1.0 / 3, 4.0 / 9,
    // e1 .. e4
    -5.0 / 72, 1.0 / 12, 1.0 / 9, -1.0 / 8,
    // A by columns
    1.0 / 2, 0,
    0, 3.0 / 4,
    // BI by rows, stages 1 .. 4
    1, -4.0 / 3, 5.0 / 9,
    0, 1, -2.0 / 3,
    0, 4.0 / 3, -8.0 / 9,
    0, -1, 1,
};

static_assert(sizeof kDormandPrinceTableau == 75 * sizeof(double), "Dormand-Prince record length");
static_assert(sizeof kBogackiShampineTableau == 29 * sizeof(double), "Bogacki-Shampine record length");

}  // namespace kvx
