#!/usr/bin/env bash
# The runtime as a real process: packed applications run on the offscreen
# platform with a private settings folder, each run bounded by `timeout 20`.
#   processes.sh BINDIR
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a command; its standard output, standard error and status land in
# $out, $err and $status.
run() {
  timeout 20 "$@" >"$work/out" 2>"$work/err"
  status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}
expect() {  # description, wanted status, wanted stdout, stderr pattern (or empty)
  [ "$status" = "$2" ] || fail "$1: status $status, wanted $2 (stderr: $err)"
  [ "$out" = "$3" ] || fail "$1: standard output \"$out\", wanted \"$3\""
  if [ -n "$4" ]; then
    printf '%s\n' "$err" | grep -q -- "$4" || fail "$1: standard error \"$err\" lacks \"$4\""
  fi
}

cat >"$work/quitter.hx" <<'APP'
title "Quitter"
variable a = 1
restore disp('restored')
idle quit()
APP
"$bin/hxpack" "$work/quitter.hx" -o "$work/app" >/dev/null || fail "packing the application"
"$bin/hxpack" "$work/quitter.hx" -o "$work/app.hxp" --package-only >/dev/null || fail "packing the bare package"

# A start writes no settings before the exit.
run "$work/app" console --no-such-option
expect "app console" 0 "restored" "ignoring the argument \"--no-such-option\""
conf=$XDG_CONFIG_HOME/Morvena/app.conf
[ -f "$conf" ] || fail "no settings written at exit ($conf)"
grep -q '^FormatType=g$' "$conf" || fail "FormatType not written at exit"
grep -q '^BarSettings=' "$conf" || fail "BarSettings not written at exit"

run "$work/app"
expect "app without console" 0 "" ""

run "$bin/halvexon" "$work/app.hxp" console
expect "halvexon app.hxp console" 0 "restored" ""

# The running file of a bare package is the package file.
cat >"$work/where.hx" <<'APP'
title "Where"
restore disp(hxfilepath())
idle quit()
APP
"$bin/hxpack" "$work/where.hx" -o "$work/where.hxp" --package-only >/dev/null || fail "packing the where application"
"$bin/hxpack" "$work/where.hx" -o "$work/where" >/dev/null || fail "packing the where executable"
run "$bin/halvexon" "$work/where.hxp" console
expect "hxfilepath of a bare package" 0 "$work/where.hxp" ""
run "$work/where" console "$work/app.hxp"
expect "hxfilepath of a packed executable (FILE not used)" 0 "$work/where" ""

# The format chosen last is what the next start shows.
cat >"$work/format.hx" <<'APP'
title "Format"
restore format('long')
idle quit()
APP
"$bin/hxpack" "$work/format.hx" -o "$work/format" >/dev/null || fail "packing the format application"
run "$work/format" console
[ "$status" = 0 ] || fail "format run: status $status ($err)"
grep -q '^FormatType=f$' "$XDG_CONFIG_HOME/Morvena/format.conf" || fail "FormatType of format long not kept at exit"
grep -q '^FormatNDigits=15$' "$XDG_CONFIG_HOME/Morvena/format.conf" || fail "FormatNDigits of format long not kept"

# No package: the runtime alone, a file without one; a bare package whose
# trailer points past the end is damaged.
rm -rf "$XDG_CONFIG_HOME"
run "$bin/halvexon"
expect "halvexon without a package" 1 "" "^No package found in .*halvexon$"
[ ! -e "$XDG_CONFIG_HOME/Morvena/halvexon.conf" ] || fail "a failed start wrote settings"
printf 'not a package' >"$work/plain.txt"
run "$bin/halvexon" "$work/plain.txt"
expect "a file without a package" 1 "" "^No package found in $work/plain.txt$"
head -c 100 "$work/app.hxp" >"$work/cut.hxp"
printf '\xff\xff\x00\x00' >>"$work/cut.hxp"
run "$bin/halvexon" "$work/cut.hxp"
expect "a trailer past the end" 1 "" "^damaged package: the trailer points beyond the end of the file$"
run "$bin/halvexon" "$work/missing.hxp"
expect "a missing file" 1 "" "^No package found in $work/missing.hxp$"

# No display and no platform chosen: the offscreen platform stands in.
env -u QT_QPA_PLATFORM timeout 20 "$bin/halvexon" >"$work/out" 2>"$work/err"
status=$?
err=$(cat "$work/err")
out=$(cat "$work/out")
expect "no display, no platform" 1 "" "^No package found in "

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all process checks passed"
