title "Slider and sine"
variable a = 1
init layOut
figure "Wave"
draw drawWave(a)
figure "Amplitude"
draw drawAmplitude(a)
mousedrag 1 a = _x1
functions
{@
function layOut
  % The wave above, its slider in a strip of its own below: when the window
  % is resized the strip keeps its height and the wave takes the rest.
  subplots(sprintf('Wave\nAmplitude'));
  subplotpos([0 80 0 52; 0 80 52 60]);
  subplotspring([1 0 1 1 0 1; 1 0 1 0 1 1]);
  subplotsize([80 60]);

function drawAmplitude(a)
  plotoption('nolabel');
  subplotstyle('plotmargin', Top=0, Bottom=0);
  slider('amplitude', a, [0, 2], id=1);

function drawWave(a)
  x = 0:0.05:6.3;
  plot(x, a * sin(x), 'b');
  label('x', 'y');
@}
