/*
 * Appends the display-list records of control plots to a caller's array of doubles. Each writer
 * first totals the record's cells and asks fits whether they lie between *writeIndex and capacity;
 * only then does begin write the four-cell header and advance *writeIndex, and the payload is
 * filled through the pointer begin returns, with copy chaining one block after the next. The
 * kKinds table, searched by findControlRecordKind, tells which kinds carry a sample time or an
 * input count and which grid kinds carry a value; kinds without a row get neither.
 */
#include "lib/control/control_records.h"

#include <algorithm>

namespace kvx {

namespace {

// One row per system or grid kind. kControlCurve and kErlocusImage have no row, so a lookup for
// them returns null.
constexpr ControlRecordKindInfo kKinds[] = {
    {kTfBodeMagnitude, kFormTransferFunction, false, false},
    {kTfBodePhase, kFormTransferFunction, false, false},
    {kTfNyquist, kFormTransferFunction, false, false},
    {kTfNichols, kFormTransferFunction, false, false},
    {kTfDiscreteBodeMagnitude, kFormTransferFunction, true, false},
    {kTfDiscreteBodePhase, kFormTransferFunction, true, false},
    {kTfDiscreteNyquist, kFormTransferFunction, false, false},
    {kTfDiscreteNichols, kFormTransferFunction, false, false},
    {kSsBodeMagnitude, kFormStateSpace, false, false},
    {kSsBodePhase, kFormStateSpace, false, false},
    {kSsDiscreteBodeMagnitude, kFormStateSpace, true, false},
    {kSsDiscreteBodePhase, kFormStateSpace, true, false},
    {kSsSigma, kFormStateSpace, false, true},
    {kSsDiscreteSigma, kFormStateSpace, true, true},
    {kTfImpulse, kFormTransferFunction, false, false},
    {kTfStep, kFormTransferFunction, false, false},
    {kTfDiscreteImpulse, kFormTransferFunction, true, false},
    {kTfDiscreteStep, kFormTransferFunction, true, false},
    {kSsImpulse, kFormStateSpace, false, false},
    {kSsStep, kFormStateSpace, false, false},
    {kSsDiscreteImpulse, kFormStateSpace, true, false},
    {kSsDiscreteStep, kFormStateSpace, true, false},
    {kInitialCondition, kFormInitialCondition, false, false},
    {kDiscreteInitialCondition, kFormInitialCondition, true, false},
    {kRealPolynomial, kFormPolynomial, false, false},
    {kComplexPolynomial, kFormPolynomial, false, false},
    {kTfRootLocus, kFormTransferFunction, false, false},
    {kGridZ, kFormGrid, false, false},
    {kGridS, kFormGrid, false, false},
    {kGridHall, kFormGrid, false, false},
    {kGridNichols, kFormGrid, false, false},
    {kGridZFrequency, kFormGridValue, false, false},
    {kGridZDamping, kFormGridValue, false, false},
    {kGridSFrequency, kFormGridValue, false, false},
    {kGridSDamping, kFormGridValue, false, false},
    {kGridNicholsValue, kFormGridValue, false, false},
};

// Room for a record of `words` cells (header included) after *writeIndex.
bool fits(int64_t capacity, const int64_t* writeIndex, int64_t words) {
    // Subtracting instead of adding to *writeIndex means a huge word count cannot overflow. With
    // capacity 100 and *writeIndex 95, a 5-word record fits and a 6-word one does not; a negative
    // index never fits.
    return *writeIndex >= 0 && *writeIndex <= capacity && words <= capacity - *writeIndex;
}

// Header cell 3 holds words - 4, the payload size, so a reader can step over the record without
// knowing its kind.
double* begin(double* data, int64_t* writeIndex, int32_t kind, double id, double index, int64_t words) {
    double* r = data + *writeIndex;
    r[0] = kind;
    r[1] = id;
    r[2] = index;
    r[3] = static_cast<double>(words - 4);
    *writeIndex += words;
    return r + 4;
}

// Returns the cell after the last one written, so calls chain. A null source writes count zeros,
// which is how an absent D becomes a zero block.
double* copy(double* to, const double* from, int64_t count) {
    if (from == nullptr) return std::fill_n(to, count, 0.0);
    return std::copy_n(from, count, to);
}

// Stops at index degree, so one coefficient always stays: [0 0 0] with degree 2 gives 2, leaving a
// single 0.
int32_t stripLeadingZeros(const double* c, int32_t degree) {
    int32_t k = 0;
    while (k < degree && c[k] == 0) ++k;
    return k;
}

}  // namespace

const ControlRecordKindInfo* findControlRecordKind(int32_t kind) {
    for (const ControlRecordKindInfo& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

int32_t writeCurveRecord(double* data, int64_t capacity, int64_t* writeIndex, double id, double index,
                         const double* style, int64_t count, double** x, double** y) {
    const int64_t words = 2 * count + 13;
    if (count < 0 || !fits(capacity, writeIndex, words)) return kControlPlotOverflow;
    // Words are 4 header cells, 8 style cells, the count cell and 2 * count points (3 points take
    // 19). The y block starts count cells after x.
    double* p = begin(data, writeIndex, kControlCurve, id, index, words);
    p = copy(p, style, 8);
    *p++ = static_cast<double>(count);
    *x = p;
    *y = p + count;
    return 0;
}

int32_t writeTransferFunctionRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, double id,
                                    double index, double ts, const double* num, int32_t numDegree, const double* den,
                                    int32_t denDegree) {
    const ControlRecordKindInfo* info = findControlRecordKind(kind);
    // Zeros are stripped before the size is totalled, so they take no room: num [0 0 1] of degree
    // 2 becomes degree 0 with one cell.
    const int32_t skipNum = stripLeadingZeros(num, numDegree), skipDen = stripLeadingZeros(den, denDegree);
    numDegree -= skipNum;
    denDegree -= skipDen;
    const bool withTs = info != nullptr && info->sampleTime;
    // Ts is written only when the kind's row asks for it, so an unknown kind gets none. Num [1]
    // over den [1 2 3] without Ts takes 4 + 2 + 1 + 3 = 10 words.
    const int64_t words = 4 + (withTs ? 1 : 0) + 2 + int64_t{numDegree} + 1 + denDegree + 1;
    if (!fits(capacity, writeIndex, words)) return kControlPlotOverflow;
    double* p = begin(data, writeIndex, kind, id, index, words);
    if (withTs) *p++ = ts;
    *p++ = numDegree;
    *p++ = denDegree;
    p = copy(p, num + skipNum, numDegree + 1);
    copy(p, den + skipDen, denDegree + 1);
    return 0;
}

int32_t writeStateSpaceRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, double id,
                              double ts, int32_t n, int32_t m, int32_t p, const double* a, const double* b,
                              const double* c, const double* d) {
    const ControlRecordKindInfo* info = findControlRecordKind(kind);
    // Only the sigma rows set inputs, so m is stored only for them, although B and D are always
    // laid out with m columns.
    const bool withTs = info != nullptr && info->sampleTime, withM = info != nullptr && info->inputs;
    const int64_t words = 4 + (withTs ? 1 : 0) + 2 + (withM ? 1 : 0) + int64_t{n} * n + int64_t{n} * m +
                          int64_t{p} * n + int64_t{p} * m;
    if (!fits(capacity, writeIndex, words)) return kControlPlotOverflow;
    double* w = begin(data, writeIndex, kind, id, 1, words);
    if (withTs) *w++ = ts;
    *w++ = n;
    *w++ = p;
    if (withM) *w++ = m;
    // The matrices follow with no separators, so their sizes come from n, p and m alone.
    w = copy(w, a, int64_t{n} * n);
    w = copy(w, b, int64_t{n} * m);
    w = copy(w, c, int64_t{p} * n);
    copy(w, d, int64_t{p} * m);
    return 0;
}

int32_t writeInitialConditionRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, double id,
                                    double ts, int32_t n, int32_t p, const double* a, const double* c,
                                    const double* x0) {
    const bool withTs = kind == kDiscreteInitialCondition;
    // n = 2 and p = 1 without Ts take 4 + 2 + 4 + 2 + 2 = 14 words. Ts is chosen by comparing with
    // kind 44 directly, not through the table.
    const int64_t words = 4 + (withTs ? 1 : 0) + 2 + int64_t{n} * n + int64_t{p} * n + n;
    if (!fits(capacity, writeIndex, words)) return kControlPlotOverflow;
    double* w = begin(data, writeIndex, kind, id, 1, words);
    if (withTs) *w++ = ts;
    *w++ = n;
    *w++ = p;
    w = copy(w, a, int64_t{n} * n);
    w = copy(w, c, int64_t{p} * n);
    copy(w, x0, n);
    return 0;
}

