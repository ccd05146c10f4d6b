% expect: Unknown userinterface option (line 3)
title "Options"
userinterface noplotchoice sideways
