% Writes tests/control/oracle/control_conversions.tsv: model conversions and
% discretisations by GNU Octave with octave-control, as values of the
% converted transfer function at points of the unit circle (Octave cancels
% common factors, so coefficients are not compared).
% Run by hand from the source tree: octave-cli tools/oracle/control_conversions.m
pkg load control
f = fopen('tests/control/oracle/control_conversions.tsv', 'w');
fprintf(f, '# call\tmethod\tTs\tA or num\tB or den\tC\tD\tn\tm\tp\tvalues at exp(1i*[0.3 1.1 2.5]), re,im per point; written by tools/oracle/control_conversions.m\n');
row = @(M) strjoin(arrayfun(@(v) sprintf('%.17g', v), reshape(M.', 1, []), 'UniformOutput', false), ',');
z = exp(1i * [0.3 1.1 2.5]);
vals = @(sys) row(reshape([real(squeeze(freqresp(sys, angle(z) / max(sys.tsam, 1))).'); imag(squeeze(freqresp(sys, angle(z) / max(sys.tsam, 1))).')], 1, []));
at = @(num, den) num2cell(polyval(num, z) ./ polyval(den, z));
tfv = @(num, den) row(reshape([real(polyval(num, z) ./ polyval(den, z)); imag(polyval(num, z) ./ polyval(den, z))], 1, []));
ssv = @(A, B, C, D) row(reshape([real(arrayfun(@(s) C / (s * eye(rows(A)) - A) * B + D, z)); imag(arrayfun(@(s) C / (s * eye(rows(A)) - A) * B + D, z))], 1, []));
% Every element of C (zI - A)^-1 B + D, row after row, at each point.
mimo = @(A, B, C, D) row(cell2mat(arrayfun(@(s) reshape([real(reshape((C / (s * eye(rows(A)) - A) * B + D).', 1, [])); imag(reshape((C / (s * eye(rows(A)) - A) * B + D).', 1, []))], 1, []), z, 'UniformOutput', false)));
% Transfer functions: ss2tf of tf2ss-free models, tf2ss, c2dm and d2cm.
tfs = {
  {[1 2], [1 3 2]}
  {[2 0 0], [1 3 2]}
  {[0.5 -1 4], [2 1 3 0.5]}
  {[1], [1 0.4 4]}
  {[3 1], [1 0]}
  {[1 1 -2], [1 5 6]}
};
for k = 1:numel(tfs)
  num = tfs{k}{1}; den = tfs{k}{2};
  sys = ss(tf(num, den));
  [A, B, C, D] = ssdata(sys);
  fprintf(f, 'tf2ss\t-\t0\t%s\t%s\t-\t-\t0\t0\t0\t%s\n', row(num), row(den), ssv(A, B, C, D));
  for method = {'zoh', 'foh', 'tustin', 'matched'}
    Ts = 0.2;
    dsys = c2d(tf(num, den), Ts, method{1});
    [nd, dd] = tfdata(dsys, 'vector');
    fprintf(f, 'c2dm\t%s\t%.17g\t%s\t%s\t-\t-\t0\t0\t0\t%s\n', method{1}(1), Ts, row(num), row(den), tfv(nd, dd));
  end
  if den(end) ~= 0
    dsys = c2d(tf(num, den), 0.2, 'tustin');
    [nd, dd] = tfdata(dsys, 'vector');
    csys = d2c(tf(nd, dd, 0.2), 'tustin');
    [nc, dc] = tfdata(csys, 'vector');
    fprintf(f, 'd2cm\tt\t0.2\t%s\t%s\t-\t-\t0\t0\t0\t%s\n', row(nd), row(dd), tfv(nc, dc));
  end
end
% State space: ss2tf against tf(ss), c2dm and d2cm on the model.
models = {
  {[0 1; -2 -3], [0; 1], [1 0; 0.5 1], [0; 0.2]}
  {[-1 2 0; 0 -3 1; 1 0 -4], [1 0; 0 1; 2 -1], [1 1 0], [0.5 0]}
  {[-0.5 4; -4 -0.5], [1; 1], [1 0], 0.3}
};
for k = 1:numel(models)
  M = models{k}; A = M{1}; B = M{2}; C = M{3}; D = M{4};
  [n, m] = size(B); p = rows(C);
  for iu = 1:m
    for j = 1:p
      G = tf(ss(A, B(:, iu), C(j, :), D(j, iu)));
      [nn, dd] = tfdata(G, 'vector');
      fprintf(f, 'ss2tf\t%d\t0\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\n', iu + 10 * j, row(A), row(B), row(C), row(D), n, m, p, tfv(nn, dd));
    end
  end
  for method = {'zoh', 'tustin'}
    dsys = c2d(ss(A, B, C, D), 0.2, method{1});
    [Ad, Bd, Cd, Dd] = ssdata(dsys);
    fprintf(f, 'c2dmss\t%s\t0.2\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\n', method{1}(1), row(A), row(B), row(C), row(D), n, m, p, mimo(Ad, Bd, Cd, Dd));
  end
  dsys = c2d(ss(A, B, C, D), 0.2, 'tustin');
  [Ad, Bd, Cd, Dd] = ssdata(dsys);
  [Ac, Bc, Cc, Dc] = ssdata(d2c(dsys, 'tustin'));
  fprintf(f, 'd2cmss\tt\t0.2\t%s\t%s\t%s\t%s\t%d\t%d\t%d\t%s\n', row(Ad), row(Bd), row(Cd), row(Dd), n, m, p, mimo(Ac, Bc, Cc, Dc));
end
% zp2ss against ss(zpk).
zps = {
  {[], [-1+2i -1-2i], 5}
  {[-3], [-1 -2], 2}
  {[-1+1i; -1-1i; -4], [-2 -3 -1+3i -1-3i], 3}
  {[0.5 -2], [-1 -0.5+1i -0.5-1i], -1.5}
};
for k = 1:numel(zps)
  zz = zps{k}{1}; pp = zps{k}{2}; kk = zps{k}{3};
  [A, B, C, D] = ssdata(ss(zpk(zz, pp, kk)));
  zr = reshape([real(zz(:)).'; imag(zz(:)).'], 1, []); pr = reshape([real(pp(:)).'; imag(pp(:)).'], 1, []);
  fprintf(f, 'zp2ss\t-\t%.17g\t%s\t%s\t-\t-\t%d\t%d\t0\t%s\n', kk, row(zr), row(pr), numel(zz), numel(pp), ssv(A, B, C, D));
end
fclose(f);
