# Sourced by the scripts that report where their time goes.
#
#   step NAME COMMAND...
#
# runs COMMAND (a program or a function) and then prints one line, "WHO: NAME (12 s)", WHO being the
# running script's name (demo, test, setup). A failing command stops the script as usual, with no line.
step() {
  local step_name=$1 step_start=$SECONDS # (names a COMMAND that is a function cannot shadow)
  shift
  "$@"
  echo "$(basename "$0" .sh): $step_name ($(step_duration $((SECONDS - step_start))))"
}

# "12 s" or "9 min 48 s"
step_duration() {
  if (($1 < 60)); then echo "$1 s"; else echo "$(($1 / 60)) min $(($1 % 60)) s"; fi
}
