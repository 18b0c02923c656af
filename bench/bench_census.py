#!/usr/bin/python3
"""zk73ctl census of addresses 1-247 at one rate on a zk73sim bus of five modules (two at one
address), beside the physical cost of 247 silent addresses: each probe's request on the wire, the
3 ms turnaround and 3.5 characters. Median of the runs, process start included. Figures only.

    bench/bench_census.py [BIN_DIR] [RUNS] [BAUD]     (default build/bin, 5, 9600)
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    baud = int(sys.argv[3]) if len(sys.argv) > 3 else 9600
    with tempfile.TemporaryDirectory() as work:
        bus = os.path.join(work, "bus")
        sim = subprocess.Popen([f"{bin_dir}/zk73sim", "--bus", "1,2,5,5,247@seed1", "--link", bus,
                                "--baud", str(baud)], stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()
        times = []
        for _ in range(runs):
            start = time.monotonic()
            r = subprocess.run([f"{bin_dir}/zk73ctl", "census", "--ports", bus, "--bauds",
                                str(baud), "--framings", "8N1", "--quiet", "--csv"],
                               capture_output=True, text=True)
            times.append(time.monotonic() - start)
            if r.returncode != 0 or r.stdout.count("\n") != 5:
                print("census failed:", r.stdout, r.stderr)
                sys.exit(1)
        sim.terminate()
        sim.wait()
    char = 10 / baud
    silent = 247 * (8 * char + 0.003 + max(3.5 * char, 0.00175))
    t = statistics.median(times)
    print(f"census 1-247 at {baud} bit/s, bus of 5 (two at one address, 4 addresses answer): "
          f"{t:.2f} s; 247 silent addresses cost {silent:.2f} s: {t / silent:.2f}x")


if __name__ == "__main__":
    main()
