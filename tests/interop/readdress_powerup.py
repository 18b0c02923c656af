#!/usr/bin/python3
"""zk73ctl readdress --power-up on a zk73sim bus where two modules share address 5: it waits until
both are powered off, writes nothing meanwhile, and moves the one powered on through its reset
window to the new address; a taken new address is refused before anything is written.

    readdress_powerup.py ZK73SIM ZK73CTL
"""
import select
import subprocess
import sys
import time

import simbus
from simbus import control, fail


def main():
    sim, ctl = sys.argv[1], sys.argv[2]
    with simbus.served(sim, "5,5,6@seed3") as (bus, ctl_socket, line):
        base = [ctl, "--port", bus, "--address", "5", "readdress"]

        # Onto a taken address: refused once 5 is silent, nothing written.
        control(ctl_socket, "remove 1")
        control(ctl_socket, "remove 2")
        r = subprocess.run(base + ["6", "--power-up", "--wait", "30"], capture_output=True,
                           text=True, timeout=60)
        if r.returncode != 1 or "address 6 is taken" not in r.stderr:
            fail(f"onto a taken address: {r.returncode} {r.stderr}")
        control(ctl_socket, "insert 1")
        control(ctl_socket, "insert 2")

        run = subprocess.Popen(base + ["7", "--power-up", "--wait", "90"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        told, inserted, deadline = [], None, time.monotonic() + 90
        while time.monotonic() < deadline:
            ready, _, _ = select.select([run.stderr], [], [], 30)
            said = run.stderr.readline() if ready else ""
            if not said:
                break
            told.append(said)
            if "power off every module at 5" in said:
                # Two answer: whatever it does now, nothing may be written.
                status = control(ctl_socket, "status")
                if "1: address 5 in" not in status or "2: address 5 in" not in status:
                    fail(f"written while two answered: {status}")
                control(ctl_socket, "remove 1")
                control(ctl_socket, "remove 2")
            elif "power on one module at 5 now" in said:
                inserted = control(ctl_socket, "insert 2 --seed 11")
            elif "refused the reset" in said:
                # This machine was slow: the window passed; power it off and on again.
                control(ctl_socket, "remove 2")
        out, err = run.communicate(timeout=60)
        told.append(err)
        status = control(ctl_socket, "status")
        if inserted is None:
            fail(f"never asked for a module to be powered on: {''.join(told)}")
        new_id = inserted.split("id ")[1][:6]
        if run.returncode != 0 \
                or out.strip() != f"module {new_id} reset and moved from 5 to 7, at 9600 8N1" \
                or "2: address 7 in" not in status or "3: address 6 in" not in status:
            fail(f"the move: {run.returncode} {out} {''.join(told)} / {status}")
        if "power off every module at 5" not in "".join(told):
            fail(f"no guidance while two answered: {''.join(told)}")
    print("ok: readdress through the reset window")


if __name__ == "__main__":
    main()
