#!/usr/bin/python3
"""zk73ctl readdress on a zk73sim bus where two modules share address 5: nothing is written while
both answer; once one is powered off the other moves; a taken address is refused.

    readdress_bus.py ZK73SIM ZK73CTL
"""
import select
import subprocess
import sys

import simbus
from simbus import control, fail


def main():
    sim, ctl = sys.argv[1], sys.argv[2]
    with simbus.served(sim, "5,5,6@seed3") as (bus, ctl_socket, line):
        first_id = line.split("bus 5:")[1][:6]
        base = [ctl, "--port", bus, "--address", "5", "readdress"]

        # Two answer and nobody powers one off: nothing is written.
        r = subprocess.run(base + ["7", "--wait", "0"], capture_output=True, text=True,
                           timeout=60)
        status = control(ctl_socket, "status")
        if r.returncode != 3 or "two modules at 5" not in r.stderr \
                or "1: address 5 in" not in status or "2: address 5 in" not in status:
            fail(f"with two at 5: {r.returncode} {r.stderr} / {status}")

        # It waits; one is powered off; the other moves.
        run = subprocess.Popen(base + ["7", "--wait", "60"], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([run.stderr], [], [], 30)
        told = run.stderr.readline() if ready else ""
        if "Power off every module at this address but one" not in told:
            run.kill()
            fail(f"no guidance: {told}")
        control(ctl_socket, "remove 2")
        out, err = run.communicate(timeout=60)
        status = control(ctl_socket, "status")
        if run.returncode != 0 or out.strip() != f"module {first_id} moved from 5 to 7" \
                or "1: address 7 in" not in status or "2: address 5 out" not in status:
            fail(f"the move: {run.returncode} {out} {err} / {status}")

        # A fresh module at 5 may not move onto a taken address.
        control(ctl_socket, "insert 2 --seed 9")
        r = subprocess.run(base + ["6"], capture_output=True, text=True, timeout=60)
        status = control(ctl_socket, "status")
        if r.returncode != 1 or "address 6 is taken" not in r.stderr \
                or "2: address 5 in" not in status:
            fail(f"onto a taken address: {r.returncode} {r.stderr} / {status}")
    print("ok: readdress one of two")


if __name__ == "__main__":
    main()
