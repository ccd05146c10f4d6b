% expect: Incomplete expression (line 5)
title "Unclosed call"
variable a = 1
figure "F"
draw plot(1:3, a*(1:3)
