#!/usr/bin/python3
"""zk73sim against the pymodbus serial client, an independent Modbus RTU master.

    pymodbus_client.py ZK73SIM
"""
import os
import select
import signal
import subprocess
import sys
import tempfile

from pymodbus.client import ModbusSerialClient
from pymodbus.pdu import ExceptionResponse


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    sys.exit(1)


def signed(v):
    return v - 65536 if v >= 32768 else v


def start(sim, link):
    proc = subprocess.Popen([sim, "--link", link, "--seed", "23", "--baud", "19200", "--stop", "2"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    ready, _, _ = select.select([proc.stdout], [], [], 10)
    line = proc.stdout.readline() if ready else ""
    if not line.startswith("ready"):
        proc.kill()
        fail("zk73sim never got ready: " + line + proc.stderr.read())
    return proc


def main():
    sim = sys.argv[1]
    with tempfile.TemporaryDirectory() as work:
        link = os.path.join(work, "module")
        proc = start(sim, link)
        try:
            client = ModbusSerialClient(port=link, baudrate=19200, parity="N", stopbits=2,
                                        timeout=1, retries=0)
            if not client.connect():
                fail("cannot open " + link)

            def ok(rr, what):
                if rr is None or rr.isError():
                    fail(f"{what}: {rr}")
                return rr

            # The twelve temperatures in one request.
            temps = [signed(v) for v in ok(client.read_holding_registers(0x0028, 12, slave=1),
                                            "temperatures").registers]
            if len(temps) != 12 or temps[11] != -2048:
                fail(f"temperatures {temps}")
            if not all(-400 < t < 20000 for t in temps[:11]):
                fail(f"implausible temperatures {temps}")

            # CH2's offset +10.0 written, read back, and seen in its temperature.
            ok(client.write_register(0x01F5, 100, slave=1), "offset write")
            if ok(client.read_holding_registers(0x01F5, 1, slave=1), "offset").registers != [100]:
                fail("offset read back differs")
            after = signed(ok(client.read_holding_registers(0x0029, 1, slave=1),
                              "temperature").registers[0])
            if abs(after - temps[1] - 100) > 6:
                fail(f"CH2 went from {temps[1]} to {after} with a +10.0 offset")

            # Twelve sensor types in one function-16 write (type J), then read back.
            ok(client.write_registers(0x00DC, [0x11] * 12, slave=1), "sensor types write")
            types = ok(client.read_holding_registers(0x00DC, 12, slave=1), "types").registers
            if types != [0x11] * 12:
                fail(f"sensor types read back {types}")

            # A register the module does not serve, and a value it cannot take.
            for what, rr, code in (
                    ("0x0024", client.read_holding_registers(0x0024, 1, slave=1), 2),
                    ("type 0x02", client.write_register(0x00DC, 0x02, slave=1), 3)):
                if not isinstance(rr, ExceptionResponse) or rr.exception_code != code:
                    fail(f"{what}: expected exception {code}, got {rr}")
            client.close()
        finally:
            proc.send_signal(signal.SIGINT)
            proc.wait(10)
        if os.path.lexists(link):
            fail("link left behind after SIGINT")
        if proc.returncode != 0:
            fail(f"zk73sim exit code {proc.returncode}: {proc.stderr.read()}")
    print("pymodbus interop passed")


if __name__ == "__main__":
    main()
