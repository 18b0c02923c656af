#!/usr/bin/env bash
# zk73sim as a Modbus TCP gateway, read and written by mbpoll, an independent Modbus TCP master;
# then as a raw serial server, spoken to over a plain TCP connection.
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

# --listen: the raw serial server. An RTU frame over a plain TCP connection gets its RTU reply;
# a second connection meanwhile is closed at once and the first keeps working.
"$sim" --listen 0 --seed 11 >"$work/out" 2>"$work/err" &
pid=$!
for _ in $(seq 200); do
    grep -q '^ready' "$work/out" && break
    kill -0 "$pid" 2>/dev/null || { cat "$work/err" >&2; exit 1; }
    sleep 0.05
done
port=$(sed -n 's|^ready tcp://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$work/out")
[ -n "$port" ] || fail "no raw server ready: $(cat "$work/out")"
exec 3<>"/dev/tcp/127.0.0.1/$port"
# Register 0x0000 of station 1, CRC included (a shell string cannot hold its zero bytes).
request() { printf '\x01\x03\x00\x00\x00\x01\x84\x0a' >&"$1"; }
request 3
reply=$(timeout 2 head -c 7 <&3 | od -An -tx1 | tr -d ' \n')
[ "$reply" = "0103020073f9a1" ] || fail "raw reply: $reply"
exec 4<>"/dev/tcp/127.0.0.1/$port"
request 4 2>/dev/null || true
[ -z "$(timeout 2 cat <&4 2>/dev/null | od -An -tx1)" ] || fail "second client was served"
exec 4<&-
request 3
reply=$(timeout 2 head -c 7 <&3 | od -An -tx1 | tr -d ' \n')
[ "$reply" = "0103020073f9a1" ] || fail "first client lost its line: $reply"
exec 3<&-
grep -q 'refused 127.0.0.1:[0-9]*: one client at a time' "$work/err" || fail "refusal not told"
echo "mbpoll Modbus TCP and raw TCP interop passed"
