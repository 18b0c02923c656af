#!/usr/bin/env bash
# zk73sim against mbpoll, an independent Modbus RTU master.
#   mbpoll.sh ZK73SIM
set -euo pipefail
sim=$1
command -v mbpoll >/dev/null || { echo "mbpoll is not installed (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
link=$work/module
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$sim" --link "$link" --seed 11 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
    grep -q '^ready' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
    sleep 0.05
done
grep -q '^ready' "$work/out" || { echo "zk73sim never got ready" >&2; exit 1; }

fail() { echo "FAIL: $*" >&2; exit 1; }
master=(mbpoll -m rtu -b 9600 -P none -d 8 -s 1 -o 1 -a 1 -t 4 -1)
poll() { "${master[@]}" "$@" "$link" | tee -a "$work/log"; }
# write REF VALUE...: one value goes as function 6, several as function 16.
write() { local ref=$1; shift; "${master[@]}" -r "$ref" "$link" -- "$@" >>"$work/log"; }
# Register values of a read: "[52]:  63488 (-2048)" -> "-2048", "[41]:  233" -> "233".
values() { awk '/^\[[0-9]+\]:/ { v = $2; if ($3 ~ /^\(-?[0-9]+\)$/) v = substr($3, 2, length($3) - 2); print v }'; }

# The twelve temperatures in one request (references are 1-based: 0x0028 is 41).
mapfile -t temps < <(poll -r 41 -c 12 | values)
[ "${#temps[@]}" -eq 12 ] || fail "expected 12 temperatures, got ${#temps[@]}"
for i in $(seq 0 10); do
    t=${temps[$i]}
    [ "$t" -gt -400 ] && [ "$t" -lt 20000 ] || fail "CH$((i + 1)) temperature $t out of range"
done
[ "${temps[11]}" -eq -2048 ] || fail "CH12 should report a broken sensor, got ${temps[11]}"

# Offset of CH2 (0x01F5) written and read back, a negative one.
write 502 65499 # -3.7 as its 16-bit pattern
[ "$(poll -r 502 | values)" = "-37" ] || fail "offset read back differs"

# Sensor types of all 12 channels in one write (function 16), then read back.
write 221 16 16 16 16 16 16 16 16 16 16 16 16
mapfile -t types < <(poll -r 221 -c 12 | values)
[ "${types[*]}" = "16 16 16 16 16 16 16 16 16 16 16 16" ] || fail "sensor types read back: ${types[*]}"

# An unmapped register (0x0024) is exception 02.
poll -r 37 >"$work/exc" 2>&1 || true
grep -qi 'illegal data address' "$work/exc" || fail "no exception 02 for 0x0024: $(cat "$work/exc")"

# SIGTERM removes the link.
kill "$pid"
wait "$pid" || true
pid=
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "link left behind"
echo "mbpoll interop passed"
