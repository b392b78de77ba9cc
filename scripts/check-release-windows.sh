#!/usr/bin/env bash
# Makes the Windows release (scripts/package-windows.sh) and checks it under Wine, in a Wine prefix
# made afresh (build-windows/wine-release), as a fresh Windows would be:
#   - the archive holds INSTALL.txt and the two folders; the installer, run silently (/S), puts
#     exactly the archive's files, byte for byte, into C:\Program Files\Common Files\VST3 and C:\Program
#     Files\Wendrel DSP\Orva DI, with a Start menu entry and an entry in Windows' list of programs;
#   - the installed VST3 passes the VST3 host tests; the installed renderer and standalone answer
#     --version; the manual lies where the help menu looks for it;
#   - the uninstaller named in the list of programs, run silently, removes all that and nothing
#     else: a file the user put into the program's folder and another maker's plug-in stay, and
#     once those are taken away the prefix's files are as they were before the install.
# usage: bash scripts/check-release-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
start=$SECONDS
fail() { echo "check-release-windows: $*" >&2; exit 1; }

step package bash scripts/package-windows.sh
step "host test" bash scripts/build.sh --preset windows build-windows --target vst3_host_tests

version=$(sed -n 's/^project(OrvaDI VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
name=orva-di-$version-windows-x64
setup=dist/$name-setup.exe
zip=dist/$name.zip
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Wendrel DSP Orva DI'
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# no menu entries of Wine's own in the Linux desktop for the Start menu entry
export WINEPREFIX=$PWD/build-windows/wine-release WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml=" LC_ALL=C.UTF-8
fresh_prefix() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  wineboot --init 2>/dev/null
  wineserver -w
}
step "Wine prefix" fresh_prefix
c=$WINEPREFIX/drive_c
programs="$c/Program Files/Wendrel DSP/Orva DI"
vst3="$c/Program Files/Common Files/VST3/Orva DI.vst3"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Orva DI.lnk"

# The files of drive C:, but for the temporary folder (where the uninstaller leaves the copy of itself
# it ran from, as on Windows); the registry is checked through reg query.
files() {
  (cd "$c" && find . -path "./users/*/Temp" -prune -o -printf '%y %s %p\n' | sort)
}

# Another maker's plug-in in the VST3 folder and another program of the same maker's: both must stay.
mkdir -p "$c/Program Files/Common Files/VST3/Another Maker.vst3/Contents/x86_64-win" "$c/Program Files/Wendrel DSP/Another Tool"
echo "another plug-in" >"$c/Program Files/Common Files/VST3/Another Maker.vst3/Contents/x86_64-win/Another Maker.vst3"
echo "another tool" >"$c/Program Files/Wendrel DSP/Another Tool/readme.txt"
files >"$tmp/before"

/usr/bin/python3 -m zipfile -e "$zip" "$tmp/unpacked"
[[ -f $tmp/unpacked/$name/INSTALL.txt ]] || fail "$zip holds no INSTALL.txt"

install_silently() {
  wine "$setup" /S
  wineserver -w
  # every file of the zip's two folders, installed byte for byte, and nothing more
  local f count=0
  while IFS= read -r f; do
    cmp -s "$tmp/unpacked/$name/VST3/$f" "$c/Program Files/Common Files/VST3/$f" || fail "the installer did not install VST3/$f as the archive holds it"
    count=$((count + 1))
  done < <(cd "$tmp/unpacked/$name/VST3" && find . -type f | sed 's|^\./||')
  while IFS= read -r f; do
    cmp -s "$tmp/unpacked/$name/Orva DI/$f" "$programs/$f" || fail "the installer did not install Orva DI/$f as the archive holds it"
    count=$((count + 1))
  done < <(cd "$tmp/unpacked/$name/Orva DI" && find . -type f | sed 's|^\./||')
  local installed
  installed=$( (find "$vst3" "$programs" -type f ! -name "Uninstall Orva DI.exe"; [[ -f $menu ]] && echo "$menu") | wc -l)
  ((installed == count + 1)) || fail "the installer installed $installed files, not the archive's $count and the Start menu entry"
  [[ -f $menu ]] || fail "no Start menu entry (${menu#"$c/"})"
  wine reg query "$key" /v DisplayName 2>/dev/null | grep -q "Orva DI" || fail "no Orva DI in Windows' list of programs ($key)"
  echo "check-release-windows: $count files installed, a Start menu entry and an entry in the list of programs"
}
step "silent install" install_silently

installed_programs() {
  local out
  out=$(wine "C:\\Program Files\\Wendrel DSP\\Orva DI\\orva-render.exe" --version | tr -d '\r')
  [[ $out == "orva-render (Orva DI) $version" ]] || fail "the installed orva-render.exe answers --version with \"$out\""
  out=$(wine "C:\\Program Files\\Wendrel DSP\\Orva DI\\Orva DI.exe" --version | tr -d '\r')
  [[ $out == "orva-di (Orva DI) $version" ]] || fail "the installed Orva DI.exe answers --version with \"$out\""
  # the help menu's first folder holds the manual
  local folder
  folder=$(wine "C:\\Program Files\\Wendrel DSP\\Orva DI\\orva-render.exe" --print manual-folders | head -1 | tr -d '\r')
  [[ -f "$(wine winepath -u "$folder" 2>/dev/null | tr -d '\r')/OrvaDI-Manual.pdf" ]] \
    || fail "the help menu looks for the manual in $folder, where the installer put none"
  wine build-windows/tests/hosts/vst3_host_tests_artefacts/Release/vst3_host_tests.exe --gtest_brief=1 \
    --bundle 'C:\Program Files\Common Files\VST3\Orva DI.vst3' >"$tmp/vst3.log" 2>&1 \
    || { cat "$tmp/vst3.log"; fail "the VST3 host tests fail on the installed VST3"; }
  grep -q 'vst3_host_tests: C:\\Program Files\\Common Files\\VST3\\Orva DI.vst3' "$tmp/vst3.log" \
    || { cat "$tmp/vst3.log"; fail "the VST3 host tests loaded another bundle"; }
  echo "check-release-windows: the installed programs answer, the manual is where the help menu looks, the installed VST3 passes the host tests"
}
step "installed programs" installed_programs

uninstall_silently() {
  local uninstaller
  uninstaller=$(wine reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *"\(.*\)" \/S$/\1/p')
  [[ -n $uninstaller ]] || fail "the list of programs names no silent uninstaller"
  echo "my notes" >"$programs/my notes.txt" # the user's, not the installer's
  wine "$uninstaller" /S
  wineserver -w # the uninstaller runs from a copy of itself and returns at once
  wine reg query "$key" >/dev/null 2>&1 && fail "the uninstaller left Orva DI in the list of programs"
  [[ -f "$programs/my notes.txt" ]] || fail "the uninstaller removed notes of the user's"
  rm "$programs/my notes.txt" && rmdir "$programs"
  diff "$tmp/before" <(files) >"$tmp/diff" || { cat "$tmp/diff"; fail "after the uninstall the prefix is not as it was (diff above)"; }
  echo "check-release-windows: uninstalled; the user's notes and the other plug-ins stayed; the prefix is as it was"
}
step "silent uninstall" uninstall_silently

echo "check-release-windows: $setup and $zip pass (all checks in $(step_duration $((SECONDS - start))))"
