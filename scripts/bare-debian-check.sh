#!/usr/bin/env bash
# Proves the two commands on a bare Debian 12: makes a root with `debootstrap --variant=minbase
# bookworm` plus the standard task (the packages of priority important and standard, which is what
# tasksel's "standard" adds to minbase), installs only git and make there, clones this checkout's
# committed HEAD into it, and runs, in a chroot with /proc, /sys, /dev and a tmpfs /tmp:
#   make run    on an Xvfb started here, until the program is up (its log says it watches the
#               clipboard); then the program is stopped
#   make build  the rest of `make test`'s build (the tests and their npm packages), with the network
#   make test   in a network namespace with only loopback, so no test reaches outside the machine
# and prints the time of each phase. Run it as root on a Debian host:
#   bash scripts/bare-debian-check.sh [new root folder]      (default /var/tmp/quillory-bare-debian)
# JOBS (default: all cores) is handed to make. Where the registries are reached through a proxy
# with a certificate of its own, CA_BUNDLE (default: NODE_EXTRA_CA_CERTS, SSL_CERT_FILE, else the
# system bundle) is copied into the root and handed to npm for the build step only.
# The root is kept afterwards for a look; remove it with `rm -rf` once nothing is mounted in it.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
root=${1:-/var/tmp/quillory-bare-debian}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
jobs=${JOBS:-$(nproc)}
ca_bundle=${CA_BUNDLE:-${NODE_EXTRA_CA_CERTS:-${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}}}

if [ "$(id -u)" -ne 0 ]; then
  echo "debootstrap, mount and chroot need root: run this script as root." >&2
  exit 1
fi
if [ -e "$root" ]; then
  echo "$root exists already: remove it, or name a new folder." >&2
  exit 1
fi
if ! command -v debootstrap >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q debootstrap
fi

declare -A took=()
phases=()
timed() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name"
  local status=0
  "$@" || status=$?
  took[$name]=$((SECONDS - start))
  phases+=("$name")
  echo "=== $name: $([ $status -eq 0 ] && echo passed || echo "failed ($status)") in ${took[$name]} s"
  return $status
}
summary() {
  echo "--- phases (seconds)"
  for name in "${phases[@]}"; do printf '  %-16s %6d\n' "$name" "${took[$name]}"; done
}

mounts=()
program_group=""
xvfb_group=""
cleanup() {
  for group in "$program_group" "$xvfb_group"; do
    if [ -n "$group" ]; then kill -TERM -- "-$group" 2>/dev/null || true; fi
  done
  sleep 1
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" || true; done
  summary
}
trap cleanup EXIT

# The chroot's own clean environment: what a root login on the bare system has, nothing of ours.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM="${TERM:-dumb}" "$@"
}

make_root() {
  debootstrap --variant=minbase bookworm "$root" "$mirror" || return
  # Packages installed in a chroot start no services of their own (they would outlive the run).
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d" && chmod 755 "$root/usr/sbin/policy-rc.d"
}

mount_root() {
  mount -t proc proc "$root/proc" && mounts+=("$root/proc")
  mount -t sysfs sys "$root/sys" && mounts+=("$root/sys")
  mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev" && mounts+=("$root/dev")
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp" && mounts+=("$root/tmp")
}

standard_task() {
  in_root apt-get update -q || return
  # tasksel's standard task: every package of priority important or standard.
  local packages
  packages=$(in_root apt-cache dumpavail | awk 'BEGIN { RS = "" }
    /\nPriority: (important|standard)\n/ { match($0, /^Package: [^\n]+/); print substr($0, 10, RLENGTH - 9) }' | sort -u)
  # shellcheck disable=SC2086
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $packages
}

# The one thing the README assumes.
git_and_make() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q git make
}

clone() {
  local branch
  branch=$(git -C "$repo" rev-parse --abbrev-ref HEAD)
  git -C "$repo" bundle create "$root/root/quillory.bundle" HEAD "$branch" || return
  in_root git clone -q --branch "$branch" /root/quillory.bundle /root/quillory || return
  in_root git -C /root/quillory log -1 --format='cloned %h %s'
}

# The display a desktop would give: an X server and a session bus. They come from Debian too.
desktop() {
  in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth dbus || return
  setsid chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin Xvfb :71 -screen 0 1600x1000x24 -nolisten tcp \
    >"$root/root/xvfb.log" 2>&1 &
  xvfb_group=$!
  for _ in $(seq 100); do [ -e "$root/tmp/.X11-unix/X71" ] && return 0; sleep 0.1; done
  echo "Xvfb did not start" >&2
  return 1
}

# `make run` until the program is up: installing, building, then the program's own start.
make_run() {
  local log=$root/root/.local/state/Quillory/quillory.log
  setsid chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root DISPLAY=:71 dbus-run-session -- make -C /root/quillory run JOBS="$jobs" \
    >"$root/root/make-run.log" 2>&1 &
  program_group=$!
  while kill -0 "$program_group" 2>/dev/null; do
    if [ -f "$log" ] && grep -q "Watching the clipboard from change" "$log"; then
      echo "the program is up: $(grep -m1 "Watching the clipboard from change" "$log")"
      tail -n 5 "$root/root/make-run.log"
      kill -TERM -- "-$program_group"
      wait "$program_group" 2>/dev/null || true
      program_group=""
      return 0
    fi
    sleep 2
  done
  wait "$program_group" || true
  program_group=""
  echo "make run ended before the program was up:" >&2
  tail -n 40 "$root/root/make-run.log" >&2
  return 1
}

# The test build reaches the npm registry: the host's certificate bundle, for this step only.
make_build() {
  cp "$ca_bundle" "$root/root/host-ca-bundle.crt" || return
  local status=0
  in_root NODE_EXTRA_CA_CERTS=/root/host-ca-bundle.crt make -C /root/quillory build JOBS="$jobs" || status=$?
  rm -f "$root/root/host-ca-bundle.crt"
  return $status
}

# The tests with only loopback: nothing reaches the network.
make_test() {
  unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh \
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM="${TERM:-dumb}" make -C /root/quillory test JOBS="$jobs"
}

timed debootstrap make_root
mount_root
timed standard-task standard_task
timed git-and-make git_and_make
timed clone clone
timed desktop desktop
run_status=0
timed "make run" make_run || run_status=$?
kill -TERM -- "-$xvfb_group" 2>/dev/null || true
xvfb_group=""
timed "make build" make_build
test_status=0
timed "make test" make_test || test_status=$?
echo "make run: $([ $run_status -eq 0 ] && echo "the program came up" || echo failed)"
echo "make test: $([ $test_status -eq 0 ] && echo passed || echo "failed ($test_status)")"
exit $((run_status || test_status))
