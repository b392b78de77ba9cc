#!/usr/bin/env bash
# Makes the release artefacts (scripts/package.sh, reusing the Release build in build/) and checks them:
#   - lintian finds no error and no warning in the .deb;
#   - the .deb holds exactly the files, modes and owners of packaging/files.txt;
#   - unpacked into a folder (dpkg-deb -x): the LV2 bundle, found through LV2_PATH, loads in our lilv host
#     and renders what the packaged orva-render renders; the VST3 host test passes on the VST3 bundle;
#     the standalone opens its window under Xvfb;
#   - the archive's install.sh installs into an empty HOME (whose path has a space, beside a file of the
#     user's), a second install replaces the first, and --uninstall leaves that HOME as it was;
#   - a second package.sh run gives the same file lists, sizes, modes, times, contents and installed size.
# usage: bash scripts/check-release.sh [--update-files]   (--update-files rewrites packaging/files.txt)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/steps.sh
source scripts/vst3-check.sh
start=$SECONDS

update=""
case ${1:-} in
  --update-files) update=1 ;;
  "") ;;
  *) echo "check-release: unknown argument $1 (usage: scripts/check-release.sh [--update-files])" >&2; exit 2 ;;
esac

need=(lintian desktop-file-utils)
install_missing_packages check-release "${need[@]}"

fail() { echo "check-release: $*" >&2; exit 1; }

step package bash scripts/package.sh
step "host tools" bash scripts/build.sh build --target vst3_host_tests --target orva-lv2host

