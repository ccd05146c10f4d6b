// Writers of the display-list records of control design: curves (kind 1),
// the system records of the plotted models (kinds 21 to 47) and the grid
// records (kinds 49 to 56 and 59). Every record starts with the four-cell
// header [kind, id, index, n] and is appended at *writeIndex, which then
// moves past it. Each writer checks the free cells first and returns 10001
// ("HX:plotOverflow") without writing when the record does not fit. Style
// cells come packed by the caller (8 cells for a curve, the 4 line cells
// for a grid).
#pragma once
#include <cstdint>

namespace kvx {

constexpr int32_t kControlPlotOverflow = 10001;

// The record kinds, with what their payload carries.
enum ControlRecordKind : int32_t {
    kControlCurve = 1,
    kTfBodeMagnitude = 21, kTfBodePhase = 22, kTfNyquist = 23, kTfNichols = 24,
    kTfDiscreteBodeMagnitude = 25, kTfDiscreteBodePhase = 26, kTfDiscreteNyquist = 27, kTfDiscreteNichols = 28,
    kSsBodeMagnitude = 29, kSsBodePhase = 30, kSsDiscreteBodeMagnitude = 31, kSsDiscreteBodePhase = 32,
    kSsSigma = 33, kSsDiscreteSigma = 34,
    kTfImpulse = 35, kTfStep = 36, kTfDiscreteImpulse = 37, kTfDiscreteStep = 38,
    kSsImpulse = 39, kSsStep = 40, kSsDiscreteImpulse = 41, kSsDiscreteStep = 42,
    kInitialCondition = 43, kDiscreteInitialCondition = 44,
    kRealPolynomial = 45, kComplexPolynomial = 46, kTfRootLocus = 47,
    kErlocusImage = 48,
    kGridZ = 49, kGridS = 50, kGridHall = 51, kGridNichols = 52,
    kGridZFrequency = 53, kGridZDamping = 54, kGridSFrequency = 55, kGridSDamping = 56,
    kGridNicholsValue = 59,
};

enum ControlRecordForm : uint8_t {
    kFormTransferFunction,
    kFormStateSpace,
    kFormInitialCondition,
    kFormPolynomial,
    kFormGrid,
    kFormGridValue,
};

struct ControlRecordKindInfo {
    int32_t kind;
    ControlRecordForm form;
    bool sampleTime;  // the payload starts with Ts
    bool inputs;      // state space: m follows p
};

// The row of a system or grid kind, or null.
const ControlRecordKindInfo* findControlRecordKind(int32_t kind);

// Kind 1: header, the 8 style cells and the point count; the caller fills
// the count abscissas and ordinates at *x and *y, which the record's room
// already covers.
int32_t writeCurveRecord(double* data, int64_t capacity, int64_t* writeIndex, double id, double index,
                         const double* style, int64_t count, double** x, double** y);

// A transfer-function row, coefficients from the highest power; leading
// zeros are removed here (one coefficient always stays). ts is written
// only for the kinds that carry it.
int32_t writeTransferFunctionRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, double id,
                                    double index, double ts, const double* num, int32_t numDegree, const double* den,
                                    int32_t denDegree);

// A state-space model, matrices row after row; d null stands for zeros.
int32_t writeStateSpaceRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, double id,
                              double ts, int32_t n, int32_t m, int32_t p, const double* a, const double* b,
                              const double* c, const double* d);

// Kinds 43 and 44: A (n-by-n), C (p-by-n) and the initial state x0.
int32_t writeInitialConditionRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, double id,
                                    double ts, int32_t n, int32_t p, const double* a, const double* c,
                                    const double* x0);

// Kinds 45 (im null) and 46: coefficients whose leading terms are zero in
// both parts are removed (one always stays).
int32_t writePolynomialRecord(double* data, int64_t capacity, int64_t* writeIndex, double id, double index,
                              const double* re, const double* im, int32_t degree);

// Kinds 49 to 52 (no value) and 53 to 56, 59 (one value).
int32_t writeGridRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, const double* lineStyle,
                        double value);

}  // namespace kvx
