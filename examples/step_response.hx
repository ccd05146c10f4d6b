title "Step response"
variable zeta = 0.4
init subplots(sprintf('Step and its zero-order hold\tSquare wave'))
figure "Step and its zero-order hold"
draw drawSteps(zeta)
mousedrag 1 zeta = _x1
figure "Square wave"
draw drawSquareWave(zeta)
functions
{@
function drawSteps(zeta)
  slider('damping ratio', zeta, [0.05, 1.5], id=1);
  den = [1 2*zeta 1];
  % The continuous step and the step of its zero-order-hold discretisation.
  step(1, den, Color=[0 0 1], Range=[0 20]);
  [nd, dd] = c2dm(1, den, 1);
  dstep(nd, dd, 1, Color=[1 0 0], Stairs=true, Range=[0 20]);

function drawSquareWave(zeta)
  % A square wave of period 10 through the same model.
  t = 0:0.1:20;
  lsim(1, [1 2*zeta 1], sign(sin(pi * t / 5)), t, Color=[0 0.6 0]);
@}
