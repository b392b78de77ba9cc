#!/usr/bin/env bash
# Runs the plug-ins as built in real hosts and prints one line per check and a closing
# "N passed, N failed" line (exit 1 when any failed):
#   - in Ardour 7, headless (ardour7-lua with its dummy audio backend), for the VST3, the LV2 and the
#     mono LV2, each in a fresh project on a mono track: insert the plug-in, read the channels it runs
#     (the mono LV2: one in, one out, and the track stays mono; the others' are reported) and the
#     values Ardour shows; load a program and edit two controls at once; save, reopen and read again;
#     export and compare with orva-render (--offline --trim-latency, the same values); automate DRIVE
#     and measure where the step lands;
#   - with EARLIER_LV2 set to the bundle of an earlier build's LV2 (the framework's LV2 client, state
#     without port values), an earlier project: made with that LV2 (PUSH THE IRON, DRIVE 7.25, LOAD
#     1.5k), then opened with this build, exported, saved and reopened twice, exported each time;
#   - in jalv's console (LV2): set DRIVE while it plays and hear the change.
# Not part of CI. Ardour 7.3's own export crashes in about half of headless runs, with or without any
# plug-in, so every Ardour step is retried (from a copy of the project as it was) before it counts as
# failed. Everything runs under a home folder of its own; nothing of the user's is read or changed.
#
#   [EARLIER_LV2=DIR] bash scripts/check-hosts.sh [BUILD_DIR]
#   (BUILD_DIR default: build; the plug-ins and tools are built first)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}

# The hosts, installed here when missing: they are needed only for this check.
need=(ardour jalv jackd2)
source scripts/packages.sh
install_missing_packages check-hosts "${need[@]}" || { echo "check-hosts: could not install ${need[*]}" >&2; exit 1; }

bash scripts/build.sh "$build" --target OrvaDI_Plugins --target orva-render --target orva-bassline \
  >/dev/null || { echo "check-hosts: the build failed" >&2; exit 1; }
artefacts=$build/OrvaDI_artefacts/Release
render=$root/$build/tools/orva-render
uri=https://wendrel-dsp.example/plugins/orva-di
mono_uri=https://wendrel-dsp.example/plugins/orva-di-mono
python=/usr/bin/python3
tries=4

