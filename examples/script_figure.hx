x = 1:10;
plot(x, x.^2);
