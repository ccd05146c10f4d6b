% expect: Unknown userinterface option (line 2)
userinterface noplotchoice sideways
