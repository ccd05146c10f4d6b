title "Lit surface"
variable turn = 0.5
variable grab = [1.5; 0; 1]
figure "Surface"
draw drawSurface(turn, grab)
mousedrag 1 turn = _x1
mousedrag 2 grab = _p1
functions
{@
function drawSurface(turn, grab)
  slider('turn', turn, [-3.14, 3.14], id=1);
  [x, y] = meshgrid(-2:0.25:2);
  z = exp(-x.^2 - y.^2);
  surf(x, y, z);
  camorbit(turn, 0);
  lightangle(-pi / 4, pi / 4);
  material([0.3 0.7]);
  sensor3('s', [0 0 0.5], 2);
  plot3(grab(1), grab(2), grab(3), 'ro', 2);
@}
