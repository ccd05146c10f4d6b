title "Root locus"
variable z = 1.5
figure "Continuous loop"
draw drawLocus(z)
mousedrag 1 z = _x1
figure "Discrete poles"
draw drawDiscrete
functions
{@
function drawLocus(z)
  slider('zero', z, [0.5, 5], id=1);
  % (s + z)(s + 4) over (s + 1)(s^2 + 2s + 5)
  den = [1 3 7 5];
  rlocus([1, z + 4, 4 * z], den);
  plotroots(den);
  sgrid(0.5, [1 2]);

function drawDiscrete
  zgrid;
  plotroots([1 -0.9 0.5 -0.1]);
@}
