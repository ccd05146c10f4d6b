#!/usr/bin/env python3
"""Writes tests/kvx/text_calendar_oracle.kvx: cal2julian and julian2cal over a
grid of dates and times from 1600 to 2400, against Julian dates computed here
from Python's proleptic Gregorian day ordinals (day 1 is 0001-01-01, Julian
day number 1721426) in exact rational arithmetic.

Seconds are half-second steps from 0.5 to 59.5, clear of the minute's edge,
so that julian2cal must give every field back. Run once from the repository
root; the output is checked in.
"""
import datetime
import random
from fractions import Fraction


def main():
    rng = random.Random(1044)
    lines = []
    for year in range(1600, 2401, 8):
        for _ in range(3):
            month = rng.randint(1, 12)
            day = rng.randint(1, 28 if month == 2 else 30)
            hour = rng.randint(0, 23)
            minute = rng.randint(0, 59)
            second = Fraction(rng.randint(1, 119), 2)
            ordinal = datetime.date(year, month, day).toordinal()
            jd = Fraction(ordinal + 1721425) - Fraction(1, 2) + (hour + (minute + second / 60) / 60) / Fraction(24)
            lines.append("check([%d %d %d %d %d %s], %r);"
                         % (year, month, day, hour, minute, repr(float(second)), float(jd)))
    with open("tests/kvx/text_calendar_oracle.kvx", "w") as f:
        f.write("% cal2julian and julian2cal against tools/oracle/calendar_oracle.py\n")
        f.write("% (generated; regenerate rather than edit). Silent unless a case differs.\n")
        f.write("function check(v, want)\n")
        f.write("  got = cal2julian(v(1), v(2), v(3), v(4), v(5), v(6));\n")
        f.write("  if abs(got - want) > 2 * eps(want) || cal2julian(v) ~= got\n")
        f.write("    fprintf('cal2julian%s: %.17g, not %.17g\\n', sprintf(' %g', v), got, want);\n")
        f.write("  end\n")
        f.write("  back = julian2cal(got);\n")
        f.write("  if ~isequal(back, v)\n")
        f.write("    fprintf('julian2cal(%.17g):%s, not%s\\n', got, sprintf(' %g', back), sprintf(' %g', v));\n")
        f.write("  end\n")
        f.write("endfunction\n\n")
        f.write("\n".join(lines) + "\n")
        f.write("disp('calendar oracle done')\n")
    with open("tests/kvx/text_calendar_oracle.out", "w") as f:
        f.write("calendar oracle done\n")


if __name__ == "__main__":
    main()
