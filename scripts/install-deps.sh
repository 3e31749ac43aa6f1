#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those.
#   bash scripts/install-deps.sh --program   what building, running and packing the program needs
#                                            (make run, make program, make package)
#   bash scripts/install-deps.sh             that and what the tests and benchmarks add
#                                            (make test, make build, make bench)
#   bash scripts/install-deps.sh --list program|tests|runtime
#                                            prints one list, its release-dependent names chosen:
#                                            the program's, the test-only one, or the packages the
#                                            .deb depends on without linking them
set -euo pipefail

# Building and running the program.
PROGRAM_PACKAGES=(
  # build
  cmake ninja-build g++ make pkg-config ccache
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-svg-dev qt6-qpa-plugins libqt6svg6
  qcoro-qt6-dev nlohmann-json3-dev libicu-dev
  libx11-dev libx11-xcb-dev libxcb1-dev libxcb-xtest0-dev libxcb-xfixes0-dev libxcb-record0-dev
  libxtst-dev libxi-dev libxkbcommon-dev libgl-dev
  # text recognition, speech and the keyring, with the English data they read
  libtesseract-dev tesseract-ocr-eng libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libsecret-1-dev
  # microphone capture, spelling, archives, the bridge's bus client
  qt6-multimedia-dev libhunspell-dev hunspell-en-us libzip-dev libdbus-1-dev
  # the faces the views are drawn and measured in: the picker's narrow hint row asks for the
  # semi-condensed face, which only the extra set has
  fonts-dejavu-core fonts-dejavu-extra
  # links and files are opened with xdg-open; `mimetype` lets it tell an action file by the
  # shared MIME database without a desktop environment
  xdg-utils libfile-mimeinfo-perl
  # `make package`: dpkg-shlibdeps reads the package's dependencies from the programs, which
  # CPack tells apart from the other files with `file`
  dpkg-dev file
)

# What the tests and the benchmarks add.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # test helpers: a terminal for the paste tests, numpy for the local model's reference
  xterm python3-numpy
  # test helpers: spoken recordings for the recognizer and a private sound server for the microphone
  espeak-ng sox pulseaudio pulseaudio-utils
  # test helper: clang's fuzzer and address sanitizer for the model file header reader (its
  # runtime is a release-dependent name, below)
  clang
  # test helpers: a display, a tray host, clipboard and input drivers, a session bus with a Secret Service
  xvfb xauth x11-utils xclip xdotool trayer dbus dbus-x11 gnome-keyring
  # test helper: lists the MCP extension archive's entries and their modes
  unzip
  # test helper: a light window manager, so focus and the active window behave as on a desktop
  openbox
  # test helper: a compositing manager, for the windows' look with and without one
  xcompmgr
  # test helper: self-signed certificates for the local HTTPS server of the webhook tests
  openssl
  # the installed desktop file, AppStream metadata, manual pages and package are checked with these
  desktop-file-utils appstream man-db lintian
  # test helper: `ss` lists the listening sockets
  iproute2
  # benchmark: an English vocabulary for the history-search figures
  wamerican
  # benchmark and test helper: another clipboard manager to compare with
  copyq
)

# Names that differ between the releases: each group lists its names, Debian 12's first, and
# the first one the release's package lists know is taken.
#   clang's sanitizer and fuzzer runtimes, of the release's own clang: Debian 12's 14 (Debian 12
#   also carries clang 19's, which its clang cannot use), Debian 13's 19
TEST_GROUPS=("libclang-rt-14-dev libclang-rt-19-dev")
PROGRAM_GROUPS=()
# What the .deb depends on without the programs linking it: Qt's X11 platform plugin, and the
# libraries of text recognition, speech, spelling and archives, opened when their feature is
# first used (the package's shared-library scan cannot see those). One name a group.
#   libzip: Debian 12 ships libzip.so.4, Debian 13 libzip.so.5
RUNTIME_GROUPS=("qt6-qpa-plugins" "libtesseract5" "libpocketsphinx3" "libhunspell-1.7-0" "libzip4 libzip5")

