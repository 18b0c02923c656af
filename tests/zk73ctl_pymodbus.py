#!/usr/bin/python3
"""zk73ctl against pymodbus's RTU server, a slave that shares no code with it.

socat joins two pseudo-terminals; pymodbus serves holding registers on one, zk73ctl runs on the
other, through Qt's client for a station address and through its own exchange for address 0.

usage: zk73ctl_pymodbus.py ZK73CTL
"""

import asyncio
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

REG_OFFSET = 0x01F4
REG_TYPE = 0x00DC
REG_K = 0x0604
REG_TEMPERATURE = 0x0028

results = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    results.append(ok)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


async def session(ctl, tool_end, peer_end, store):
    server = await StartAsyncSerialServer(
        context=ModbusServerContext(slaves=store, single=True),
        framer=ModbusRtuFramer,
        port=os.path.realpath(peer_end),
        baudrate=9600,
        defer_start=True,
    )
    await server.start()

    async def run(*args):
        proc = await asyncio.create_subprocess_exec(
            ctl, "--port", tool_end, *args,
            stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
        try:
            out, err = await asyncio.wait_for(proc.communicate(), 60)
        except asyncio.TimeoutError:
            proc.kill()
            out, err = await proc.communicate()
        sys.stderr.write(err.decode())
        return proc.returncode, out.decode()

    rc, _ = await run("set", "offset", "-12.8", "--channel", "3")
    check(rc == 0 and store.getValues(3, REG_OFFSET + 2, 1) == [0xFF80],
          "offset -12.8 arrived in CH3's register as 0xFF80")
    rc, _ = await run("set", "type", "K", "--channel", "all")
    check(rc == 0 and store.getValues(3, REG_TYPE, 12) == [0x10] * 12,
          "sensor type K arrived in all twelve channels")
    rc, out = await run("get", "k", "--channel", "3")
    check(rc == 0 and out == "4321\n", "K of CH3 reads 4321")
    rc, out = await run("--address", "0", "get", "k", "--channel", "3")
    check(rc == 0 and out == "4321\n", "K of CH3 reads 4321 at address 0")
    rc, out = await run("--address", "0", "get", "temperature")
    check(rc == 0 and out.splitlines()[:2] == ["CH1 23.5", "CH2 error"],
          "temperatures at address 0, one block")
    rc, out = await run("--json", "dump")
    channels = json.loads(out)["channels"] if rc == 0 else []
    check(len(channels) == 12 and channels[2]["offset"] == -12.8 and channels[0]["type"] == "K",
          "dump shows the written values")
    await server.shutdown()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    socat = shutil.which("socat")
    if not socat:
        print("FAIL socat is not installed (scripts/setup installs it)")
        return 1
    store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] * 0x0700), zero_mode=True)
    store.setValues(3, REG_K + 2, [4321])
    store.setValues(3, REG_TEMPERATURE, [235, 0xF800])

    with tempfile.TemporaryDirectory() as tmp:
        tool_end = os.path.join(tmp, "tool")
        peer_end = os.path.join(tmp, "peer")
        pair = subprocess.Popen(
            [socat, "pty,raw,echo=0,link=" + tool_end, "pty,raw,echo=0,link=" + peer_end],
            stderr=subprocess.DEVNULL)
        try:
            if not wait_for(lambda: os.path.exists(tool_end) and os.path.exists(peer_end), 10):
                check(False, "socat made the pty pair")
                return 1
            asyncio.run(session(sys.argv[1], tool_end, peer_end, store))
        finally:
            pair.terminate()
            try:
                pair.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pair.kill()
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed or not results else 0


if __name__ == "__main__":
    sys.exit(main())
