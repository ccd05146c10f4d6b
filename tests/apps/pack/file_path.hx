title "File path"
variables p
variable p = 0
restore fprintf('running from %s\n', hxfilepath())
figure "Level"
draw plot([0, 1], [0, 1], 'k')
