#!/usr/bin/python3
"""Checks that each .ts file translates every Chinese text of the sources.

usage: translations_check.py LUPDATE SOURCE_LIST TS_FILE...

lupdate brings a copy of each file up to date with the sources; a text it finds new, or one
whose translation is unfinished, empty or still Chinese, is reported and fails the check.
"""
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

CJK = re.compile("[\u2e80-\u9fff\uf900-\ufaff\ufe30-\ufe4f\uff00-\uffef]")


def problems(ts_file: Path) -> list:
    found = []
    for context in ET.parse(ts_file).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            source = message.findtext("source") or ""
            translation = message.find("translation")
            if translation is None or not CJK.search(source):
                continue
            text = "".join(translation.itertext())
            if translation.get("type") in ("unfinished", "vanished", "obsolete") or not text:
                found.append(f"{name}: {source!r} has no translation")
            elif CJK.search(text):
                found.append(f"{name}: {source!r} is translated as Chinese {text!r}")
    return found


def main() -> int:
    lupdate, source_list, ts_files = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not ts_files:
        print("no .ts file to check")
        return 1
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for ts in map(Path, ts_files):
            copy = Path(tmp) / ts.name
            shutil.copyfile(ts, copy)
            run = subprocess.run(
                [lupdate, "-silent", "-locations", "none", "-no-obsolete", "@" + source_list,
                 "-ts", str(copy)], capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{ts.name}: lupdate failed: {run.stderr}")
                failed += 1
                continue
            found = problems(copy)
            for p in found:
                print(f"{ts.name}: {p}")
            if found:
                print(f"{ts.name}: run `cmake --build build --target update_translations` and "
                      "translate the texts above")
                failed += 1
    print(f"{len(ts_files) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
