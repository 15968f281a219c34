#!/usr/bin/env bash
# tools/check-symbols.sh <build dir>
# Every shared library of ours exports only its own interface, and no program
# defines a symbol that a shared library it loads also exports: a static
# library must not end up in two modules of one process.
set -euo pipefail
build=${1:?usage: check-symbols.sh <build dir>}
fail=0
# The interface each library may export (demangled names, extended regex).
# libSelmark.so exports the classes of its export list, each whole.
selmark_classes=$(grep -Ev '^\s*(#|$)' "$(dirname "$0")/../common/selmark-exports.txt" | paste -sd'|')
# libGavinor.so exports the names of its export list, classes and namespaces whole.
gavinor_names=$(grep -Ev '^\s*(#|$)' "$(dirname "$0")/../legacy/gavinor/exports.txt" | paste -sd'|')
declare -A allowed=(
  [libTobrell.so]='chxTobrell'
  [libTessaly.so]='^Dll(GetClassObject|CanUnloadNow|RegisterServer|UnregisterServer)$'
  [libOrvalle.so]='^(StartWatch|GetData|StopWatch)$'
  [libtamberlo-audio.so]='^tamberlo_audio_backend_1$'
  [libtamberlo-video.so]='^tamberlo_video_backend_1$'
  [libtamberlo-module-probe.so]='^tamberlo_module_probe_answer$'
  [libSelmark.so]="^((vtable|typeinfo|typeinfo name) for )?(${selmark_classes})(::|$)"
  [libFerrand.so]='^((vtable|typeinfo|typeinfo name) for )?(cFerrand|cAudioChannel|CWavePlaybackHandler|CWaveBufferQueue)(::|$)'
  [libNorbick.so]='^((vtable|typeinfo|typeinfo name) for )?(ctqAnnotationManager|CNorbickApp)(::|$)'
  [libGavinor.so]="^((vtable|typeinfo|typeinfo name) for )?(${gavinor_names})(::|$)"
)
exports_of() { nm -D --defined-only "$1" | awk '$2 ~ /[TDBVWRu]/ {print $3}' | sort -u; }
for lib in "${!allowed[@]}"; do
  path=$(find "$build" -name "$lib" -type f | head -n 1)
  [ -n "$path" ] || continue
  extra=$(exports_of "$path" | c++filt | grep -Ev "${allowed[$lib]}" || true)
  if [ -n "$extra" ]; then
    echo "check-symbols: $lib exports more than its interface:"; echo "$extra" | head -n 20
    fail=1
  fi
done
# Our shared libraries by file name; a program's own list of the libraries
# it needs (read from the file, without loading anything) names them.
declare -A ours=()
while IFS= read -r lib; do ours[$(basename "$lib")]=$lib; done \
  < <(find "$build" -type f -name '*.so*' ! -path '*/CMakeFiles/*')
while IFS= read -r program; do
  libs=""
  for needed in $(readelf -d "$program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    [ -n "${ours[$needed]:-}" ] && libs+="${ours[$needed]} "
  done
  [ -n "$libs" ] || continue
  # A copy relocation is no definition of the program's own: the library's
  # object (a vtable an inlined constructor names) copied into the program
  # at load, the one instance both modules use.
  copied=$(readelf -rW "$program" 2>/dev/null | awk '$3 ~ /_COPY$/ {print $5}' | sort -u)
  defined=$(nm --defined-only --extern-only "$program" 2>/dev/null | awk '$2 ~ /[TDBVWR]/ {print $3}' | sort -u |
    comm -23 - <(echo "$copied"))
  for lib in $libs; do
    both=$(comm -12 <(echo "$defined") <(exports_of "$lib"))
    if [ -n "$both" ]; then
      echo "check-symbols: $program and $(basename "$lib") both define:"; echo "$both" | c++filt | head -n 10
      fail=1
    fi
  done
done < <(find "$build" -type f -executable ! -name '*.so*' ! -path '*/CMakeFiles/*' | sort)
[ $fail -eq 0 ] && echo "check-symbols: every shared library exports only its interface; no symbol in two modules"
exit $fail
