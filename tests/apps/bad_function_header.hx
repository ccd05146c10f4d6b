% expect: Bad function header (line 12)
title "Header fault"
variable a = 1
variable c = twice(a)
functions
{@
function r = twice(x)
  r = 2 * x;
endfunction

% A bracket left open:
function [r, s = pair(x)
  r = x;
  s = x;
endfunction
@}
