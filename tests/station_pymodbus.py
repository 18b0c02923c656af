#!/usr/bin/python3
"""zk73ctl station against pymodbus's RTU server, units that share no code with the tool.

Each case puts a unit into the nest (the server's registers), runs one `zk73ctl station` and looks
at what reached the unit (every write the server took) and at the record in the SQLite store.

usage: station_pymodbus.py ZK73CTL
"""

import asyncio
import json
import os
import sqlite3
import sys
import tempfile

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "interop"))
from pymodbus_rtu import check, pty_pair, start_server, summary  # noqa: E402

REG_MODEL = 0x0000
REG_FIRMWARE = 0x0001
REG_ADDRESS = 0x001E
REG_BAUD = 0x001F
REG_ID = 0x0021
REG_TEMPERATURE = 0x0028
REG_RESTART = 0x0025
REG_ENABLE = 0x0258
MODEL = 0x0073


class LoggedBlock(ModbusSequentialDataBlock):
    """Holding registers that keep every write a master makes."""

    def __init__(self):
        super().__init__(0, [0] * 0x0700)
        self.writes = []

    def setValues(self, address, values):  # noqa: N802 (pymodbus's name)
        if self.logging:
            self.writes.append((address, list(values) if isinstance(values, list) else [values]))
        super().setValues(address, values)

    logging = False


def unit(block, model=MODEL, ident=0x4242, ch1=235):
    """A unit in its factory state: address 1, 9600 8N1, every channel on."""
    block.logging = False
    block.setValues(0, [0] * 0x0700)
    block.setValues(REG_MODEL, [model, 0x0102])
    block.setValues(REG_ADDRESS, [1, 5])  # 9600 is position 5
    block.setValues(REG_ID, [ident])
    block.setValues(REG_TEMPERATURE, [ch1] + [250] * 11)
    block.setValues(REG_ENABLE, [1] * 12)
    block.writes = []
    block.logging = True


def recipe_text(endpoint):
    channels = [{"channel": ch, "type": "PT100", "k": 10001, "b": 0} for ch in range(1, 13)]
    return json.dumps({
        "format": "zk73-recipe", "version": 1, "name": "pymodbus batch", "model": MODEL,
        "nests": [{"endpoint": endpoint}], "arrival": "factory",
        "template": {"channels": channels},
        "address": {"fixed": 1},
        "line": {"baud": 9600, "parity": "NONE", "stop-bits": "1.0"},
        "checks": [{"channel": 1, "low": 15, "high": 35}],
        "serial": {"source": "typed"},
    })


def last_run(records):
    db = sqlite3.connect(records)
    try:
        run = db.execute("SELECT id, serial, verdict, failed_step, attempt, retest_of FROM runs"
                         " ORDER BY id DESC LIMIT 1").fetchone()
        steps = db.execute("SELECT name, verdict, message FROM steps WHERE run = ? ORDER BY ord",
                           (run[0],)).fetchall()
    finally:
        db.close()
    return {"id": run[0], "serial": run[1], "verdict": run[2], "failed": run[3],
            "attempt": run[4], "retest_of": run[5], "steps": steps}


def step(run, name):
    for s in run["steps"]:
        if s[0] == name:
            return s
    return None


def not_run_after(run, name):
    order = ["identify", "serial", "backup", "apply", "verify", "readings", "trim", "line"]
    rest = order[order.index(name) + 1:]
    return all(step(run, n) is not None and step(run, n)[1] == "SKIPPED"
               and step(run, n)[2] == "not run" for n in rest)


async def session(ctl, tool_end, peer_end, tmp):
    block = LoggedBlock()
    store = ModbusSlaveContext(hr=block, zero_mode=True)
    server = await start_server(ModbusServerContext(slaves=store, single=True), peer_end)
    recipe = os.path.join(tmp, "recipe.json")
    with open(recipe, "w") as f:
        f.write(recipe_text(tool_end))
    records = os.path.join(tmp, "records.sqlite")

    async def station(serial):
        proc = await asyncio.create_subprocess_exec(
            ctl, "station", recipe, "--records", records, "--serial", serial,
            "--operator", "tester", "--station", "pymodbus",
            stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
        try:
            out, err = await asyncio.wait_for(proc.communicate(), 120)
        except asyncio.TimeoutError:
            proc.kill()
            out, err = await proc.communicate()
        if proc.returncode not in (0, 8):
            sys.stderr.write(out.decode()[-3000:] + err.decode())
        return proc.returncode

    def wrote_line():
        return any(REG_ADDRESS <= a <= REG_RESTART for a, _ in block.writes)

    # Another model: identified, recorded, and not one write reaches it.
    unit(block, model=0x0074)
    rc = await station("M-1")
    run = last_run(records)
    check(rc == 8 and run["verdict"] == "FAIL" and run["failed"] == "identify",
          "another model ends FAIL at identify (exit 8)")
    check(block.writes == [], "another model: zero writes on the wire")
    check(run["serial"] == "" and not_run_after(run, "identify"),
          "another model: no serial, the later steps recorded as not run")

    # A failed check: the template went in, then the run ended before trim and line.
    unit(block, ch1=500)
    rc = await station("U-1")
    run = last_run(records)
    check(rc == 8 and run["verdict"] == "FAIL" and run["failed"] == "readings",
          "a reading outside its limits ends FAIL at readings")
    check(block.writes and not wrote_line(),
          "the failed unit keeps its address and line (no write to 0x001E..0x0025)")
    check(not_run_after(run, "readings"), "trim and line recorded as not run")
    failed_id = run["id"]

    # Its retest after repair: the same unit, the same serial, found as it arrived.
    block.logging = False
    block.setValues(REG_TEMPERATURE, [235])
    block.writes = []
    block.logging = True
    rc = await station("U-1")
    run = last_run(records)
    check(rc == 0 and run["verdict"] == "PASS" and run["attempt"] == 2
          and run["retest_of"] == failed_id, "its retest passes as attempt 2 of the failed run")
    check(wrote_line() and block.getValues(REG_RESTART, 1) == [0x5AA5],
          "the passed unit was given its line and restarted")
    passed_id = run["id"]

    # Another unit scanned under the passed one's label: refused, nothing written or filed.
    unit(block, ident=0x5151)
    rc = await station("U-1")
    run = last_run(records)
    check(rc == 8 and run["failed"] == "serial" and run["serial"] == "",
          "a label of a unit that passed, on another unit: refused, filed under no serial")
    check(block.writes == [], "the mislabelled unit: zero writes on the wire")
    check("U-1 refused" in step(run, "serial")[2] and f"run {passed_id}" in step(run, "serial")[2],
          "the refusal names the serial and the run it belongs to")

    # A new unit whose identifier is the passed one's by chance: a unit of its own.
    unit(block, ident=0x4242)
    rc = await station("U-2")
    run = last_run(records)
    check(rc == 0 and run["verdict"] == "PASS" and run["serial"] == "U-2" and run["attempt"] == 1,
          "a shared identifier with a unit that passed: a new unit, passed under its own serial")
    check(f"run {passed_id}" in step(run, "serial")[2], "its record names the other run")

    await server.shutdown()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with pty_pair() as pair, tempfile.TemporaryDirectory() as tmp:
        if pair is None:
            return summary()
        tool_end, peer_end = pair
        asyncio.run(session(sys.argv[1], tool_end, peer_end, tmp))
    return summary()


if __name__ == "__main__":
    sys.exit(main())
