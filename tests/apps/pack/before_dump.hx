title "Before dump"
variables n
variable n = 1
beforedump n = n + 41
restore fprintf('restored: n = %g\n', n)
figure "Level"
draw plot([0, 1], [n, n], 'k')
