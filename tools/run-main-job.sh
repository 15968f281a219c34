#!/usr/bin/env bash
# The main job of ./build.sh run. Until the recorder program exists, the main
# job records 10 seconds from the tone capture device through the recorder's
# engine (tamberlo-record) into ~/TamberloRecordings and shows what it wrote:
# the channel files, the speech-recognition copies, the day's annotation
# database and the recorder configuration.
set -euo pipefail
build=$1
shift || true

root="${TAMBERLO_RECORDINGS:-$HOME/TamberloRecordings}"
job="Demo"
seconds="${TAMBERLO_RECORD_SECONDS:-10}"

"$build/tools/record/tamberlo-record" --root "$root" --job "$job" --seconds "$seconds" "$@"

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
