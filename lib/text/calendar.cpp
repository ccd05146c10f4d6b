// cal2julian(year, month[, day[, hour[, minute[, second]]]]) or
// cal2julian(v), and [year, month, day, hour, minute, second] = julian2cal(jd)
// (one output: the row of all six).
#include "lib/text/calendar.h"

#include <bit>
#include <cmath>

#include "engine/values/moves.h"
#include "engine/values/stack.h"

namespace kvx {
namespace {

// A date field of the vector form truncated toward zero; values beyond the
// int32 range are held at its ends and NaN counts as 0, so the day-number
// arithmetic below never overflows.
int64_t truncatedField(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return -2147483648LL;
    return static_cast<int64_t>(x);
}

// Julian day numbers handled by julian2cal: beyond them the integer
// arithmetic would overflow (and a double no longer holds whole seconds).
constexpr double kLargestDayNumber = 1e15;

}  // namespace

int64_t julianDayNumber(int64_t year, int64_t month, int64_t day) {
    const int64_t p = month - 14;
    const int64_t a = year + p / 12 + 4800;
    return (1461 * a) / 4 + (367 * (p % 12) + 4404) / 12 + day - (3 * ((a + 100) / 100)) / 4 - 32075;
}

void calendarDate(int64_t jdn, int64_t* year, int64_t* month, int64_t* day) {
    int64_t l = jdn + 68569;
    const int64_t n = (4 * l) / 146097;
    l = l - (146097 * n + 3) / 4;
    const int64_t i = (4000 * (l + 1)) / 1461001;
    l = l - (1461 * i) / 4 + 31;
    const int64_t j = (80 * l) / 2447;
    *day = l - (2447 * j) / 80;
    const int64_t k = j / 11;
    *month = j + 2 - 12 * k;
    *year = 100 * (n - 49) + i + k;
}

int32_t builtinCal2julian(EngineContext* ctx, int32_t nargin, int32_t, intptr_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 6) return kTooManyArgin;
    if (int32_t st = checkArgumentSignature(ctx, nargin, nullptr)) return st;
    // year, month, day, hour, minute; second apart.
    int64_t field[5] = {0, 0, 1, 0, 0};
    double second = 0;
    if (nargin == 1) {
        int32_t rows = 0, cols = 0;
        double* v = nullptr;
        if (popMatrix(ctx, &rows, &cols, &v, nullptr) != kOk) return kWrongType;
        const int64_t n = int64_t{rows} * cols;
        if (n < 3 || n > 6) return kBadSize;
        for (int64_t k = 0; k < n && k < 5; ++k) field[k] = truncatedField(v[k]);
        if (n == 6) second = v[5];
    } else {
        if (nargin == 6) {
            if (int32_t st = popRealScalar(ctx, &second)) return st;
        }
        for (int32_t k = (nargin < 5 ? nargin : 5) - 1; k >= 0; --k) {
            int32_t value = 0;
            if (int32_t st = popIntegerScalar(ctx, 0, &value)) return st;
            field[k] = value;
        }
    }
    const int64_t jdn = julianDayNumber(field[0], field[1], field[2]);
    const double time = ((second / 60 + static_cast<double>(field[4])) / 60 + static_cast<double>(field[3])) / 24;
    return pushDouble(ctx, static_cast<double>(jdn) - 0.5 + time);
}

int32_t builtinJulian2cal(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t) {
    if (nargin < 1) return kTooFewArgin;
    if (nargin > 1) return kTooManyArgin;
    if (nargout > 6) return kTooManyArgout;
    double jd = 0;
    if (int32_t st = popRealScalar(ctx, &jd)) return st == kWrongType ? kWrongType47 : st;
    double out[6];
    const double dayNumber = std::floor(jd + 0.5);
    if (!(std::fabs(dayNumber) <= kLargestDayNumber)) {
        // Infinite, NaN or beyond any calendar the arithmetic serves.
        for (double& x : out) x = std::bit_cast<double>(kNaNBits);
    } else {
        const double t = (jd - dayNumber + 0.5) * 86400;
        int64_t year = 0, month = 0, day = 0;
        calendarDate(static_cast<int64_t>(dayNumber), &year, &month, &day);
        out[0] = static_cast<double>(year);
        out[1] = static_cast<double>(month);
        out[2] = static_cast<double>(day);
        out[3] = std::floor(t / 3600);
        out[4] = std::floor(std::fmod(t / 60, 60));
        // Rounded to a ten-thousandth; 60 is not carried into the minute.
        out[5] = std::floor(std::fmod(t, 60) * 10000 + 0.5) * 0.0001;
    }
    if (nargout <= 1) {
        double* row = nullptr;
        if (int32_t st = pushMatrix(ctx, 1, 6, &row, nullptr)) return st;
        for (int32_t k = 0; k < 6; ++k) row[k] = out[k];
        return kOk;
    }
    // The first output on top.
    for (int32_t k = nargout - 1; k >= 0; --k)
        if (int32_t st = pushDouble(ctx, out[k])) return st;
    return kOk;
}

}  // namespace kvx
