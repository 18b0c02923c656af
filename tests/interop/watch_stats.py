#!/usr/bin/python3
"""zk73ctl watch --stats against zk73sim with faults: the line's health printed at the end, by
count and by SIGINT.

    watch_stats.py ZK73SIM ZK73CTL
"""
import json
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    sys.exit(1)


def main():
    sim, ctl = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "module")
        proc = subprocess.Popen([sim, "--link", link, "--seed", "4", "--fault", "noreply",
                                 "--fault", "badcrc", "--fault", "exception:4"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], 10)
            if not ready or not proc.stdout.readline().startswith("ready"):
                fail("zk73sim never got ready")
            r = subprocess.run([ctl, "--port", link, "watch", "--count", "4", "--interval",
                                "0.05", "--stats"], capture_output=True, text=True, timeout=60)
            m = re.search(r"watch: sent (\d+), answered (\d+) of (\d+), time-outs (\d+), "
                          r"damaged (\d+), exceptions (\d+), retries (\d+), response "
                          r"([\d.]+)/([\d.]+)/([\d.]+) ms", r.stderr)
            # The first reading meets silence, then damage, then the exception it ends in.
            if not m or [int(x) for x in m.groups()[:7]] != [6, 4, 4, 1, 1, 1, 2]:
                fail(f"stats by count: {r.stderr}")
            if not float(m.group(8)) <= float(m.group(9)) <= float(m.group(10)):
                fail(f"response times: {r.stderr}")

            watch = subprocess.Popen([ctl, "--port", link, "watch", "--interval", "0.05",
                                      "--stats", "--json"],
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            time.sleep(1)
            watch.send_signal(signal.SIGINT)
            out, err = watch.communicate(timeout=30)
            readings = len(out.splitlines())
            stats = json.loads(err.strip().splitlines()[-1].split("zk73ctl: ", 1)[1])
            # A request on its way at the signal may be counted as sent and not as read.
            if watch.returncode != 0 or readings < 2 \
                    or not readings <= stats["requests"] <= readings + 1 \
                    or not stats["requests"] <= stats["sent"] <= stats["requests"] + 1 \
                    or stats["answered"] < readings or stats["timeouts"] != 0:
                fail(f"stats at SIGINT ({readings} readings): {err}")
        finally:
            proc.terminate()
            proc.wait(timeout=10)
    print("ok: watch --stats")


if __name__ == "__main__":
    main()
