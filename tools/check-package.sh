#!/usr/bin/env bash
# Checks the suite's Debian package as the test command builds it:
#
#   tools/check-package.sh <tamberlo-suite_<version>_<arch>.deb> <build tree it was made from>
#
# - its name and control fields: the project's version, this machine's
#   architecture, dependencies found by dpkg-shlibdeps;
# - its files: every program and library the programs load, in the one
#   program folder, with the version file, the pictures, the guide; the
#   commands on the PATH pointing there; desktop entries with their icons;
#   the foot pedal's udev rule; the documents Debian wants; all owned by root;
# - no file holds a path of the checkout or of the build tree;
# - every ELF file's libraries resolve (ldd) inside the package or on the
#   system, and no RPATH or RUNPATH but $ORIGIN is left;
# - the player still carries its resource archive after stripping;
# - an installed program runs from the unpacked package and reports the
#   package's version (the version file beside it);
# - every command on the PATH has a manual page, and answers --help from the
#   package with the text its page is made of;
# - each desktop entry's StartupWMClass is the class of the window its
#   command opens (on a private X server: Xvfb and xdotool);
# - the package is reproducible: CPack run again over the same tree gives
#   the same bytes;
# - lintian finds no error and none of the tags listed below (its warnings
#   are listed).
# The exit code is 1 when a check fails (each failure is named), 2 on a bad
# command line.
set -euo pipefail

[ $# -eq 2 ] && [ -f "$1" ] && [ -d "$2" ] || {
  echo "usage: $0 <package.deb> <build tree>" >&2
  exit 2
}
deb=$(realpath "$1")
build=$(realpath "$2")
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tamberlo-package-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "package check FAILED: $*"
  failures=$((failures + 1))
}

# The name and the control fields.
version=$(sed -n 's/^project(Tamberlo VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "tamberlo-suite_${version}_${arch}.deb" ] ||
  fail "the package is named $(basename "$deb"), not tamberlo-suite_${version}_${arch}.deb"
[ "$(dpkg-deb -f "$deb" Package)" = tamberlo-suite ] || fail "the package is not named tamberlo-suite"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6 libcurl4 libmp3lame0 libgstreamer1.0-0 libpulse0 libasound2; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

folder=usr/lib/tamberlo
dpkg-deb -x "$deb" "$work/root"
root=$work/root
programs=(Ostravel Pellucan Drennick Wendrow Quillop Hestler Lumbrot Carrowin
  tamberlo-sealkey tamberlo-record tamberlo-regsvr tamberlo-regset)
libraries=(libTobrell.so libTessaly.so libSelmark.so libSelmarkD.so libGavinor.so libFerrand.so
  libNorbick.so libOrvalle.so libtamberlo-audio.so libtamberlo-video.so)
commands=(Ostravel Pellucan Drennick Wendrow Quillop Hestler Lumbrot Carrowin tamberlo-sealkey tamberlo-record)
entries=(hestler recorder player sealer launcher)
for program in "${programs[@]}"; do
  [ -f "$root/$folder/$program" ] && [ -x "$root/$folder/$program" ] || fail "no program $folder/$program"
done
for library in "${libraries[@]}"; do
  [ -f "$root/$folder/$library" ] || fail "no library $folder/$library"
done
for file in ver.dat PellucanGuide.html Graphics/Ostravel.png Graphics/HestlerLogo.png \
  Graphics/RecorderZone_4x2.png Graphics/Player/Pellucan.png; do
  [ -s "$root/$folder/$file" ] || fail "no file $folder/$file"
done
for command in "${commands[@]}"; do
  [ "$(readlink "$root/usr/bin/$command" || true)" = "../lib/tamberlo/$command" ] ||
    fail "usr/bin/$command does not point to ../lib/tamberlo/$command"
done
for entry in "${entries[@]}"; do
  desktop=$root/usr/share/applications/tamberlo-$entry.desktop
  if [ ! -f "$desktop" ]; then
    fail "no desktop entry tamberlo-$entry.desktop"
    continue
  fi
  command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -L "$root/usr/bin/$command" ] || fail "tamberlo-$entry.desktop runs $command, which is not a command"
  icon=$root/usr/share/icons/hicolor/64x64/apps/$(sed -n 's/^Icon=//p' "$desktop").png
  [ "$(file -b "$icon" 2>/dev/null | cut -d, -f1,2)" = "PNG image data, 64 x 64" ] ||
    fail "the icon of tamberlo-$entry.desktop is not a 64x64 PNG: $icon"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "tamberlo-$entry.desktop does not validate"
  fi
  grep -qE '^StartupWMClass=[^ ]+$' "$desktop" || fail "tamberlo-$entry.desktop names no StartupWMClass"
