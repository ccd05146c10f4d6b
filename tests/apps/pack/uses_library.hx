title "Uses a library"
use packlib
variables y
variable y = packscale(3)
restore fprintf('restored: y = %g, later = %g\n', y, packlater(2))
figure "Level"
draw plot([0, 1], [y, y], 'b')
