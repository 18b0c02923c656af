#!/usr/bin/env bash
# zk73sim's command line: refusals, the help text, the ready line, faults from options, and the
# link's removal on a signal.
#   zk73sim_cli.sh ZK73SIM
set -uo pipefail
sim=$1
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Each bad command line: non-zero exit, one line saying why, nothing created.
refuse() {
    local err
    err=$("$sim" "$@" 2>&1 >/dev/null) && fail "accepted: $*"
    [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || fail "more than one line for $*: $err"
    [ -n "$err" ] || fail "no reason given for $*"
}
refuse --link "$work/a" --address 0
refuse --link "$work/a" --address 248
refuse --link "$work/a" --baud 56001
refuse --link "$work/a" --parity mark
refuse --link "$work/a" --stop 3
refuse --link "$work/a" --fault sparks
refuse --link "$work/a" --fault delay:x
refuse --link "$work/a" --no-such-option
refuse --address 2
refuse --link "$work/no/such/dir/link"
[ ! -e "$work/a" ] || fail "a refused command line created its link"

# Never overwrites a path that is not its own link.
echo keep >"$work/file"
ln -s "$work/file" "$work/other"
refuse --link "$work/file"
refuse --link "$work/other"
[ "$(cat "$work/file")" = keep ] && [ "$(readlink "$work/other")" = "$work/file" ] \
    || fail "an existing path was touched"

# The help lists the registers with their start values and the guard values.
help=$("$sim" --help --seed 5) || fail "--help failed"
for want in 0x0028 0x00dc 0x01f4 0x0258 0x05f0 0x0604 0x0668 0x001e 0x0025 0x0109 0x5aa5 0xa55a \
    -2048 "random identifier"; do
    grep -qi -- "$want" <<<"$help" || fail "--help does not mention $want"
done

start() { # start NAME ARGS...: runs zk73sim, waits for its ready line
    local name=$1
    shift
    "$sim" --link "$work/$name" "$@" >"$work/$name.out" 2>"$work/$name.err" &
    pids+=($!)
    for _ in $(seq 200); do
        grep -q '^ready' "$work/$name.out" && return 0
        sleep 0.05
    done
    fail "$name never got ready: $(cat "$work/$name.err")"
}

# Faults from the command line apply to the answered requests in order.
start f --address 3 --fault exception:6 --fault noreply
grep -q "^ready .*$work/f" "$work/f.out" || fail "ready line does not name the link"
pids_f=${pids[-1]}
q() { mbpoll -m rtu -b 9600 -P none -s 1 -o 0.5 -a 3 -t 4 -r 31 -1 "$work/f" 2>&1; }
grep -qi 'busy' <<<"$(q)" || fail "first request should get exception 06"
grep -qi 'timed out' <<<"$(q)" || fail "second request should get no reply"
grep -q '^\[31\]:[[:space:]]*3$' <<<"$(q)" || fail "third request should read station address 3"

# SIGINT and SIGTERM both remove the link and end cleanly.
for sig in INT TERM; do
    start "s$sig"
    kill -s "$sig" "${pids[-1]}"
    wait "${pids[-1]}" || fail "exit code $? after SIG$sig"
    [ ! -L "$work/s$sig" ] || fail "link left behind after SIG$sig"
done
kill "$pids_f"
wait "$pids_f"
[ ! -L "$work/f" ] || fail "link left behind"
echo "zk73sim command line passed"
