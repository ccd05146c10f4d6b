title "Lit surface"
variable turn = -0.6
variable grab = [1.5; 0; 1]
init layOut
figure "Surface"
draw drawSurface(turn, grab)
mousedrag 2 grab = _p1
figure "Turn"
draw drawTurn(turn)
mousedrag 1 turn = _x1
functions
{@
function layOut
  % The scene above, its slider in a strip of its own below.
  subplots(sprintf('Surface\nTurn'));
  subplotpos([0 80 0 52; 0 80 52 60]);
  subplotspring([1 0 1 1 0 1; 1 0 1 0 1 1]);
  subplotsize([80 60]);

function drawTurn(turn)
  plotoption('nolabel');
  subplotstyle('plotmargin', Top=0, Bottom=0);
  slider('turn', turn, [-pi, pi], id=1);

function drawSurface(turn, grab)
  [x, y] = meshgrid(-2:0.25:2);
  z = exp(-x.^2 - y.^2);
  surf(x, y, z);
  % The camera stands where the slider puts it, at the azimuth turn (in
  % radians) and above the ground: every redraw shows the same view for the
  % same turn, so a dragged point stays under the pointer.
  campos([3 * cos(turn), 3 * sin(turn), 1.5]);
  lightangle(-pi / 4, pi / 4);
  material([0.3 0.7]);
  sensor3('s', [0 0 0.5], 2);
  plot3(grab(1), grab(2), grab(3), 'ro', 2);
@}
