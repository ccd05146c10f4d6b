% Writes tests/control/oracle/margins.tsv: gain and phase margins of random
% stable unity-feedback loops, by GNU Octave with octave-control.
% Run by hand from the source tree: octave-cli tools/oracle/control_margins.m
% Octave's gamma is the critical gain at frequency wg closest to 1 (the
% upper one for these random loops); phi is in degrees (written here in
% radians); rows without a gain or phase crossover are left out. The fixed
% loops after them end in a seventh column naming the side of gamma:
% "upper", or "lower" for a critical gain below 1; an infinite gamma has no
% frequency.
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
% Phase crossovers far above the corner frequencies (at 133, 167 and 333
% rad/s), a conditionally stable loop whose only crossing lies below the
% critical gain 1, and a strictly proper loop with an integrator that
% never crosses the negative real axis.
fixed = {
  {2e6, conv([1 10], conv([1 100], [1 1000])), 'upper'}
  {128000, real(poly([-4 -40 -400])), 'upper'}
  {250000, real(poly([-5 -50 -500])), 'upper'}
  {[40 40 10], [1 10 0 0 0], 'lower'}
  {[2 1], conv([1 0], conv([1 1], [0.2 1])), 'upper'}
};
for i = 1:numel(fixed)
  c = fixed{i};
  [g, p, wg, wp] = margin(tf(c{1}, c{2}));
  fprintf(f, '%s\t%s\t%.17g\t%.17g\t%.17g\t%.17g\t%s\n', row(c{1}), row(c{2}), g, wg, p * pi / 180, wp, c{3});
end
fclose(f);
