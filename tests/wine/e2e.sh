#!/usr/bin/env bash
# End to end under Wine: the Windows programs of the cross build against a Linux zk73sim on a
# pseudo-terminal that Wine maps as COM5.
#   - zk73ctl.exe --port COM5 --json dump equals the Linux zk73ctl's dump of the same module
#     (the measured values aside: they move with the module's noise);
#   - set then get round-trips, and the Linux side reads the value the Windows side wrote;
#   - a station run under Wine records PASS in SQLite and writes a certificate that pdftotext reads;
#   - the window under Xvfb opens COM5 and reads the module (the simulator logs its replies; the
#     screenshot is kept for a person to look at), and zk73tool.exe --simulate reads its own
#     module on a loopback connection (screenshot only).
# It prints the dump's time under Wine beside the Linux one (figures, not a pass mark).
#
# Environment (scripts/test sets them): ZK73_WINEPREFIX (a Wine prefix made by run-exe --init),
# ZK73_WIN_PREFIX (the Windows Qt prefix), ZK73_WIN_BUILD (the cross build, default build-win),
# ZK73_LINUX_BUILD (the Linux build, default build). ZK73_E2E_KEEP=1 keeps the work folder.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
win_build=$(cd "${ZK73_WIN_BUILD:-$repo/build-win}" && pwd)
linux_build=$(cd "${ZK73_LINUX_BUILD:-$repo/build}" && pwd)
run_exe=$repo/tests/wine/run-exe
export ZK73_WINEPREFIX=${ZK73_WINEPREFIX:?a Wine prefix made by tests/wine/run-exe --init}
export WINEPREFIX=$ZK73_WINEPREFIX
wine_dir=$(dirname "${ZK73_WINE:-/usr/lib/wine/wine64}")
python=/usr/bin/python3
# The programs choose their own Qt platform (the window needs the real one, under Xvfb).
unset QT_QPA_PLATFORM

work=$(mktemp -d /tmp/zk73-wine-e2e.XXXXXX)
sim_pid=
xvfb_pid=
failures=0

cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -f "$WINEPREFIX/dosdevices/com5"
    if [ "${ZK73_E2E_KEEP:-0}" = 1 ]; then
        echo "e2e: kept $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

pass() { echo "e2e: PASS $*"; }
fail() {
    echo "e2e: FAIL $*" >&2
    failures=$((failures + 1))
}
# A Linux path as Wine's Z: drive names it.
winpath() {
    local p=$1
    echo "Z:${p//\//\\}"
}
wine_ctl() { "$run_exe" "$win_build/bin/zk73ctl.exe" "$@"; }
linux_ctl() { "$linux_build/bin/zk73ctl" "$@"; }
# What a program prints on a Windows console ends its lines in CR LF.
unix_text() { tr -d '\r'; }
now_ms() { date +%s%3N; }

# --- the module on COM5 ---------------------------------------------------------------------------
"$linux_build/bin/zk73sim" --link "$work/module" --verbose >"$work/sim.out" 2>"$work/sim.log" &
sim_pid=$!
for _ in $(seq 100); do
    grep -q '^ready' "$work/sim.out" 2>/dev/null && break
    sleep 0.1
done
grep -q '^ready' "$work/sim.out" || {
    echo "e2e: zk73sim did not start" >&2
    cat "$work/sim.log" >&2
    exit 1
}
pty=$(readlink "$work/module")
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com5"
# Fonts the programs ask for: Latin text of the certificate and the window's Chinese.
fonts=$WINEPREFIX/drive_c/windows/Fonts
mkdir -p "$fonts"
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf \
    /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf \
    /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
    /usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc; do
    [ -f "$f" ] && cp -f "$f" "$fonts/"
done
echo "e2e: zk73sim on $pty as COM5"

# --- dump --------------------------------------------------------------------------------------
same_config() { # two dumps, the measured values left out
    "$python" - "$1" "$2" <<'EOF'
import json, sys
measured = {"temperature", "resistance", "module-temperature"}
def config(path):
    d = json.load(open(path, encoding="utf-8"))
    d["module"] = {k: v for k, v in d["module"].items() if k not in measured}
    d["channels"] = [{k: v for k, v in c.items() if k not in measured} for c in d["channels"]]
    return d
a, b = config(sys.argv[1]), config(sys.argv[2])
if a != b:
    print(json.dumps(a, indent=1, sort_keys=True), json.dumps(b, indent=1, sort_keys=True),
          sep="\n----\n", file=sys.stderr)
    sys.exit(1)
EOF
}
if wine_ctl --port COM5 --json dump | unix_text >"$work/dump-wine.json" \
    && linux_ctl --port "$work/module" --json dump >"$work/dump-linux.json" \
    && same_config "$work/dump-wine.json" "$work/dump-linux.json"; then
    pass "dump under Wine equals the Linux dump"
else
    fail "dump under Wine differs from the Linux dump"
fi

