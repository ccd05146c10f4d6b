% The application asks for a window size at initialisation: the resize
% handler runs after the figure area took that size.
variable w
init hxwindowsize([320, 200])
resize w = hxwindowsize()
figure "F"
draw plot(1:3)
