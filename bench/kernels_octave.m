% The cases of fft_bench and sort_bench in GNU Octave, for
% compare_octave.sh: one line per case, "name<TAB>median ms".
%   octave-cli kernels_octave.m [REPEATS]
args = argv();
repeats = 7;
if numel(args) >= 1
  repeats = str2double(args{1});
end
function ms = median_ms(f, repeats)
  t = zeros(1, repeats);
  for r = 1:repeats
    tic;
    f();
    t(r) = toc;
  end
  ms = median(t) * 1e3;
end
rand('seed', 1);
lengths = [2 .^ (10:20), 10007];
for n = lengths
  re = 2 * rand(1, n) - 1;
  im = 2 * rand(1, n) - 1;
  z = complex(re, im);
  printf("fft %d complex\t%.4f\n", n, median_ms(@() fft(z), repeats));
  printf("fft %d real\t%.4f\n", n, median_ms(@() fft(re), repeats));
end
for n = [1e4 1e5 1e6]
  x = rand(n, 1);
  printf("sort %d\t%.4f\n", n, median_ms(@() sort(x), repeats));
  printf("sort-index %d\t%.4f\n", n, median_ms(@() nthargout(2, @sort, x), repeats));
  printf("sort-descend %d\t%.4f\n", n, median_ms(@() sort(x, 'descend'), repeats));
end
