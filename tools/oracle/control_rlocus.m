% Writes tests/control/oracle/rlocus.tsv: root loci of random loops by GNU
% Octave with octave-control. Each row holds num and den, the poles (the
% first column of rlocus, at gain 0), the finite zeros, four gains and the
% roots of den + gain num at those gains; complex numbers are written as
% re,im pairs.
% Run by hand from the source tree: octave-cli tools/oracle/control_rlocus.m
pkg load control
rand('seed', 113);
f = fopen('tests/control/oracle/rlocus.tsv', 'w');
fprintf(f, '# num\tden\tpoles\tzeros\tgains\troots at the gains; written by tools/oracle/control_rlocus.m\n');
row = @(v) strjoin(arrayfun(@(x) sprintf('%.17g', x), v, 'UniformOutput', false), ',');
pairs = @(z) row(reshape([real(z(:)) imag(z(:))]', 1, []));
for written = 1:10
  n = 2 + floor(4 * rand());
  c = floor(n / 2 * rand());
  poles = [-(0.2 + 3 * rand(1, n - 2 * c))];
  for j = 1:c
    w = -(0.2 + 2 * rand()) + 1i * (0.3 + 2 * rand());
    poles = [poles w conj(w)];
  end
  den = real(poly(poles));
  k = floor((n + 1) * rand());
  num = real(poly(-(0.1 + 4 * rand(1, k)))) * (0.5 + 3 * rand());
  sys = tf(num, den);
  gains = [0.1 0.3 0.5 0.7] ./ ([0.9 0.7 0.5 0.3] * abs(num(1)));
  [rl, ~, ~, kl] = rlocus(sys);
  r0 = rl(:, find(kl == 0, 1));
  padded = [zeros(1, n - k) num];
  rg = [];
  for g = gains
    rg = [rg; roots(den + g * padded)];
  end
  fprintf(f, '%s\t%s\t%s\t%s\t%s\t%s\n', row(num), row(den), pairs(r0), pairs(roots(num)), row(gains), pairs(rg));
end
fclose(f);
