#!/usr/bin/env bash
# Runs the fuzz targets for as long as asked (or until a target has run ten
# million inputs), as many at a time as the machine has cores (FUZZ_JOBS to
# change it), keeping each target's corpus between runs:
#   tools/fuzz/run-long.sh [seconds per target] [target ...]
# The default is an hour and every target.
# Findings are left in build/fuzz/findings/ (copy one into
# tools/fuzz/regressions/<target>/ once the reader is mended); each target's
# closing figures (executions, coverage) are printed and kept in
# build/fuzz/long-<target>.log.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
seconds=${1:-3600}
shift || true
jobs=${FUZZ_JOBS:-$(nproc)}
dir=build/fuzz
./build.sh fuzz-build
tmp=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp=/dev/shm; fi
mkdir -p "$dir/findings"
run_one() {
  local target=$1 max_len=""
  case "$target" in raw_packer|xml_packer) max_len=-max_len=262144 ;; esac
  mkdir -p "$dir/corpus/$target"
  if TMPDIR=$tmp "$dir/tools/fuzz/${target}_fuzz" -max_total_time="$seconds" -runs=10000000 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 $max_len -artifact_prefix="$dir/findings/${target}-" \
      "$dir/corpus/$target" "$dir/seeds/$target" > "$dir/long-$target.log" 2>&1; then
    echo "-- $target: $(grep -E '^#[0-9]+.*DONE' "$dir/long-$target.log" | tail -1)"
  else
    echo "-- $target FAILED (build/fuzz/long-$target.log):"
    grep -E 'ERROR|SUMMARY|fuzz check failed|Test unit written' "$dir/long-$target.log" | head -5
  fi
}
export -f run_one
export dir seconds tmp
if [ $# -gt 0 ]; then printf '%s\n' "$@"; else ls "$dir"/tools/fuzz/*_fuzz | xargs -n1 basename | sed 's/_fuzz$//'; fi |
  xargs -P "$jobs" -I{} bash -c 'run_one {}'
