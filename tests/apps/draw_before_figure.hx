% expect: Declaration invalid here (line 3)
title "Early draw"
draw plot(1:3)
figure "Late"
