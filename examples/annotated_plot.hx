title "Annotated plot"
variable width = 1
figure "Two hills"
draw drawHills(width)
figure "Low-pass filter"
draw drawFilter
% The layout the package keeps: the two figures side by side, a legend on
% the first, a logarithmic x, y in dB and x and y grids on the second.
data
{@
_plots = sprintf('Two hills\tLow-pass filter');
_plotprops = [262144 0 0 0 0; 10401 0 0 0 0];
@}
embeddedfile "levels"
{@
-1 -0.6 -0.3 -0.1 0.1 0.3 0.6
@}
functions
{@
function drawHills(width)
  % The contour levels come with the application as a data file. Each
  % level's colour fills the region its line encloses, blues below zero and
  % reds above as the legend says; the first level lies below every value,
  % so its light blue covers the whole grid first.
  f = efopen('levels');
  v = fscanf(f, '%g');
  fclose(f);
  [x, y] = meshgrid(-2:0.1:2, -1.5:0.1:1.5);
  z = exp(-((x - 0.8).^2 + y.^2) / width) - exp(-((x + 0.8).^2 + y.^2) / width);
  contour(z, [-2 2 -1.5 1.5], v, 'h(C8C8FF)f,h(00008B)f,bf,wf,h(FFA0A0)f,rf,h(8B0000)f');
  legend(sprintf('negative\npositive'), 'b,r');
  ticks('x', [-2 -0.8 0 0.8 2], [], sprintf('-2\nlow\n0\nhigh\n2'));
  title('Two hills');
  label('x', 'y');
  text(0.8, -1.3, 'peak');
  text(-0.8, -1.3, 'pit');

function drawFilter
  % |H| of a second-order low-pass filter in dB against frequency.
  scale('logdb');
  subplotstyle('plotbg', 'y');
  w = logspace(-1, 1, 200);
  h = 1 ./ abs(1 - w.^2 + 1.4i * w);
  plot(w, h);
  title('Second-order low-pass');
  label('rad/s', 'gain');
@}
