// The adaptive tracers of Nyquist and Nichols curves. A model is evaluated
// on the unit circle z = e^(j theta); continuous-time models are first
// mapped by s = (z - 1)/(z + 1), so that the frequencies 0..inf become the
// angles 0..pi. The tracers step the angle by 0.05, halve the step (at most
// 7 times) where the curve bends, and thin out stretches that lie outside
// the visible rectangle. Plain arrays in and out; nothing allocates.
//
// The region `out` of `space` cells receives the curve payload:
//   cell 0 n | n x values | n y values | n frequencies (keepFrequencies)
// While tracing, x, y and the frequencies are arrays of capacity
// cap = min(maxPoints, (space - 32) / 3) (/ 2 without frequencies), and the
// last 32 cells are the scratch of the subdivision: four stacks of 8 (the
// pending angles, their left neighbours, their x and y). With cap below 5
// the curve is empty. Every tracer returns the payload length 1 + 2n or
// 1 + 3n.
#pragma once
#include <cstdint>

namespace kvx {

// num/den, highest power first, k <= n or not (an improper model is mapped
// at the larger degree).
struct TraceModel {
    const double* num = nullptr;
    int32_t numDegree = 0;
    const double* den = nullptr;
    int32_t denDegree = 0;
};

struct TraceSettings {
    bool keepFrequencies = true;
    bool negFreq = false;  // trace the branch of negative frequencies
    bool dB = false;       // Nichols: gains compare by their logarithms
    int64_t maxPoints = 0;
    // Angles for the curve tracers and the discrete wrappers; the
    // continuous wrappers take frequencies (hi = 0: infinity).
    double lo = 0, hi = 0;
    double delay = 0;            // continuous time only
    double tolX = 0, tolY = 0;   // Nyquist uses tolX for both
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;  // the visible rectangle
    int64_t* evaluations = nullptr;  // when set, counts the model's evaluations
};

// Region codes of a point against the visible rectangle (0 inside).
// Nyquist: 1..8 around the rectangle from the right, counter-clockwise.
int32_t nyquistRegion(double x, double y, const TraceSettings& s);
// Nichols: (phase below xMin: 3, above xMax: 6) + (gain below yMin: 1,
// above yMax: 2).
int32_t nicholsRegion(double phase, double gain, const TraceSettings& s);

// The tracers on the circle; with bilinear set the model is the mapped one
// and the stored frequencies are tan(theta / 2).
int64_t traceNyquistCurve(const TraceModel& model, bool bilinear, const TraceSettings& s, double* out,
                          int64_t space);
int64_t traceNicholsCurve(const TraceModel& model, bool bilinear, const TraceSettings& s, double* out,
                          int64_t space);

// The cells the continuous wrappers take at the top of their region for the
// mapped numerator and denominator and the mapping's work.
int64_t continuousTraceWorkCells(const TraceModel& model);

// Discrete time: the model itself over the angles [lo, hi], no delay.
int64_t traceNyquistDiscrete(const TraceModel& model, const TraceSettings& s, double* out, int64_t space);
int64_t traceNicholsDiscrete(const TraceModel& model, const TraceSettings& s, double* out, int64_t space);
// Continuous time: the mapped model over the frequencies [lo, hi] (hi = 0:
// up to infinity); the region's top holds the mapped model.
int64_t traceNyquistContinuous(const TraceModel& model, const TraceSettings& s, double* out, int64_t space);
int64_t traceNicholsContinuous(const TraceModel& model, const TraceSettings& s, double* out, int64_t space);

}  // namespace kvx