# --- set, then get -----------------------------------------------------------------------------
# Rows: parameter, channel, value written, value read back.
while read -r param channel value expect; do
    got_wine=$(wine_ctl --port COM5 set "$param" "$value" --channel "$channel" >/dev/null \
        && wine_ctl --port COM5 get "$param" --channel "$channel" | unix_text) || got_wine="(failed)"
    got_linux=$(linux_ctl --port "$work/module" get "$param" --channel "$channel") \
        || got_linux="(failed)"
    if [ "$got_wine" = "$expect" ] && [ "$got_linux" = "$expect" ]; then
        pass "set $param $value on CH$channel, read back $expect on both sides"
    else
        fail "set $param $value on CH$channel: Wine read '$got_wine', Linux '$got_linux'," \
            "expected '$expect'"
    fi
done <<'ROWS'
k 3 12345 12345
offset 7 -12.3 -12.3
type 12 PT1000 PT1000
b 1 65535 65535
ROWS

# --- a station run -----------------------------------------------------------------------------
mkdir -p "$work/certs"
if wine_ctl --port COM5 recipe new "$(winpath "$work/recipe.json")" >"$work/recipe.out" \
    && wine_ctl station "$(winpath "$work/recipe.json")" --serial WINE-1 --operator e2e \
        --records "$(winpath "$work/records.sqlite")" \
        --certificates "$(winpath "$work/certs")" >"$work/station.out" 2>&1; then
    verdict=$("$python" -c 'import sqlite3, sys
print(*[r[0] for r in sqlite3.connect(sys.argv[1]).execute(
    "SELECT verdict FROM runs WHERE serial = ?", ("WINE-1",))])' "$work/records.sqlite")
    if [ "$verdict" = PASS ]; then
        pass "station run under Wine recorded PASS in SQLite"
    else
        fail "station run recorded '$verdict'"
    fi
    certificate=$(find "$work/certs" -name 'WINE-1_*_PASS.pdf' | head -n 1)
    if [ -n "$certificate" ] && pdftotext "$certificate" - | grep -q 'WINE-1'; then
        pass "certificate $(basename "$certificate") reads back with pdftotext"
    else
        fail "no certificate whose text pdftotext reads (${certificate:-none written})"
    fi
else
    fail "station run under Wine did not end in success"
    cat "$work/recipe.out" "$work/station.out" >&2 || true
fi

# --- the window --------------------------------------------------------------------------------
display=:$((70 + RANDOM % 200))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
# The port list holds the COM ports that open, rising: COM5 comes after Wine's own COM1..COM4
# that lead to a device here.
index=0
for n in 1 2 3 4; do
    target=$(readlink "$WINEPREFIX/dosdevices/com$n" 2>/dev/null) || continue
    [ -c "$target" ] && [ -r "$target" ] && [ -w "$target" ] && index=$((index + 1))
done
"$run_exe" reg add 'HKCU\Software\zk73tool\zk73tool\Config' /v ComPort /t REG_SZ /d "$index" /f \
    >/dev/null 2>&1
replies_before=$(grep -c '^reply' "$work/sim.log" || true)
shot=$work/window.png
if DISPLAY=$display "$run_exe" "$win_build/bin/zk73tool.exe" --screenshot-view "$(winpath "$shot")" \
    >"$work/window.out" 2>&1 && [ -s "$shot" ]; then
    replies=$(($(grep -c '^reply' "$work/sim.log" || true) - replies_before))
    if [ "$replies" -gt 0 ]; then
        pass "the window under Wine opened COM5 and read the module ($replies replies)"
    else
        fail "the window under Wine got no reply from the module"
    fi
    mkdir -p "$win_build/e2e"
    cp -f "$shot" "$win_build/e2e/window.png"
    echo "e2e: screenshot in $win_build/e2e/window.png"
else
    fail "the window under Wine did not write its screenshot"
    cat "$work/window.out" >&2 || true
fi

# The simulated module without hardware: in the program, on a loopback connection. Its reads
# leave no trace outside the window, so the screenshot is kept for a person to look at.
"$run_exe" reg delete 'HKCU\Software\zk73tool\zk73tool\Config' /v ComPort /f >/dev/null 2>&1 || true
shot=$work/simulate.png
if DISPLAY=$display "$run_exe" "$win_build/bin/zk73tool.exe" --simulate \
    --screenshot-view "$(winpath "$shot")" >"$work/simulate.out" 2>&1 && [ -s "$shot" ]; then
    cp -f "$shot" "$win_build/e2e/simulate.png"
    pass "zk73tool.exe --simulate ran its module view (screenshot in $win_build/e2e/simulate.png)"
else
    fail "zk73tool.exe --simulate did not write its screenshot"
    cat "$work/simulate.out" >&2 || true
fi

# --- figures: a dump's time ----------------------------------------------------------------------
time_dump() { # runs, then the command; prints the median in ms
    local runs=$1
    shift
    local times=()
    for _ in $(seq "$runs"); do
        local t0
        t0=$(now_ms)
        "$@" >/dev/null 2>&1 || true
        times+=($(($(now_ms) - t0)))
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

wine_ms=$(time_dump 5 wine_ctl --port COM5 --json dump)
linux_ms=$(time_dump 5 linux_ctl --port "$work/module" --json dump)
echo "e2e: figure: zk73ctl --json dump at 9600 bit/s, median of 5: under Wine ${wine_ms} ms" \
    "(program start included), on Linux ${linux_ms} ms"

if [ "$failures" -gt 0 ]; then
    echo "e2e: $failures check(s) failed" >&2
    exit 1
fi
echo "e2e: all checks passed"
