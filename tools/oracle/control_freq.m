% Writes tests/control/oracle/control_freq.tsv: magnitudes, phases (radians),
% singular values, Nyquist points and Nichols points at given frequencies, by
% GNU Octave with octave-control.
% Each row holds a KVX call and the values its first output must hold,
% column after column. Run by hand from the source tree:
%   octave-cli tools/oracle/control_freq.m
pkg load control
f = fopen('tests/control/oracle/control_freq.tsv', 'w');
fprintf(f, '# kind(m magnitude, p phase modulo 2 pi, s singular values, n real then imaginary parts, c gains then phases modulo 2 pi)\tcall\texpected; written by tools/oracle/control_freq.m\n');
vec = @(M) strjoin(arrayfun(@(v) sprintf('%.17g', v), M(:).', 'UniformOutput', false), ',');
mat = @(M) ['[' strjoin(arrayfun(@(r) vec(M(r, :)), 1:rows(M), 'UniformOutput', false), ';') ']'];
w = [0.01 0.3 1 1.9 2 2.1 7 120];
tfs = {
  {[1 2 3], [1 3 2]}       % proper
  {[1 2], [1 3 2]}         % strictly proper
  {1, [1 0]}               % integrator
  {[4], [1 0.1 4]}         % lightly damped pair
  {[1 -1], [1 4 6 4 1]}    % a zero in the right half-plane
};
for k = 1:numel(tfs)
  n = tfs{k}{1}; d = tfs{k}{2};
  [mg, ph] = bode(tf(n, d), w);
  args = sprintf('[%s], [%s], [%s]', vec(n), vec(d), vec(w));
  fprintf(f, 'm\tbodemag(%s)\t%s\n', args, vec(squeeze(mg)));
  fprintf(f, 'p\tbodephase(%s)\t%s\n', args, vec(squeeze(ph) * pi / 180));
  % discrete twin, Ts = 0.1 (w below pi / Ts)
  wd = w(w < 31);
  [mg, ph] = bode(tf(n, d, 0.1), wd);
  args = sprintf('[%s], [%s], 0.1, [%s]', vec(n), vec(d), vec(wd));
  fprintf(f, 'm\tdbodemag(%s)\t%s\n', args, vec(squeeze(mg)));
  fprintf(f, 'p\tdbodephase(%s)\t%s\n', args, vec(squeeze(ph) * pi / 180));
  % Nyquist and Nichols points, continuous and discrete (Ts = 1: w are angles)
  args = sprintf('[%s], [%s], [%s]', vec(n), vec(d), vec(w));
  [re, im] = nyquist(tf(n, d), w);
  fprintf(f, 'n\tnyquist(%s)\t%s\n', args, vec([squeeze(re)(:); squeeze(im)(:)]));
  [mg, ph] = nichols(tf(n, d), w);
  fprintf(f, 'c\tnichols(%s)\t%s\n', args, vec([squeeze(mg)(:); squeeze(ph)(:) * pi / 180]));
  wd = w(w < pi);
  args = sprintf('[%s], [%s], [%s]', vec(n), vec(d), vec(wd));
  [re, im] = nyquist(tf(n, d, 1), wd);
  fprintf(f, 'n\tdnyquist(%s)\t%s\n', args, vec([squeeze(re)(:); squeeze(im)(:)]));
  [mg, ph] = nichols(tf(n, d, 1), wd);
  fprintf(f, 'c\tdnichols(%s)\t%s\n', args, vec([squeeze(mg)(:); squeeze(ph)(:) * pi / 180]));
end
% a single-input state space with 3 outputs: one curve per output
A = [0 1 0; 0 0 1; -2 -3 -4]; B = [0; 0; 1]; C = [1 0 0; 0 1 0; 1 1 1]; D = [0; 0.5; 0];
mg = []; ph = [];
for j = 1:rows(C)
  [mj, pj] = bode(ss(A, B, C(j, :), D(j)), w);
  mg = [mg, squeeze(mj)(:)]; ph = [ph, squeeze(pj)(:) * pi / 180];
end
args = sprintf('%s, %s, %s, %s, [%s]', mat(A), mat(B), mat(C), mat(D), vec(w));
fprintf(f, 'm\tbodemag(%s)\t%s\n', args, vec(mg));
fprintf(f, 'p\tbodephase(%s)\t%s\n', args, vec(ph));
% singular values of 2 inputs and 3 outputs
A = [-1 2 0; 0 -3 1; 1 0 -4]; B = [1 0; 0 1; 2 -1]; C = [1 1 0; 0 0 1; 1 0 0]; D = [0.5 0; 0 0; 0 0.1];
sv = sigma(ss(A, B, C, D), w);
args = sprintf('%s, %s, %s, %s, [%s]', mat(A), mat(B), mat(C), mat(D), vec(w));
fprintf(f, 's\tsigma(%s)\t%s\n', args, vec(sv.'));
sv = sigma(ss(A * 0.1 + 0.5 * eye(3), B, C, D, 0.1), w(w < 31));
args = sprintf('%s, %s, %s, %s, 0.1, [%s]', mat(A * 0.1 + 0.5 * eye(3)), mat(B), mat(C), mat(D), vec(w(w < 31)));
fprintf(f, 's\tdsigma(%s)\t%s\n', args, vec(sv.'));
fclose(f);
