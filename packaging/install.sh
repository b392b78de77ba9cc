#!/usr/bin/env bash
# Installs Orva DI for the current user from the folder this script is in:
#   lib/vst3/*  to ~/.vst3/          lib/lv2/*  to ~/.lv2/
#   bin/*       to ~/.local/bin/     share/*    to ~/.local/share/
# and lists every file it writes, and every folder it has to make, in ~/.local/share/orva-di/installed-files.
#
#   ./install.sh               install (an earlier installation by this script is removed first)
#   ./install.sh --uninstall   remove the files on that list, then the folders it made that are now empty
[ -n "${BASH_VERSION:-}" ] || exec bash "$0" "$@" # (also when started as "sh install.sh")
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[[ -n ${HOME:-} && -d $HOME ]] || { echo "install.sh: HOME is not set to a folder" >&2; exit 1; }
record_dir=$HOME/.local/share/orva-di
record=$record_dir/installed-files
bundles=("$HOME/.vst3/Orva DI.vst3" "$HOME/.lv2/Orva DI.lv2")

usage() { sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; }

# The list holds one line per file ("file<TAB>path") or folder made ("dir<TAB>path"), in the order written.
entries=()
note() { entries+=("$1"$'\t'"$2"); }

make_folder() { # makes a folder and the parents it needs, noting each one made
  [[ -d $1 ]] && return 0
  make_folder "$(dirname "$1")"
  mkdir -- "$1"
  note dir "$1"
}

copy_tree() { # every file under $1 to the same place under $2
  local from=$1 to=$2 file dest
  while IFS= read -r -d '' file; do
    dest=$to/${file#"$from"/}
    make_folder "$(dirname "$dest")"
    rm -f -- "$dest" # a link there is replaced, not written through
    cp -- "$file" "$dest"
    note file "$dest"
  done < <(find "$from" -type f -print0 | sort -z)
}

# The desktop's launcher may not have ~/.local/bin on its PATH: the entry names the program by its full path,
# quoted as desktop entries quote arguments when the path holds anything but plain characters.
desktop_exec() {
  local path=$HOME/.local/bin/orva-di
  if [[ $path =~ ^[A-Za-z0-9._/+-]+$ ]]; then echo "$path"; return; fi
  path=${path//\\/\\\\\\\\}
  path=${path//\"/\\\\\"}
  path=${path//\`/\\\\\`}
  path=${path//\$/\\\\\$}
  echo "\"$path\""
}

uninstall() {
  local lines line i
  mapfile -t lines <"$record"
  for line in "${lines[@]}"; do
    [[ ${line%%$'\t'*} == file ]] && rm -f -- "${line#*$'\t'}"
  done
  rm -f -- "$record"
  for ((i = ${#lines[@]} - 1; i >= 0; i--)); do # folders, the last made first
    line=${lines[i]}
    [[ ${line%%$'\t'*} == dir ]] && { rmdir -- "${line#*$'\t'}" 2>/dev/null || true; }
  done
  rmdir -- "$record_dir" 2>/dev/null || true
}

case ${1:-} in
  --uninstall)
    [[ -f $record ]] || { echo "install.sh: nothing to remove: $record is missing" >&2; exit 1; }
    uninstall
    echo "install.sh: removed Orva DI from $HOME"
    exit 0 ;;
  "") ;;
  -h | --help) usage; exit 0 ;;
  *) echo "install.sh: unknown argument $1 (usage: ./install.sh [--uninstall])" >&2; exit 2 ;;
esac

for part in "lib/vst3/Orva DI.vst3" "lib/lv2/Orva DI.lv2" bin/orva-di bin/orva-render share/applications/orva-di.desktop; do
  [[ -e $here/$part ]] || { echo "install.sh: $here/$part is missing: run install.sh from the unpacked archive" >&2; exit 1; }
done

[[ -f $record ]] && uninstall
for bundle in "${bundles[@]}"; do
  [[ -e $bundle ]] && { echo "install.sh: replacing $bundle"; rm -rf -- "$bundle"; }
done

copy_tree "$here/lib/vst3" "$HOME/.vst3"
copy_tree "$here/lib/lv2" "$HOME/.lv2"
copy_tree "$here/bin" "$HOME/.local/bin"
copy_tree "$here/share" "$HOME/.local/share"

desktop=$HOME/.local/share/applications/orva-di.desktop
EXEC=$(desktop_exec) awk '/^Exec=/ { print "Exec=" ENVIRON["EXEC"]; next } { print }' "$desktop" >"$desktop.new"
mv -f -- "$desktop.new" "$desktop"

make_folder "$record_dir"
printf '%s\n' "${entries[@]}" >"$record"

echo "install.sh: installed Orva DI for ${USER:-$(id -un)}: ~/.vst3/Orva DI.vst3, ~/.lv2/Orva DI.lv2, ~/.local/bin/orva-di and orva-render"
case ":$PATH:" in
  *":$HOME/.local/bin:"*) ;;
  *) echo "install.sh: ~/.local/bin is not on your PATH: start the standalone from the application menu or as ~/.local/bin/orva-di" ;;
esac
