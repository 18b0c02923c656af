#!/usr/bin/python3
"""zk73ctl listen on the tap of a zk73sim bus that a master keeps saturated at 115200 bit/s: each
request goes out the moment the previous reply is in. Prints the exchanges the master made and the
ones listen decoded, the line's use against its capacity, and listen's CPU time. Figures only.

    bench/bench_listen.py [BIN_DIR] [SECONDS]     (default build/bin, 10 s)
"""
import json
import os
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

BAUD = 115200


def crc(data):
    c = 0xFFFF
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
    return bytes((c & 0xFF, c >> 8))


def frame(*b):
    return bytes(b) + crc(bytes(b))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    bin_dir = sys.argv[1] if len(sys.argv) > 1 else "build/bin"
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as work:
        bus, tap = os.path.join(work, "bus"), os.path.join(work, "tap")
        sim = subprocess.Popen([f"{bin_dir}/zk73sim", "--bus", "1,2,3,4,5@seed1", "--link", bus,
                                "--tap", tap, "--baud", str(BAUD)],
                               stdout=subprocess.PIPE, text=True)
        sim.stdout.readline()
        # To a file: a pipe nobody reads until the end would hold listen up.
        pairs_file = open(os.path.join(work, "pairs.json"), "w+")
        listen = subprocess.Popen([f"{bin_dir}/zk73ctl", "listen", "--port", tap, "--baud",
                                   str(BAUD), "--json"],
                                  stdout=pairs_file, stderr=subprocess.PIPE, text=True)
        listen.stderr.readline()
        fd = os.open(bus, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        attrs = termios.tcgetattr(fd)
        attrs[4] = attrs[5] = termios.B115200
        termios.tcsetattr(fd, termios.TCSANOW, attrs)
        sent = answered = wire_bytes = 0
        start = time.monotonic()
        cpu0 = cpu_seconds(listen.pid)
        while time.monotonic() - start < seconds:
            station = 1 + sent % 5
            request = frame(station, 0x03, 0x00, 0x28, 0x00, 0x0C)  # twelve temperatures
            os.write(fd, request)
            sent += 1
            got = b""
            while len(got) < 29:
                r, _, _ = select.select([fd], [], [], 0.5)
                if not r:
                    break
                got += os.read(fd, 64)
            answered += len(got) == 29
            wire_bytes += len(request) + len(got)
        elapsed = time.monotonic() - start
        time.sleep(0.2)
        cpu = cpu_seconds(listen.pid) - cpu0
        listen.send_signal(signal.SIGTERM)
        listen.communicate(timeout=30)
        pairs_file.seek(0)
        out = pairs_file.read()
        os.close(fd)
        sim.send_signal(signal.SIGTERM)
        sim.wait(timeout=10)
    pairs = [json.loads(l) for l in out.splitlines() if l.strip()]
    decoded = sum(1 for p in pairs if p["status"] == "answered")
    use = wire_bytes * 10 / (BAUD * elapsed)
    # The pace the line allows this exchange: 37 bytes on the wire and the modules' 3 ms
    # turnaround (the simulated line hands a request over at once, so it runs a little faster).
    limit = 1 / (37 * 10 / BAUD + 0.003)
    print(f"listen at {BAUD} bit/s for {elapsed:.1f} s: master {sent} requests, {answered} "
          f"answered ({sent / elapsed:.0f}/s; limit with the 3 ms turnaround {limit:.0f}/s); "
          f"line busy {use * 100:.0f}% ({wire_bytes} bytes)")
    print(f"listen decoded {decoded} answered pairs of {len(pairs)} "
          f"({'all' if decoded == answered and len(pairs) == sent else 'MISSED SOME'}); "
          f"CPU {cpu:.2f} s = {cpu / elapsed * 100:.1f}% of one core")


if __name__ == "__main__":
    main()
