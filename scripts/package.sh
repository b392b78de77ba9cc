#!/usr/bin/env bash
# Builds Release and writes the release artefacts into dist/:
#   orva-di_<version>_amd64.deb            the Debian package: the plug-ins in /usr/lib/vst3 and /usr/lib/lv2,
#                                          orva-di (the standalone) and orva-render in /usr/bin, the desktop
#                                          entry and icons, the man pages, the manual and the licences
#   orva-di-<version>-linux-x86_64.tar.gz  the same files in one folder, with INSTALL and install.sh for a
#                                          per-user install into ~/.vst3, ~/.lv2 and ~/.local
# Every file is dated by the last commit, owned by root and a fixed mode, so two runs on the same commit give
# the same file lists, sizes and installed size.
#
# usage: bash scripts/package.sh [--build DIR] [--out DIR]     (defaults: build, dist)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/steps.sh
start=$SECONDS

build=build out=dist
while (($#)); do
  case $1 in
    --build) build=${2:?--build needs a folder}; shift ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    *) echo "package: unknown argument $1 (usage: scripts/package.sh [--build DIR] [--out DIR])" >&2; exit 2 ;;
  esac
  shift
done

bash scripts/setup.sh
# dpkg-shlibdeps for the dependencies, ImageMagick for the icons
need=(dpkg-dev imagemagick)
install_missing_packages package "${need[@]}"