done
[ -f "$root/lib/udev/rules.d/70-tamberlo-foot-pedal.rules" ] || fail "no udev rule for the foot pedal"
# Every command has its manual page, and its --help is the text the page was
# made of: the page's NAME line is the help's first line.
for command in "${commands[@]}"; do
  page=$root/usr/share/man/man1/$command.1.gz
  if [ ! -f "$page" ]; then
    fail "no manual page usr/share/man/man1/$command.1.gz"
    continue
  fi
  help=$("$root/$folder/$command" --help 2>&1) || fail "$command --help failed: $help"
  named=$(gzip -dc "$page" | sed -n '/^\.SH NAME$/{n;s/\\-/-/g;p;q}')
  [ "$named" = "$(head -n 1 <<<"$help")" ] ||
    fail "$command --help begins \"$(head -n 1 <<<"$help")\", its manual page is named \"$named\""
done
for doc in copyright changelog.gz; do
  [ -f "$root/usr/share/doc/tamberlo-suite/$doc" ] || fail "no usr/share/doc/tamberlo-suite/$doc"
done
# Nothing but what the list above names lies in the program folder's top.
unexpected=$(cd "$root/$folder" && find . -maxdepth 1 -mindepth 1 ! -name Graphics -printf '%P\n' | sort |
  grep -vxF -f <(printf '%s\n' "${programs[@]}" "${libraries[@]}" ver.dat PellucanGuide.html carrowin-release-key.pub) || true)
[ -z "$unexpected" ] || fail "unexpected files in the program folder: $unexpected"
owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root" { print $NF }')
[ -z "$owners" ] || fail "files not owned by root: $owners"

# No path of the checkout or of the build tree in any file.
for path in "$repo" "$build"; do
  holders=$(grep -rlF -- "$path" "$root" || true)
  [ -z "$holders" ] || fail "files holding the path $path: ${holders//$root\//}"
done

# Every ELF file's libraries resolve inside the package or on the system.
elf_count=0
while IFS= read -r -d '' file; do
  [[ $(file -b "$file") == ELF* ]] || continue
  elf_count=$((elf_count + 1))
  name=${file#"$root"/}
  paths=$(readelf -d "$file" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
  [ -z "$paths" ] || [ "$paths" = '$ORIGIN' ] || fail "$name searches libraries in $paths"
  resolved=$(ldd "$file" 2>&1) || { fail "ldd $name: $resolved"; continue; }
  while read -r line; do
    case "$line" in
      *"not found"*) fail "$name: $line" ;;
      *"=> $root/"*) ;;
      *"=> /lib/"* | *"=> /usr/lib/"* | *"=> /lib64/"* | *"=> /usr/lib64/"*) ;;
      *"=>"*) fail "$name loads a library from outside the package and the system: $line" ;;
    esac
  done <<<"$resolved"
