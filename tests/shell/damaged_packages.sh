#!/usr/bin/env bash
# Damaged packages as real processes: each is refused with what is wrong
# and where, exit 1, nothing of the application run (its restore handler
# would print), by the runtime in console mode, by the runtime without a
# display, and by the headless runner.
#   damaged_packages.sh BINDIR
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=offscreen
unset DISPLAY WAYLAND_DISPLAY
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/app.hx" <<'APP'
title "Restorer"
variable a = 1
restore disp('restored')
APP
"$bin/hxpack" "$work/app.hx" -o "$work/app.hxp" --package-only >/dev/null || fail "packing the bare package"
"$bin/hxpack" "$work/app.hx" -o "$work/app" --runtime "$bin/halvexon" >/dev/null || fail "packing the executable"

u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
# put FILE OFFSET BYTES...: overwrites bytes in place.
put() { local f=$1 at=$2; shift 2; printf "$@" | dd of="$f" bs=1 seek="$at" conv=notrunc status=none; }
flip() { local v; v=$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '); put "$1" "$2" "$(printf '\\x%02x' $((v ^ 0x5A)))"; }

size=$(stat -c %s "$work/app.hxp")
header=$(u32 "$work/app.hxp" 0)           # compressed length of block 1
snapshot=$((4 + header + 4))              # block 4 (block 2 is a raw u32, block 3 empty)
exe_size=$(stat -c %s "$work/app")
start=$(u32 "$work/app" $((exe_size - 4)))  # where the executable's package starts

# name, file, pattern of a line of standard error
cases=()
add() { cases+=("$1|$2|$3"); }

{ head -c 20 "$work/app.hxp"; le32 0; } >"$work/cut_header.hxp"
add "cut inside the header" cut_header.hxp "^damaged package: block 1 length beyond the end of the file$"
{ head -c $((size - 40)) "$work/app.hxp"; le32 0; } >"$work/cut_end.hxp"
add "cut near the end" cut_end.hxp "^damaged package: block [0-9]* length beyond the end of the file$"
head -c $((exe_size - 4)) "$work/app" >"$work/cut_trailer"
add "executable cut by its trailer" cut_trailer "^damaged package: the trailer points beyond the end of the file$"
cp "$work/app.hxp" "$work/huge_header.hxp"; put "$work/huge_header.hxp" 0 '\xf0\xff\xff\xff'
add "huge header length" huge_header.hxp "^damaged package: block 1 length beyond the end of the file$"
cp "$work/app.hxp" "$work/huge_snapshot.hxp"; put "$work/huge_snapshot.hxp" "$snapshot" '\xf0\xff\xff\xff'
add "huge snapshot length" huge_snapshot.hxp "^damaged package: block 4 length beyond the end of the file$"
cp "$work/app.hxp" "$work/flip_header.hxp"; flip "$work/flip_header.hxp" $((4 + header / 2))
add "flipped header byte" flip_header.hxp "^damaged package: block 1 "
cp "$work/app.hxp" "$work/flip_snapshot.hxp"; flip "$work/flip_snapshot.hxp" $((snapshot + 8))
add "flipped snapshot byte" flip_snapshot.hxp "^damaged package: block 4 "
cp "$work/app.hxp" "$work/zero_header.hxp"
dd if=/dev/zero of="$work/zero_header.hxp" bs=1 count=$((4 + header)) conv=notrunc status=none
add "zeroed header" zero_header.hxp "^damaged package: block 1 "
cp "$work/app" "$work/zero_header_exe"
dd if=/dev/zero of="$work/zero_header_exe" bs=1 seek="$start" count=$((4 + header)) conv=notrunc status=none
add "zeroed header of an executable" zero_header_exe "^damaged package: block 1 "
cp "$work/app" "$work/trailer_past"; put "$work/trailer_past" $((exe_size - 4)) '\x00\xff\xff\x7f'
add "trailer past the end" trailer_past "^damaged package: the trailer points beyond the end of the file$"
cp "$work/app" "$work/trailer_inside"; put "$work/trailer_inside" $((exe_size - 4)) '\x40\x00\x00\x00'
add "trailer into the runtime" trailer_inside "^damaged package: block 1 "

check() {  # description, pattern, command...
  local what=$1 pattern=$2
  shift 2
  timeout 20 "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ "$status" = 1 ] || fail "$what: status $status, wanted 1 (stderr: $(cat "$work/err"))"
  [ ! -s "$work/out" ] || fail "$what: the application ran: $(cat "$work/out")"
  grep -q -- "$pattern" "$work/err" ||
    fail "$what: standard error \"$(cat "$work/err")\" lacks \"$pattern\""
}

for c in "${cases[@]}"; do
  IFS='|' read -r what file pattern <<<"$c"
  if [ "${file%.hxp}" = "$file" ]; then
    chmod +x "$work/$file"
    check "$what (console)" "$pattern" "$work/$file" console
    check "$what (no display)" "$pattern" "$work/$file"
  else
    check "$what (console)" "$pattern" "$bin/halvexon" "$work/$file" console
    check "$what (no display)" "$pattern" "$bin/halvexon" "$work/$file"
  fi
  check "$what (hxrun)" "$pattern" "$bin/hxrun" console "$work/$file"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "all damaged packages refused"
