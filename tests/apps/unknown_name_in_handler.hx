% expect: Unknown variable or function 'b' (line 5)
title "Unknown name"
variable a = 1
figure "F"
draw plot(1:3, b*(1:3))
