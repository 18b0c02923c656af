#!/usr/bin/env bash
# The Windows artefacts under Wine, as a user meets them: the installer installs silently for one
# user and for all, the installed programs run with nothing but what was installed (no DLL path
# of the build), the Start-menu command prompt finds zk73ctl, and the uninstaller leaves nothing
# behind; the portable zip runs as unpacked and carries its portable switch.
#   installer.sh SETUP.exe ZIP VERSION
# Exits 77 (skipped) when the artefacts are not built (scripts/build-windows --no-package).
set -euo pipefail

setup=$1
zip=$2
version=$3
if [ ! -f "$setup" ] || [ ! -f "$zip" ]; then
    echo "installer.sh: $setup or $zip not built; skipped"
    exit 77
fi

wine=${ZK73_WINE:-/usr/lib/wine/wine64}
wineserver=${wine%/*}/wineserver
export WINEPREFIX=${ZK73_WINEPREFIX:?the Wine prefix made by run-exe --init}
export WINEDEBUG=-all
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}
# Nothing of the build's: the installed folder alone must hold every DLL.
unset WINEPATH

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\zk73tool'
machine_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\zk73tool'

fail() {
    echo "installer.sh: FAIL: $*" >&2
    exit 1
}
win() { # run a Windows program, wait until every process it started has ended
    "$wine" "$@"
    local rc=$?
    "$wineserver" -w
    return $rc
}
reg_value() { # key value -> the value's data, or nothing
    "$wine" reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
        awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
unix_path() { "$wine" winepath -u "$1" 2>/dev/null | tr -d '\r'; }

check_installed() { # key -> the installed folder as a Linux path
    local location dir
    location=$(reg_value "$1" InstallLocation)
    [ -n "$location" ] || fail "no InstallLocation under $1"
    dir=$(unix_path "$location")
    [ -d "$dir" ] || fail "installed folder $dir ($location) missing"
    [ -f "$dir/zk73tool.exe" ] && [ -f "$dir/zk73ctl.exe" ] && [ -f "$dir/uninstall.exe" ] ||
        fail "programs or uninstaller missing in $dir"
    [ -f "$dir/portable" ] && fail "the installer must not carry the portable switch"
    echo "$dir"
}
check_version() { # folder
    local out
    out=$("$wine" "$1/zk73ctl.exe" --version 2>&1 | tr -d '\r') || fail "zk73ctl.exe --version failed: $out"
    [[ $out == *"$version"* ]] || fail "zk73ctl.exe --version said '$out', not $version"
    echo "installer.sh: $1/zk73ctl.exe --version: $out"
}
shortcuts() { find "$WINEPREFIX/drive_c" -path '*Start Menu*' -path '*zk73tool*' 2>/dev/null; }

# --- one user ------------------------------------------------------------------------------------
win "$setup" /S || fail "silent per-user install exited $?"
dir=$(check_installed "$key")
[[ $dir == */AppData/Local/Programs/zk73tool ]] || fail "per-user install went to $dir"
[ -z "$(reg_value "$machine_key" InstallLocation)" ] || fail "per-user install wrote the machine's entry"
check_version "$dir"
links=$(shortcuts)
for link in "zk73tool.lnk" "zk73ctl command prompt.lnk" "Uninstall zk73tool.lnk"; do
    grep -qF "/$link" <<<"$links" || fail "Start-menu entry $link missing (have: $links)"
done
# The prompt's script, run from elsewhere, finds zk73ctl through the PATH it sets.
prompt_out=$(cd /tmp && "$wine" cmd.exe /c "$("$wine" winepath -w "$dir/zk73ctl-prompt.cmd" | tr -d '\r')" 2>&1 | tr -d '\r')
[[ $prompt_out == *"$version"* ]] || fail "the command prompt's script said '$prompt_out'"

win "$dir/uninstall.exe" /S || fail "silent uninstall exited $?"
[ ! -e "$dir" ] || fail "uninstall left $dir: $(find "$dir" | head)"
[ -z "$(shortcuts)" ] || fail "uninstall left Start-menu entries: $(shortcuts)"
[ -z "$(reg_value "$key" InstallLocation)" ] || fail "uninstall left $key"
echo "installer.sh: per-user install, run, uninstall: ok"

# --- every user ----------------------------------------------------------------------------------
win "$setup" /S /AllUsers || fail "silent per-machine install exited $?"
dir=$(check_installed "$machine_key")
[[ $dir == *"/Program Files/zk73tool" ]] || fail "per-machine install went to $dir"
check_version "$dir"
[ -n "$(shortcuts)" ] || fail "per-machine install made no Start-menu entries"
win "$dir/uninstall.exe" /S || fail "silent per-machine uninstall exited $?"
[ ! -e "$dir" ] || fail "uninstall left $dir"
[ -z "$(shortcuts)" ] || fail "uninstall left Start-menu entries: $(shortcuts)"
[ -z "$(reg_value "$machine_key" InstallLocation)" ] || fail "uninstall left $machine_key"
echo "installer.sh: per-machine install, run, uninstall: ok"

# --- the portable zip ----------------------------------------------------------------------------
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
unzip -q "$zip" -d "$unpacked"
top=$(find "$unpacked" -mindepth 1 -maxdepth 1 -type d)
[ -f "$top/portable" ] || fail "the zip carries no portable switch"
check_version "$top"
echo "installer.sh: portable zip: ok"
