"""The simulated bus the field-service tests run against: zk73sim --bus on a pseudo-terminal, its
control socket, and the line it prints once it is ready."""
import contextlib
import os
import select
import socket
import subprocess
import sys
import tempfile


def fail(what):
    print("FAIL:", what, file=sys.stderr)
    sys.exit(1)


def control(path, line):
    """One command on the bus's control socket; anything but an "ok" answer fails the test."""
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(path)
        s.sendall(line.encode() + b"\n")
        reply = s.makefile().readline().strip()
    if not reply.startswith("ok"):
        fail(f"{line}: {reply}")
    return reply


@contextlib.contextmanager
def served(sim, layout, *extra):
    """Yields (bus device, control socket, ready line) while zk73sim serves the layout."""
    with tempfile.TemporaryDirectory() as work:
        bus, ctl_socket = os.path.join(work, "bus"), os.path.join(work, "ctl")
        proc = subprocess.Popen([sim, "--bus", layout, "--link", bus, "--control", ctl_socket,
                                 *extra], stdout=subprocess.PIPE, text=True)
        try:
            ready, _, _ = select.select([proc.stdout], [], [], 10)
            line = proc.stdout.readline() if ready else ""
            if not line.startswith("ready"):
                fail("zk73sim never got ready: " + line)
            yield bus, ctl_socket, line
        finally:
            proc.terminate()
            proc.wait(timeout=10)
