title "Loop plots"
variable k = 1
figure "Magnitude"
draw drawMagnitude(k)
mousedrag 1 k = _x1
figure "Phase"
draw bodephase(k, [1 3 3 1])
figure "Nyquist"
draw nyquist(k, [1 3 3 1])
figure "Nichols"
draw nichols(k, [1 3 3 1])
data
{@
_plots = sprintf('Magnitude\tPhase\nNyquist\tNichols');
@}
functions
{@
function drawMagnitude(k)
  slider('gain k', k, [0.1, 10], id=1);
  bodemag(k, [1 3 3 1]);
@}
