#!/bin/sh
# Run by hand (not in CI): fft_bench and sort_bench beside GNU Octave
# (FFTW's transforms and Octave's sort) on the same cases in the same run,
# as one table of median milliseconds and the engine's ratio to Octave (the
# target: fft at most 2, sort at most 1). Needs a build with the benchmarks
# and octave-cli on the path (Debian: octave); without it the in-process
# references of the two benchmarks stand in.
#
#   bench/compare_octave.sh [BUILD-DIR] [REPEATS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
repeats=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/fft_bench" --tsv > "$work/engine"
"$build/bin/sort_bench" --tsv >> "$work/engine"
if command -v octave-cli > /dev/null; then
  octave-cli -q "$here/kernels_octave.m" "$repeats" > "$work/octave" 2> "$work/octave.err"
else
  echo "octave-cli not found: the ratios are to the in-process references" >&2
  : > "$work/octave"
fi

awk -F '\t' '
  FILENAME ~ /engine$/ { order[++n] = $1; engine[$1] = $2; reference[$1] = $3; next }
  { octave[$1] = $2 }
  END {
    printf "%-22s %11s %11s %11s %9s\n", "case", "engine ms", "octave ms", "in-proc ms", "ratio"
    for (i = 1; i <= n; ++i) {
      k = order[i]
      peer = reference[k]
      shown = "-"
      if (k in octave) {
        peer = octave[k]
        shown = sprintf("%.3f", octave[k])
      }
      ratio = peer > 0 ? engine[k] / peer : 0
      printf "%-22s %11.3f %11s %11.3f %9.2f\n", k, engine[k], shown, reference[k], ratio
    }
  }' "$work/engine" "$work/octave"
