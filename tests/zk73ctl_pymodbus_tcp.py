#!/usr/bin/python3
"""zk73ctl through modbus-tcp:// against pymodbus's TCP server as the gateway, a peer that shares
no code with the tool: values written arrive in the gateway's registers, a dump applied comes
back the same, and the unit id is the station address (a unit the gateway does not serve gets
no answer).

usage: zk73ctl_pymodbus_tcp.py ZK73CTL
"""

import asyncio
import json
import os
import socket
import sys
import tempfile

from pymodbus.datastore import ModbusServerContext
from pymodbus.server import StartAsyncTcpServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "interop"))
from pymodbus_rtu import check, holding_registers, summary  # noqa: E402

STATION = 7
REG_OFFSET = 0x01F4
REG_TYPE = 0x00DC
REG_K = 0x0604
REG_TEMPERATURE = 0x0028


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


async def session(ctl, store):
    port = free_port()
    server = await StartAsyncTcpServer(
        context=ModbusServerContext(slaves={STATION: store}, single=False),
        address=("127.0.0.1", port),
        defer_start=True,
    )
    serving = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait_for(server.serving, 10)
    endpoint = f"modbus-tcp://127.0.0.1:{port}"

    async def run(*args, address=STATION):
        proc = await asyncio.create_subprocess_exec(
            ctl, "--port", endpoint, "--address", str(address), *args,
            stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
        try:
            out, err = await asyncio.wait_for(proc.communicate(), 60)
        except asyncio.TimeoutError:
            proc.kill()
            out, err = await proc.communicate()
        sys.stderr.write(err.decode())
        return proc.returncode, out.decode(), err.decode()

    rc, _, _ = await run("set", "offset", "-12.8", "--channel", "3")
    check(rc == 0 and store.getValues(3, REG_OFFSET + 2, 1) == [0xFF80],
          "offset -12.8 arrived in CH3's register as 0xFF80")
    rc, _, _ = await run("set", "type", "K", "--channel", "all")
    check(rc == 0 and store.getValues(3, REG_TYPE, 12) == [0x10] * 12,
          "sensor type K arrived in all twelve channels")
    rc, out, _ = await run("get", "k", "--channel", "3")
    check(rc == 0 and out == "4321\n", "K of CH3 reads 4321")
    rc, out, _ = await run("get", "temperature")
    check(rc == 0 and out.splitlines()[:2] == ["CH1 23.5", "CH2 error"],
          "temperatures in one block")

    rc, out, _ = await run("--json", "dump")
    dump = json.loads(out) if rc == 0 else {}
    channels = dump.get("channels", [])
    check(len(channels) == 12 and channels[2]["offset"] == -12.8 and channels[0]["type"] == "K",
          "dump shows the written values")

    if len(channels) == 12:
        dump.pop("module", None)  # the zeroed store holds no valid line settings
        channels[5]["k"] = 1111
        channels[6]["offset"] = 2.5
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump(dump, f)
            name = f.name
        try:
            rc, out, _ = await run("apply", name)
        finally:
            os.unlink(name)
        check(rc == 0 and out.endswith("read back: as written\n") and ", read " not in out and store.getValues(3, REG_K + 5, 1) == [1111]
              and store.getValues(3, REG_OFFSET + 6, 1) == [25],
              "apply wrote the changed dump and read it back the same")

    rc, _, err = await run("get", "k", "--channel", "1", address=STATION + 1)
    check(rc == 3 and f"no reply from station {STATION + 1}" in err,
          "a unit the gateway does not serve: no reply, exit 3")

    await server.shutdown()
    serving.cancel()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    store = holding_registers()
    store.setValues(3, REG_K + 2, [4321])
    store.setValues(3, REG_TEMPERATURE, [235, 0xF800])
    asyncio.run(session(sys.argv[1], store))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
