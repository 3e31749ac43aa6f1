#!/usr/bin/env bash
# Proves the two commands on a bare Debian 12 or 13: makes a root with `debootstrap
# --variant=minbase` plus the standard task (the packages of priority important and standard,
# which is what tasksel's "standard" adds to minbase) and the release's updates and security
# suites, installs only git and make there, clones this checkout's committed HEAD into it, and
# runs, in a chroot with /proc, /sys, /dev and a tmpfs /tmp:
#   make run      on an Xvfb started here, until the program is up (its log says it watches the
#                 clipboard); then the program is stopped, and none of the packages that only the
#                 tests need may have come with it
#   make build    the rest of `make test`'s build (the tests and their npm packages), with the network
#   make test     in a network namespace with only loopback, so no test reaches outside the machine
#   make package  the .deb, installed with apt into a second bare root of the same release (made
#                 the same way, meanwhile), where the installed program is started the same way
# and prints the time of each phase. Run it as root on a Debian host:
#   bash scripts/bare-debian-check.sh bookworm|trixie [new root folder]
#                 (default /var/tmp/quillory-bare-<release>; the second root is <folder>-installed)
# JOBS (default: all cores) is handed to make. Where the registries are reached through a proxy
# with a certificate of its own, CA_BUNDLE (default: NODE_EXTRA_CA_CERTS, SSL_CERT_FILE, else the
# system bundle) is copied into the root and handed to npm for the build step only.
# The roots are kept afterwards for a look; remove them with `rm -rf` once nothing is mounted in them.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
release=${1:-}
case "$release" in
  bookworm | trixie) ;;
  *) echo "Name the release: bash scripts/bare-debian-check.sh bookworm|trixie [new root folder]" >&2; exit 2 ;;
