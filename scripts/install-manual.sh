#!/usr/bin/env bash
# Installs the user manual where the editor's "?" menu looks for it first:
#   Linux  /usr/local/share/wendrel-dsp/manuals/OrvaDI-Manual.pdf
#   macOS  /Library/Application Support/Wendrel DSP/Manuals/OrvaDI-Manual.pdf
# (Without it the menu opens the maker's manuals page instead.) Uses sudo when not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

manual=docs/manual/OrvaDI-Manual.pdf
[[ -f "$manual" ]] || { echo "install-manual: $manual not found (bash scripts/make-manual.sh builds it)" >&2; exit 1; }

case "$(uname -s)" in
  Darwin) folder="/Library/Application Support/Wendrel DSP/Manuals" ;;
  *)      folder="/usr/local/share/wendrel-dsp/manuals" ;;
esac

sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" mkdir -p "$folder"
"${sudo_cmd[@]}" install -m 0644 "$manual" "$folder/OrvaDI-Manual.pdf"
echo "installed: $folder/OrvaDI-Manual.pdf"