work=$(mktemp -d /tmp/check-hosts.XXXXXX)
jack_pids=()
cleanup() {
  local pid
  for pid in "${jack_pids[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
cp -r "$artefacts/VST3/Orva DI.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Orva DI.lv2" "$HOME/.lv2/"
# Ardour takes a scanned VST3 from its cache only when the cache is newer than the bundle, to the
# second: date the copies back a little.
find "$HOME/.vst3" "$HOME/.lv2" -exec touch -d '-1 minute' {} +

passed=0; failed=0
check() { # check NAME OK(0/1) DETAIL
  if [[ $2 == 0 ]]; then echo "PASS $1: $3"; passed=$((passed + 1)); else echo "FAIL $1: $3"; failed=$((failed + 1)); fi
}

# A bass line (48 kHz mono) with a second of silence before and after, so Ardour's region edges and
# the renderer's start meet silence.
"$root/$build/tools/orva-bassline" "$work/line.wav" >/dev/null || { echo "check-hosts: orva-bassline failed" >&2; exit 1; }
sox -q "$work/line.wav" -b 32 -e floating-point "$work/bass.wav" trim 0 6 pad 1 1

# Ardour reads VST3 plug-ins from its cache only: scan the bundle into it (a scan fails now and then).
vst3_uid=""
for ((attempt = 1; attempt <= tries && ${#vst3_uid} == 0; attempt++)); do
  scan=$(LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/ardour-vst3-scanner -v "$HOME/.vst3/Orva DI.vst3" 2>&1)
  vst3_uid=$(grep -o 'uid="[0-9A-F]*"' <<<"$scan" | head -1 | cut -d'"' -f2)
  [[ -n "$vst3_uid" ]] && ls "$HOME"/.cache/ardour7/vst/*.v3i >/dev/null 2>&1 || vst3_uid=""
done

# ardour_step NAME PROJECT_DIR LUA: runs the Lua with ardour7-lua until it prints STEP-DONE (at most
# $tries times), each time from the project as it was before the step; the Lua's output is in
# $work/NAME.out. Returns 1 when no attempt got through.
ardour_step() {
  local name=$1 project=$2 lua=$3 attempt
  [[ -d "$project" ]] && rm -rf "$project.before" && cp -a "$project" "$project.before"
  for ((attempt = 1; attempt <= tries; attempt++)); do
    timeout 180 ardour7-lua "$lua" >"$work/$name.out" 2>&1 </dev/null
    grep -q '^STEP-DONE' "$work/$name.out" && return 0
    rm -rf "$project"; [[ -d "$project.before" ]] && cp -a "$project.before" "$project"
  done
  return 1
}

# ardour_export PROJECT_DIR OUT.wav: Ardour's command-line export of the project range (master bus, float).
ardour_export() {
  local project=$1 out=$2 attempt
  for ((attempt = 1; attempt <= tries; attempt++)); do
    rm -f "$out"
    timeout 180 ardour7-export -b float -o "$out" "$project" "$(basename "$project")" >"$work/export.out" 2>&1 </dev/null \
      && [[ -s "$out" ]] && return 0
  done
  return 1
}

# The controls Ardour shows, as plain values: "Drive=2.00 Source=0 Load=2 Output=-0.50 Mod=0".
values_of() { grep '^VALUES ' "$work/$1.out" | tail -1 | cut -d' ' -f2-; }

# values_match "Drive=... ..." drive source load output mod: 0 when Ardour shows these values
values_match() {
  local shown=$1 want=("${@:2}") i label value
  local labels=(Drive Source Load Output Mod)
  for i in 0 1 2 3 4; do
    label=${labels[$i]}
    value=$(grep -o "$label=[-0-9.]*" <<<"$shown" | cut -d= -f2)
    [[ -n "$value" ]] || return 1
    awk -v a="$value" -v b="${want[$i]}" 'BEGIN { exit !((a - b) ^ 2 < 1e-4) }' || return 1
  done
}

run_ardour_checks() {
  local fmt=$1 kind plugin_id
  case $fmt in
    vst3) kind=VST3; plugin_id=$vst3_uid ;;
    lv2) kind=LV2; plugin_id=$uri ;;
    lv2-mono) kind=LV2; plugin_id=$mono_uri ;;
  esac
  local project=$work/$fmt-project name=$fmt-project

  # The Lua shared by every step: find the plug-in's controls by their label and convert between
  # the values Ardour holds (a VST3's 0..1, an LV2's plain values) and plain values.
  cat >"$work/common.lua" <<EOF
kind = "$kind"
ranges = { drive = {0, 10}, source = {0, 1}, load = {0, 2}, output = {-12, 12}, mod = {0, 1} }
function control(proc, label)
  local auto = proc:to_automatable()
  for _, p in ipairs(auto:all_automatable_params():table()) do
    local c = auto:automation_control(p, false)
    if not c:isnil() and string.lower(c:desc().label) == label then return c end
  end
  return nil
end
function plain(label, v)
  if kind == "VST3" then local r = ranges[label]; return r[1] + v * (r[2] - r[1]) end
  return v
end
function held(label, x)
  if kind == "VST3" then local r = ranges[label]; return (x - r[1]) / (r[2] - r[1]) end
  return x
end
function show(proc)
  io.write("VALUES")
  for _, label in ipairs({ "drive", "source", "load", "output", "mod" }) do
    local c = control(proc, label)
    local name = label:sub(1, 1):upper() .. label:sub(2)
    if c then io.write(string.format(" %s=%.2f", name, plain(label, c:get_value()))) else io.write(" " .. name .. "=missing") end
  end
  print()
end
function the_plugin() return Session:route_by_name("bass"):nth_plugin(0) end
EOF

  # 1. A fresh project: one mono track into the master bus, the plug-in inserted.
  rm -rf "$project"
  cat >"$work/create.lua" <<EOF
dofile("$work/common.lua")
create_session("$project", "$name", 48000)
local track = Session:new_audio_track(1, 1, nil, 1, "bass", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "$plugin_id", ARDOUR.PluginType.$kind, "")
if proc:isnil() then print("no plug-in $plugin_id"); close_session(); return end
track:add_processor_by_index(proc, 0, nil, true)
local insert = proc:to_insert()
print(string.format("STREAMS plug-in in %d out %d (its own %d in %d out), track after it %d", insert:input_streams():n_audio(),
  insert:output_streams():n_audio(), insert:natural_input_streams():n_audio(), insert:natural_output_streams():n_audio(),
  track:amp():input_streams():n_audio()))
local out = track:output()
out:disconnect_all(nil)
out:audio(0):connect("Master/audio_in 1")
out:audio(0):connect("Master/audio_in 2")
ARDOUR.LuaAPI.usleep(500000)
show(proc)
Session:save_state("", false, false, false, false, false)
close_session()
print("STEP-DONE")
EOF
  if ! ardour_step create "$project" "$work/create.lua"; then
    check "$fmt insert" 1 "Ardour could not make a project with the plug-in in $tries tries: $(grep -v '^\[' "$work/create.out" | tail -1)"
    return
  fi
  values_match "$(values_of create)" 5 0 1 0 1
  check "$fmt insert" $? "Ardour shows the defaults of program 0 (Drive 5, Passive, 600, 0 dB, Mod): $(values_of create)"
  local streams; streams=$(grep '^STREAMS ' "$work/create.out" | tail -1 | cut -d' ' -f2-)
  if [[ $fmt == lv2-mono ]]; then
    [[ $streams == "plug-in in 1 out 1 (its own 1 in 1 out), track after it 1" ]]
    check "$fmt on a mono track" $? "one channel in and out, the track stays mono: $streams"
  else
    echo "INFO $fmt on a mono track: $streams"
  fi
  $python scripts/host_check.py add-region "$project" "$work/bass.wav" || { check "$fmt region" 1 "could not add the bass line"; return; }

  # 2. PUSH THE IRON from Ardour's preset list, then DRIVE 2 and LOAD 1.5k at once; a moment later
  #    Ardour has read its controls again.
  cat >"$work/program.lua" <<EOF
dofile("$work/common.lua")
load_session("$project", "$name")
local proc = the_plugin()
local plug = proc:to_insert():plugin(0)
local preset = plug:preset_by_label("PUSH THE IRON")
if preset == nil then print("no preset"); close_session(); return end
plug:load_preset(preset)
control(proc, "drive"):set_value(held("drive", 2), PBD.GroupControlDisposition.NoGroup)
control(proc, "load"):set_value(held("load", 2), PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep(2000000)
show(proc)
Session:save_state("", false, false, false, false, false)
close_session()
print("STEP-DONE")
EOF
  if ardour_step program "$project" "$work/program.lua"; then
    values_match "$(values_of program)" 2 0 2 -0.5 0
    check "$fmt program then edits" $? "PUSH THE IRON, then DRIVE 2 and LOAD 1.5k at once, two seconds later: $(values_of program)"
  else
    check "$fmt program then edits" 1 "the step failed $tries times: $(grep -v '^\[' "$work/program.out" | tail -1)"
  fi

  # 3. Saved, closed, reopened: Ardour loads the project and announces its last preset again.
  cat >"$work/reopen.lua" <<EOF
dofile("$work/common.lua")
load_session("$project", "$name")
ARDOUR.LuaAPI.usleep(2000000)
show(the_plugin())
close_session()
print("STEP-DONE")
EOF
  if ardour_step reopen "$project" "$work/reopen.lua"; then
    values_match "$(values_of reopen)" 2 0 2 -0.5 0
    check "$fmt reopen" $? "after save and reopen: $(values_of reopen)"
  else
    check "$fmt reopen" 1 "the step failed $tries times: $(grep -v '^\[' "$work/reopen.out" | tail -1)"
  fi

  # 4. Export against the renderer with the same values.
  local settings=(--source 0 --load 2 --output -0.5 --mod 0 --offline --trim-latency --quiet)
  "$render" "$work/bass.wav" "$work/render-2.wav" --drive 2 "${settings[@]}" >/dev/null
  if ardour_export "$project" "$work/$fmt-export.wav"; then
    local cmp; cmp=$($python scripts/host_check.py difference "$work/$fmt-export.wav" "$work/render-2.wav")
    local diff; diff=$(awk '{ print $4 }' <<<"$cmp")
    awk -v d="$diff" 'BEGIN { exit !(d < 1e-6) }'
    check "$fmt export" $? "Ardour's export against orva-render --drive 2 ${settings[*]}: $cmp"
  else
    check "$fmt export" 1 "Ardour's export failed $tries times: $(tail -1 "$work/export.out")"
  fi

  # 5. A DRIVE step from 2 to 8 on an automation lane, 319 samples into a 1024-sample block. The lane
  #    counts in musical time (12.5 samples a tick at 48 kHz and 120 bpm): the step sits on a tick.
  local position=$((94 * 1024 + 319))
  cat >"$work/automate.lua" <<EOF
dofile("$work/common.lua")
load_session("$project", "$name")
local c = control(the_plugin(), "drive")
local list = c:alist()
list:clear_list()
list:set_interpolation(Evoral.InterpolationStyle.Discrete)
list:add(Temporal.timepos_t(0), held("drive", 2), false, false)
list:add(Temporal.timepos_t($position), held("drive", 8), false, false)
local points = 0
for _ in list:events():iter() do points = points + 1 end
print("POINTS " .. points)
c:set_automation_state(ARDOUR.AutoState.Play)
Session:save_state("", false, false, false, false, false)
close_session()
print("STEP-DONE")
EOF
  "$render" "$work/bass.wav" "$work/render-8.wav" --drive 8 "${settings[@]}" >/dev/null
  if ardour_step automate "$project" "$work/automate.lua" && ardour_export "$project" "$work/$fmt-automated.wav"; then
    local land; land=$($python scripts/host_check.py landing "$work/$fmt-automated.wav" "$work/render-2.wav" \
      "$work/render-8.wav" "$position")
    local offset; offset=$(awk '{ print $4 }' <<<"$land")
    if [[ $fmt == vst3 ]]; then
      # the VST3 client applies a block's last automated value from the block's start
      [[ $offset =~ ^-?[0-9]+$ ]] && ((offset >= -1024 - 3 && offset <= 3))
      check "$fmt automation" $? "DRIVE step at sample $position lands $offset samples from it (allowed: its host block's start up to 3 after): $land"
    else
      [[ $offset =~ ^-?[0-9]+$ ]] && ((offset >= -3 && offset <= 3))
      check "$fmt automation" $? "DRIVE step at sample $position lands $offset samples from it (allowed: within 3): $land"
    fi
  else
    check "$fmt automation" 1 "automating or exporting failed $tries times"
  fi
}

if [[ -n "$vst3_uid" ]]; then
  run_ardour_checks vst3
else
  check "vst3 scan" 1 "Ardour's VST3 scanner did not take the bundle in $tries tries"
fi
run_ardour_checks lv2
run_ardour_checks lv2-mono

# An earlier project: made in Ardour with the earlier build's LV2 (the same URI, its settings in the
# state only), then opened with this build and saved and reopened twice; each export must still be
# PUSH THE IRON with DRIVE 7.25 and LOAD 1.5k.
run_earlier_project_check() {
  local project=$work/earlier-project name=earlier-project
  rm -rf "$HOME/.lv2/Orva DI.lv2"; cp -r "$EARLIER_LV2" "$HOME/.lv2/Orva DI.lv2"
  cat >"$work/earlier.lua" <<EOF
dofile("$work/common.lua")
create_session("$project", "$name", 48000)
local track = Session:new_audio_track(1, 1, nil, 1, "bass", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, "$uri", ARDOUR.PluginType.LV2, "")
if proc:isnil() then print("no plug-in $uri"); close_session(); return end
track:add_processor_by_index(proc, 0, nil, true)
local out = track:output()
out:disconnect_all(nil)
out:audio(0):connect("Master/audio_in 1")
out:audio(0):connect("Master/audio_in 2")
local plug = proc:to_insert():plugin(0)
plug:load_preset(plug:preset_by_label("PUSH THE IRON"))
ARDOUR.LuaAPI.usleep(1000000)
control(proc, "drive"):set_value(7.25, PBD.GroupControlDisposition.NoGroup)
control(proc, "load"):set_value(2, PBD.GroupControlDisposition.NoGroup)
ARDOUR.LuaAPI.usleep(2000000)
Session:save_state("", false, false, false, false, false)
close_session()
print("STEP-DONE")
EOF
  local made=0
  ardour_step earlier "$project" "$work/earlier.lua" && made=1
  rm -rf "$HOME/.lv2/Orva DI.lv2"; cp -r "$artefacts/LV2/Orva DI.lv2" "$HOME/.lv2/"
  find "$HOME/.lv2" -exec touch -d '-1 minute' {} +
  if ((made == 0)); then
    check "earlier project" 1 "Ardour could not make a project with the earlier LV2: $(grep -v '^\[' "$work/earlier.out" | tail -1)"
    return
  fi
  local saved; saved=$(grep -o '<Port symbol="[a-z]*" value="[^"]*"' "$project/$name.ardour" | wc -l)
  echo "INFO earlier project: the project holds $saved control port values and the state $(ls "$project"/plugins/*/*/state.ttl 2>/dev/null | wc -l) saved state(s) with$(grep -l StateString "$project"/plugins/*/*/state.ttl >/dev/null 2>&1 || echo "out") the key :StateString"
  $python scripts/host_check.py add-region "$project" "$work/bass.wav" || { check "earlier region" 1 "could not add the bass line"; return; }
  "$render" "$work/bass.wav" "$work/render-earlier.wav" --preset 3 --drive 7.25 --load 2 --offline --trim-latency --quiet >/dev/null

  cat >"$work/resave.lua" <<EOF
dofile("$work/common.lua")
load_session("$project", "$name")
ARDOUR.LuaAPI.usleep(2000000)
show(the_plugin())
Session:save_state("", false, false, false, false, false)
close_session()
print("STEP-DONE")
EOF
  local round
  for round in opened "saved and reopened" "saved and reopened again"; do
    if [[ $round != opened ]] && ! ardour_step resave "$project" "$work/resave.lua"; then
      check "earlier project $round" 1 "the step failed $tries times: $(grep -v '^\[' "$work/resave.out" | tail -1)"
      return
    fi
    [[ $round != opened ]] && echo "INFO earlier project $round: Ardour shows $(values_of resave)"
    if ardour_export "$project" "$work/earlier-export.wav"; then
      local cmp; cmp=$($python scripts/host_check.py difference "$work/earlier-export.wav" "$work/render-earlier.wav")
      awk -v d="$(awk '{ print $4 }' <<<"$cmp")" 'BEGIN { exit !(d < 1e-6) }'
      check "earlier project $round" $? "export against orva-render --preset 3 --drive 7.25 --load 2: $cmp"
    else
      check "earlier project $round" 1 "Ardour's export failed $tries times: $(tail -1 "$work/export.out")"
    fi
  done
}
if [[ -n ${EARLIER_LV2:-} ]]; then
  run_earlier_project_check
else
  echo "SKIP earlier project: set EARLIER_LV2 to an earlier build's LV2 bundle"
fi

# jalv: DRIVE 0 for three seconds of 110 Hz tone, then "drive = 10" typed into its console; the
# share of the output's energy in the harmonics must move.
run_jalv_check() {
  local server=orva-check-$$ fifo=$work/jalv.in
  jackd --no-realtime -n "$server" -d dummy -r 48000 -p 1024 >"$work/jackd.out" 2>&1 &
  jack_pids+=($!)
  export JACK_DEFAULT_SERVER=$server
  if ! timeout 10 jack_wait -w >/dev/null 2>&1; then check "lv2 jalv" 1 "the JACK dummy server did not start"; return; fi
  mkfifo "$fifo"
  jalv -n orva -c drive=0 "$uri" <"$fifo" >"$work/jalv.out" 2>&1 &
  jack_pids+=($!)
  exec 9>"$fifo"
  jack_metro -n tone -b 20 -f 110 -A 0.5 -D 2900 >/dev/null 2>&1 &
  jack_pids+=($!)
  sleep 2
  # jalv's audio ports: "name<TAB>type<TAB>properties" per port
  local ports port_in port_out
  ports=$(jack_lsp -t -p 2>/dev/null | paste - - - | grep -F 'audio')
  port_in=$(grep '^orva:' <<<"$ports" | grep -F 'input' | head -1 | cut -f1)
  port_out=$(grep '^orva:' <<<"$ports" | grep -F 'output' | head -1 | cut -f1)
  if [[ -z "$port_in" || -z "$port_out" ]]; then
    exec 9>&-
    check "lv2 jalv" 1 "jalv did not run the plug-in: $(tail -1 "$work/jalv.out")"
    return
  fi
  jack_connect tone:20_bpm "$port_in"
  jack_rec -f "$work/jalv.wav" -d 6 "$port_out" >/dev/null 2>&1 &
  local rec=$!
  sleep 3
  echo "drive = 10" >&9
  wait $rec
  exec 9>&-
  if [[ ! -s "$work/jalv.wav" ]]; then check "lv2 jalv" 1 "nothing was recorded from jalv"; return; fi
  local heard; heard=$($python scripts/host_check.py heard "$work/jalv.wav" 3)
  local moved; moved=$(awk '{ print $6 }' <<<"$heard")
  awk -v m="$moved" 'BEGIN { exit !(m > 3 || m < -3) }'
  check "lv2 jalv" $? "\"drive = 10\" typed into jalv's console three seconds in; harmonics' share of the output (dB): $heard"
}
run_jalv_check

echo "$passed passed, $failed failed"
((failed == 0))
