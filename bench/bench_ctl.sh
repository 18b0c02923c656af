#!/usr/bin/env bash
# Time of `zk73ctl dump` against the simulated module at 9600 bit/s with line emulation, beside the
# wire time of the same frames and beside mbpoll reading the same registers; then the dump at
# 115200 bit/s beside its physical limit (with and without process start), and one read of the
# twelve temperatures at 115200 beside mbpoll's. Medians of the runs, process start included.
# Prints figures only.
#   bench/bench_ctl.sh [BIN_DIR] [RUNS]      (default build/bin, 10 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
bin=${1:-build/bin}
runs=${2:-10}
baud=9600

work=$(mktemp -d)
link=$work/tty
sim_pid=
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

"$bin/zk73sim" --link "$link" --baud $baud --seed 1 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || { echo "zk73sim did not start" >&2; exit 1; }

# Frames of one dump: the module block 0x001E..0x0023, then seven channel blocks of 12.
# Request 8 bytes each; a reply of n registers is 5 + 2n bytes.
frames=8
reply_bytes=$(( (5 + 2 * 6) + 7 * (5 + 2 * 12) ))
bytes=$(( frames * 8 + reply_bytes ))
turnaround_ms=3 # the simulated module's, per reply
# Microseconds for BYTES on the wire at RATE (10 bits a byte) and the turnaround of each of FRAMES.
line_us() { echo $(( $1 * 10 * 1000000 / $2 + $3 * turnaround_ms * 1000 )); }
wire_us=$(line_us $bytes $baud $frames)
# A pseudo-terminal delivers requests at once; the simulated module spends only its replies' time.
sim_us=$(line_us $reply_bytes $baud $frames)

