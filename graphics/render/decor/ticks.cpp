#include "graphics/render/decor/ticks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/textio/numtext.h"

namespace kvx {

// Levels coarse to fine; each ends with the negative factor to the next period.
const double kLogTickLevels[] = {
    1, -1000000,
    1, -100000,
    1, -10000,
    1, -1000,
    1, -100,
    1, -10,
    1, 2, 5, -10,
    1, 2, 4, 6, 8, -10,
    1, 2, 3, 4, 5, 6, 7, 8, 9, -10,
    1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8,
    4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, -10,
    1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9,
    2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6, 4.8, 5, 5.2, 5.4, 5.6, 5.8,
    6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8, 8, 8.2, 8.4, 8.6, 8.8, 9, 9.2, 9.4, 9.6, 9.8, -10,
    0.0,
};

const double kLogLabelLevels[] = {
    1, -1000000,
    1, -100000,
    1, -10000,
    1, -1000,
    1, -100,
    1, -10,
    1, 2, 5, -10,
    1, 2, 4, 6, 8, -10,
    1, 2, 3, 4, 5, 6, 8, -10,
    1, 2, 3, 4, 5, 6, 7, 8, 9, -10,
    1, 1.5, 2, 2.5, 3, 3.5, 4, 4.5, 5, 6, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.5, 4, 4.5, 5, 5.5, 6, 6.5, 7, 8, 9, -10,
    1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8,
    4, 4.5, 5, 5.5, 6, 6.5, 7, 7.5, 8, 8.5, 9, 9.5, -10,
    1, 1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9,
    2, 2.2, 2.4, 2.6, 2.8, 3, 3.2, 3.4, 3.6, 3.8, 4, 4.2, 4.4, 4.6, 4.8, 5, 5.2, 5.4, 5.6, 5.8,
    6, 6.2, 6.4, 6.6, 6.8, 7, 7.2, 7.4, 7.6, 7.8, 8, 8.2, 8.4, 8.6, 8.8, 9, 9.2, 9.4, 9.6, 9.8, -10,
    0.0,
};

namespace {

// The first entry of level `level` of a table (the closing 0.0 past the end).
const double* levelStart(const double* table, int32_t level) {
    const double* e = table;
    for (int32_t l = 0; l < level && *e != 0.0; ++l) {
        while (*e > 0) ++e;
        if (*e < 0) ++e;
    }
    return e;
}

// The walk over a level table: the finest level whose neighbouring ratios
// all reach minRatio. *allWhole tells whether every mantissa visited up to
// the accepted level is a whole number.
const double* finestLevel(const double* table, double minRatio, bool* allWhole) {
    const double* accepted = table;
    bool whole = true;
    // Level 0 is never tested: start at the end entry of level 1.
    const double* e = levelStart(table, 1) + 1;
    const double* levelFirst = levelStart(table, 1);
    while (*e != 0.0) {
        const double u = e[-1];
        const double v = *e;
        if (std::fabs(v / u) < minRatio) break;
        if (v > 0 && v != std::floor(v)) whole = false;
        if (v < 0) {
            accepted = levelFirst;
            if (allWhole) *allWhole = whole;
            levelFirst = e + 1;
            if (*levelFirst == 0.0) break;
            e = levelFirst + 1;  // the first mantissa is not compared with the end before it
            continue;
        }
        ++e;
    }
    return accepted;
}

}  // namespace

MantissaList logTickLevel(int32_t level) { return {levelStart(kLogTickLevels, level)}; }
MantissaList logLabelLevel(int32_t level) { return {levelStart(kLogLabelLevels, level)}; }
MantissaList oncePerDecadeList() { return logTickLevel(5); }
MantissaList nineIntegersList() { return logTickLevel(8); }

bool computeLinearTickSteps(double lo, double hi, double labelLimit, double minTickStep, double minLabelStep,
                            bool labelsWanted, TickSteps* out) {
    const double w = hi - lo;
    if (std::isnan(w)) {
        out->firstMinor = out->minorStep = out->firstMajor = out->majorStep = 1;
        if (labelsWanted) out->firstLabel = out->labelStep = 1;
        out->ok = false;
        return false;
    }
    if (std::fabs(w) < 1e-8 || std::fabs(w) > 1e18) {
        out->firstMinor = out->firstMajor = (lo + hi) / 2;
        out->minorStep = out->majorStep = 1;
        if (labelsWanted) {
            out->firstLabel = (lo + hi) / 2;
            out->labelStep = 1;
        }
        out->ok = false;
        return false;
    }
    if (hi < lo) {
        const double t = lo;
        lo = hi;
        hi = t;
    }
    const double width = hi - lo;
    // The largest power of ten not above the width, by repeated products.
    double p = 1;
    if (width > 1) {
        while (p < width) p *= 10;
    }
    while (width < p) p *= 0.1;

    const double M = std::ceil(lo / p) * p;
    double S;
    if (M < lo || M >= hi) {
        S = 0.1 * p;
        out->firstMajor = std::ceil(lo / S) * S;
    } else {
        out->firstMajor = M;
        S = p >= minTickStep ? p : 10 * p;
    }
    out->majorStep = S;
    const double d = minTickStep;
    double minor;
    if (S > 50 * d) minor = 0.02 * S;
    else if (S > 20 * d) minor = 0.05 * S;
    else if (S > 10 * d) minor = 0.1 * S;
    else if (S > 5 * d) minor = 0.2 * S;
    else if (S > 2 * d) minor = 0.5 * S;
    else minor = S;
    out->minorStep = minor;
    out->firstMinor = std::ceil(lo / minor) * minor;
    out->ok = true;
    if (!labelsWanted) return true;

    auto takes = [&](double F, double L) { return F >= lo && F + L < labelLimit; };
    struct Candidate {
        bool condition;
        double F, L;
    };
    const double m = minLabelStep;
    const Candidate candidates[] = {
        {m <= minor, out->firstMinor, minor},
        {minor <= 0.1 * S && m <= 0.1 * S, std::ceil(10 * lo / S) * 0.1 * S, 0.1 * S},
        {minor <= 0.1 * S && m <= 0.2 * S, std::ceil(5 * lo / S) * 0.2 * S, 0.2 * S},
        {minor <= 0.1 * S && m <= 0.5 * S, std::ceil(2 * lo / S) * 0.5 * S, 0.5 * S},
        {m <= S, out->firstMajor, S},
        {m <= 2 * S, std::ceil(0.5 * lo / S) * 2 * S, 2 * S},
    };
    for (const Candidate& c : candidates) {
        if (c.condition && takes(c.F, c.L)) {
            out->firstLabel = c.F;
            out->labelStep = c.L;
            return true;
        }
    }
    // Coarser and coarser steps of the next decade.
    const double P = 10 * p;
    struct Fallback {
        double F, L, keepBelow;
    };
    const Fallback fallbacks[] = {
        {std::ceil(lo / P) * P, P, 0.5 * P},
        {std::ceil(2 * lo / P) * 0.5 * P, 0.5 * P, 0.2 * P},
        {std::ceil(5 * lo / P) * 0.2 * P, 0.2 * P, 0.1 * P},
        {std::ceil(10 * lo / P) * 0.1 * P, 0.1 * P, 0.05 * P},
    };
    double F = std::ceil(20 * lo / P) * 0.05 * P;
    double L = 0.05 * P;
    for (const Fallback& f : fallbacks) {
        if (f.keepBelow < m || takes(f.F, f.L)) {
            F = f.F;
            L = f.L;
            break;
        }
    }
    if (L < m) {
        const double old = L;
        L = 10 * P;
        if (!(F + old >= labelLimit && F <= labelLimit)) F += old;
    }
    out->firstLabel = F;
    out->labelStep = L;
    return true;
}

bool chooseLogTickLevels(double lo, double hi, double minTickRatio, double minLabelRatio, LogTickLevels* out) {
    const MantissaList decade = oncePerDecadeList();
    if (std::fabs(hi - lo) < 1e-8) {
        out->firstDecade = lo;
        out->tickList = out->majorList = out->labelList = decade;
        out->ok = false;
        return false;
    }
    const double m = lo < hi ? lo : hi;
    double d = 1;
    // Bounded: a range that is not positive leaves no decade to find.
    if (1 < m) {
        for (int32_t i = 0; d < m && i < 400; ++i) d *= 10;
    }
    if (d > m) {
        for (int32_t i = 0; d > m && i < 400; ++i) d *= 0.1;
    }
    out->firstDecade = m > 0 ? d : 0.0;
    bool whole = true;
    const double* ticks = finestLevel(kLogTickLevels, minTickRatio, &whole);
    out->tickList = {ticks};
    out->majorList = ticks == kLogTickLevels ? MantissaList{kLogTickLevels} : (whole ? decade : nineIntegersList());
    out->labelList = {finestLevel(kLogLabelLevels, minLabelRatio, nullptr)};
    out->ok = true;
    return true;
}

namespace {

// The decimal place of the leading digit of a label step (steps are 1, 2
// or 5 times a power of ten; the nudge keeps 0.0999... at the place of 0.1).
int32_t stepPlace(double step) { return static_cast<int32_t>(std::floor(std::log10(std::fabs(step)) + 1e-6)); }

// Drops the zeros that end the fraction of text[0, n) (and then a bare
// point); an exponent part stays where it is.
int32_t trimFractionZeros(char* text, int32_t n) {
    int32_t end = n;
    for (int32_t k = 0; k < n; ++k)
        if (text[k] == 'e' || text[k] == 'E') end = k;
    bool point = false;
    for (int32_t k = 0; k < end; ++k) point = point || text[k] == '.';
    if (!point) return n;
    int32_t cut = end;
    while (cut > 0 && text[cut - 1] == '0') --cut;
    if (cut > 0 && text[cut - 1] == '.') --cut;
    for (int32_t k = end; k < n; ++k) text[cut + k - end] = text[k];
    return cut + n - end;
}

// The label written down to the step's place: fixed with the decimals the
// place asks for, or the exponent form with `digits` after the point when
// that is shorter by more than one character (the compact form's choice),
// trailing fraction zeros dropped.
int32_t writeToStepPlace(char* buffer, double value, int32_t digits, int32_t place) {
    constexpr int32_t kRoom = 64;
    char fixed[kRoom], exponent[kRoom];
    int32_t f = 0, e = 0;
    formatDouble(fixed, place < 0 ? -place : 0, 'f', 0, true, false, false, false, false, false, kRoom, value, &f);
    formatDouble(exponent, digits, 'e', 0, true, false, false, false, false, false, kRoom, value, &e);
    f = trimFractionZeros(fixed, f);
    e = trimFractionZeros(exponent, e);
    const bool useFixed = f <= e + 1 && f <= kTickLabelBytes;
    const char* text = useFixed ? fixed : exponent;
    const int32_t n = std::min(useFixed ? f : e, kTickLabelBytes);
    std::memcpy(buffer, text, static_cast<size_t>(n));
    return n;
}

}  // namespace

int32_t tickLabelPrecision(double value, double step, int32_t precision) {
    step = std::fabs(step);
    value = std::fabs(value);
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(value) || value == 0) return precision;
    // The decimal place of the value's leading digit, once rounded at the
    // step's place.
    const int32_t place = stepPlace(step);
    const double lead = std::floor(std::log10(value + 0.5 * std::pow(10.0, place)));
    const double digits = lead - place;
    if (!(digits > precision)) return precision;
    return digits > kMaxTickLabelPrecision ? kMaxTickLabelPrecision : static_cast<int32_t>(digits);
}

int32_t formatTickLabel(char* buffer, double value, double step, bool snap, int32_t precision,
                        const TickFormat& format) {
    if (snap && std::fabs(value) < 0.01 * std::fabs(step)) value = 0;
    int32_t position = 0;
    if (format.text != nullptr && format.length > 0) {
        formatNumber(buffer, &position, format.text, format.length, value);
        return position;
    }
    const int32_t digits = tickLabelPrecision(value, step, precision);
    // The compact form keeps about six digits of the mantissa whatever the
    // precision: a label that needs more is written down to the step.
    if (digits > precision) return writeToStepPlace(buffer, value, digits, stepPlace(step));
    formatDouble(buffer, precision, 'K', 0, true, false, false, false, false, false, kTickLabelBytes, value, &position);
    return position;
}

}  // namespace kvx