int32_t writePolynomialRecord(double* data, int64_t capacity, int64_t* writeIndex, double id, double index,
                              const double* re, const double* im, int32_t degree) {
    // A leading term goes only when both its parts are zero, and the one at index degree never
    // goes.
    int32_t skip = 0;
    while (skip < degree && re[skip] == 0 && (im == nullptr || im[skip] == 0)) ++skip;
    degree -= skip;
    const int64_t words = 4 + 1 + (int64_t{degree} + 1) * (im ? 2 : 1);
    if (!fits(capacity, writeIndex, words)) return kControlPlotOverflow;
    double* w = begin(data, writeIndex, im ? kComplexPolynomial : kRealPolynomial, id, index, words);
    *w++ = degree;
    w = copy(w, re + skip, degree + 1);
    if (im) copy(w, im + skip, degree + 1);
    return 0;
}

int32_t writeGridRecord(double* data, int64_t capacity, int64_t* writeIndex, int32_t kind, const double* lineStyle,
                        double value) {
    const ControlRecordKindInfo* info = findControlRecordKind(kind);
    const bool withValue = info != nullptr && info->form == kFormGridValue;
    // The 4 line-style cells follow the header, plus one more for value kinds. Id and index are
    // -1, and a kind without a row is written without a value.
    const int64_t words = withValue ? 9 : 8;
    if (!fits(capacity, writeIndex, words)) return kControlPlotOverflow;
    double* w = begin(data, writeIndex, kind, -1, -1, words);
    w = copy(w, lineStyle, 4);
    if (withValue) *w = value;
    return 0;
}

}  // namespace kvx
