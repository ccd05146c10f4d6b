% Writes tests/control/oracle/margins.tsv: gain and phase margins of random
% stable unity-feedback loops, by GNU Octave with octave-control.
% Run by hand from the source tree: octave-cli tools/oracle/control_margins.m
% Octave's gamma is the upper critical gain at frequency wg; phi is in
% degrees (written here in radians); rows without a gain or phase crossover
% are left out.
pkg load control
rand('seed', 57);
f = fopen('tests/control/oracle/margins.tsv', 'w');
fprintf(f, '# num\tden\tupper gain\tits frequency\tphase margin (rad)\tits frequency; written by tools/oracle/control_margins.m\n');
row = @(v) strjoin(arrayfun(@(x) sprintf('%.17g', x), v, 'UniformOutput', false), ',');
written = 0;
while written < 12
  n = 2 + floor(3 * rand());
  poles = -(0.3 + 3 * rand(1, n));
  den = real(poly(poles));
  k = floor(n * rand());
  num = real(poly(-(0.2 + 4 * rand(1, k))));
  num = num * (0.5 + 20 * rand());
  if any(real(roots(den + [zeros(1, n - k) num])) >= 0), continue; end
  [g, p, wg, wp] = margin(tf(num, den));
  if ~isfinite(g) || ~isfinite(wp) || ~isfinite(wg), continue; end
  fprintf(f, '%s\t%s\t%.17g\t%.17g\t%.17g\t%.17g\n', row(num), row(den), g, wg, p * pi / 180, wp);
  written = written + 1;
end
fclose(f);
