title "Erlocus"
figure "Root sensitivity"
draw drawErlocus
functions
{@
function drawErlocus
  % Where the roots of s^2 + 2 s + 3 may go when its coefficients are
  % uncertain: blue within the level 0.1, orange within 1. The view holds
  % both regions and the imaginary axis, at one scale on both axes.
  scale('equal', [-2 0.5 -2.2 2.2]);
  erlocus([1 2 3], [1 0; 0 2], [0.1 1], [0 0 1; 1 0.5 0]);
  label('Re', 'Im');
@}