version=$(sed -n 's/^project(OrvaDI VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
deb=dist/orva-di_${version}_amd64.deb
folder=orva-di-$version-linux-x86_64
archive=dist/$folder.tar.gz
uri=https://wendrel-dsp.example/plugins/orva-di
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

lint() {
  local out status=0
  out=$(lintian --fail-on error,warning --display-level ">=info" "$deb" 2>&1) || status=$?
  grep -v "root privileges is not recommended" <<<"$out" || true
  ((status == 0)) || fail "lintian finds errors or warnings in $deb (above)"
}
step lintian lint

# mode, owner and path of every entry, without sizes and times
entries() { dpkg-deb -c "$1" | sed -E 's/^(\S+) (\S+) +[0-9]+ [0-9-]+ [0-9:]+ /\1 \2 /'; }
list_files() {
  if [[ -n $update ]]; then entries "$deb" >packaging/files.txt; echo "check-release: packaging/files.txt rewritten"; fi
  diff -u packaging/files.txt <(entries "$deb") || fail "$deb does not hold the files of packaging/files.txt (diff above)"
}
step "file list" list_files

root=$tmp/root
dpkg-deb -x "$deb" "$root"

lv2_from_the_package() {
  local out
  sox -n -r 48000 -c 2 -b 24 "$tmp/bass.wav" synth 1 sine 55 sine 110 vol 0.5
  out=$(LV2_PATH="$root/usr/lib/lv2" build/tools/orva-lv2host --info --uri "$uri") || fail "the packaged LV2 does not load: $out"
  grep -q "presets: 9" <<<"$out" || fail "the packaged LV2 shows no nine presets: $out"
  LV2_PATH="$root/usr/lib/lv2" build/tools/orva-lv2host --uri "$uri" --preset 3 "$tmp/bass.wav" "$tmp/lv2.wav" >/dev/null
  "$root/usr/bin/orva-render" "$tmp/bass.wav" "$tmp/render.wav" --preset 3 --quiet >/dev/null
  # the same box: after the first tenth of a second (the program's settings fading in as each host
  # applies them) the two renders differ by less than -60 dBFS, on a signal near -13 dBFS RMS
  sox -m -v 1 "$tmp/render.wav" -v -1 "$tmp/lv2.wav" "$tmp/difference.wav" trim 0.1 2>/dev/null
  local level difference
  level=$(sox "$tmp/render.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  difference=$(sox "$tmp/difference.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
  awk -v l="$level" -v d="$difference" 'BEGIN { exit !(l > 0.1 && d < 0.001) }' \
    || fail "the packaged LV2 and orva-render differ: RMS $level, largest difference $difference"
}
step "LV2 from the package" lv2_from_the_package

vst3_from_the_package() {
  vst3_host_test "$root/usr/lib/vst3/Orva DI.vst3" "$tmp/vst3.log" || fail "the packaged VST3 does not pass"
}
step "VST3 from the package" vst3_from_the_package

standalone_from_the_package() {
  mkdir -p "$tmp/standalone-home"
  # runs for three seconds, then the window must be there and the program still running
  HOME="$tmp/standalone-home" xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$1" >"$2" 2>&1 & pid=$!
    sleep 3
    kill -0 $pid || { echo "orva-di ended early"; exit 1; }
    xwininfo -root -tree | grep -q "\"Orva DI\"" || { echo "no Orva DI window"; kill $pid; exit 1; }
    kill $pid; wait $pid || true' _ "$root/usr/bin/orva-di" "$tmp/standalone.log" \
    || { cat "$tmp/standalone.log"; fail "the packaged standalone did not show its window"; }
}
step "standalone from the package" standalone_from_the_package

archive_install() {
  local home="$tmp/a home" before after installed
  mkdir -p "$home/.local/bin"
  echo "a script of the user's" >"$home/.local/bin/mine"
  before=$(cd "$home" && find . -printf '%M %s %p\n' | sort)
  tar -xzf "$archive" -C "$tmp"
  HOME=$home bash "$tmp/$folder/install.sh" >/dev/null
  HOME=$home bash "$tmp/$folder/install.sh" >/dev/null # again, over the first
  for f in ".vst3/Orva DI.vst3/Contents/x86_64-linux/Orva DI.so" ".lv2/Orva DI.lv2/manifest.ttl" .local/bin/orva-di \
    .local/bin/orva-render .local/share/applications/orva-di.desktop .local/share/icons/hicolor/48x48/apps/orva-di.png \
    .local/share/man/man1/orva-render.1.gz .local/share/doc/orva-di/OrvaDI-Manual.pdf .local/share/doc/orva-di/copyright; do
    [[ -f "$home/$f" ]] || fail "install.sh did not install ~/$f"
  done
  [[ -x "$home/.local/bin/orva-di" ]] || fail "install.sh installed ~/.local/bin/orva-di without its execute bit"
  installed=$(find "$home/.vst3" "$home/.lv2" "$home/.local" -type f ! -path "*/orva-di/installed-files" ! -name mine | wc -l)
  (($(tar -tzf "$archive" | grep -cv '/$') - 2 == installed)) || fail "install.sh installed $installed files, not every file of the archive"
  desktop-file-validate "$home/.local/share/applications/orva-di.desktop" || fail "the installed desktop entry does not validate"
  grep -qxF "Exec=\"$home/.local/bin/orva-di\"" "$home/.local/share/applications/orva-di.desktop" \
    || fail "the installed desktop entry does not start ~/.local/bin/orva-di"
  LV2_PATH="$home/.lv2" lv2ls | grep -qxF "$uri" || fail "lv2ls does not list the LV2 installed in ~/.lv2"
  HOME=$home bash "$tmp/$folder/install.sh" --uninstall >/dev/null
  after=$(cd "$home" && find . -printf '%M %s %p\n' | sort)
  [[ $before == "$after" ]] || { diff <(echo "$before") <(echo "$after"); fail "install.sh --uninstall left HOME changed (diff above)"; }
}
step "archive install and uninstall" archive_install

same_again() {
  bash scripts/package.sh --out "$tmp/again" >/dev/null 2>&1 || fail "the second package.sh run failed"
  local f
  for f in "$deb" "$archive"; do
    cmp -s <(listing "$f") <(listing "$tmp/again/${f#dist/}") \
      || { diff <(listing "$f") <(listing "$tmp/again/${f#dist/}"); fail "a second run gives another $f (diff above)"; }
  done
}
listing() {
  case $1 in
    *.deb) dpkg-deb -c "$1"; dpkg-deb -f "$1" Installed-Size Depends; dpkg-deb --ctrl-tarfile "$1" | tar -xO ./md5sums ;;
    *.tar.gz) tar -tvzf "$1"; tar -xzOf "$1" | md5sum ;;
  esac
}
step "same again" same_again

echo "check-release: $deb and $archive pass (all checks in $(step_duration $((SECONDS - start))))"
