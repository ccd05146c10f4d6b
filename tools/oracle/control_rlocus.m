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

% Writes tests/control/oracle/rlocus_coverage.tsv: loops whose loci are
% hard to trace (equal degrees with leading coefficients of opposite sign,
% more zeros than poles, proper loops of either sign), the roots of the
% polynomial of higher degree (where the branches start) and the roots of
% den + gain num at 25 gains spread over six decades about the gain that
% balances the leading coefficients.
rand('seed', 76);
f = fopen('tests/control/oracle/rlocus_coverage.tsv', 'w');
fprintf(f, '# num\tden\tstarts\tgains\troots at the gains; written by tools/oracle/control_rlocus.m\n');
function p = randomPoly(n)
  p = 1;
  while numel(p) - 1 < n
    re = -2.5 + 3.5 * rand();
    if n - (numel(p) - 1) >= 2 && rand() < 0.4
      im = 0.2 + 1.8 * rand();
      p = conv(p, [1, -2 * re, re^2 + im^2]);
    else
      p = conv(p, [1, -re]);
    end
  end
end
loops = {{-[1 2], [1 1]}, {[-1 0.5 -2], [1 0.3]}, {-1.6 * [1 0.5 0.08], conv([1 0.11], [1 2 3])}};
for j = 1:8
  n = 1 + floor(4 * rand());
  s = sign(rand() - 0.5);
  loops{end + 1} = {-s * (0.3 + 2.7 * rand()) * randomPoly(n), s * (0.3 + 2.7 * rand()) * randomPoly(n)};
end
for j = 1:8
  d = floor(3 * rand());
  m = d + 1 + floor(3 * rand());
  loops{end + 1} = {sign(rand() - 0.5) * (0.3 + 2.7 * rand()) * randomPoly(m), (0.3 + 2.7 * rand()) * randomPoly(d)};
end
for j = 1:8
  n = 2 + floor(4 * rand());
  m = floor(n * rand());
  loops{end + 1} = {sign(rand() - 0.7) * (0.3 + 2.7 * rand()) * randomPoly(m), (0.3 + 2.7 * rand()) * randomPoly(n)};
end
for j = 1:numel(loops)
  num = loops{j}{1};
  den = loops{j}{2};
  width = max(numel(num), numel(den));
  pn = [zeros(1, width - numel(num)) num];
  pd = [zeros(1, width - numel(den)) den];
  if numel(num) > numel(den)
    starts = roots(num);
  else
    starts = roots(den);
  end
  gains = abs(den(1) / num(1)) * 10 .^ (-3.1:0.25:2.9);
  rg = [];
  for g = gains
    rg = [rg; roots(pd + g * pn)];
  end
  fprintf(f, '%s\t%s\t%s\t%s\t%s\n', row(num), row(den), pairs(starts), row(gains), pairs(rg));
end
fclose(f);
