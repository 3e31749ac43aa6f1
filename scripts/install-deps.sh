#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need; only what is missing.
# With --bench, also what only the benchmarks use.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ make pkg-config ccache
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-svg-dev qt6-qpa-plugins libqt6svg6
  qcoro-qt6-dev nlohmann-json3-dev libicu-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xtest0-dev libxcb-xfixes0-dev libxcb-record0-dev
  libxtst-dev libxi-dev libxkbcommon-dev libgl-dev
  libtesseract-dev tesseract-ocr-eng libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libsecret-1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the faces the views are drawn and measured in: the picker's narrow hint row asks for the
  # semi-condensed face, which only the extra set has
  fonts-dejavu-core fonts-dejavu-extra
  # microphone capture, spelling, archives, the bridge's bus client
  qt6-multimedia-dev libhunspell-dev hunspell-en-us libzip-dev libdbus-1-dev
  # benchmark: an English vocabulary for the history-search figures
  wamerican
  # test helpers: a terminal for the paste tests, numpy for the local model's reference
  xterm python3-numpy
  # test helpers: spoken recordings for the recognizer and a private sound server for the microphone
  espeak-ng sox pulseaudio pulseaudio-utils
  # test helper: clang's fuzzer and address sanitizer for the model file header reader
  clang libclang-rt-14-dev
  # test helpers: a display, a tray host, clipboard and input drivers, a session bus with a Secret Service
  xvfb xauth x11-utils xclip xdotool trayer dbus dbus-x11 gnome-keyring
  # test helper: lists the MCP extension archive's entries and their modes
  unzip
  # test helper: a light window manager, so focus and the active window behave as on a desktop
  openbox
  # test helper: a compositing manager, for the windows' look with and without one
  xcompmgr
  # the desktop file's link scheme and file type are registered with these; `mimetype` lets
  # xdg-open tell an action file by the shared MIME database without a desktop environment
  xdg-utils libfile-mimeinfo-perl
  # test helper: self-signed certificates for the local HTTPS server of the webhook tests
  openssl
  # the installed desktop file and AppStream metadata are checked with these
  desktop-file-utils appstream
  # `make package`: dpkg-shlibdeps reads the package's dependencies from the programs, which
  # CPack tells apart from the other files with `file`
  dpkg-dev file
)

# Benchmarks only: another clipboard manager to compare the resting memory with.
BENCH_PACKAGES=(copyq)
if [ "${1:-}" = "--bench" ]; then PACKAGES+=("${BENCH_PACKAGES[@]}"); fi

# The MCP client and tokenizer tests run npm packages on Node.js; Debian's own are enough. A
# machine that has its own node and npm keeps them.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  PACKAGES+=(nodejs npm)
fi

# One question to dpkg for all of them: the check runs before every build.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Installing ${missing[*]} needs root: run \`bash scripts/install-deps.sh\` as root, or install sudo." >&2
    exit 1
  fi
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq -o DPkg::Lock::Timeout=600
$SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
