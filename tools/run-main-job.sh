#!/usr/bin/env bash
# The main job of ./build.sh run: the recorder program Ostravel records
# generated speech and a tone through the wave-input ASIO driver (Tessaly)
# into ~/TamberloRecordings, twice in one run as a day with a recess has it:
# 10 seconds, a stop, a short recess, 10 seconds more and a stop. The job
# starts it on the user's display (or on a private Xvfb when there is none),
# presses Record and later Stop on its window as a user would (xdotool:
# Ctrl+R, then Ctrl+T and Alt+Y for "Stop Recording?"), closes it, shows what
# it wrote (each recording's channel files, the speech-recognition copies and
# the day's annotation database) and saves a screenshot of the running window
# beside the recordings. Before closing the recorder it opens the player on
# the day just recorded, plays it and saves the player's screenshot too.
#
# The sound comes as it would from hardware, paced in real time: a private
# sound server plays the speech (espeak-ng) into a null sink "speech" and a
# 440 Hz tone (tamberlo-tonewav) into a null sink "tone"; two ALSA capture
# PCMs of type pulse read the sinks' monitors, and the driver's "Wave
# Device01" and "Wave Device02" name them. The driver is registered in the job's own data root, so the user's
# settings and sound server stay untouched.
#
#   tools/run-main-job.sh <release build tree | installed program folder>
#
# Given the program folder of an installation (/usr/lib/tamberlo, where every
# program and library lies side by side), the job runs the installed
# programs and makes its tone with sox.
set -euo pipefail
build=$1
shift || true

root="${TAMBERLO_RECORDINGS:-$HOME/TamberloRecordings}"
job="Demo"
seconds="${TAMBERLO_RECORD_SECONDS:-10}"
if [ -x "$build/Ostravel" ]; then
  installed=1
  ostravel="$build/Ostravel"
  regsvr="$build/tamberlo-regsvr"
  regset="$build/tamberlo-regset"
  tessaly="$build/libTessaly.so"
  pellucan="$build/Pellucan"
else
  installed=0
  ostravel="$build/recorder/app/Ostravel"
  regsvr="$build/tools/regsvr/tamberlo-regsvr"
  regset="$build/tools/regset/tamberlo-regset"
  tonewav="$build/tools/tonewav/tamberlo-tonewav"
  tessaly="$build/asiodriver/libTessaly.so"
  pellucan="$build/player/Pellucan"
fi

for program in pulseaudio pactl paplay parec espeak-ng xdotool import Xvfb dbus-daemon; do
  command -v "$program" >/dev/null || { echo "main job: $program is missing (see tools/debian-packages.txt)" >&2; exit 1; }
done
ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
  { echo "main job: the ALSA pulse plugin is missing (libasound2-plugins)" >&2; exit 1; }

work=$(mktemp -d /tmp/tamberlo-main-job-XXXXXX)
chmod 700 "$work"
daemon_pid=""
player_pids=()
ostravel_pid=""
xvfb_pid=""
bus_pid=""
player_link=""
cleanup() {
  local pid
  if [ -n "$ostravel_pid" ]; then
    kill "$ostravel_pid" 2>/dev/null || true
    wait "$ostravel_pid" 2>/dev/null || true
  fi
  for pid in "$bus_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  for pid in "${player_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
  [ -n "$player_link" ] && rm -f "$player_link"
  rm -rf "$work"
}
trap cleanup EXIT

# A private sound server: its runtime, state and client settings in the work folder.
export XDG_RUNTIME_DIR="$work" PULSE_RUNTIME_PATH="$work/pulse" PULSE_STATE_PATH="$work/state"
export PULSE_CLIENTCONFIG="$work/client.conf"
unset PULSE_SERVER
echo "autospawn = no" > "$PULSE_CLIENTCONFIG"
as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(--system=false)
HOME="$work" pulseaudio "${as_user[@]}" --daemonize=no -n --exit-idle-time=-1 --use-pid-file=false \
  --disallow-exit=false --log-target="file:$work/daemon.log" -L "module-native-protocol-unix auth-anonymous=1" \
  -L "module-null-sink sink_name=speech rate=16000 channels=2" \
  -L "module-null-sink sink_name=tone rate=16000 channels=2" &
daemon_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "main job: the sound server did not start; see its log:" >&2; cat "$work/daemon.log" >&2; exit 1; }

