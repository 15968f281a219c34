#!/usr/bin/env bash
# The suite as a user gets it, on a machine that is thrown away afterwards
# (tools/check-fresh-debian.sh runs it in its chroot after the test command):
#
# 1. installs the package the test command made, with apt, as an
#    administrator would (apt-get install ./build/release/tamberlo-suite_*.deb);
# 2. runs the main job from the installed programs (/usr/lib/tamberlo) as a
#    user who is not root, and checks what it recorded and that nothing was
#    written into the program folder;
# 3. purges the package and checks that nothing of it is left: every file it
#    installed is gone, and what remains of the suite on the machine is what
#    the user wrote under the home folder (settings, logs, recordings).
#
# It changes the machine (a package, a user): it runs only with
# TAMBERLO_THROWAWAY_SYSTEM=1 in the environment, as root.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${TAMBERLO_THROWAWAY_SYSTEM:-}" = 1 ] && [ "$(id -u)" -eq 0 ] || {
  echo "$0: changes the machine; runs as root with TAMBERLO_THROWAWAY_SYSTEM=1 only" >&2
  exit 2
}
deb=$(ls "$PWD"/build/release/tamberlo-suite_*.deb)
user=clerk
home=/home/$user
folder=/usr/lib/tamberlo
failures=0
fail() {
  echo "installed package check FAILED: $*"
  failures=$((failures + 1))
}

echo "== apt-get install $deb"
started=$(date +%s)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb"
echo "== installed in $(( $(date +%s) - started )) s: $(dpkg-query -W -f='${Package} ${Version} ${Status}' tamberlo-suite)"
dpkg-query -L tamberlo-suite > /tmp/tamberlo-suite.files
for command in Hestler Ostravel Pellucan Carrowin; do
  [ "$(command -v "$command")" = "/usr/bin/$command" ] || fail "$command is not on the PATH"
done

id -u "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user"
before=$(find "$folder" -printf '%P %s %T@ %m\n' | sort)
install -m 755 -o "$user" tools/run-main-job.sh "$home/run-main-job.sh"
echo "== the main job from $folder as the user '$user'"
started=$(date +%s)
if runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" TERM=dumb PATH=/usr/bin:/bin \
  bash "$home/run-main-job.sh" "$folder"; then
  echo "== main job done in $(( $(date +%s) - started )) s"
else
  fail "the main job from the installed programs failed"
fi
recordings=$home/TamberloRecordings/Demo
mp3s=$(find "$recordings/Recordings" -name '*.mp3' 2>/dev/null | wc -l)
[ "$mp3s" -ge 8 ] || fail "the main job left $mp3s channel files (two recordings of four channels expected)"
for shot in Ostravel-screenshot.png Pellucan-screenshot.png; do
  [ -s "$recordings/$shot" ] || fail "no $shot"
done
logs=$(find "$home" -name 'CoreRecorderSystem__accumulating.log' -size +0)
[ -n "$logs" ] || fail "the recorder's log is not in the user's home folder"
echo "the recorder's log: $logs"
after=$(find "$folder" -printf '%P %s %T@ %m\n' | sort)
[ "$before" = "$after" ] || fail "the programs changed their folder: $(diff <(echo "$before") <(echo "$after") || true)"

echo "== apt-get purge tamberlo-suite"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tamberlo-suite
while IFS= read -r path; do
  # Folders the system has anyway (/usr, /usr/bin, and /lib, which is a link
  # to /usr/lib on Debian 12) stay.
  if [ -d "$path" ]; then
    case "$path" in "$folder" | "$folder"/* | /usr/share/doc/tamberlo-suite) ;; *) continue ;; esac
  fi
  [ ! -e "$path" ] && [ ! -L "$path" ] || fail "left after the purge: $path"
done < /tmp/tamberlo-suite.files
left=$(find / -xdev \( -path /proc -o -path /root -o -path /home -o -path /tmp -o -path /dev \) -prune -o \
  \( -iname '*tamberlo*' -o -name 'Ostravel' -o -name 'Pellucan' -o -name 'Hestler' -o -name 'libOrvalle.so' \) -print)
[ -z "$left" ] || fail "left on the machine after the purge: $left"
echo "what the user '$user' keeps:"
find "$home" -maxdepth 3 \( -path "$home/TamberloRecordings" -o -path "$home/.local/share/Tamberlo" \
  -o -path "$home/.local/state/tamberlo" \) -printf '  %p\n'

if [ "$failures" -gt 0 ]; then
  echo "installed package check: $failures failures"
  exit 1
fi
echo "installed package check: installed, main job run by '$user' from $folder, purged without a trace"
