#!/usr/bin/python3
"""zk73ctl against pymodbus's RTU server, a slave that shares no code with it.

socat joins two pseudo-terminals; pymodbus serves holding registers on one, zk73ctl runs on the
other, through Qt's client for a station address and through its own exchange for address 0.

usage: zk73ctl_pymodbus.py ZK73CTL
"""

import asyncio
import json
import os
import sys

from pymodbus.datastore import ModbusServerContext

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "interop"))
from pymodbus_rtu import check, holding_registers, pty_pair, start_server, summary  # noqa: E402

REG_OFFSET = 0x01F4
REG_TYPE = 0x00DC
REG_K = 0x0604
REG_TEMPERATURE = 0x0028


async def session(ctl, tool_end, peer_end, store):
    server = await start_server(ModbusServerContext(slaves=store, single=True), peer_end)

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
    store = holding_registers()
    store.setValues(3, REG_K + 2, [4321])
    store.setValues(3, REG_TEMPERATURE, [235, 0xF800])

    with pty_pair() as pair:
        if pair is None:
            return summary()
        tool_end, peer_end = pair
        asyncio.run(session(sys.argv[1], tool_end, peer_end, store))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