# The players ask for a short latency, which keeps the sinks (and so the
# capture through their monitors) running in small steps.
espeak-ng -w "$work/speech.wav" "This is the recorder's main job. The court is in session. \
Speech and a tone are recorded through the wave input driver, one file per channel."
if [ "$installed" -eq 1 ]; then
  sox -q -n -r 16000 -c 2 -b 16 "$work/tone.wav" synth $(( ${seconds%.*} + 60 )) sine 440 gain -6
else
  "$tonewav" "$work/tone.wav" 440 $(( ${seconds%.*} + 60 ))
fi
# play_loop SINK FILE: plays the file over and over; on SIGTERM ends with its player.
play_loop() {
  local player=""
  trap '[ -n "$player" ] && kill "$player" 2>/dev/null; exit 0' TERM
  while :; do
    paplay --latency-msec=20 --device="$1" "$2" &
    player=$!
    wait "$player" || break
  done
}
play_loop speech "$work/speech.wav" &
player_pids+=($!)
play_loop tone "$work/tone.wav" &
player_pids+=($!)
# A new null sink renders its first block of two seconds before it follows
# the players' latency; the capture starts once both monitors deliver.
for sink in speech tone; do
  timeout 10 sh -c "parec --latency-msec=20 --device=$sink.monitor 2>/dev/null | head -c 6400 >/dev/null" ||
    { echo "main job: the sink '$sink' does not deliver" >&2; exit 1; }
done

# Capture PCMs on the sinks' monitors; the driver finds them by description.
cat > "$work/asound.conf" <<CONF
pcm.tamberlo_speech {
  type pulse
  device "speech.monitor"
  hint { show on description "Tamberlo Speech" }
}
pcm.tamberlo_tone {
  type pulse
  device "tone.monitor"
  hint { show on description "Tamberlo Tone" }
}
CONF
export ALSA_CONFIG_PATH="$work/asound.conf"

# The driver, registered in the job's data root with the two devices.
# A new recorder configuration each run.
export PROGRAMDATA="${TAMBERLO_MAIN_JOB_DATA:-$root/.main-job-data}"
mkdir -p "$PROGRAMDATA"
rm -f "$PROGRAMDATA/Tamberlo/Recorder/CoreRecorderConfig.xml"
"$regsvr" -s "$tessaly"
"$regset" 'SOFTWARE\ASIO\Tessaly' 'Wave Device01' 'Tamberlo Speech'
"$regset" 'SOFTWARE\ASIO\Tessaly' 'Wave Device02' 'Tamberlo Tone'

# The recorder's configuration: the driver by name and one recorder, named
# after the machine as the recorder names its first one, with a channel for
# each of the driver's four inputs (a recorder without channels records
# nothing).
install -d -m 770 "$PROGRAMDATA/Tamberlo/Recorder"
location=$(hostname)
cat > "$PROGRAMDATA/Tamberlo/Recorder/CoreRecorderConfig.xml" <<XML
<CoreRecorderConfig>
    <InputDevice>Tessaly</InputDevice>
    <InputDeviceType>ASIO</InputDeviceType>
    <objectcollectioncount>1</objectcollectioncount>
    <CRecorderConfig>
        <ArchiverAutoStart>0</ArchiverAutoStart>
        <CRC>0</CRC>
        <EnableScheduler>0</EnableScheduler>
        <EnableVideo>0</EnableVideo>
        <EnableVideoRecorder>0</EnableVideoRecorder>
        <AnnotatorPort>19900</AnnotatorPort>
        <ConnectionPort>19800</ConnectionPort>
        <FrameRate>0</FrameRate>
        <InputFormatIndex>0</InputFormatIndex>
        <MultiVideoFrameRate>0</MultiVideoFrameRate>
        <NetCommanderPort>0</NetCommanderPort>
        <OutputFormatIndex>0</OutputFormatIndex>
        <PlayerPort>19700</PlayerPort>
        <VideoEncodingType>0</VideoEncodingType>
        <MpegVersion>1</MpegVersion>
        <Quality>3</Quality>
        <AnnotatorIP />
        <ArchivePath />
        <AudioPath>$root/</AudioPath>
        <Location>$location</Location>
        <NetCommanderIP />
        <PlayerIP />
        <RecorderVersion />
        <SelectedVideoName />
        <enabledVOX>0</enabledVOX>
        <dwDefaultAudioTriggerDuration>30</dwDefaultAudioTriggerDuration>
        <dwDefaultPreRecordDuration>100</dwDefaultPreRecordDuration>
        <dwDefaultPreRecordDuration>100</dwDefaultPreRecordDuration>
        <lDefaultAudioOffLevel>-65</lDefaultAudioOffLevel>
        <lDefaultAudioOnLevel>-55</lDefaultAudioOnLevel>
        <objectcollectioncount>4</objectcollectioncount>
        <ChxVirtualChannel>
            <channelIndex>0</channelIndex>
            <description>Input 1</description>
            <channelMapCount>1</channelMapCount>
            <channelMap>0</channelMap>
        </ChxVirtualChannel>
        <ChxVirtualChannel>
            <channelIndex>1</channelIndex>
            <description>Input 2</description>
            <channelMapCount>1</channelMapCount>
            <channelMap>1</channelMap>
        </ChxVirtualChannel>
        <ChxVirtualChannel>
            <channelIndex>2</channelIndex>
            <description>Input 3</description>
            <channelMapCount>1</channelMapCount>
            <channelMap>2</channelMap>
        </ChxVirtualChannel>
        <ChxVirtualChannel>
            <channelIndex>3</channelIndex>
            <description>Input 4</description>
            <channelMapCount>1</channelMapCount>
            <channelMap>3</channelMap>
        </ChxVirtualChannel>
        <count>0</count>
    </CRecorderConfig>
