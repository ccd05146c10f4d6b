title "Loop plots"
variable k = 1
init layOut
figure "Magnitude"
draw drawMagnitude(k)
figure "Phase"
draw drawPhase(k)
figure "Nyquist"
draw drawNyquist(k)
figure "Nichols"
draw drawNichols(k)
figure "Gain"
draw drawGain(k)
mousedrag 1 k = _x1
functions
{@
% The open loop k / (s + 1)^3 four ways, under a slider for the gain k.

function layOut
  % Two rows of two plots that share the window's growth, and the slider in
  % a strip of its own below them that keeps its height.
  subplots(sprintf('Magnitude\nPhase\nNyquist\nNichols\nGain'));
  subplotpos([0 40 0 26; 40 80 0 26; 0 40 26 52; 40 80 26 52; 0 80 52 60]);
  subplotspring([1 0.5 0.5 1 0.5 17/30; 0.5 0.5 1 1 0.5 17/30; ...
                 1 0.5 0.5 0.5 0.5 1; 0.5 0.5 1 0.5 0.5 1; ...
                 1 0 1 0 1 1]);
  subplotsize([80 60]);

function drawGain(k)
  plotoption('nolabel');
  subplotstyle('plotmargin', Top=0, Bottom=0);
  slider('gain k', k, [0.1, 10], id=1);

function drawMagnitude(k)
  % The gain in dB over a logarithmic frequency axis, 60 dB below the gain
  % at rest and 20 dB above it or above 0 dB, whichever is higher. The axis
  % is named in the title: a name at the top of the axis would take the
  % place of the 0 dB label.
  scale('logdb', [0.1, 10, 1e-3 * min(k, 1), 10 * max(k, 1)]);
  plotoption('xygrid');
  bodemag(k, [1 3 3 1]);
  title('Magnitude [dB]');
  label('rad/s', '');

function drawPhase(k)
  % The phase in degrees: radians scaled by 180/pi, ticks every 90 degrees.
  scale('loglin');
  scalefactor([1 180/pi]);
  plotoption('xgrid');
  bodephase(k, [1 3 3 1]);
  ticks('y', pi/2 * (0:-1:-3), pi/4 * (0:-1:-6), sprintf('0\n-90\n-180\n-270'));
  label('rad/s', 'deg');

function drawNyquist(k)
  % A view that grows with the gain and always holds the critical point -1;
  % the branch of negative frequencies dashed.
  scale('equal', [min(-1.2, -0.3 * k), 1.1 * k, -0.8 * k, 0.8 * k]);
  nyquist(k, [1 3 3 1]);
  nyquist(k, [1 3 3 1], 'b-', NegFreq=true);
  plot(-1, 0, 'R+');
  label('Re', 'Im');

function drawNichols(k)
  % The gain in dB over the phase in degrees, on the Nichols chart; the
  % gain axis named in the title, so that the 0 dB line keeps its label.
  scale('lindb', [-3*pi/2, 0, 0.01, 20]);
  scalefactor([180/pi 1]);
  plotoption('fullgrid');
  ngrid;
  nichols(k, [1 3 3 1]);
  ticks('x', pi/2 * (-3:0), pi/4 * (-6:0), sprintf('-270\n-180\n-90\n0'));
  title('Nichols, gain [dB]');
  label('deg', '');
@}
