% Writes tests/control/oracle/lti_eval.tsv: outputs and singular values of
% state-space models at complex points, by GNU Octave with octave-control.
% Run by hand from the source tree: octave-cli tools/oracle/control_lti_eval.m
pkg load control
f = fopen('tests/control/oracle/lti_eval.tsv', 'w');
fprintf(f, '# kind(o outputs, s singular values)\tn\tm\tp\tA\tB\tC\tD\tsRe\tsIm\texpected; written by tools/oracle/control_lti_eval.m\n');
row = @(M) strjoin(arrayfun(@(v) sprintf('%.17g', v), reshape(M.', 1, []), 'UniformOutput', false), ',');
models = {
  {[0 1; -2 -3], [0; 1], [1 0; 0.5 1], [0; 0.2]}
  {[-1 2 0; 0 -3 1; 1 0 -4], [1; 0; 2], [1 1 0; 0 0 1; 2 0 1], [0; 0; 0]}
  {[-0.5 4; -4 -0.5], [1; 1], [1 0], 0.3}
};
for k = 1:numel(models)
  M = models{k}; A = M{1}; B = M{2}; C = M{3}; D = M{4};
  sys = ss(A, B, C, D);
  for w = [0.1 1 2.5 30]
    H = squeeze(freqresp(sys, w));
    v = reshape([real(H.'); imag(H.')], 1, []);
    fprintf(f, 'o\t%d\t1\t%d\t%s\t%s\t%s\t%s\t0\t%.17g\t%s\n', rows(A), rows(C), row(A), row(B), row(C), row(D), w, row(v));
  end
  s = 0.7 + 1.3i;
  H = C / (s * eye(rows(A)) - A) * B + D;
  v = reshape([real(H.'); imag(H.')], 1, []);
  fprintf(f, 'o\t%d\t1\t%d\t%s\t%s\t%s\t%s\t%.17g\t%.17g\t%s\n', rows(A), rows(C), row(A), row(B), row(C), row(D), real(s), imag(s), row(v));
end
sigmas = {
  {[-1 2 0; 0 -3 1; 1 0 -4], [1 0; 0 1; 2 -1], [1 1 0; 0 0 1], [0.5 0; 0 0]}
  {[-2 1; 0 -1], [1 0 1; 0 1 1], [1 2], [0 0 0.1]}
  {[-1 0; 0 -2], [1 0; 0 1], [1 0; 0 1; 1 1], [0 0; 0 0; 0 0]}
};
for k = 1:numel(sigmas)
  M = sigmas{k}; A = M{1}; B = M{2}; C = M{3}; D = M{4};
  sys = ss(A, B, C, D);
  for w = [0.05 0.8 4 100]
    sv = sigma(sys, w);
    sv = sort(sv(:), 'descend');
    if numel(sv) < columns(B)
      sv = [sv; zeros(columns(B) - numel(sv), 1)];
    end
    fprintf(f, 's\t%d\t%d\t%d\t%s\t%s\t%s\t%s\t0\t%.17g\t%s\n', rows(A), columns(B), rows(C), row(A), row(B), row(C), row(D), w, row(sv));
  end
end
fclose(f);
