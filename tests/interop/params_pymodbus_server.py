#!/usr/bin/python3
"""The window's parameter requests against pymodbus's own RTU server.

socat joins two pseudo-terminals; pymodbus serves holding registers on one, the window (through
the driver program) works on the other. The server side then checks what it was sent: an offset
written to CH3 and a sensor type written to all twelve channels, and the driver's output shows
the replies to two reads.

usage: params_pymodbus_server.py DRIVER
"""

import asyncio
import os
import sys

from pymodbus.datastore import ModbusServerContext

from pymodbus_rtu import check, holding_registers, pty_pair, start_server, summary

REG_OFFSET_CH3 = 0x01F4 + 2
REG_K_CH3 = 0x0604 + 2
REG_TYPE = 0x00DC
K_PRESET = 4321


async def exchange(driver, context, tool_end, peer_end):
    """Serves on the peer end while the driver works on the tool end; the driver's output."""
    server = await start_server(context, peer_end)
    proc = await asyncio.create_subprocess_exec(
        driver,
        os.path.realpath(tool_end),
        stdout=asyncio.subprocess.PIPE,
        stderr=asyncio.subprocess.PIPE,
    )
    try:
        out, err = await asyncio.wait_for(proc.communicate(), 90)
    except asyncio.TimeoutError:
        proc.kill()
        out, err = await proc.communicate()
    await server.shutdown()
    sys.stdout.write(out.decode())
    sys.stderr.write(err.decode())
    check(proc.returncode == 0, "every request got a reply")
    return out.decode()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    driver = sys.argv[1]

    store = holding_registers()
    store.setValues(3, REG_K_CH3, [K_PRESET])
    context = ModbusServerContext(slaves={1: store}, single=False)

    with pty_pair() as pair:
        if pair is None:
            return summary()
        tool_end, peer_end = pair
        out = asyncio.run(exchange(driver, context, tool_end, peer_end))
        shown = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        check(
            store.getValues(3, REG_OFFSET_CH3, 1) == [0xFF80],
            "offset -12.8 arrived in CH3's register as 0xFF80",
        )
        check(shown.get("just1") == "-12.8", "the offset read back shows -12.8")
        check(shown.get("Array_Rp") == str(K_PRESET), "the K value read shows the server's 4321")
        check(
            store.getValues(3, REG_TYPE, 12) == [0x10] * 12,
            "sensor type K arrived in all twelve channels",
        )
        check("message" not in shown, "no message box")
    return summary()


if __name__ == "__main__":
    sys.exit(main())
