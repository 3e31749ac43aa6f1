#!/usr/bin/env bash
# Installs the pinned MCP SDK into a folder of the build tree (skipped when that lock is in
# place already). Run by CTest as the set-up of the tests that need it.
set -euo pipefail
src="$1"
dest="$2"
mkdir -p "$dest"
cp "$src/package.json" "$src/package-lock.json" "$src/client.mjs" "$dest/"
if [ -f "$dest/node_modules/.installed-lock" ] && cmp -s "$dest/package-lock.json" "$dest/node_modules/.installed-lock"; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "npm is missing: scripts/install-deps.sh brings node and npm" >&2
  exit 1
fi
cd "$dest"
npm ci --no-audit --no-fund --prefer-offline --loglevel=error
cp package-lock.json node_modules/.installed-lock
