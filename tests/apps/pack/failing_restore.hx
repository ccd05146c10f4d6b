title "Failing restore"
variables n
variable n = 1
restore n = [n, n] * [n, n]
restore n = n + 100
figure "Level"
draw plot([0, 1], [n, n], 'k')
