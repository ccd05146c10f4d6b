// Where the automatic ticks and tick labels of an axis go, and how a tick
// label is written. Both choosers work on label values: data values times
// the subplot's scale factor for the axis.
//
// Linear (and dB) axes: `computeLinearTickSteps` gives the first value and
// the step of the minor ticks, the major ticks and the labels. Logarithmic
// axes: `chooseLogTickLevels` picks mantissa lists from two static tables,
// walked decade by decade with `walkMantissas`.
#pragma once
#include <cstdint>

namespace kvx {

struct TickSteps {
    double firstMinor = 1, minorStep = 1;
    double firstMajor = 1, majorStep = 1;
    double firstLabel = 1, labelStep = 1;
    bool ok = false;
};

// lo..hi in label units; labels end below labelLimit; minTickStep and
// minLabelStep are the smallest distances between neighbouring ticks and
// labels. Without labelsWanted the label fields of *out are left alone.
// False (and out->ok false) for a range that is not a number, narrower than
// 1e-8 or wider than 1e18: no ticks are drawn then.
bool computeLinearTickSteps(double lo, double hi, double labelLimit, double minTickStep, double minLabelStep,
                            bool labelsWanted, TickSteps* out);

// A run of a level table: increasing mantissas (each >= 1) and one negative
// entry whose magnitude is the factor from one period to the next.
struct MantissaList {
    const double* entries;
};

struct LogTickLevels {
    double firstDecade = 1;
    MantissaList tickList, majorList, labelList;
    bool ok = false;
};

// The 12 tick levels and 14 label levels, coarse to fine, each table closed
// by 0.0. Static, never written.
extern const double kLogTickLevels[];
extern const double kLogLabelLevels[];
MantissaList logTickLevel(int32_t level);   // 0..11
MantissaList logLabelLevel(int32_t level);  // 0..13
MantissaList oncePerDecadeList();           // tick level 5
MantissaList nineIntegersList();            // tick level 8

// The ratios are the smallest quotients of neighbouring tick and label
// values (> 1). False only for a range narrower than 1e-8; the lists are
// walked either way.
bool chooseLogTickLevels(double lo, double hi, double minTickRatio, double minLabelRatio, LogTickLevels* out);

// Calls each(value) for start x m, the list repeating period by period,
// while the period's start value is below `upper`. A start that is not a
// positive finite number walks nothing.
template <typename Each>
void walkMantissas(MantissaList list, double start, double upper, Each each) {
    if (!(start > 0) || !(start < 1e308) || list.entries == nullptr) return;
    double decade = start;
    const double* e = list.entries;
    for (int32_t guard = 0; decade < upper && guard < 100000; ++guard) {
        if (*e > 0) {
            each(decade * *e);
            ++e;
            continue;
        }
        if (!(*e < 0)) return;
        decade *= -*e;
        e = list.entries;
    }
}

// Calls each(v) for the label values v on a logarithmic axis whose data
// values t = v / factor lie in lo..hi, walking from firstDecade while the
// period's start is below factor x hi.
template <typename Each>
void walkLogValues(MantissaList list, double firstDecade, double factor, double lo, double hi, Each each) {
    walkMantissas(list, firstDecade, factor * hi, [&](double v) {
        const double t = v / factor;
        if (lo <= t && t <= hi) each(v);
    });
}

// Calls each(value) for first, first + step, first + 2 step, ... while
// below(value) holds (at most 100000 values; nothing for a step that is not
// positive).
template <typename Below, typename Each>
void walkLinearWhile(double first, double step, Below below, Each each) {
    if (!(step > 0)) return;
    for (int32_t k = 0; k < 100000; ++k) {
        const double v = first + k * step;
        if (!below(v)) return;
        each(v);
    }
}

// The same while the value is below `upper`.
template <typename Each>
void walkLinear(double first, double step, double upper, Each each) {
    walkLinearWhile(first, step, [upper](double v) { return v < upper; }, each);
}

// A tick format of the display list (kind 67): template bytes and length.
struct TickFormat {
    const char* text = nullptr;
    int32_t length = 0;
};

constexpr int32_t kTickLabelBytes = 20;

// The most digits after the point (of the exponent form) a tick label takes.
constexpr int32_t kMaxTickLabelPrecision = 15;

// The digits after the leading one that write `value` down to the decimal
// place of the label step's leading digit, so that neighbouring labels
// differ; never below `precision` (a step that is not positive gives it),
// at most kMaxTickLabelPrecision.
int32_t tickLabelPrecision(double value, double step, int32_t precision);

// Writes a tick label into buffer (kTickLabelBytes; not NUL-terminated) and
// returns its length. With snap, a value below 0.01 of the step in magnitude
// is written as 0 (linear and dB axes). A format with text goes through the
// template; else the compact form 'K' with `precision` digits, or, where the
// label step needs more (tickLabelPrecision), the value down to the step's
// place: fixed, or the exponent form when that is shorter, without
// trailing fraction zeros.
int32_t formatTickLabel(char* buffer, double value, double step, bool snap, int32_t precision,
                        const TickFormat& format);

}  // namespace kvx
