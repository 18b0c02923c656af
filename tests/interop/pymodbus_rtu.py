"""pymodbus's RTU server on one end of a socat pseudo-terminal pair, for scripts that run a
program of the tool against it on the other end; and the ok/FAIL tally those scripts print."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

results = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    results.append(ok)


def summary():
    """Prints the tally; the exit code: 1 when anything failed or nothing was checked."""
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed or not results else 0


def holding_registers():
    """A slave with zeroed holding registers over the whole map, addressed from 0."""
    return ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] * 0x0700), zero_mode=True)


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


@contextlib.contextmanager
def pty_pair():
    """Yields (tool_end, peer_end), two linked pseudo-terminals, or None (after a FAIL line) when
    socat is missing or made no pair."""
    socat = shutil.which("socat")
    if not socat:
        print("FAIL socat is not installed (scripts/setup installs it)")
        results.append(False)
        yield None
        return
    with tempfile.TemporaryDirectory() as tmp:
        tool_end = os.path.join(tmp, "tool")
        peer_end = os.path.join(tmp, "peer")
        pair = subprocess.Popen(
            [socat, "pty,raw,echo=0,link=" + tool_end, "pty,raw,echo=0,link=" + peer_end],
            stderr=subprocess.DEVNULL,
        )
        try:
            if wait_for(lambda: os.path.exists(tool_end) and os.path.exists(peer_end), 10):
                yield tool_end, peer_end
            else:
                check(False, "socat made the pty pair")
                yield None
        finally:
            pair.terminate()
            try:
                pair.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pair.kill()


async def start_server(context, peer_end):
    """pymodbus's RTU server at 9600 on the peer end, open when this returns."""
    server = await StartAsyncSerialServer(
        context=context,
        framer=ModbusRtuFramer,
        port=os.path.realpath(peer_end),
        baudrate=9600,
        defer_start=True,
    )
    await server.start()
    return server
