title "Root locus"
variable z = 2
init subplots(sprintf('Continuous loop\tDiscrete poles'))
figure "Continuous loop"
draw drawLocus(z)
mousedrag 1 z = _x1
figure "Discrete poles"
draw drawDiscrete
functions
{@
function drawLocus(z)
  slider('zero', z, [0.5, 5], id=1);
  % zeros at -z +- i over poles at -1 +- 3i and -6
  den = [1 8 22 60];
  rlocus([1, 2 * z, z^2 + 1], den);
  plotroots(den);
  sgrid(0.5, [1 2]);

function drawDiscrete
  % The whole unit circle, not just the poles' neighbourhood.
  scale('linlin', [-1.1 1.1 -1.1 1.1]);
  zgrid;
  plotroots([1 -0.9 0.5 -0.1]);
@}
