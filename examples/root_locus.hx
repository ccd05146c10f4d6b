title "Root locus"
variable z = 2
init layOut
figure "Continuous loop"
draw drawLocus(z)
figure "Discrete poles"
draw drawDiscrete
figure "Zero"
draw drawZero(z)
mousedrag 1 z = _x1
functions
{@
function layOut
  % The two planes side by side, the slider in a strip of its own below.
  subplots(sprintf('Continuous loop\nDiscrete poles\nZero'));
  subplotpos([0 40 0 52; 40 80 0 52; 0 80 52 60]);
  subplotspring([1 0.5 0.5 1 0 1; 0.5 0.5 1 1 0 1; 1 0 1 0 1 1]);
  subplotsize([80 60]);

function drawZero(z)
  plotoption('nolabel');
  subplotstyle('plotmargin', Top=0, Bottom=0);
  slider('zero', z, [0.5, 5], id=1);

function drawLocus(z)
  % Zeros at -z +- i over poles at -1 +- 3i and -6, on the s-plane chart;
  % the view holds every branch for any z of the slider, at one scale on
  % both axes.
  scale('equal', [-8 1 -4.5 4.5]);
  plotoption('fullgrid');
  sgrid;
  num = [1, 2 * z, z^2 + 1];
  den = [1 8 22 60];
  rlocus(num, den);
  plotroots(den);
  plotroots(num, 'o');
  label('Re', 'Im');

function drawDiscrete
  % The whole unit circle, round, on the z-plane chart.
  scale('equal', [-1.2 1.2 -1.2 1.2]);
  plotoption('fullgrid');
  zgrid;
  plotroots([1 -0.9 0.5 -0.1]);
  label('Re', 'Im');
@}
