#!/usr/bin/env bash
# The main job of ./build.sh run. Until the recorder program exists, the main
# job records 10 seconds of generated speech and a tone through the wave-input
# ASIO driver (Tessaly) and the recorder's engine (tamberlo-record) into
# ~/TamberloRecordings, and shows what it wrote: the channel files, the
# speech-recognition copies and the day's annotation database.
#
# The sound comes as it would from hardware, paced in real time: a private
# sound server plays the speech (espeak-ng) into a null sink "speech" and a
# 440 Hz tone (tamberlo-tonewav) into a null sink "tone"; two ALSA capture
# PCMs of type pulse read the sinks' monitors, and the driver's "Wave
# Device01" and "Wave Device02" name them. The driver is registered in the job's own data root, so the user's
# settings and sound server stay untouched.
set -euo pipefail
build=$1
shift || true

root="${TAMBERLO_RECORDINGS:-$HOME/TamberloRecordings}"
job="Demo"
seconds="${TAMBERLO_RECORD_SECONDS:-10}"
record="$build/tools/record/tamberlo-record"
regsvr="$build/tools/regsvr/tamberlo-regsvr"
regset="$build/tools/regset/tamberlo-regset"
tonewav="$build/tools/tonewav/tamberlo-tonewav"
tessaly="$build/asiodriver/libTessaly.so"

for program in pulseaudio pactl paplay parec espeak-ng; do
  command -v "$program" >/dev/null || { echo "main job: $program is missing (see tools/debian-packages.txt)" >&2; exit 1; }
done
ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
  { echo "main job: the ALSA pulse plugin is missing (libasound2-plugins)" >&2; exit 1; }

work=$(mktemp -d /tmp/tamberlo-main-job-XXXXXX)
chmod 700 "$work"
daemon_pid=""
player_pids=()
cleanup() {
  local pid
  for pid in "${player_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ -n "$daemon_pid" ]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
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
"$tonewav" "$work/tone.wav" 440 $(( ${seconds%.*} + 60 ))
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
# A new recorder configuration each run, with one channel per driver input.
export PROGRAMDATA="${TAMBERLO_MAIN_JOB_DATA:-$root/.main-job-data}"
mkdir -p "$PROGRAMDATA"
rm -f "$PROGRAMDATA/Tamberlo/Recorder/CoreRecorderConfig.xml"
"$regsvr" -s "$tessaly"
"$regset" 'SOFTWARE\ASIO\Tessaly' 'Wave Device01' 'Tamberlo Speech'
"$regset" 'SOFTWARE\ASIO\Tessaly' 'Wave Device02' 'Tamberlo Tone'

"$record" --device asio --driver Tessaly --root "$root" --job "$job" --seconds "$seconds" "$@"

echo
echo "Files of job '$job' under $root/$job (bytes, path):"
find "$root/$job" -type f ! -name '*.lock' -printf '%10s  %P\n' | sort -k2
echo
day=$(date +%Y%m%d)
for db in "$root/$job/Databases/$job~$day.xml"; do
  if [ -f "$db" ]; then
    echo "Day database $db:"
    cat "$db"
  fi
done
