# Sourced by the scripts that need Debian packages.
#
#   install_missing_packages WHO PACKAGE...
#
# installs, with apt-get (through sudo when not root), those of the packages that are not installed
# yet, saying so as WHO; nothing happens when all are there. nodejs and npm count as present when a
# node and an npm are already on the PATH (they may come from elsewhere on a machine).
install_missing_packages() {
  local who=$1; shift
  local missing=() p
  for p in "$@"; do
    if [[ "$p" == nodejs || "$p" == npm ]] && command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
      continue
    fi
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0

  echo "$who: installing ${missing[*]}"
  local sudo_cmd=(); [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