esac
root=${2:-/var/tmp/quillory-bare-$release}
installed_root=$root-installed
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
security_mirror=${DEBIAN_SECURITY_MIRROR:-http://deb.debian.org/debian-security}
jobs=${JOBS:-$(nproc)}
ca_bundle=${CA_BUNDLE:-${NODE_EXTRA_CA_CERTS:-${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}}}

if [ "$(id -u)" -ne 0 ]; then
  echo "debootstrap, mount and chroot need root: run this script as root." >&2
  exit 1
fi
missing_tools=()
for tool in debootstrap unshare ip chroot setsid mount umount git; do
  if ! command -v "$tool" >/dev/null; then missing_tools+=("$tool"); fi
done
if [ ${#missing_tools[@]} -gt 0 ]; then
  echo "This host lacks ${missing_tools[*]}: install them first (debootstrap: apt install debootstrap;" \
    "unshare: util-linux; ip: iproute2)." >&2
  exit 1
fi
if [ ! -f "$ca_bundle" ]; then
  echo "The certificate bundle $ca_bundle does not exist: name one with CA_BUNDLE." >&2
  exit 1
fi
second_root_only=""
if [ "${3:-}" = --second-root-only ]; then second_root_only=1; fi
if [ -z "$second_root_only" ]; then
  for folder in "$root" "$installed_root"; do
    if [ -e "$folder" ]; then
      echo "$folder exists already: remove it, or name a new folder." >&2
      exit 1
    fi
  done
fi

declare -A took=()
phases=()
timed() {
  local name=$1; shift
  local start=$SECONDS
  echo "=== $name ($(date -u +%H:%M:%S))"
  local status=0
  "$@" || status=$?
  took[$name]=$((SECONDS - start))
  phases+=("$name")
  echo "=== $name: $([ $status -eq 0 ] && echo passed || echo "failed ($status)") in ${took[$name]} s"
  return $status
}
summary() {
  echo "--- $release, phases (seconds)"
  for name in "${phases[@]}"; do printf '  %-28s %6d\n' "$name" "${took[$name]}"; done
}

mounts=()
program_group=""
xvfb_group=""
second_root_job=""
cleanup() {
  for group in "$program_group" "$xvfb_group"; do
    if [ -n "$group" ]; then kill -TERM -- "-$group" 2>/dev/null || true; fi
  done
  if [ -n "$second_root_job" ]; then kill -TERM -- "-$second_root_job" 2>/dev/null || true; fi
  sleep 1
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -R "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" || true; done
  summary
}
trap cleanup EXIT

# The chroot's own clean environment: what a root login on the bare system has, nothing of ours.
in_root() {
  local where=$1; shift
  chroot "$where" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM="${TERM:-dumb}" "$@"
}

# minbase and the release's three suites.
make_root() {
  local where=$1
  debootstrap --variant=minbase "$release" "$where" "$mirror" || return
  # Packages installed in a chroot start no services of their own (they would outlive the run).
  printf '#!/bin/sh\nexit 101\n' >"$where/usr/sbin/policy-rc.d" && chmod 755 "$where/usr/sbin/policy-rc.d"
  printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s %s-security main\n' \
    "$mirror" "$release" "$mirror" "$release" "$security_mirror" "$release" >"$where/etc/apt/sources.list"
}

# Every package of priority important or standard (tasksel's standard task), and the updates.
standard_task() {
  local where=$1
  in_root "$where" apt-get update -q || return
  local packages
  packages=$(in_root "$where" apt-cache dumpavail | awk 'BEGIN { RS = "" }
    /\nPriority: (important|standard)\n/ { match($0, /^Package: [^\n]+/); print substr($0, 10, RLENGTH - 9) }' | sort -u)
  # shellcheck disable=SC2086
  in_root "$where" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $packages || return
  in_root "$where" env DEBIAN_FRONTEND=noninteractive apt-get upgrade -y -q
}

mount_root() {
  local where=$1
  mount -t proc proc "$where/proc" && mounts+=("$where/proc")
  mount -t sysfs sys "$where/sys" && mounts+=("$where/sys")
  mount --rbind /dev "$where/dev" && mount --make-rslave "$where/dev" && mounts+=("$where/dev")
  mount -t tmpfs -o mode=1777 tmpfs "$where/tmp" && mounts+=("$where/tmp")
}

# The one thing the README assumes.
git_and_make() {
  in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q git make
}

clone() {
  local branch
  branch=$(git -C "$repo" rev-parse --abbrev-ref HEAD)
  git -C "$repo" bundle create "$root/root/quillory.bundle" HEAD "$branch" || return
  in_root "$root" git clone -q --branch "$branch" /root/quillory.bundle /root/quillory || return
  in_root "$root" git -C /root/quillory log -1 --format='cloned %h %s'
}

installed_packages() {
  in_root "$1" dpkg-query -W -f='${Package}\t${Status}\n' | awk -F'\t' '$2 == "install ok installed" { print $1 }' | sort
}

# The display a desktop would give: an X server on a display number no other server holds
# (Xvfb picks it; its abstract socket is shared with the host's servers) and a session bus.
display=""
desktop() {
  local where=$1
  in_root "$where" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth dbus || return
  rm -f "$where/root/xvfb.display"
  setsid chroot "$where" /usr/bin/env -i PATH=/usr/bin:/bin sh -c \
    'exec Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>/root/xvfb.display' >"$where/root/xvfb.log" 2>&1 &
  xvfb_group=$!
  for _ in $(seq 100); do
    display=$(head -n 1 "$where/root/xvfb.display" 2>/dev/null || true)
    if [ -n "$display" ] && [ -e "$where/tmp/.X11-unix/X$display" ]; then
      echo "Xvfb on :$display"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start:" >&2
  cat "$where/root/xvfb.log" >&2
  return 1
}
stop_desktop() {
  if [ -n "$xvfb_group" ]; then
    kill -TERM -- "-$xvfb_group" 2>/dev/null || true
    wait "$xvfb_group" 2>/dev/null || true
  fi
  xvfb_group=""
}

# Runs a command on the display with a session bus until the program's log says it watches
# the clipboard, then stops it.
until_the_program_is_up() {
  local where=$1 output=$2; shift 2
  local log=$where/root/.local/state/Quillory/quillory.log
  rm -f "$log"
  setsid chroot "$where" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root DISPLAY=":$display" dbus-run-session -- "$@" >"$where/root/$output" 2>&1 &
  program_group=$!
  while kill -0 "$program_group" 2>/dev/null; do
    if [ -f "$log" ] && grep -q "Watching the clipboard from change" "$log"; then
      echo "the program is up: $(grep -m1 "Watching the clipboard from change" "$log")"
      tail -n 5 "$where/root/$output"
      kill -TERM -- "-$program_group"
      wait "$program_group" 2>/dev/null || true
      program_group=""
      return 0
    fi
    sleep 2
  done
  wait "$program_group" || true
  program_group=""
  echo "$* ended before the program was up:" >&2
  tail -n 40 "$where/root/$output" >&2
  return 1
}

# `make run` until the program is up: installing, building, then the program's own start. Then
# no package of the tests' list may have come with it.
make_run() {
  installed_packages "$root" >"$root/root/packages-before-make-run" || return
  until_the_program_is_up "$root" make-run.log make -C /root/quillory run JOBS="$jobs" || return
  installed_packages "$root" >"$root/root/packages-after-make-run" || return
  in_root "$root" bash /root/quillory/scripts/install-deps.sh --list tests | sort >"$root/root/test-packages" || return
  local came
  came=$(comm -13 "$root/root/packages-before-make-run" "$root/root/packages-after-make-run" |
    comm -12 - "$root/root/test-packages")
  echo "make run installed $(comm -13 "$root/root/packages-before-make-run" "$root/root/packages-after-make-run" | wc -l) packages"
  local already
  already=$(comm -12 "$root/root/packages-before-make-run" "$root/root/test-packages" | tr '\n' ' ')
  if [ -n "$already" ]; then echo "of the tests' packages, the standard task had already installed: $already"; fi
  if [ -n "$came" ]; then
    echo "make run installed packages that only the tests need: $(echo "$came" | tr '\n' ' ')" >&2
    return 1
  fi
  echo "make run installed none of the packages that only the tests need"
}

# The test build reaches the npm registry: the host's certificate bundle, for this step only.
make_build() {
  cp "$ca_bundle" "$root/root/host-ca-bundle.crt" || return
  local status=0
  in_root "$root" NODE_EXTRA_CA_CERTS=/root/host-ca-bundle.crt make -C /root/quillory build JOBS="$jobs" || status=$?
  rm -f "$root/root/host-ca-bundle.crt"
  return $status
}

# The tests with only loopback: nothing reaches the network.
make_test() {
  unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh \
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root TERM="${TERM:-dumb}" make -C /root/quillory test JOBS="$jobs"
}

make_package() {
  in_root "$root" make -C /root/quillory package JOBS="$jobs" || return
  ls "$root"/root/quillory/build/quillory_*.deb
}

# The second root was made meanwhile; the .deb goes in with apt, which fetches its dependencies.
install_package() {
  mount_root "$installed_root" || return
  local deb
  deb=$(basename "$(ls "$root"/root/quillory/build/quillory_*.deb)")
  cp "$root/root/quillory/build/$deb" "$installed_root/root/" || return
  in_root "$installed_root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/root/$deb" || return
  in_root "$installed_root" dpkg-query -W -f='${Package} ${Version}: ${Status}\n' quillory
}

# The second root, made in the background from the start (this script again, in its own mode:
# it unmounts what it mounted when done).
wait_for_second_root() {
  local status=0
  wait "$second_root_job" || status=$?
  second_root_job=""
  grep '^=== second root' "$installed_root.log" || true
  if [ $status -ne 0 ]; then
    echo "the second root could not be made:" >&2
    tail -n 20 "$installed_root.log" >&2
  fi
  return $status
}

if [ -n "$second_root_only" ]; then
  start=$SECONDS
  status=0
  { timed "debootstrap" make_root "$root" && mount_root "$root" && timed "standard task" standard_task "$root"; } || status=$?
  echo "=== second root: $([ $status -eq 0 ] && echo passed || echo "failed ($status)") in $((SECONDS - start)) s"
  exit $status
fi

echo "--- $release: $root, and $installed_root for the package; $jobs jobs"
setsid bash "$0" "$release" "$installed_root" --second-root-only >"$installed_root.log" 2>&1 &
second_root_job=$!
timed "debootstrap" make_root "$root"
mount_root "$root"
timed "standard task" standard_task "$root"
timed "git and make" git_and_make
timed clone clone
timed "desktop for make run" desktop "$root"
run_status=0
timed "make run" make_run || run_status=$?
stop_desktop
build_status=0
timed "make build" make_build || build_status=$?
test_status=0
timed "make test" make_test || test_status=$?
package_status=0
timed "make package" make_package || package_status=$?
if [ $package_status -eq 0 ]; then
  { timed "second root ready" wait_for_second_root &&
    timed "apt install the .deb" install_package &&
    timed "desktop in the second root" desktop "$installed_root" &&
    timed "the installed quillory starts" until_the_program_is_up "$installed_root" quillory.log quillory; } ||
    package_status=$?
  stop_desktop
fi
echo "make run: $([ $run_status -eq 0 ] && echo "the program came up, with none of the tests' packages" || echo failed)"
echo "make build: $([ $build_status -eq 0 ] && echo passed || echo "failed ($build_status)")"
echo "make test: $([ $test_status -eq 0 ] && echo passed || echo "failed ($test_status)")"
echo "make package: $([ $package_status -eq 0 ] && echo "the .deb installed into the second root and its program came up" || echo "failed ($package_status)")"
exit $((run_status || build_status || test_status || package_status))
