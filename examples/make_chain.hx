title "Make chain"
variables n total
variable n = 4
variable squares = (1:n) .^ 2
variable total = sum(squares)
figure "Bars"
draw drawBars(squares, total)
watch {n} report(n, total)
functions
{@
function drawBars(squares, total)
  plot(1:length(squares), squares, 'r');
  plot([1, length(squares)], [total, total] / length(squares), 'k');

function report(n, total)
  fprintf('n = %g, total = %g\n', n, total);
@}
