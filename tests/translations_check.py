#!/usr/bin/python3
"""Checks that each .ts file translates every Chinese text of the sources.

usage: translations_check.py LUPDATE SOURCE_LIST TS_FILE...

lupdate brings a copy of each file up to date with the sources; a text it finds new, or one
whose translation is unfinished, empty or still Chinese, is reported and fails the check. So is a
Chinese string literal of a C++ source that lupdate did not take from that file: a text shown
without tr() would never be translated, and the check above could not see it.
"""
import os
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


def literals(code: str) -> list:
    """The string literals of C++ code outside comments, adjacent ones joined, escapes read."""
    found, pieces, i, n = [], [], 0, len(code)
    escapes = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"', "'": "'", "0": "\0"}
    while i < n:
        c = code[i]
        if code.startswith("//", i):
            i = code.find("\n", i)
            i = n if i < 0 else i
        elif code.startswith("/*", i):
            end = code.find("*/", i + 2)
            i = n if end < 0 else end + 2
        elif c == '"':
            text, i = [], i + 1
            while i < n and code[i] != '"':
                if code[i] == "\\" and i + 1 < n:
                    text.append(escapes.get(code[i + 1], code[i + 1]))
                    i += 2
                else:
                    text.append(code[i])
                    i += 1
            pieces.append("".join(text))
            i += 1
        elif c == "'":
            end = i + 1
            while end < n and code[end] != "'":
                end += 2 if code[end] == "\\" else 1
            i = end + 1
        else:
            if not c.isspace() and pieces:
                found.append("".join(pieces))
                pieces = []
            i += 1
    if pieces:
        found.append("".join(pieces))
    return found


def untranslatable(ts_copy: Path, sources: list) -> list:
    """Chinese literals of the sources that are no text lupdate took from their file."""
    taken = {}
    for message in ET.parse(ts_copy).getroot().iter("message"):
        text = "".join(message.find("source").itertext()).replace("\r", "")
        for location in message.iter("location"):
            # lupdate writes the file names relative to the .ts file.
            where = os.path.realpath(ts_copy.parent / location.get("filename"))
            taken.setdefault(where, set()).add(text)
    found = []
    for source in sources:
        if not source.endswith((".cpp", ".h")):
            continue
        code = Path(source).read_text(encoding="utf-8")
        ours = taken.get(os.path.realpath(source), set())
        for text in literals(code):
            if CJK.search(text) and text.replace("\r", "") not in ours:
                found.append(f"{Path(source).name}: {text!r} is shown without tr()")
    return found


def main() -> int:
    lupdate, source_list, ts_files = sys.argv[1], sys.argv[2], sys.argv[3:]
    if not ts_files:
        print("no .ts file to check")
        return 1
    sources = Path(source_list).read_text(encoding="utf-8").split()
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for ts in map(Path, ts_files):
            copy = Path(tmp) / ts.name
            shutil.copyfile(ts, copy)
            run = subprocess.run(
                [lupdate, "-silent", "-locations", "absolute", "-no-obsolete", "@" + source_list,
                 "-ts", str(copy)], capture_output=True, text=True)
            if run.returncode != 0:
                print(f"{ts.name}: lupdate failed: {run.stderr}")
                failed += 1
                continue
            found = problems(copy) + untranslatable(copy, sources)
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
