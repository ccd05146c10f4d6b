title "Slider and sine"
variable a = 1
figure "Wave"
draw drawWave(a)
mousedrag 1 a = _x1
functions
{@
function drawWave(a)
  slider('amplitude', a, [0, 2], id=1);
  x = 0:0.05:6.3;
  plot(x, a * sin(x), 'b');
@}