version=$(sed -n 's/^project(OrvaDI VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package: no version in the project() line of CMakeLists.txt" >&2; exit 1; }
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || { echo "package: not a git checkout (the artefacts are dated by the last commit)" >&2; exit 1; }
export SOURCE_DATE_EPOCH
deb=orva-di_${version}_amd64.deb
folder=orva-di-$version-linux-x86_64

step build bash scripts/build.sh "$build" --target OrvaDI_Plugins --target orva-render

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/debian/orva-di # the package's tree, usr/..., where dpkg-shlibdeps expects it
doc=$root/usr/share/doc/orva-di

# The icon: the OUTPUT dial with its knob at 0 dB (the middle frame of the knob's film strip, placed at
# its panel rectangle at two pixels per panel unit), cut round with a rim of brushed panel.
make_icons() {
  local knob=assets/images/knob_output.png area x y w h frames frame size
  # where the editor draws the knob, in panel units, and its strip's frames: as the built renderer says
  area=$("$build/tools/orva-render" --print output-knob) || { echo "package: orva-render --print output-knob failed" >&2; return 1; }
  read -r x y w h frames < <(awk '{ printf "%d %d %d %d %d\n", $1 * 2, $2 * 2, $3 * 2, $4 * 2, $5 }' <<<"$area")
  ((frames > 0)) || { echo "package: orva-render --print output-knob printed \"$area\"" >&2; return 1; }
  frame=$(($(/usr/bin/identify -format %h "$knob") / frames))
  # the dial's centre: the knob's centre, which sits 14 px above the middle of its picture (shadow below)
  /usr/bin/convert assets/images/panel_grey.jpg \
    \( "$knob" -crop "${w}x$frame+0+$((frame * frames / 2))" +repage \) -geometry "+$x+$y" -composite \
    -crop "256x256+$((x + w / 2 - 128))+$((y + h / 2 + 14 - 128))" +repage \
    \( -size 256x256 xc:none -fill white -draw "circle 127.5,127.5 127.5,4" \) -alpha set -compose DstIn -composite \
    "$work/icon.png"
  for size in 16 32 48 64 128 256; do
    mkdir -p "$root/usr/share/icons/hicolor/${size}x$size/apps"
    /usr/bin/convert "$work/icon.png" -resize "${size}x$size" -strip -define png:exclude-chunks=date,tIME \
      "$root/usr/share/icons/hicolor/${size}x$size/apps/orva-di.png"
  done
}

# The renderer's man page, made from its --help so the two never differ.
make_man_page() {
  /usr/bin/python3 packaging/man_from_help.py "$root/usr/bin/orva-render" orva-render \
    "render audio files through Orva DI, as a host would" "Orva DI $version" >"$root/usr/share/man/man1/orva-render.1"
  gzip -9n "$root"/usr/share/man/man1/*.1
}

make_changelog() {
  printf 'orva-di (%s) unstable; urgency=medium\n\n  * Orva DI %s.\n\n -- %s  %s\n' "$version" "$version" \
    "Wendrel DSP <support@wendrel-dsp.example>" "$(date -u -R -d "@$SOURCE_DATE_EPOCH")" | gzip -9n >"$doc/changelog.gz"
}

is_elf() { [[ $(head -c 4 "$1" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]]; }

# Programs keep their symbol table's dynamic part only; plug-ins, being shared objects, what they export.
strip_and_set_modes() {
  local f
  while IFS= read -r -d '' f; do
    if ! is_elf "$f"; then chmod 0644 "$f"
    elif [[ $f == "$root/usr/bin/"* ]]; then strip --remove-section=.comment --remove-section=.note "$f"; chmod 0755 "$f"
    else strip --remove-section=.comment --remove-section=.note --strip-unneeded "$f"; chmod 0644 "$f"
    fi
  done < <(find "$root" -type f -print0)
  find "$root" -type d -exec chmod 0755 {} +
}

stage() {
  cmake --install "$build" --prefix "$root/usr" >/dev/null
  make_icons
  make_man_page
  make_changelog
  strip_and_set_modes
}
step stage stage

# ---- the Debian package --------------------------------------------------------------------------
mapfile -d '' elf_files < <(find "$root" -type f -print0 | sort -z | while IFS= read -r -d '' f; do is_elf "$f" && printf '%s\0' "$f"; done)

# What the binaries link: dpkg-shlibdeps reads their NEEDED entries and the libraries' symbols files.
linked_depends() {
  printf 'Source: orva-di\n\nPackage: orva-di\nArchitecture: amd64\n' >"$work/debian/control"
  (cd "$work" && dpkg-shlibdeps -O "${elf_files[@]}") | sed -n 's/^shlibs:Depends=//p'
}

# What the binaries open while running (JUCE loads X11 and JACK with dlopen): the library names written in
# them that they do not link, each turned into the dependency its package's shlibs or symbols file gives.
opened_sonames() {
  local f
  for f in "${elf_files[@]}"; do
    comm -23 <(strings -a "$f" | grep -E '^lib[[:alnum:]_+.-]+\.so\.[0-9]+$' | sort -u) \
      <(readelf -d "$f" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort -u)
  done | sort -u
}
dependency_for() {
  local soname=$1 path package info template
  path=$(ldconfig -p | awk -v s="$soname" '$1 == s && /x86-64/ { print $NF; exit }')
  [[ -n $path ]] || { echo "package: the programs open $soname, which is not installed here" >&2; return 1; }
  path=$(realpath "$path")
  package=$(dpkg-query -S "$path" "${path#/usr}" 2>/dev/null | head -1 | cut -d: -f1) || true
  [[ -n $package ]] || { echo "package: no Debian package holds $path" >&2; return 1; }
  for info in /var/lib/dpkg/info/"$package"{,:amd64}.{shlibs,symbols}; do
    [[ -f $info ]] || continue
    case $info in
      *.shlibs) template=$(awk -v n="${soname%%.so.*}" -v v="${soname##*.so.}" '$1 == n && $2 == v { $1 = $2 = ""; print; exit }' "$info") ;;
      *.symbols) template=$(awk -v s="$soname" '$1 == s { $1 = ""; print; exit }' "$info") ;;
    esac
    [[ -n ${template:-} ]] && break
  done
  template=${template:-$package}
  template=${template//#MINVER#/}
  echo "$template" | sed 's/^ *//; s/ *$//'
}
# The standalone offers JACK next to ALSA when the JACK library is there: recommended, not required.
kOptionalSonames=(libjack.so.0)

control() {
  local depends recommends=() soname
  depends=$(linked_depends)
  for soname in $(opened_sonames); do
    if [[ " ${kOptionalSonames[*]} " == *" $soname "* ]]; then recommends+=("$(dependency_for "$soname")")
    else depends+=", $(dependency_for "$soname")"
    fi
  done
  local installed_size # as dpkg-gencontrol counts it: KiB per file rounded up, 1 for anything else
  installed_size=$(find "$root" -mindepth 1 -path "$root/DEBIAN" -prune -o -printf '%y %s\n' \
    | awk '{ n += $1 == "f" ? int(($2 + 1023) / 1024) : 1 } END { print n }')
  {
    sed -n '/^Package:/p' packaging/control
    echo "Version: $version"
    echo "Architecture: amd64"
    echo "Installed-Size: $installed_size"
    echo "Depends: $depends"
    ((${#recommends[@]} == 0)) || (IFS=,; echo "Recommends: ${recommends[*]}" | sed 's/,/, /g')
    sed '/^Package:/d' packaging/control
  } >"$root/DEBIAN/control"
  (cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  chmod 0755 "$root/DEBIAN"
}

build_deb() {
  mkdir -p "$root/DEBIAN" # (dpkg-shlibdeps finds the package's tree by it)
  control
  find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  mkdir -p "$out"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$work/$deb" >/dev/null
  mv -f "$work/$deb" "$out/$deb"
}
step deb build_deb

# ---- the archive ---------------------------------------------------------------------------------
build_archive() {
  mkdir -p "$work/archive/$folder"
  cp -a "$root/usr/." "$work/archive/$folder/"
  rm -r "$work/archive/$folder/share/doc-base" # (registers the manual with Debian's documentation index)
  install -m 0644 packaging/INSTALL "$work/archive/$folder/INSTALL"
  install -m 0755 packaging/install.sh "$work/archive/$folder/install.sh"
  find "$work/archive" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" --format=gnu \
    -C "$work/archive" -cf - "$folder" | gzip -9n >"$work/$folder.tar.gz"
  mv -f "$work/$folder.tar.gz" "$out/$folder.tar.gz"
}
step archive build_archive

mib() { awk -v b="$1" 'BEGIN { printf "%.1f MiB", b / 1048576 }'; }
echo "package: $out/$deb ($(mib "$(stat -c %s "$out/$deb")"), installed $(mib "$(($(dpkg-deb -f "$out/$deb" Installed-Size) * 1024))"))" \
  "and $out/$folder.tar.gz ($(mib "$(stat -c %s "$out/$folder.tar.gz")")) in $(step_duration $((SECONDS - start)))"
