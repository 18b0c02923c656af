#!/usr/bin/python3
"""zk73ctl listen on a zk73sim bus's tap while the pymodbus serial client, an independent master,
polls the bus: every exchange the master logged is decoded, in order, and nothing else.

    listen_pymodbus.py ZK73SIM ZK73CTL
"""
import json
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile

from pymodbus.client import ModbusSerialClient
from pymodbus.pdu import ExceptionResponse

BAUD = 19200


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    sys.exit(1)


def wait_line(stream, prefix, proc, what):
    ready, _, _ = select.select([stream], [], [], 10)
    line = stream.readline() if ready else ""
    if prefix not in line:
        proc.kill()
        fail(f"{what} never got ready: {line}")
    return line


def poll(client):
    """The master's own log: (station, function, outcome, registers) for each request."""
    log = []

    def read(station, reg, count):
        rr = client.read_holding_registers(reg, count, slave=station)
        log.append(outcome(station, 3, rr))

    def write(station, reg, value):
        rr = client.write_register(reg, value, slave=station)
        log.append(outcome(station, 6, rr))

    def writes(station, reg, values):
        rr = client.write_registers(reg, values, slave=station)
        log.append(outcome(station, 16, rr))

    for _ in range(3):
        for station in (1, 2, 9):
            read(station, 0x0028, 12)  # the temperatures
            read(station, 0x0021, 1)  # the identifier
    read(1, 0x0000, 5)
    write(2, 0x01F5, 100)  # CH2 offset +10.0
    writes(9, 0x00DC, [0x11] * 12)  # twelve sensor types
    read(2, 0x0024, 1)  # a register nobody serves: exception 02
    read(3, 0x0021, 1)  # nobody at 3
    read(5, 0x0021, 1)  # two modules at 5
    read(1, 0x0020, 1)
    return log


def outcome(station, function, rr):
    if isinstance(rr, ExceptionResponse):
        return (station, function, "exception", rr.exception_code)
    if rr is None or rr.isError():
        return (station, function, "none", None)
    return (station, function, "answered", list(getattr(rr, "registers", []) or []))


def registers_of(reply_hex):
    b = bytes.fromhex(reply_hex)
    return [int.from_bytes(b[3 + 2 * i:5 + 2 * i], "big") for i in range(b[2] // 2)]


def read_pcap(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, _, _, _, _, _, link = struct.unpack("<IHHiIII", data[:24])
    if magic != 0xA1B2C3D4 or link != 147:
        fail(f"pcap header: magic {magic:#x} link type {link}")
    frames, at = [], 24
    while at < len(data):
        _, _, incl, orig = struct.unpack("<IIII", data[at:at + 16])
        if incl != orig:
            fail("pcap record truncated")
        frames.append(data[at + 16:at + 16 + incl].hex())
        at += 16 + incl
    return frames


def main():
    sim, ctl = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        bus, tap, pcap, ctl_socket = (os.path.join(work, n)
                                      for n in ("bus", "tap", "x.pcap", "ctl"))
        simp = subprocess.Popen([sim, "--bus", "1,2,5,5,9@seed3", "--link", bus, "--tap", tap,
                                 "--baud", str(BAUD), "--control", ctl_socket],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        wait_line(simp.stdout, "ready", simp, "zk73sim")
        listen = subprocess.Popen([ctl, "listen", "--port", tap, "--baud", str(BAUD), "--json",
                                   "--timeout", "500", "--pcap", pcap],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            wait_line(listen.stderr, "listening", listen, "zk73ctl listen")
            client = ModbusSerialClient(port=bus, baudrate=BAUD, timeout=1, retries=0)
            if not client.connect():
                fail("cannot open " + bus)
            log = poll(client)
            client.close()
            listen.send_signal(signal.SIGTERM)
            out, err = listen.communicate(timeout=30)
            # Receive only: not one byte went from the listener to the line.
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
                s.connect(ctl_socket)
                s.sendall(b"status\n")
                status = s.makefile().readline()
            if "tap heard 0 bytes from its listener" not in status:
                fail(f"the listener wrote to the line: {status}")
        finally:
            if listen.poll() is None:
                listen.kill()
            simp.send_signal(signal.SIGTERM)
            simp.wait(timeout=10)
        if listen.returncode != 0:
            fail(f"listen ended {listen.returncode}: {err}")
        pairs = [json.loads(line) for line in out.splitlines() if line.strip()]
        if len(pairs) != len(log):
            fail(f"the master made {len(log)} requests, listen decoded {len(pairs)} pairs:\n"
                 + "\n".join(map(str, pairs)))
        expected_status = {"answered": "answered", "exception": "exception"}
        for n, ((station, function, what, value), p) in enumerate(zip(log, pairs)):
            where = f"exchange {n} {log[n]} / {p}"
            if p["station"] != station or p["function"] != function:
                fail(where)
            if what == "none":
                # Nobody (a timeout) or two at once (bytes that are no frame).
                want = "damaged" if station == 5 else "timeout"
                if p["status"] != want:
                    fail(where)
                continue
            if p["status"] != expected_status[what]:
                fail(where)
            if what == "exception" and int(p["reply"][4:6], 16) != value:
                fail(where)
            if what == "answered" and function == 3 and registers_of(p["reply"]) != value:
                fail(where)
            if what == "answered" and not p["explain"]:
                fail(f"no explanation: {where}")
        # The temperatures are explained as the window's monitor does.
        first = pairs[0]["explain"]
        if len(first) != 12 or not first[0].startswith("CH1 实时温度 = ") \
                or not first[0].endswith("℃") or first[11] != "CH12 实时温度 = 错误":
            fail(f"explanation of the temperatures: {first}")
        stations = {}
        for line in err.splitlines()[1:]:
            cols = line.split()
            if len(cols) >= 8 and cols[0].isdigit():
                stations[int(cols[0])] = [int(c) for c in cols[1:7]]
        if stations.get(3) != [1, 0, 1, 0, 0, 0] or stations.get(5) != [1, 1, 0, 1, 0, 0] \
                or stations.get(2, [0] * 6)[4] != 1:
            fail(f"station counters: {err}")
        # The pcap holds each frame heard, in order.
        heard = []
        for p in pairs:
            heard += [p[k] for k in ("request", "reply") if k in p]
        if read_pcap(pcap) != heard:
            fail("pcap frames differ from the pairs")
    print(f"ok: {len(log)} exchanges of pymodbus decoded, none invented")


if __name__ == "__main__":
    main()
