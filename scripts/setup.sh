#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs.
# Safe to run twice: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libcurl4-openssl-dev
  libminizip-dev libdeflate-dev zlib1g-dev libutf8proc-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
)
TEST_PACKAGES=(
  xvfb xauth xdotool wmctrl openbox dbus dbus-x11 libglib2.0-bin python3 python3-gi
  imagemagick chromium openssl zip unzip p7zip-full bc
)

# Node.js may come from another source than Debian (its npm then conflicts with Debian's).
if ! command -v npm >/dev/null 2>&1; then TEST_PACKAGES+=(nodejs npm); fi

missing=()
for p in "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Page tests drive Debian's Chromium with playwright-core.
if [ -f tests/page/package.json ] && [ ! -d tests/page/node_modules/playwright-core ]; then
  (cd tests/page && npm ci --no-audit --no-fund --silent 2>/dev/null || npm install --no-audit --no-fund --silent)
fi
