#!/usr/bin/env bash
# Sets up and builds the suite on Debian 12, then runs the main job or the tests.
#   ./build.sh run    install what the build needs, build, run the main job
#   ./build.sh test   install what the build needs, build the test trees, run every test
#   ./build.sh build  install and build only (release tree)
#   ./build.sh package  install, build the release tree and make the Debian package
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
JOBS=$(nproc 2>/dev/null || echo 2)
# Test processes run two to a core: the suites wait on real-time sound
# streams, child programs and the disk more than they compute (at one per
# core the two-core run kept its cores less than half busy).
TEST_JOBS=$((JOBS * 2))

# ccache: paths under the checkout are hashed relative to it and the working
# folder is not hashed, so a clone at another path reuses the cache.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=true CCACHE_COMPILERCHECK=content
# The test trees share a precompiled header of the test framework, which
# ccache serves when it is sloppy about the header's macros and time macros.
# It stays strict about headers written while a compile runs: an object made
# while a checkout's files were being switched (a rebase, a stash) is never
# stored under the headers found afterwards.
export CCACHE_SLOPPINESS=pch_defines,time_macros
# A hit still hashes every header the compile reads, the 130 MB precompiled
# header included; the inode cache keeps each file's hash while the file is
# unchanged, so a hit costs a few milliseconds instead of a second.
export CCACHE_INODECACHE=true
# ccache keys every compile on the locale variables (they change the
# compiler's messages), so compiles run under one fixed locale: a shell or a
# machine with another (a bare system sets none) still finds what was built.
compile_env() { env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG=C.UTF-8 "$@"; }

# Debian packages the build and the tests need; one per line in tools/debian-packages.txt.
mapfile -t PACKAGES < <(grep -vE '^\s*(#|$)' tools/debian-packages.txt)

phase_start=0
phase() { phase_start=$(date +%s); echo "== $1"; }
phase_end() { echo "== done in $(( $(date +%s) - phase_start )) s"; }

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  phase "installing ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  phase_end
}

# The tests that prove numbers are written with a decimal point need a locale
# that writes a decimal comma; generate it when the machine lacks it.
ensure_test_locale() {
  grep -qix 'de_DE\.utf-\?8' <<<"$(locale -a 2>/dev/null)" && return 0
  command -v localedef >/dev/null || { echo "localedef missing: decimal-comma tests will be skipped"; return 0; }
  phase "generating locale de_DE.UTF-8"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "localedef failed: decimal-comma tests will be skipped"
  phase_end
}

# How many of a tree's compiles came from the cache, from the tree's own
# ccache log (the global counters mix every build on the machine).
print_cache_hits() {
  local log=$1
  command -v ccache >/dev/null && [ -s "$log" ] || { echo "== ccache: no compiles"; return 0; }
  CCACHE_STATSLOG="$log" ccache --show-log-stats | awk '
    /^ *Hits:/ && !hits { hits = $2; total = $4 }
    END { if (total > 0) printf "== ccache: %d of %d compiles from the cache (%.0f%%)\n", hits, total, 100 * hits / total }'
}

# configure_and_build DIR [target] -- [cmake args...]
configure_and_build() {
  local dir=$1 target=$2; shift 3
  phase "configure and build $dir"
  cmake -S "$ROOT" -B "$dir" -G Ninja "$@" >/dev/null
  rm -f "$dir/ccache-stats.log"
  CCACHE_STATSLOG="$ROOT/$dir/ccache-stats.log" compile_env cmake --build "$dir" -j "$JOBS" ${target:+--target "$target"}
  print_cache_hits "$dir/ccache-stats.log"
  phase_end
}

# The fuzz tree (tools/fuzz): every reader of outside input under libFuzzer,
# built with clang in build/fuzz. Each target starts from seeds the suite's
# own writers make and runs for FUZZ_SECONDS (30 by default; 0 skips the
# phase), all side by side; a crash, a sanitizer report, a leak, an input
# slower than 10 s or a run past 2 GB fails the phase, and the input that did
# it is left in build/fuzz/findings/. tools/fuzz/run-long.sh runs them longer.
fuzz_build() {
  local dir=$1
  # A tree configured from elsewhere (an older layout) is made again.
  if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^TAMBERLO_FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; then
    rm -rf "$dir"
  fi
  CC=clang CXX=clang++ cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTAMBERLO_FUZZ=ON -DTAMBERLO_TESTS=OFF -DTAMBERLO_BENCH=OFF >/dev/null
  rm -f "$dir/ccache-stats.log"
  CCACHE_STATSLOG="$ROOT/$dir/ccache-stats.log" compile_env cmake --build "$dir" -j "$JOBS" --target fuzz_targets
  print_cache_hits "$dir/ccache-stats.log"
  rm -rf "$dir/seeds"
  "$dir/tools/fuzz/fuzz_seeds" "$dir/seeds"
}

