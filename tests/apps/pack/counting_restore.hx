title "Counting restore"
variables m
variable m = 1
restore m = m + 6
restore m = m * 10
figure "Level"
draw plot([0, 1], [m, m], 'k')