done < <(find "$root" -type f -print0)
[ "$elf_count" -ge $(( ${#programs[@]} + ${#libraries[@]} - 1 )) ] || fail "only $elf_count ELF files in the package"
# Our libraries come from the program folder, never from elsewhere.
# (ldd's whole answer is taken first: grep -q stops reading at its match,
# and under pipefail the ldd it cut off would fail the check.)
[[ $(ldd "$root/$folder/Ostravel") == *"libTobrell.so => $root/$folder/libTobrell.so"* ]] ||
  fail "the recorder does not load libTobrell.so from its own folder"
[[ $(ldd "$root/$folder/libFerrand.so") == *"libSelmarkD.so => $root/$folder/libSelmarkD.so"* ]] ||
  fail "libFerrand.so does not load libSelmarkD.so from its own folder"

# The player's pictures survive the stripping: the archive's index ends the file.
tail -c 10240 "$root/$folder/Pellucan" | grep -aqF 'Graphics\Rewind.png' ||
  fail "the installed player carries no resource archive"

# An installed program runs from the package and reports its version.
mkdir -p "$work/data" "$work/recordings"
if PROGRAMDATA="$work/data" XDG_STATE_HOME="$work/state" "$root/$folder/tamberlo-record" \
  --root "$work/recordings" --job Check --seconds 1 >"$work/record.log" 2>&1; then
  grep -q "<RecorderVersion>$version</RecorderVersion>" "$work/data/Tamberlo/Recorder/CoreRecorderConfig.xml" ||
    fail "the installed tamberlo-record does not report the version $version"
else
  fail "the installed tamberlo-record failed: $(cat "$work/record.log")"
fi

# Each desktop entry's StartupWMClass is the class of a window its command
# opens, so that a dock groups the window with the entry's icon: each
# command runs from the package on a private X server (with a data root of
# its own) until a window of that class appears. The launcher has no window
# of its own: the startup manager it starts has the class.
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null; then
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=$(head -n 1 "$work/display")
  if [ -z "$display" ]; then
    fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  else
    for entry in "${entries[@]}"; do
      desktop=$root/usr/share/applications/tamberlo-$entry.desktop
      class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
      read -r -a exec_line <<<"$(sed -n 's/^Exec=//p' "$desktop")"
      [ -n "$class" ] && [ ${#exec_line[@]} -gt 0 ] || continue
      mkdir -p "$work/window-$entry/data" "$work/window-$entry/home"
      DISPLAY=:$display HOME="$work/window-$entry/home" PROGRAMDATA="$work/window-$entry/data" \
        XDG_STATE_HOME="$work/window-$entry/state" QT_QPA_PLATFORM=xcb \
        "$root/$folder/${exec_line[0]}" "${exec_line[@]:1}" >"$work/window-$entry.log" 2>&1 &
      program=$!
      found=$(DISPLAY=:$display timeout 60 xdotool search --sync --class "^$class\$" 2>/dev/null | head -n 1 || true)
      [ -n "$found" ] || fail "tamberlo-$entry.desktop: no window of class $class appeared (${exec_line[*]}): $(tail -n 5 "$work/window-$entry.log")"
      # The window's program (the launcher's Hestler is not its child), then
      # the command; gone before the next entry looks for its window.
      owner=$(DISPLAY=:$display xdotool getwindowpid "$found" 2>/dev/null || true)
      for pid in $owner $program; do
        kill "$pid" 2>/dev/null || continue
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
      done
      wait "$program" 2>/dev/null || true
    done
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
else
  fail "the windows' classes cannot be checked: Xvfb or xdotool is not installed (tools/debian-packages.txt)"
fi

# Reproducible: CPack over the same tree, into a folder of its own, makes
# the same bytes again (a rebuild from a clean clone is checked by hand:
# cmake/package/README.md). The folder lies on another file system than the
# tree where the machine has one (shared memory), so that nothing the file
# system decides, such as a folder's size, can slip into the package.
again=$work/again
if [ -d /dev/shm ] && [ -w /dev/shm ] && [ "$(stat -f -c %T /dev/shm)" != "$(stat -f -c %T "$build")" ]; then
  again=$(mktemp -d /dev/shm/tamberlo-package-again-XXXXXX)
  trap 'rm -rf "$work" "$again"' EXIT
fi
if (cd "$build" && cpack -G DEB -B "$again" >"$work/cpack-again.log" 2>&1); then
  if ! cmp -s "$deb" "$again/$(basename "$deb")"; then
    fail "a second package of the same tree differs: $(cmp "$deb" "$again/$(basename "$deb")" 2>&1 | head -n 1);" \
      "its fields: $(diff <(dpkg-deb -f "$deb") <(dpkg-deb -f "$again/$(basename "$deb")") | head -n 10);" \
      "its files: $(diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again/$(basename "$deb")") | head -n 10)"
  fi
else
  fail "cpack could not make the package again: $(tail -n 20 "$work/cpack-again.log")"
fi

# lintian: no error, and none of the tags that say the package lacks Debian's
# hardening, a manual page, or reproducible contents (whatever their
# severity); the warnings are listed.
forbidden_tags=(hardening-no-relro hardening-no-fortify-functions hardening-no-bindnow hardening-no-pie
  no-manual-page groff-message bad-whatis-entry empty-manual-page uncompressed-manual-page
  wrong-compression-in-manual-page poor-compression-in-manual-page wrong-manual-section wrong-name-for-manual-page
  build-path-in-manual package-contains-timestamped-gzip file-references-package-build-path)
if command -v lintian >/dev/null; then
  lintian --display-info --no-tag-display-limit --suppress-tags-from-file /dev/null "$deb" >"$work/lintian.txt" 2>&1 ||
    true
  errors=$(grep -c '^E: ' "$work/lintian.txt" || true)
  warnings=$(grep -c '^W: ' "$work/lintian.txt" || true)
  echo "lintian: $errors errors, $warnings warnings"
  grep -E '^(E|W): ' "$work/lintian.txt" | sed 's/^/  /' || true
  [ "$errors" -eq 0 ] || fail "lintian found $errors errors"
  for tag in "${forbidden_tags[@]}"; do
    found=$(grep -E "^[EWIPX]: [^ ]+: $tag( |$)" "$work/lintian.txt" || true)
    [ -z "$found" ] || fail "lintian: $tag ($(wc -l <<<"$found") times): $(head -n 3 <<<"$found" | tr '\n' ' ')"
  done
else
  fail "lintian is not installed (tools/debian-packages.txt)"
fi

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failures"
  exit 1
fi
echo "package check: $(basename "$deb") passed ($elf_count ELF files, $(dpkg-deb -c "$deb" | wc -l) entries)"
