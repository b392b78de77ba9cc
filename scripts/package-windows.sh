#!/usr/bin/env bash
# The Windows release: cross-builds the windows preset (build-windows/) and writes into dist/
#   orva-di-VERSION-windows-x64-setup.exe   the installer, made with NSIS (packaging/windows/orva-di.nsi)
#   orva-di-VERSION-windows-x64.zip         the same files in two folders, with INSTALL.txt saying where
#                                           each goes
# from the install rules of packaging/CMakeLists.txt (cmake --install), the binaries stripped.
# scripts/check-release-windows.sh tests both under Wine.
#
# usage: bash scripts/package-windows.sh [--out DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/steps.sh
start=$SECONDS

out=dist
while (($#)); do
  case $1 in
    --out) out=${2:?--out needs a folder}; shift ;;
    *) echo "package-windows: unknown argument $1 (usage: scripts/package-windows.sh [--out DIR])" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh
version=$(sed -n 's/^project(OrvaDI VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package-windows: no version in the project() line of CMakeLists.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || { echo "package-windows: not a git checkout (the artefacts are dated by the last commit)" >&2; exit 1; }
export SOURCE_DATE_EPOCH
name=orva-di-$version-windows-x64
build=build-windows # the windows preset of CMakePresets.json

step build bash scripts/build.sh --preset windows "$build" --target OrvaDI_Plugins --target orva-render

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/$name

stage_files() {
  cmake --install "$build" --prefix "$stage" >/dev/null
  local f
  while IFS= read -r -d '' f; do
    x86_64-w64-mingw32-strip --strip-unneeded "$f"
  done < <(find "$stage" -type f \( -name "*.exe" -o -name "*.vst3" \) -print0)
  sed "s/@VERSION@/$version/g; s/\$/\r/" packaging/windows/INSTALL.txt >"$stage/INSTALL.txt"
  find "$stage" -type f -exec chmod 0644 {} + && find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
step stage stage_files

# The installer's lists: every file of the two folders, to install and to delete, and their folders,
# deepest first, to remove when they are left empty.
nsis_lists() {
  local f d rel target
  : >"$work/install.nsh"
  : >"$work/uninstall.nsh"
  for top in "Orva DI:\$INSTDIR" "VST3:\$COMMONFILES64\\VST3"; do
    local from=${top%%:*} to=${top#*:}
    while IFS= read -r d; do
      rel=${d#"$stage/$from"}
      target="$to${rel//\//\\}"
      echo "SetOutPath \"$target\"" >>"$work/install.nsh"
      while IFS= read -r f; do
        echo "File \"$f\"" >>"$work/install.nsh"
        echo "Delete \"$target\\$(basename "$f")\"" >>"$work/uninstall.nsh"
      done < <(find "$d" -maxdepth 1 -type f | sort)
    done < <(find "$stage/$from" -type d | sort)
    # the folders inside (the top one is the .nsi's to remove)
    while IFS= read -r d; do
      rel=${d#"$stage/$from"}
      [[ -z $rel ]] || echo "RMDir \"$to${rel//\//\\}\"" >>"$work/uninstall.nsh"
    done < <(find "$stage/$from" -mindepth 1 -type d | sort -r)
  done
}
step "installer lists" nsis_lists

installer() {
  local size
  size=$(du -sk "$stage/Orva DI" "$stage/VST3" | awk '{ s += $1 } END { print s }')
  mkdir -p "$out"
  makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DFILES="$work" -DSIZE_KB="$size" \
    -DOUTFILE="$PWD/$out/$name-setup.exe" packaging/windows/orva-di.nsi
}
step installer installer

archive() {
  rm -f "$out/$name.zip"
  (cd "$work" && /usr/bin/python3 - "$name" "$OLDPWD/$out/$name.zip" <<'PY'
import os, sys, time, zipfile
top, target = sys.argv[1], sys.argv[2]
stamp = time.gmtime(int(os.environ["SOURCE_DATE_EPOCH"]))[:6]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    for folder, dirs, files in sorted(os.walk(top)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            info = zipfile.ZipInfo(path, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(path, "rb") as f:
                z.writestr(info, f.read())
PY
  )
}
step archive archive

ls -l "$out/$name-setup.exe" "$out/$name.zip" | awk '{ print "package-windows: " $NF " (" $5 " bytes)" }'
echo "package-windows: done ($(step_duration $((SECONDS - start))))"
