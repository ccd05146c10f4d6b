#!/bin/sh
# Run by hand (not in CI): the interpreter kernels in KVX and C++
# (kernels_bench), Lua 5.4 and CPython 3, as one table of seconds and KVX's
# ratio to each. The three take turns for ROUNDS rounds (each timing the
# median of REPEATS runs per kernel) and the fastest round of each counts,
# so that a machine whose speed drifts during the run skews no ratio. Needs
# a build with the benchmarks and the interpreters on the path (Debian:
# lua5.4, python3).
#
#   bench/compare_interpreters.sh [BUILD-DIR] [REPEATS] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
repeats=${2:-5}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: > "$work/kvx"
: > "$work/lua"
: > "$work/py"
round=0
while [ "$round" -lt "$rounds" ]; do
  "$build/bin/kernels_bench" --repeats "$repeats" --tsv >> "$work/kvx"
  lua5.4 "$here/kernels.lua" "$repeats" >> "$work/lua"
  python3 "$here/kernels.py" "$repeats" >> "$work/py"
  round=$((round + 1))
done

awk -F '\t' '
  function least(table, key, value) { if (!(key in table) || value + 0 < table[key] + 0) table[key] = value + 0 }
  FILENAME ~ /kvx$/ {
    if (!($1 in kvx)) order[++n] = $1
    least(kvx, $1, $2); least(cpp, $1, $3); next
  }
  FILENAME ~ /lua$/ { least(lua, $1, $2); next }
  { least(py, $1, $2) }
  END {
    printf "%-22s %10s %10s %10s %10s %9s %9s\n", "kernel", "KVX s", "C++ s", "Lua s", "Python s", "KVX/Lua", "KVX/Py"
    for (i = 1; i <= n; ++i) {
      k = order[i]
      rl = lua[k] > 0 ? kvx[k] / lua[k] : 0
      rp = py[k] > 0 ? kvx[k] / py[k] : 0
      printf "%-22s %10.4f %10.4f %10.4f %10.4f %9.2f %9.2f\n", k, kvx[k], cpp[k], lua[k], py[k], rl, rp
    }
  }' "$work/kvx" "$work/lua" "$work/py"