# Bash's own clock: a `date` process on either side would add its own start and exit to each run.
time_runs() { # command... ; prints the median ms of the runs (to 0.1 ms)
    local start end all=()
    for _ in $(seq "$runs"); do
        start=${EPOCHREALTIME/[.,]/}
        "$@" >/dev/null
        end=${EPOCHREALTIME/[.,]/}
        all+=($(( (10#$end - 10#$start) / 100 )))
    done
    printf '%s\n' "${all[@]}" | sort -n | awk '{ a[NR] = $1 } END { m = a[int((NR + 1) / 2)]; printf "%d.%d", m / 10, m % 10 }'
}

ctl_ms=$(time_runs "$bin/zk73ctl" --port "$link" --baud $baud dump)
ctl_single_ms=$(time_runs "$bin/zk73ctl" --port "$link" --baud $baud --single dump)
ctl_get_ms=$(time_runs "$bin/zk73ctl" --port "$link" --baud $baud get temperature)

mbpoll_dump() {
    mbpoll -m rtu -b $baud -P none -a 1 -t 4 -0 -1 -q -r 30 -c 6 "$link"
    for first in 40 220 500 600 1520 1540 1640; do # 0x28 0xDC 0x1F4 0x258 0x5F0 0x604 0x668
        mbpoll -m rtu -b $baud -P none -a 1 -t 4 -0 -1 -q -r $first -c 12 "$link"
    done
}
if command -v mbpoll >/dev/null && mbpoll_dump >/dev/null 2>&1; then
    mbpoll_ms=$(time_runs mbpoll_dump)
else
    mbpoll_ms="n/a"
fi

printf 'dump at %d bit/s, %d frames, %d bytes, median of %d runs\n' $baud $frames $bytes "$runs"
printf '  wire time (10 bits/byte + %d ms turnaround per reply): %d.%03d ms\n' $turnaround_ms \
    $(( wire_us / 1000 )) $(( wire_us % 1000 ))
printf '  of which the simulated module spends (replies only): %d.%03d ms\n' \
    $(( sim_us / 1000 )) $(( sim_us % 1000 ))
printf '  zk73ctl dump:                 %s ms (%s x the simulated line time)\n' "$ctl_ms" \
    "$(awk -v a="$ctl_ms" -v b="$sim_us" 'BEGIN { printf "%.2f", a * 1000 / b }')"
printf '  zk73ctl --single dump (90 frames): %s ms\n' "$ctl_single_ms"
printf '  zk73ctl get temperature (one block of 12): %s ms\n' "$ctl_get_ms"
printf '  mbpoll, 8 runs of one block:  %s ms\n' "$mbpoll_ms"

# The same dump at 115200 bit/s, where the frame gap (at least 1.75 ms) and process start weigh.
kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
sim_pid=
fast=115200
rm -f "$link"
"$bin/zk73sim" --link "$link" --baud $fast --seed 1 >"$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/sim.out" 2>/dev/null && break; sleep 0.05; done
grep -q '^ready' "$work/sim.out" || { echo "zk73sim did not start at $fast" >&2; exit 1; }
fast_wire_us=$(line_us $bytes $fast $frames)
fast_ms=$(time_runs "$bin/zk73ctl" --port "$link" --baud $fast dump)
# Process start and exit on their own: zk73ctl that opens no port.
start_ms=$(time_runs "$bin/zk73ctl" --version)
# What the simulated module spends: each reply after its wire time plus 3 ms (a pseudo-terminal
# carries the requests at once); and the frame gap of 1.75 ms (3.5 characters at least) before each
# request after the first.
sim_fast_us=$(line_us $reply_bytes $fast $frames)
gaps_us=$(( (frames - 1) * 1750 ))
printf 'dump at %d bit/s, median of %d runs, process start included\n' $fast "$runs"
printf '  physical limit (frames on the wire + %d ms turnaround per reply): %d.%03d ms\n' \
    $turnaround_ms $(( fast_wire_us / 1000 )) $(( fast_wire_us % 1000 ))
printf '  zk73ctl dump:                 %s ms (%s x the limit)\n' "$fast_ms" \
    "$(awk -v a="$fast_ms" -v b="$fast_wire_us" 'BEGIN { printf "%.2f", a * 1000 / b }')"
printf '  process start and exit (zk73ctl --version): %s ms\n' "$start_ms"
printf '  the dump without them:        %s ms (%s x the limit)\n' \
    "$(awk -v a="$fast_ms" -v s="$start_ms" 'BEGIN { printf "%.1f", a - s }')" \
    "$(awk -v a="$fast_ms" -v s="$start_ms" -v b="$fast_wire_us" 'BEGIN { printf "%.2f", (a - s) * 1000 / b }')"
printf '  of which the simulated module spends %d.%03d ms, the frame gaps %d.%03d ms\n' \
    $(( sim_fast_us / 1000 )) $(( sim_fast_us % 1000 )) $(( gaps_us / 1000 )) $(( gaps_us % 1000 ))

# One read at 115200: the twelve temperatures (0x0028, 12 registers), one request of 8 bytes and a
# reply of 29.
read_limit_us=$(line_us $(( 8 + 29 )) $fast 1)
ctl_read_ms=$(time_runs "$bin/zk73ctl" --port "$link" --baud $fast get temperature)
if command -v mbpoll >/dev/null; then
    mbpoll_read_ms=$(time_runs mbpoll -m rtu -b $fast -P none -a 1 -t 4 -0 -1 -q -r 40 -c 12 "$link")
else
    mbpoll_read_ms="n/a"
fi
printf 'one read at %d bit/s (12 registers), median of %d runs, process start included\n' $fast "$runs"
printf '  physical limit (frames on the wire + %d ms): %d.%03d ms\n' $turnaround_ms \
    $(( read_limit_us / 1000 )) $(( read_limit_us % 1000 ))
printf '  zk73ctl get temperature:      %s ms\n' "$ctl_read_ms"
printf '  mbpoll, the same registers:   %s ms (zk73ctl at %s x mbpoll; target <= 1.2)\n' \
    "$mbpoll_read_ms" "$(awk -v a="$ctl_read_ms" -v b="$mbpoll_read_ms" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }')"
