title "Erlocus"
figure "Root sensitivity"
draw drawErlocus
functions
{@
function drawErlocus
  erlocus([1 2 3], [1 0; 0 2], [0.1 1], [0 0 1; 1 0.5 0]);
@}
