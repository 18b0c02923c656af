#!/usr/bin/python3
"""zk73ctl census on a zk73sim bus of five modules, two of them at one address: every module is
listed with what it holds, the shared address is flagged, and with one of the two taken out the
other is listed plainly.

    census_bus.py ZK73SIM ZK73CTL
"""
import csv
import io
import json
import re
import subprocess
import sys

import simbus
from simbus import control, fail


def census(ctl, bus, *extra):
    # A fixed allowance: on a loaded machine the simulated bus may answer later than the allowance
    # the scan learns from a line. What is checked here is what the census makes of the answers.
    r = subprocess.run([ctl, "--timeout", "100", "census", "--ports", bus, "--bauds", "9600,19200",
                        "--framings", "8N1", "--quiet", *extra], capture_output=True, text=True,
                       timeout=120)
    if r.returncode != 0:
        fail(f"census ended {r.returncode}: {r.stderr}")
    return r.stdout


def main():
    sim, ctl = sys.argv[1], sys.argv[2]
    with simbus.served(sim, "3,7,7,12,200@seed5", "--baud", "19200") as (bus, ctl_socket, line):
        m = re.search(r"\(bus ([^ ]+),", line)
        if not m:
            fail("zk73sim printed no bus: " + line)
        # The modules' addresses and identifiers in the order of the list, as it drew them.
        ids = [(int(a), int(i, 16)) for a, i in (x.split(":") for x in m.group(1).split(","))]

        found = json.loads(census(ctl, bus, "--json"))
        if [f["address"] for f in found] != [3, 7, 12, 200]:
            fail(f"addresses {[f['address'] for f in found]}")
        for f in found:
            if f["baud"] != 19200 or f["framing"] != "8N1":
                fail(f"line of {f}")
            if f["address"] == 7:
                if not f["two_modules"] or f["seen"]["damaged"] == 0:
                    fail(f"the shared address is not flagged: {f}")
                continue
            want = [i for a, i in ids if a == f["address"]][0]
            if f["two_modules"] or int(f["id"], 16) != want or f["model"] != "0x0073" \
                    or f["channels"] != 12 or f["own_line"]["address"] != f["address"] \
                    or f["own_line"]["baud"] != "19200" or f["firmware"] != "1.05":
                fail(f"module at {f['address']}: {f}")

        # The same as CSV.
        rows = list(csv.DictReader(io.StringIO(census(ctl, bus, "--csv"))))
        if [(r["address"], r["two_modules"]) for r in rows] != \
                [("3", "no"), ("7", "yes"), ("12", "no"), ("200", "no")]:
            fail(f"csv rows {rows}")
        if "probably two modules" not in rows[1]["note"]:
            fail(f"csv note {rows[1]}")

        # One of the two out: the other stands alone at 7.
        control(ctl_socket, "remove 2")
        found = json.loads(census(ctl, bus, "--json", "--addresses", "5-8"))
        if len(found) != 1 or found[0]["two_modules"] or int(found[0]["id"], 16) != ids[2][1]:
            fail(f"after the removal: {found}")
    print("ok: census of five modules, the shared address flagged")


if __name__ == "__main__":
    main()
