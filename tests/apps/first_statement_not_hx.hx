% expect: note: compiled as a plain KVX script
userinterface noplotchoice sideways