</CoreRecorderConfig>
XML

# A display and a session bus of the job's own when the user has none.
if [ -z "${DISPLAY:-}" ]; then
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "main job: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
  export DISPLAY=":$(head -1 "$work/display")"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  dbus-daemon --session --fork --print-address=1 --print-pid=1 > "$work/bus"
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p "$work/bus")
  bus_pid=$(sed -n 2p "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
fi

# The recorder logs beside itself where it may write there, else into a
# folder of the user's (the state folder; before that rule, the data root's
# log folder): the job reads the one the recorder writes.
logs=("$(dirname "$ostravel")/log" "${XDG_STATE_HOME:-$HOME/.local/state}/tamberlo" "$PROGRAMDATA/Tamberlo/log")
for folder in "${logs[@]}"; do
  [ -f "$folder/CoreRecorderSystem__accumulating.log" ] &&
    mv -f "$folder/CoreRecorderSystem__accumulating.log" "$folder/CoreRecorderSystem__accumulating.log.previous"
done
log=""
log_found() {
  local folder
  for folder in "${logs[@]}"; do
    [ -f "$folder/CoreRecorderSystem__accumulating.log" ] && log="$folder/CoreRecorderSystem__accumulating.log" && return 0
  done
  return 1
}
day=$(date +%Y%m%d)
database="$root/$job/Databases/$job~$day.xml"
# count_in FILE TEXT: how many times the text stands in the file (0 without it).
count_in() { { grep -o "$2" "$1" 2>/dev/null || true; } | wc -l; }
# wait_for SECONDS COMMAND...: polls until the command succeeds.
wait_for() {
  local tries=$(( $1 * 10 ))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# What an earlier run of the day left in the database is not this run's.
touch "$work/started"
started_before=$(count_in "$database" 'Recording Started')
stopped_before=$(count_in "$database" 'Recording Stopped')
"$ostravel" "$root~$job" > "$work/ostravel.out" 2>&1 &
ostravel_pid=$!
# Installed, the recorder runs the configuration program Quillop from its
# folder at every start and waits for it: the job leaves the settings as it
# wrote them (Escape, the dialog's Cancel), as a user would who has nothing
# to change. The build keeps Quillop in a folder of its own, so the
# recorder from the build tree starts without it.
if [ "$installed" -eq 1 ]; then
  settings_found() { settings=$(xdotool search --onlyvisible --name '^Record Session Settings$' 2>/dev/null | head -1) && [ -n "$settings" ]; }
  wait_for 30 settings_found || { echo "main job: the recorder did not start Quillop" >&2; cat "$work/ostravel.out" >&2; exit 1; }
  echo "Quillop is running (window $settings); leaving the settings as they are"
  xdotool windowfocus --sync "$settings" 2>/dev/null || true
  xdotool key --clearmodifiers Escape
fi
window_found() { window=$(xdotool search --name '^zaDivoruzi$' 2>/dev/null | head -1) && [ -n "$window" ]; }
wait_for 30 window_found || { echo "main job: the recorder's window did not appear" >&2; cat "$work/ostravel.out" >&2; exit 1; }
wait_for 30 log_found || { echo "main job: the recorder wrote no log" >&2; exit 1; }
echo "the recorder's log: $log"
if ! wait_for 30 grep -q 'SystemStart, - EXIT' "$log"; then
  echo "main job: the recorder did not open the capture device; its log says:" >&2
  grep -a 'ERROR' "$log" >&2 || true
  exit 1
fi
echo "Ostravel is running (window $window on $DISPLAY)"
# The answer to "Stop Recording?": Alt+Y on the question's box (its default
# button is No, so that Enter keeps a hearing recording).
answer_stop_question() {
  local box
  box=$(timeout 15 xdotool search --sync --onlyvisible --name '^Ostravel$' 2>/dev/null | head -1)
  [ -n "$box" ] || return 1
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key --clearmodifiers alt+y
}
mkdir -p "$root/$job"
for recording in 1 2; do
  if [ "$recording" -gt 1 ]; then
    echo "a recess of 2 seconds"
    sleep 2
    wait_for 30 grep -q 'the capture device is open again' "$log" ||
      { echo "main job: the recorder did not get ready for the next recording" >&2; exit 1; }
  fi
  echo "recording $recording: pressing Record"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+r
  started() { [ "$(count_in "$database" 'Recording Started')" -ge $((started_before + recording)) ]; }
  wait_for 15 started || { echo "main job: recording $recording did not start" >&2; exit 1; }
  sleep "$seconds"
  if [ "$recording" -eq 1 ]; then
    import -window root "$root/$job/Ostravel-screenshot.png" 2>/dev/null ||
      import -window "$window" "$root/$job/Ostravel-screenshot.png" || echo "main job: no screenshot" >&2
  fi
  echo "recording $recording: pressing Stop and answering Yes"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+t
  answer_stop_question || { echo "main job: no \"Stop Recording?\" question" >&2; exit 1; }
  stopped() { [ "$(count_in "$database" 'Recording Stopped')" -ge $((stopped_before + recording)) ]; }
  wait_for 30 stopped || { echo "main job: recording $recording did not stop" >&2; exit 1; }
done
# The player on the day just recorded, as a user opens it: the recorder's
# "Launch Player" (File, then L) writes the autoload file and starts
# "Pellucan -autoload" from the recorder's folder, where an installation
# keeps every program; the build keeps the player in its own folder, so the
# recorder's folder gets a link to it. The job clicks Play on the player's
# window, lets it play a few seconds through the private sound server,
# saves a screenshot and closes it with its close button.
# The link goes again when the job ends: the build folder's tests start
# the recorder's programs from that folder and must find it as built.
if [ ! -e "$(dirname "$ostravel")/Pellucan" ]; then
  ln -s "$pellucan" "$(dirname "$ostravel")/Pellucan"
  player_link="$(dirname "$ostravel")/Pellucan"
fi
echo "launching the player from the recorder's menu"
xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers alt+f
sleep 0.5
xdotool key --clearmodifiers l
player_found() { player_window=$(xdotool search --name '^Vindrel$' 2>/dev/null | head -1) && [ -n "$player_window" ]; }
if wait_for 30 player_found; then
  echo "Pellucan is running (window $player_window); pressing Play"
  sleep 1
  # The Play button lies at (80, 188) of the player's window.
  xdotool mousemove --window "$player_window" 80 188 click 1
  sleep "${TAMBERLO_PLAY_SECONDS:-4}"
  import -window "$player_window" "$root/$job/Pellucan-screenshot.png" ||
    import -window root "$root/$job/Pellucan-screenshot.png" || echo "main job: no player screenshot" >&2
  # Its close button, at (662, 20).
  xdotool mousemove --window "$player_window" 662 20 click 1
  player_gone() { ! xdotool search --name '^Vindrel$' >/dev/null 2>&1; }
  wait_for 30 player_gone || echo "main job: the player did not close" >&2
  echo "Pellucan closed; screenshot: $root/$job/Pellucan-screenshot.png"
else
  echo "main job: the player's window did not appear" >&2
fi

# The orderly close, as the session ends it.
kill -TERM "$ostravel_pid"
wait "$ostravel_pid" || { echo "main job: Ostravel exited with $?" >&2; }
ostravel_pid=""
echo "Ostravel closed; screenshot: $root/$job/Ostravel-screenshot.png"

echo
echo "Files of job '$job' under $root/$job (bytes, path):"
find "$root/$job" -type f ! -name '*.lock' -printf '%10s  %P\n' | sort -k2
echo
# Every recording names its channel files by its start: one name per recording.
echo "Recordings of this run (channel files per recording):"
find "$root/$job/Recordings" -type f -name '*.mp3' -newer "$work/started" -printf '%f\n' 2>/dev/null | sort | uniq -c
echo
for db in "$root/$job/Databases/$job~$day.xml"; do
  if [ -f "$db" ]; then
    echo "Day database $db:"
    cat "$db"
  fi
done