declare -A installed=()
# One question to dpkg for all of them: the check runs before every build.
read_installed() {
  installed=()
  while IFS=$'\t' read -r name status; do
    if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
  done < <(dpkg-query -W -f='${Package}\t${Status}\n' "$@" 2>/dev/null || true)
}

# The names of the groups the package lists know, asked once.
declare -A known=()
read_known() {
  known=()
  if [ $# -eq 0 ]; then return; fi
  local name
  while read -r name; do known[$name]=1; done < <(apt-cache show --no-all-versions "$@" 2>/dev/null | sed -n 's/^Package: //p')
}

# The name a group stands for here: the first the package lists know; while they know none of
# them (lists not read yet), an installed one; else nothing.
choose() {
  local name
  for name in $1; do
    if [ -n "${known[$name]:-}" ]; then echo "$name"; return; fi
  done
  for name in $1; do
    if [ -n "${installed[$name]:-}" ]; then echo "$name"; return; fi
  done
}

# The same, or a sentence on standard error and a failure when it is nothing.
choose_or_say() {
  local chosen
  chosen=$(choose "$1")
  if [ -z "$chosen" ]; then
    echo "The package lists know none of the packages $1: run \`apt-get update\`, or this release has none of them." >&2
    return 1
  fi
  echo "$chosen"
}

mode=all
case "${1:-}" in
  "") ;;
  --program) mode=program ;;
  --list)
    case "${2:-}" in
      program) groups=("${PROGRAM_GROUPS[@]}") plain=("${PROGRAM_PACKAGES[@]}") ;;
      tests) groups=("${TEST_GROUPS[@]}") plain=("${TEST_PACKAGES[@]}" nodejs npm) ;;
      runtime) groups=("${RUNTIME_GROUPS[@]}") plain=() ;;
      *) echo "--list takes program, tests or runtime." >&2; exit 2 ;;
    esac
    # A group's names are words of their own here.
    # shellcheck disable=SC2048,SC2086
    read_installed ${groups[*]}
    # shellcheck disable=SC2048,SC2086
    read_known ${groups[*]}
    for group in "${groups[@]}"; do
      chosen=$(choose_or_say "$group") || exit 1
      plain+=("$chosen")
    done
    printf '%s\n' "${plain[@]}"
    exit 0
    ;;
  *) echo "Unknown option $1: --program, --list program|tests|runtime, or none." >&2; exit 2 ;;
esac

PACKAGES=("${PROGRAM_PACKAGES[@]}")
WANTED_GROUPS=("${PROGRAM_GROUPS[@]}")
if [ "$mode" = all ]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
  WANTED_GROUPS+=("${TEST_GROUPS[@]}")
  # The MCP client and tokenizer tests run npm packages on Node.js; Debian's own are enough. A
  # machine that has its own node and npm keeps them.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    PACKAGES+=(nodejs npm)
  fi
fi

# A group's names are words of their own here.
# shellcheck disable=SC2048,SC2086
read_installed "${PACKAGES[@]}" ${WANTED_GROUPS[*]}
missing=()
for p in "${PACKAGES[@]}"; do
  if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done
# A group is chosen now when the package lists know one of its names, else once they are read.
# shellcheck disable=SC2048,SC2086
read_known ${WANTED_GROUPS[*]}
unchosen=()
for group in "${WANTED_GROUPS[@]}"; do
  chosen=$(choose "$group")
  if [ -z "$chosen" ]; then
    unchosen+=("$group")
  elif [ -z "${installed[$chosen]:-}" ]; then
    missing+=("$chosen")
  fi
done

if [ ${#missing[@]} -eq 0 ] && [ ${#unchosen[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    wanted=("${missing[@]}")
    for group in "${unchosen[@]}"; do wanted+=("${group%% *}"); done
    echo "Installing ${wanted[*]} needs root: run \`bash scripts/install-deps.sh\` as root, or install sudo." >&2
    exit 1
  fi
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq -o DPkg::Lock::Timeout=600
# shellcheck disable=SC2048,SC2086
read_known ${WANTED_GROUPS[*]}
for group in "${unchosen[@]}"; do
  chosen=$(choose_or_say "$group") || exit 1
  missing+=("$chosen")
done
echo "Installing: ${missing[*]}"
$SUDO apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}"
