#!/usr/bin/env bash
# Runs the README's test command on a bare Debian 12 machine: a minbase
# debootstrap of bookworm with a fresh clone of this repository's HEAD, in a
# chroot of its own (private mounts and process tree, no time-zone file, no
# locale but C, no service running). Needs root, debootstrap and the network
# to Debian's mirror.
#
#   tools/check-fresh-debian.sh [--keep] [--share-ccache] [--run] [--command CMD] [WORKDIR]
#
# WORKDIR (default /var/tmp/tamberlo-fresh-debian) keeps the pristine
# debootstrap in base/ between runs; every run copies it to run/ and clones
# into run/root/tamberlo. --share-ccache lends the host's ccache folder to the
# chroot (same results, less time); --keep leaves run/ for a look afterwards;
# --run runs the README's main-job command (./build.sh run) first, on a private
# Xvfb, and copies what it wrote (listing and screenshot) to WORKDIR/main-job/.
# --command runs CMD (in the clone, by bash) in place of the test command and
# the installed-package check: a few suites in the bare system, for one.
#
# After the test command, the Debian package it made is installed with apt
# (apt install ./build/release/tamberlo-suite_*.deb), the main job runs from
# the installed programs (/usr/lib/tamberlo) as a user who is not root, and
# the package is removed again: nothing of it may be left but what the user
# wrote (settings, logs and recordings under the user's home). What that
# user's job wrote is copied to WORKDIR/main-job-installed/.
# The exit code is the first failing command's.
set -euo pipefail

keep=0 share_ccache=0 main_job=0 command=""
while [ $# -gt 0 ]; do
  case "$1" in
    --keep) keep=1; shift ;;
    --share-ccache) share_ccache=1; shift ;;
    --run) main_job=1; shift ;;
    --command) [ $# -ge 2 ] || { echo "$0: --command needs a command" >&2; exit 2; }; command=$2; shift 2 ;;
    -*) echo "usage: $0 [--keep] [--share-ccache] [--run] [--command CMD] [WORKDIR]" >&2; exit 2 ;;
    *) break ;;
  esac
done
work=${1:-/var/tmp/tamberlo-fresh-debian}
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}

[ "$(id -u)" -eq 0 ] || { echo "$0: needs root (debootstrap, chroot, mounts)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "$0: install debootstrap first" >&2; exit 2; }

mkdir -p "$work"
base=$work/base run=$work/run
if [ ! -e "$base/.complete" ]; then
  echo "== debootstrap --variant=minbase bookworm into $base"
  rm -rf "$base"
  debootstrap --variant=minbase bookworm "$base" "$mirror"
  touch "$base/.complete"
fi

echo "== fresh copy of the base system in $run"
rm -rf "$run"
cp -a "$base" "$run"
rm -f "$run/.complete"
# A machine without a time-zone file: glibc then uses UTC.
rm -f "$run/etc/localtime" "$run/etc/timezone"
cp /etc/resolv.conf "$run/etc/resolv.conf"
echo "deb $mirror bookworm main" > "$run/etc/apt/sources.list"
# The system is thrown away afterwards: dpkg need not sync every file.
echo force-unsafe-io > "$run/etc/dpkg/dpkg.cfg.d/unsafe-io"

echo "== clone of $(git -C "$repo" rev-parse --short HEAD) into $run/root/tamberlo"
git clone -q --no-hardlinks "$repo" "$run/root/tamberlo"
git -C "$run/root/tamberlo" checkout -q "$(git -C "$repo" rev-parse HEAD)"
if [ "$share_ccache" -eq 1 ]; then
  host_cache=$(ccache -k cache_dir 2>/dev/null || echo "$HOME/.cache/ccache")
  mkdir -p "$host_cache" "$run/root/.cache/ccache"
fi

# Inside a private mount namespace and process tree: every mount and every
# process the tests leave behind goes away with it. The chroot's root is
# first bound onto itself, so that it is a mount point: the tests make "/"
# private or a slave in namespaces of their own (every test that starts the
# recorder, fills a disk or makes a folder read-only), which mount(2)
# refuses for a folder that is no mount point (EINVAL). Then the file
# systems a machine has: /proc, /sys, /dev with /dev/pts and /dev/shm, and
# /run and /tmp as tmpfs.
archives=$work/apt-archives
mkdir -p "$archives/partial"
commands="./build.sh test && tools/check-installed-package.sh"
[ -z "$command" ] || commands=$command
[ "$main_job" -eq 1 ] && commands="./build.sh run && $commands"
export run share_ccache host_cache archives commands
status=0
unshare --mount --propagation private --pid --fork --kill-child bash -euo pipefail -c '
  mount --bind "$run" "$run"
  mount -t proc proc "$run/proc"
  mount --bind -o ro /sys "$run/sys" 2>/dev/null || mount -t sysfs sysfs "$run/sys"
  # A /dev of its own: the usual nodes, a pseudo-terminal file system and
  # shared memory for the sound server.
  mount -t tmpfs -o mode=755,nosuid dev "$run/dev"
  for node in null zero full random urandom tty; do
    touch "$run/dev/$node"
    mount --bind "/dev/$node" "$run/dev/$node"
  done
  mkdir -p "$run/dev/pts" "$run/dev/shm"
  mount -t devpts -o newinstance,ptmxmode=0666 devpts "$run/dev/pts"
  ln -s pts/ptmx "$run/dev/ptmx"
  mount -t tmpfs -o mode=1777,nosuid,nodev shm "$run/dev/shm"
  ln -s /proc/self/fd "$run/dev/fd"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmp "$run/tmp"
  mount -t tmpfs -o mode=755,nosuid,nodev run "$run/run"
  mkdir -m 1777 "$run/run/lock"
  if [ "$share_ccache" -eq 1 ]; then
    mount --bind "$host_cache" "$run/root/.cache/ccache"
  fi
  # Downloaded packages are kept between runs (the installed system is not).
  mount --bind "$archives" "$run/var/cache/apt/archives"
  chroot "$run" /usr/bin/env -i HOME=/root TERM=dumb TAMBERLO_THROWAWAY_SYSTEM=1 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/tamberlo && $commands"
' || status=$?
echo "== $commands: exited with $status"
# Every case must run here that needs a mount or process namespace: a skip
# for want of one fails the check (the skips are listed by reason).
shopt -s nullglob
reports=("$run"/root/tamberlo/build/{test,tsan,release}/gtest-results/*.xml)
if [ ${#reports[@]} -gt 0 ]; then
  reasons=$("$repo/tools/skip-reasons.sh" "${reports[@]}")
  echo "== cases skipped, by reason:"
  sed 's/^/  /' <<<"${reasons:-none}"
  if grep -qiE 'namespace|mount' <<<"$reasons"; then
    echo "== FAILED: cases skipped for want of a mount or process namespace"
    [ "$status" -ne 0 ] || status=1
  fi
fi
if [ "$main_job" -eq 1 ] && [ -d "$run/root/TamberloRecordings" ]; then
  rm -rf "$work/main-job"
  cp -a "$run/root/TamberloRecordings" "$work/main-job"
  echo "== the main job's recordings and screenshot: $work/main-job"
fi
if [ -d "$run/home/clerk/TamberloRecordings" ]; then
  rm -rf "$work/main-job-installed"
  cp -a "$run/home/clerk/TamberloRecordings" "$work/main-job-installed"
  echo "== the installed programs' main job, recordings and screenshots: $work/main-job-installed"
fi
[ "$keep" -eq 1 ] || rm -rf "$run"
exit "$status"
