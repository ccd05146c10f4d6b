% expect: String without right quote (line 2)
title "Err3
