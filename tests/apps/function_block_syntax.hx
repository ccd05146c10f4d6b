% expect: Unexpected semicolon (_HX_0/wave;10)
title "Function block"
variable a = 1
figure "F"
draw wave(a)
functions
{@
function wave(a)
  x = 0:0.1:1;
  plot(x, (a * x);
@}
