#!/usr/bin/env bash
# zk73sim as a Modbus TCP gateway, read and written by mbpoll, an independent Modbus TCP master.
#   mbpoll_tcp.sh ZK73SIM
set -euo pipefail
sim=$1
command -v mbpoll >/dev/null || { echo "mbpoll is not installed (scripts/setup installs it)" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Port 0: the system picks a free loopback port, which the ready line names.
"$sim" --listen-modbus-tcp 127.0.0.1:0 --address 7 --seed 11 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
    grep -q '^ready' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
    sleep 0.05
done
grep -q '^ready modbus-tcp://127.0.0.1:' "$work/out" || { echo "zk73sim never got ready" >&2; exit 1; }
port=$(sed -n 's|^ready modbus-tcp://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$work/out")

fail() { echo "FAIL: $*" >&2; exit 1; }
master=(mbpoll -m tcp -p "$port" -t 4 -1 -o 2)
values() { awk '/^\[[0-9]+\]:/ { v = $2; if ($3 ~ /^\(-?[0-9]+\)$/) v = substr($3, 2, length($3) - 2); print v }'; }

# Identification at unit 7 (the station address): model 0x0073, firmware 0x0105, 12 channels.
mapfile -t id < <("${master[@]}" -a 7 -r 1 -c 3 127.0.0.1 | values)
[ "${id[*]}" = "115 261 12" ] || fail "identification read: ${id[*]}"

# K value of CH1 (0x0604) written with function 6 and read back.
"${master[@]}" -a 7 -r 1541 127.0.0.1 -- 65535 >/dev/null
[ "$("${master[@]}" -a 7 -r 1541 127.0.0.1 | values)" = "-1" ] || fail "K value read back differs"

# An unmapped register is the module's exception 02, passed on by the gateway.
"${master[@]}" -a 7 -r 37 127.0.0.1 >"$work/exc" 2>&1 || true
grep -qi 'illegal data address' "$work/exc" || fail "no exception 02: $(cat "$work/exc")"

# Another unit id: no station answers on the line, and the gateway says so (exception 0B).
"${master[@]}" -a 9 -r 1 127.0.0.1 >"$work/gw" 2>&1 || true
grep -qi 'target device failed to respond' "$work/gw" || fail "no gateway exception for a silent unit: $(cat "$work/gw")"

kill "$pid"
wait "$pid" || true
pid=
echo "mbpoll Modbus TCP interop passed"
