% expect: Unknown HX file keyword (line 4)
title "Line ends"
bogus 1
