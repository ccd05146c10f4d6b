#!/usr/bin/env bash
# Exit statuses of the tools as processes: a usage error exits with 2, a
# run that fails with 1; and the runtimes without a usable display (none
# set, an empty name, one that cannot be opened) report or fall back to the
# offscreen platform instead of aborting. Each run is bounded by `timeout 20`.
#   exit_codes.sh BINDIR
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS STDERR-PATTERN (or empty) COMMAND...: runs the command and
# compares its status and standard error.
expect() {
  local want=$1 pattern=$2
  shift 2
  timeout 20 "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" = "$want" ] || fail "$*: status $status, wanted $want (stderr: $(head -c 300 "$work/err"))"
  if [ -n "$pattern" ]; then
    grep -q -- "$pattern" "$work/err" || fail "$*: standard error lacks \"$pattern\": $(head -c 300 "$work/err")"
  fi
}

cat >"$work/app.hx" <<'APP'
title "Plain"
variable a = 1
figure "Line"
draw plot(1:3, a*(1:3))
APP
printf 'disp(1)\n' >"$work/ok.kvx"
"$bin/hxpack" "$work/app.hx" -o "$work/app.hxp" --package-only >/dev/null || fail "packing the application"

# Usage errors: 2 in every tool.
expect 2 "usage" "$bin/hxpack" --no-such-option "$work/app.hx"
expect 2 "usage" "$bin/hxrun" --no-such-option "$work/app.hxp"
expect 2 "usage" "$bin/hxrun" --png
expect 2 "usage" "$bin/kvxrun" --no-such-option "$work/ok.kvx"
expect 2 "usage" "$bin/kvxdis" --no-such-option "$work/ok.kvx"
expect 2 "usage" env QT_QPA_PLATFORM=offscreen "$bin/halvexon" "$work/app.hxp" "$work/second.hxp"

# Failed runs: 1.
expect 1 "No package found" "$bin/hxrun" "$work/missing.hxp"
expect 1 "cannot write" "$bin/hxrun" --png "$work/no/such/folder/out.png" "$work/app.hxp"
expect 1 "cannot read" "$bin/kvxrun" "$work/missing.kvx"
expect 1 "" "$bin/kvxrun" -e "error('stop')"
expect 1 "cannot read" "$bin/kvxdis" "$work/missing.kvx"
expect 1 "No package found" env QT_QPA_PLATFORM=offscreen "$bin/halvexon" "$work/missing.hxp"

# Painting needs no display: hxrun --png paints offscreen by itself.
expect 0 "" "$bin/hxrun" --png "$work/app.png" "$work/app.hxp"
[ -s "$work/app.png" ] || fail "hxrun --png without a display wrote no picture"
expect 0 "" env DISPLAY= "$bin/hxrun" --png "$work/empty.png" "$work/app.hxp"

# A cancel request (SIGINT) during --png: exit 1 and no picture, not even a
# partial one. The draw handler runs until it is stopped only in this run.
cat >"$work/slow.hx" <<'APP'
title "Slow"
variable a = 1
figure "Slow"
draw slow(a)
functions
{@
function slow(a)
  plot(1:3, a*(1:3));
  if ~isempty(getenv('HXRUN_SLOW_DRAW'))
    s = 0;
    while true
      s = s + 1;
    end
  end
@}
APP
"$bin/hxpack" "$work/slow.hx" -o "$work/slow.hxp" --package-only >/dev/null || fail "packing the slow application"
expect 1 "cancelled" env HXRUN_SLOW_DRAW=1 timeout --preserve-status -s INT 2 "$bin/hxrun" --png "$work/slow.png" \
  "$work/slow.hxp"
[ -e "$work/slow.png" ] && fail "a cancelled hxrun --png left a picture"

# The window: an empty display name is no display (offscreen, headless);
# a display that cannot be opened is reported.
expect 1 "No package found" env DISPLAY= "$bin/halvexon" "$work/missing.hxp"
expect 1 "cannot open a display" env DISPLAY=:987 "$bin/halvexon" "$work/app.hxp"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all exit-code checks passed"