# The libFuzzer options every run uses; the packers get longer inputs, so
# that deeply nested documents are reached.
fuzz_options() {
  local target=$1
  echo -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
  case "$target" in raw_packer|xml_packer) echo -max_len=262144 ;; esac
}

fuzz_tmpdir() {
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then echo /dev/shm; else echo "${TMPDIR:-/tmp}"; fi
}

fuzz_readers() {
  local dir=build/fuzz seconds=${FUZZ_SECONDS:-30} target
  if [ "$seconds" -le 0 ]; then
    echo "== fuzzing skipped (FUZZ_SECONDS=$seconds)"
    return 0
  fi
  phase "configure and build $dir (clang)"
  fuzz_build "$dir"
  phase_end
  local targets=()
  for target in "$dir"/tools/fuzz/*_fuzz; do targets+=("$(basename "${target%_fuzz}")"); done
  # Every target at once (each fuzzer is one process); each one's output goes
  # to its log, shown whole when it fails and by its closing figures otherwise.
  phase "fuzz ${#targets[@]} readers for $seconds s"
  local pids=() failed=0 i=0
  mkdir -p "$dir/findings"
  for target in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$target"
    # The readers' files are written in memory where the machine has it: the
    # durable writes some targets make would otherwise wait on the disk.
    # shellcheck disable=SC2046
    TMPDIR=$(fuzz_tmpdir) "$dir/tools/fuzz/${target}_fuzz" -max_total_time="$seconds" $(fuzz_options "$target") \
      -artifact_prefix="$dir/findings/${target}-" "$dir/corpus/$target" "$dir/seeds/$target" \
      > "$dir/${target}-fuzz.log" 2>&1 &
    pids+=($!)
  done
  for target in "${targets[@]}"; do
    if wait "${pids[$i]}"; then
      echo "-- $target: $(grep -E '^(Done|stat::number_of_executed_units)' "$dir/${target}-fuzz.log" | tr '\n' ' ')"
    else
      echo "-- $target FAILED:"; tail -n 60 "$dir/${target}-fuzz.log"
      failed=1
    fi
    i=$((i + 1))
  done
  phase_end
  return $failed
}

# Every benchmark of the release tree once at a small size
# (TAMBERLO_BENCH_SIZE=small, bench/BenchFigures.h), so that each keeps
# working; their figures mean nothing then. One that fails, reports an error
# or prints no figure fails the phase.
BENCHES_OF_GOOGLE_BENCHMARK=(encode_path_bench media_decode_bench media_position_bench hxv_navigation_bench
  mixer_bench mixdown_bench avi_export_bench sealing_file_bench sealing_copy_bench sealing_bench xml_load_bench
  player_bench player_search_bench annotations_open_bench)
BENCHES_OF_THEIR_OWN=(utility_start_bench recorder_cpu_bench recorder_scale_bench)
bench_small() {
  local dir=$1 failed=0 b log args
  phase "benchmarks at a small size"
  mkdir -p "$dir/bench-small"
  for b in "${BENCHES_OF_GOOGLE_BENCHMARK[@]}" "${BENCHES_OF_THEIR_OWN[@]}"; do
    log="$dir/bench-small/$b.log"
    args=()
    [[ " ${BENCHES_OF_GOOGLE_BENCHMARK[*]} " == *" $b "* ]] && args=(--benchmark_min_time=0.01)
    if TAMBERLO_BENCH_SIZE=small "$dir/bench/$b" "${args[@]}" >"$log" 2>&1 &&
      ! grep -q 'ERROR OCCURRED' "$log" && grep -qE '(^scale channels=| (bare_)?ratio=)' "$log"; then
      echo "-- $b: $(grep -E '(^scale channels=| (bare_)?ratio=)' "$log" | tr '\n' ';')"
    else
      echo "-- $b FAILED:"
      tail -n 40 "$log"
      failed=1
    fi
  done
  phase_end
  return $failed
}

# The release tree: the programs users run, and the unit and integration
# tests built as those programs are (the test command runs them there too:
# races the sanitizer trees are too slow to show). One configuration for
# every command, so its objects are built once and shared.
release_tree() {
  configure_and_build build/release "" -- -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMBERLO_SANITIZE=OFF -DTAMBERLO_TESTS=ON
}

# The Debian package of the release tree (cmake/TamberloPackage.cmake):
# build/release/tamberlo-suite_<version>_<arch>.deb, named in PACKAGE.
make_package() {
  phase "Debian package"
  rm -f build/release/tamberlo-suite_*.deb
  if ! (cd build/release && cpack -G DEB > cpack.log 2>&1); then
    cat build/release/cpack.log
    return 1
  fi
  PACKAGE=$(ls "$ROOT"/build/release/tamberlo-suite_*.deb)
  echo "package: $PACKAGE ($(du -h "$PACKAGE" | cut -f1))"
  phase_end
}

cmd=${1:-}
case "$cmd" in
  package)
    install_packages
    release_tree
    make_package
    ;;
  build|run)
    install_packages
    release_tree
    if [ "$cmd" = run ]; then
      shift
      phase "main job"
      "$ROOT/tools/run-main-job.sh" "$ROOT/build/release" "$@"
      phase_end
    fi
    ;;
  test)
    install_packages
    ensure_test_locale
    # The build trees take about 20 GB and the tests write some GB more into
    # TMPDIR at a time; a disk that fills fails tests far from the cause.
    for folder in "$ROOT" "${TMPDIR:-/tmp}"; do
      free_gb=$(( $(df -Pk "$folder" | awk 'NR == 2 { print $4 }') / 1048576 ))
      [ "$free_gb" -ge 30 ] || echo "warning: $free_gb GB free in $folder; the test command needs about 30 GB"
    done
    configure_and_build build/test "" -- -DCMAKE_BUILD_TYPE=Debug -DTAMBERLO_SANITIZE=ON
    # Folders include only along the allowed edges; shared libraries export
    # only their interface and share no static library with the program;
    # every XML text is parsed through the one bounded parse.
    phase "include edges and symbols"
    cmake -DROOT="$ROOT" -DTABLE="$ROOT/cmake/include-edges.txt" -P "$ROOT/cmake/CheckIncludeEdges.cmake"
    "$ROOT/tools/check-symbols.sh" build/test
    "$ROOT/tools/check-xml-readers.sh" "$ROOT" build/test
    phase_end
    # The package of the release tree, its contents checked; the launcher's
    # tests install it (TAMBERLO_PACKAGE) into a private root.
    release_tree
    make_package
    phase "package contents"
    "$ROOT/tools/check-package.sh" "$PACKAGE" build/release
    phase_end
    export TAMBERLO_PACKAGE=$PACKAGE
    phase "unit and integration tests"
    rm -rf build/test/gtest-results
    ctest --test-dir build/test -j "$TEST_JOBS" --output-on-failure --timeout 600 | tee build/test/ctest.log
    phase_end
    # The threaded libraries' tests again, under ThreadSanitizer, in a small
    # tree of their own (only the tsan_tests target is built).
    configure_and_build build/tsan tsan_tests -- -DCMAKE_BUILD_TYPE=Debug \
      -DTAMBERLO_SANITIZE=OFF -DTAMBERLO_TSAN=ON -DTAMBERLO_BENCH=OFF
    phase "threaded tests under ThreadSanitizer"
    # The tree's tests carry their ThreadSanitizer options (tools/tsan.supp).
    rm -rf build/tsan/gtest-results
    ctest --test-dir build/tsan -j "$TEST_JOBS" --output-on-failure --timeout 600 | tee build/tsan/ctest.log
    phase_end
    # The same suites in the release tree (built above with the package),
    # as fast as the programs users run.
    phase "unit and integration tests in the release tree"
    rm -rf build/release/gtest-results
    ctest --test-dir build/release -j "$TEST_JOBS" --output-on-failure --timeout 600 | tee build/release/ctest.log
    phase_end
    bench_small build/release
    fuzz_readers
    # One closing line for the test trees (a failure has already stopped the
    # script), counting the cases each suite's report lists; a case that
    # skipped itself (a privilege or device this machine lacks) is not a pass,
    # and the skips are listed by their reason, so that a new one shows.
    reports=(build/test/gtest-results/*.xml build/tsan/gtest-results/*.xml build/release/gtest-results/*.xml)
    cases=$(cat "${reports[@]}" | grep '<testcase ' || true)
    total=$(grep -c '<testcase ' <<<"$cases" || true)
    skipped=$(grep -c 'result="skipped"' <<<"$cases" || true)
    reasons=$("$ROOT/tools/skip-reasons.sh" "${reports[@]}" | awk -F '\t' '{ printf "%s%s: %s", (NR > 1 ? "; " : ""), $1, $2 }')
    echo "tests: $((total - skipped)) passed, $skipped skipped${reasons:+ ($reasons)}, 0 failed"
    ;;
  fuzz)
    # The fuzz phase of the test command alone (FUZZ_SECONDS as there).
    fuzz_readers
    ;;
  bench-small)
    # The test command's benchmark phase alone, over the built release tree.
    bench_small build/release
    ;;
  fuzz-build)
    # The fuzz tree and its seeds, for tools/fuzz/run-long.sh.
    fuzz_build build/fuzz
    ;;
  *)
    echo "usage: $0 run|test|build|package|fuzz" >&2
    exit 2
    ;;
esac
