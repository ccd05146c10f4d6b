% Writes tests/control/oracle/control_time.tsv: step, impulse, simulated and
% initial-condition responses by GNU Octave with octave-control, each row
% beside the KVX call that should give the same samples.
% Run by hand from the source tree: octave-cli tools/oracle/control_time.m
%
% Columns: name, the KVX statement (it sets y and t), the first row of y and
% t to compare, the tolerance (relative to 1 + |value|), the number of
% samples, the number of outputs, Octave's times, Octave's y (row after
% row). Conversions and discretisations are in control_conversions.tsv.
pkg load control
f = fopen('tests/control/oracle/control_time.tsv', 'w');
fprintf(f, '# name\tKVX statement\tfirst row\ttolerance\tsamples\toutputs\tt\ty (row after row); written by tools/oracle/control_time.m\n');
row = @(M) strjoin(arrayfun(@(v) sprintf('%.17g', v), M(:).', 'UniformOutput', false), ',');
lit = @(M) ['[' strjoin(arrayfun(@(i) strjoin(arrayfun(@(v) sprintf('%.17g', v), M(i, :), 'UniformOutput', false), ' '), 1:rows(M), 'UniformOutput', false), '; ') ']'];
put = @(name, call, first, tol, t, y) fprintf(f, '%s\t%s\t%d\t%.3g\t%d\t%d\t%s\t%s\n', name, call, first, tol, rows(y), columns(y), row(t), row(y.'));

% Continuous steps and impulses on the grid of Range=[0 T]: 201 samples
% after the two prefix points. Zero-order hold is exact for a step.
tfs = {
  {'step', [1 2], [1 3 2], 6}
  {'step', 4, [1 0.8 4], 10}
  {'step', [2 0 0], [1 3 2], 5}
  {'step', [1 -1], [1 0 0], 4}
  {'step', 720, poly(-(1:6)), 12}
  {'step', [0.5 0 2], poly([-0.2+3i -0.2-3i -1 -4]), 20}
  {'impulse', [1 3], [1 2 5], 6}
  {'impulse', 1, [1 1 0], 5}
  {'impulse', [2 1 0.5], poly([-1 -2+1i -2-1i]), 8}
};
for k = 1:numel(tfs)
  c = tfs{k}; T = c{4};
  if strcmp(c{1}, 'step')
    [y, t] = step(tf(c{2}, c{3}), T, T / 200);
  else
    [y, t] = impulse(tf(c{2}, c{3}), T, T / 200);
  end
  put(sprintf('%s tf %d', c{1}, k), sprintf('[y, t] = %s(%s, %s, Range=[0 %g]);', c{1}, lit(c{2}), lit(c{3}), T), 3, 1e-10, t, y);
end
A = [0 1; -2 -3]; B = [0; 1]; C = [1 0; 0.5 1];
[y, t] = step(ss(A, B, C, [0; 0.2]), 8, 0.04);
put('step ss', sprintf('[y, t] = step(%s, %s, %s, [0; 0.2], Range=[0 8]);', lit(A), lit(B), lit(C)), 3, 1e-10, t, y);
A3 = [-1 2 0; 0 -3 1; 1 0 -4]; B3 = [1; 0; 2]; C3 = [1 1 0; 0 1 -1];
% The impulse-invariant c2d of this package fails on two outputs: the
% impulse response C e^(At) B is the free response from x0 = B.
[y, t] = initial(ss(A3, zeros(3, 1), C3, 0), B3, 6, 0.03);
put('impulse ss', sprintf('[y, t] = impulse(%s, %s, %s, [0; 0], Range=[0 6]);', lit(A3), lit(B3), lit(C3)), 3, 1e-10, t, y);

% Discrete steps, pulses and simulations: the same recursion, exactly.
num = [1 0.5]; den = [1 -1.2 0.5];
[y, t] = step(tf(num, den, 0.1), 3);
put('dstep tf', '[y, t] = dstep([1 0.5], [1 -1.2 0.5], 0.1, Range=[0 3]);', 2, 1e-13, t, y);
[y, t] = impulse(tf(num, den, 0.1), 3);
put('dimpulse tf', '[y, t] = dimpulse([1 0.5], [1 -1.2 0.5], 0.1, Range=[0 3]);', 2, 1e-13, t, y);
Ad = [0.5 0.1; -0.2 0.8]; Bd = [1; 0]; Cd = [1 1; 0 2];
[y, t] = step(ss(Ad, Bd, Cd, [0.5; 0], 0.5), 10);
put('dstep ss', sprintf('[y, t] = dstep(%s, %s, %s, [0.5; 0], 0.5, Range=[0 10]);', lit(Ad), lit(Bd), lit(Cd)), 2, 1e-13, t, y);
u = sin((0:39)' / 3);
[y, t] = lsim(tf([0.2 0.1], [1 -0.7], 0.1), u);
put('dlsim tf', '[y, t] = dlsim([0.2 0.1], [1 -0.7], sin((0:39)'' / 3), 0.1);', 1, 1e-13, t, y);
u2 = [cos((0:24)' / 4), ((0:24)' > 5)];
[y, t] = lsim(ss(Ad, [1 0; 0 1], [1 1], [0 0.5], 1), u2, [], [1; -1]);
put('dlsim ss x0', sprintf('[y, t] = dlsim(%s, eye(2), [1 1], [0 0.5], [cos((0:24)'' / 4), ((0:24)'' > 5)], 1, [1; -1]);', lit(Ad)), 1, 1e-13, t, y);

% Continuous simulations: with 400 even times both hold the input
% first-order on t itself; with 50 times the response on its own grid of
% 201 points, resampled at t (tOnly), differs by the grid.
t = linspace(0, 8, 400)';
[y, tt] = lsim(tf([1 2], [1 3 2]), sign(sin(2 * t)), t);
put('lsim tf 400', '[y, t] = lsim([1 2], [1 3 2], sign(sin(2 * linspace(0, 8, 400)'')), linspace(0, 8, 400)'');', 1, 1e-10, tt, y);
[y, tt] = lsim(ss(A, B, [1 0], 0), cos(t), t, [1; 0]);
put('lsim ss 400 x0', sprintf('[y, t] = lsim(%s, %s, [1 0], 0, cos(linspace(0, 8, 400)''), linspace(0, 8, 400)'', [1; 0]);', lit(A), lit(B)), 1, 1e-10, tt, y);
t = linspace(0, 5, 50)';
[y, tt] = lsim(tf(1, [1 1]), sin(t), t);
put('lsim tf 50', '[y, t] = lsim(1, [1 1], sin(linspace(0, 5, 50)''), linspace(0, 5, 50)'', tOnly=true);', 1, 2e-4, tt, y);
% A time vector that starts after 0: the input applies at its own times.
% On the grid of 0.025 from 0 the held input rises over the step before 5,
% so the response lags by half a step at most.
t = (5:0.05:10)';
[y, tt] = lsim(tf(1, [1 1]), ones(101, 1), t - 5);
put('lsim after 0', '[y, t] = lsim(1, [1 1], ones(101, 1), 5:0.05:10, tOnly=true);', 1, 0.015, tt + 5, y);
% A dead time shifts the response once, keeping the given times: Octave
% simulates the input delayed by 0.5. A ramp is held exactly on the
% grid of 0.025 that holds the kink; 400 even times are the grid itself,
% the delayed input interpolated on them.
t = (0:0.1:5)';
[y, tt] = lsim(tf(1, [1 2]), max(t - 0.5, 0), t);
put('lsim tf delay', '[y, t] = lsim(1, [1 2], 0:0.1:5, 0:0.1:5, Delay=0.5, tOnly=true);', 1, 1e-10, tt, y);
[y, tt] = lsim(ss(-2, 1, 1, 0), max(t - 0.5, 0), t);
put('lsim ss delay', '[y, t] = lsim(-2, 1, 1, 0, 0:0.1:5, 0:0.1:5, Delay=0.5, tOnly=true);', 1, 1e-10, tt, y);
t = linspace(0, 8, 400)';
[y, tt] = lsim(tf([1 2], [1 3 2]), interp1(t, sign(sin(2 * t)), t - 0.5, 'linear', 0), t);
put('lsim tf 400 delay', '[y, t] = lsim([1 2], [1 3 2], sign(sin(2 * linspace(0, 8, 400)'')), linspace(0, 8, 400)'', Delay=0.5);', 1, 1e-10, tt, y);

% Free responses from x0.
A4 = [-0.5 4; -4 -0.5];
[y, t] = initial(ss(A4, zeros(2, 1), eye(2), 0), [1; 2], 6, 0.03);
put('initial', sprintf('[y, t] = initial(%s, eye(2), [1; 2], Range=[0 6]);', lit(A4)), 3, 1e-10, t, y);
[y, t] = initial(ss(Ad, Bd, [1 1], 0, 0.5), [1; -1], 8);
put('dinitial', sprintf('[y, t] = dinitial(%s, %s, [1 1], 0, 0.5, [1; -1], Range=[0 8]);', lit(Ad), lit(Bd)), 2, 1e-13, t, y);
fclose(f);
