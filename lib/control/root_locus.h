// The root-locus tracer: the paths of the roots of den(s) + k num(s) as the
// gain k runs from 0 to infinity, as polylines in the complex plane.
//
// The tracer steps a blend parameter x over [0, 1]: with P the polynomial of
// higher degree and Q the other, B_x = (1 - x) P + (x / |q0|) Q (Q aligned
// on its last coefficient), whose roots are P's at x = 0 and move to Q's as
// x reaches 1. The roots of each step are matched to the branch ends by an
// exact minimum-distance assignment; where a branch jumps, or two real
// roots met between two samples, the step is bisected, down to 10 levels.
// With equal degrees and leading coefficients of opposite sign one root
// passes through infinity where B_x loses its leading coefficient: the
// trace jumps over that point from one side of it to the other, where
// that root lies far outside the view, and its branch goes on as a second
// polyline. Nothing is allocated: the tracer works in the block it is
// handed.
#pragma once
#include <cstdint>

namespace kvx {

constexpr int32_t kRootLocusLevels = 10;
constexpr int64_t kRootMatchTrials = 10000;

// Optional record of the blend points at which the tracer found roots
// (x >= 1 stands for Q's roots): the first `capacity` go to x, `count`
// counts all of them.
struct RootLocusProbe {
    double* x = nullptr;
    int64_t capacity = 0;
    int64_t count = 0;
};

// B_x into out (degreeP + 1 coefficients, from the highest power). A zero
// polynomial Q does not move the roots.
void blendRootLocusPolynomial(int32_t degreeP, const double* p, const double* q, int32_t degreeQ, double* out,
                              double x);

// Matching of r new roots to the ends of m branches: assignment[i] receives
// the branch that root i continues (-1: none). Distances are |dre| + |dim|;
// a root and a branch end strictly on opposite sides of the real axis are
// never paired. Both return the total distance and, when largest is given,
// the largest single distance among the pairs off the real axis. With a NaN
// part anywhere the assignment is the identity and the total NaN. scratch:
// 2 max(m, r) cells.
double matchRootsGreedy(const double* endRe, const double* endIm, int32_t m, const double* rootRe,
                        const double* rootIm, int32_t r, double* assignment, double* scratch, double* largest);
// The exact assignment: depth-first branch and bound from the greedy total,
// accepting only conjugate-consistent assignments (a root whose conjugate is
// also new goes to the conjugate of its partner's branch end), at most
// kRootMatchTrials candidate trials.
double matchRoots(const double* endRe, const double* endIm, int32_t m, const double* rootRe, const double* rootIm,
                  int32_t r, double* assignment, double* scratch, double* largest);

// The view and the step tolerance of a trace.
struct RootLocusView {
    double xMin, xMax, yMin, yMax;
    double tolerance;
};

// Traces the locus of den + k num (leading zeros stripped) into the block
// out of `words` cells and leaves the branch data at its start: for each
// polyline its point count k, k real parts and k imaginary parts, then -1.
// Returns the cells written (the terminator counts). There is one polyline
// per branch, the branch count being the higher of the two degrees, and
// one more for a branch through infinity: its first polyline ends outside
// the view, the next starts outside it on the other side. A block too
// small for branch slots of 5 cells (or no branch at all) gives the
// terminator alone. The trace stops early
// when pointBudget (cells of points) runs out, and on a cancel request
// when a kernel cancel scope is open (kernelWork).
int64_t traceRootLocus(const double* den, int32_t denDegree, const double* num, int32_t numDegree,
                       int64_t pointBudget, const RootLocusView& view, double* out, int64_t words,
                       RootLocusProbe* probe = nullptr);

}  // namespace kvx
