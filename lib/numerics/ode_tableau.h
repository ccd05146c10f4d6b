// Butcher tableau records of the explicit embedded Runge-Kutta pairs of the
// ODE solvers: read-only double arrays that the ode45 and ode23 table
// entries carry as their data word.
//
// Layout, m the number of intermediate stages and q the degree of the dense
// output:
//   [0] m, [1] q, [2] exponent of the step-size controller, [3] default Refine,
//   [4 .. 3+m]            nodes c2 .. c(m+1),
//   [4+m .. 4+2m]         weights b1 .. b(m+1) of the propagated solution,
//   [5+2m .. 6+3m]        error weights e1 .. e(m+2) (b - b^),
//   [7+3m .. 6+3m+m*m]    the m-by-m stage matrix A by columns (row r, column k
//                         at 7+3m+k*m+r; row r gives stage r+2),
//   [7+3m+m*m ..]         the (m+2)-by-q interpolation matrix BI by rows.
#pragma once
#include <cstdint>

namespace kvx {

extern const double kDormandPrinceTableau[];   // ode45: 5(4), dense output of degree 4
extern const double kBogackiShampineTableau[];  // ode23: 3(2), dense output of degree 3

// Named access to a tableau record.
struct TableauView {
    const double* record;
    int32_t m() const { return static_cast<int32_t>(record[0]); }
    int32_t q() const { return static_cast<int32_t>(record[1]); }
    int32_t stages() const { return m() + 2; }
    double exponent() const { return record[2]; }
    double defaultRefine() const { return record[3]; }
    // Node of stage j (2 .. m+1).
    double c(int32_t j) const { return record[4 + (j - 2)]; }
    // Weight of stage j (1 .. m+1) in the propagated solution.
    double b(int32_t j) const { return record[4 + m() + (j - 1)]; }
    // Error weight of stage j (1 .. m+2).
    double e(int32_t j) const { return record[5 + 2 * m() + (j - 1)]; }
    // Coefficient of slope k (1 .. j-1) in the argument of stage j (2 .. m+1).
    double a(int32_t j, int32_t k) const { return record[7 + 3 * m() + (k - 1) * m() + (j - 2)]; }
    // Interpolation coefficient of slope j (1 .. m+2) for the power s^l (1 .. q).
    double bi(int32_t j, int32_t l) const { return record[7 + 3 * m() + m() * m() + (j - 1) * q() + (l - 1)]; }
};

}  // namespace kvx
