#!/usr/bin/env bash
# The main job of ./build.sh run. Until the recorder program exists, the main
# job is the newest end-to-end tool of the suite; while there is none yet, it
# says what the build holds and what is still to come.
set -euo pipefail
build=$1
shift || true

echo "Built in $build:"
find "$build" -maxdepth 4 -name '*.a' -printf '  library  %P\n' | sort
find "$build" -maxdepth 4 -type f -executable -name '*_test' -printf '  tests    %P\n' | sort
find "$build/bench" -maxdepth 1 -type f -executable -printf '  bench    %P\n' 2>/dev/null | sort

cat <<'TXT'

No end-to-end program exists yet: the platform layer and the foundation
libraries are built and tested (./build.sh test), the recorder, player and
the other programs are not. See README.md for what works.
TXT
