#!/usr/bin/env bash
# Runs a command inside the test environment: a private Xvfb display with a tray host,
# a D-Bus session bus with an unlocked Secret Service, and throw-away XDG folders.
# Everything started here is stopped again when the command ends.
set -euo pipefail

if [ "${1:-}" = "--inside-bus" ]; then
  shift
  # The keyring reads its unlock password from standard input. With a password (a throw-away
  # one: the keyring lives in the temporary home) it creates the login keyring as the default
  # collection, so storing a secret never waits for a prompt. It detaches itself, so its process
  # id comes from this private bus: the owner of the Secret Service name is the daemon started
  # here, never another run's or the desktop's.
  keyring_pid=""
  if command -v gnome-keyring-daemon >/dev/null; then
    eval "$(printf 'quillory-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
    export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
    owner=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null || true)
    keyring_pid=${owner##* }
    case "$keyring_pid" in ''|*[!0-9]*) keyring_pid="" ;; esac
  fi
  status=0
  "$@" || status=$?
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
  else
    # The bus did not name it: only a keyring of this environment's own runtime folder.
    for pid in $(pgrep -u "$(id -u)" -f gnome-keyring-daemon 2>/dev/null || true); do
      if tr '\0' '\n' < "/proc/$pid/environ" 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"; then
        kill "$pid" 2>/dev/null || true
      fi
    done
  fi
  exit $status
fi

# Listing a test program's tests needs no display: CTest asks each program for its list.
for arg in "$@"; do
  case "$arg" in --gtest_list_tests*) exec "$@" ;; esac
done

# The tests read other programs' output as UTF-8 (gdbus, xclip): a machine without a UTF-8
# locale (a fresh Debian root sets none) runs them in the one every Debian has.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then export LC_ALL=C.UTF-8; fi

TEST_ROOT=$(mktemp -d /tmp/quillory-test.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$TEST_ROOT"
}
trap cleanup EXIT

export HOME="$TEST_ROOT/home"
export XDG_DATA_HOME="$TEST_ROOT/data" XDG_CONFIG_HOME="$TEST_ROOT/config" XDG_STATE_HOME="$TEST_ROOT/state"
export XDG_CACHE_HOME="$TEST_ROOT/cache" XDG_RUNTIME_DIR="$TEST_ROOT/runtime"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Each helper is told to stop when this script goes, even when it is killed without a chance to
# clean up (CTest kills a test that ran out of time); the test program and the bus then end with
# the display.
stop_with_us=(setpriv --pdeathsig TERM --)

# Xvfb picks a free display number itself and tells it through a descriptor, so environments
# started side by side (one per X11 test) each get a display of their own.
mkfifo "$TEST_ROOT/displayfd"
exec 3<>"$TEST_ROOT/displayfd"
"${stop_with_us[@]}" Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset >"$TEST_ROOT/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 15 display <&3 || true
exec 3<&-
if [ -z "$display" ]; then
  echo "Xvfb did not start:" >&2
  cat "$TEST_ROOT/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"

# Waits up to 15 s for a helper to show it is ready: the test would otherwise race its start.
ready() {
  local what=$1; shift
  for _ in $(seq 300); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.05
  done
  echo "test-env: $what did not become ready" >&2
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }

# A light window manager: focus and the active window then behave as on a desktop.
if command -v openbox >/dev/null; then
  "${stop_with_us[@]}" openbox --sm-disable >"$TEST_ROOT/openbox.log" 2>&1 &
  pids+=($!)
  ready "the window manager" wm_running
fi

if command -v trayer >/dev/null; then
  "${stop_with_us[@]}" trayer --edge top --align right --widthtype pixel --width 200 --height 24 >/dev/null 2>&1 &
  pids+=($!)
  ready "the tray host" xdotool search --classname trayer
fi

exec_status=0
dbus-run-session -- bash "$0" --inside-bus "$@" || exec_status=$?
exit $exec_status
