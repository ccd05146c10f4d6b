title "Uses an extension"
variables y
variable y = ext_echo(5)
restore fprintf('restored: y = %g, echo = %g\n', y, ext_echo(7))
figure "Level"
draw plot([0, 1], [y, y], 'r')
