% expect: Circular make dependence (line 11)
variables a b
variable c = f(a, b)
variable a = c + 1
variable b = 2
functions
{@
function r = f(x, y)
  r = x + y;
@}
