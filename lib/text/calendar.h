// Calendar dates and Julian dates: cal2julian and julian2cal of the main
// table's "!KVX" library, and the day-number kernels they share.
//
// Dates are proleptic Gregorian throughout (no switch to the Julian calendar
// in 1582). The day numbers come from the integer algorithm of Fliegel and
// Van Flandern with divisions truncating toward zero, which serves years
// from -4800 on; there is no range check: a month of 13 rolls into the next
// year, and earlier years give day numbers the formula was not made for.
#pragma once
#include <cstdint>

#include "engine/context/context.h"

namespace kvx {

// Julian day number of the day starting at noon of the given date.
int64_t julianDayNumber(int64_t year, int64_t month, int64_t day);
// The Gregorian date of a Julian day number.
void calendarDate(int64_t jdn, int64_t* year, int64_t* month, int64_t* day);

int32_t builtinCal2julian(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);
int32_t builtinJulian2cal(EngineContext* ctx, int32_t nargin, int32_t nargout, intptr_t data);

}  // namespace kvx
