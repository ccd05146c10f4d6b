title "Step response"
variable zeta = 0.4
init layOut
figure "Step and its zero-order hold"
draw drawSteps(zeta)
figure "Square wave"
draw drawSquareWave(zeta)
figure "Damping"
draw drawDamping(zeta)
mousedrag 1 zeta = _x1
functions
{@
function layOut
  % The two responses side by side, the slider in a strip of its own below.
  subplots(sprintf('Step and its zero-order hold\nSquare wave\nDamping'));
  subplotpos([0 40 0 52; 40 80 0 52; 0 80 52 60]);
  subplotspring([1 0.5 0.5 1 0 1; 0.5 0.5 1 1 0 1; 1 0 1 0 1 1]);
  subplotsize([80 60]);

function drawDamping(zeta)
  plotoption('nolabel');
  subplotstyle('plotmargin', Top=0, Bottom=0);
  slider('damping ratio', zeta, [0.05, 1.5], id=1);

function drawSteps(zeta)
  den = [1 2*zeta 1];
  % The continuous step and the step of its zero-order-hold discretisation.
  step(1, den, Color=[0 0 1], Range=[0 20]);
  [nd, dd] = c2dm(1, den, 1);
  dstep(nd, dd, 1, Color=[1 0 0], Stairs=true, Range=[0 20]);
  label('t (s)', 'y');

function drawSquareWave(zeta)
  % A square wave of period 10 through the same model.
  t = 0:0.1:20;
  lsim(1, [1 2*zeta 1], sign(sin(pi * t / 5)), t, Color=[0 0.6 0]);
  label('t (s)', 'y');
@}
