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
# - lintian finds no error (its warnings are listed).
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
for library in libc6 libqt6widgets6 libcurl4 libmp3lame0 libgstreamer1.0-0; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

folder=usr/lib/tamberlo
dpkg-deb -x "$deb" "$work/root"
root=$work/root
programs=(Ostravel Pellucan Drennick Wendrow Quillop Hestler Lumbrot Carrowin
  tamberlo-sealkey tamberlo-record tamberlo-regsvr tamberlo-regset)
libraries=(libTobrell.so libTessaly.so libSelmark.so libSelmarkD.so libGavinor.so libFerrand.so
  libNorbick.so libOrvalle.so)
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
done
[ -f "$root/lib/udev/rules.d/70-tamberlo-foot-pedal.rules" ] || fail "no udev rule for the foot pedal"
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

# lintian: no error; the warnings are listed.
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit --suppress-tags-from-file /dev/null "$deb" >"$work/lintian.txt" 2>&1 || true
  errors=$(grep -c '^E: ' "$work/lintian.txt" || true)
  warnings=$(grep -c '^W: ' "$work/lintian.txt" || true)
  echo "lintian: $errors errors, $warnings warnings"
  grep -E '^(E|W): ' "$work/lintian.txt" | sed 's/^/  /' || true
  [ "$errors" -eq 0 ] || fail "lintian found $errors errors"
else
  fail "lintian is not installed (tools/debian-packages.txt)"
fi

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failures"
  exit 1
fi
echo "package check: $(basename "$deb") passed ($elf_count ELF files, $(dpkg-deb -c "$deb" | wc -l) entries)"
