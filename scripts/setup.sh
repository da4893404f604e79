#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the program needs, and restores
# the WebView2 SDK for the Windows build from NuGet.
# Safe to run twice: apt-get, npm and dotnet skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev googletest
  nlohmann-json3-dev libcurl4-openssl-dev
  libminizip-dev libdeflate-dev zlib1g-dev libutf8proc-dev
  # the full check of a world: LevelDB's Snappy blocks, its CRC-32C (Boost.CRC), the files' XXH3 hashes
  libsnappy-dev libboost-dev libxxhash-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  help2man appstream clang-format
)
# The Windows build: MinGW-w64 cross compilers, zlib for MinGW, Wine to run the tests,
# dpkg-dev for the Debian source packages that scripts/build-windows-deps.sh builds, and NSIS
# (makensis) for the installer.
WINDOWS_PACKAGES=(
  mingw-w64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev nsis
)
TEST_PACKAGES=(
  libleveldb-dev
  xvfb xauth xdotool wmctrl openbox dbus dbus-x11 libglib2.0-bin python3 python3-gi
  imagemagick chromium openssl zip unzip p7zip-full bc
  at-spi2-core gir1.2-atspi-2.0
  trayer  # an XEmbed tray panel: the program must know it has a tray there too
  strace
  rclone
)

# Source packages (apt-get source) need a deb-src entry beside the deb ones; add one once.
need_update=0
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types: *deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $SUDO tee /etc/apt/sources.list.d/quarn-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' |
      $SUDO tee /etc/apt/sources.list.d/quarn-deb-src.list >/dev/null
  fi
  need_update=1
fi
if ! ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1; then need_update=1; fi

# Node.js may come from another source than Debian (its npm then conflicts with Debian's).
if ! command -v npm >/dev/null 2>&1; then TEST_PACKAGES+=(nodejs npm); fi

missing=()
for p in "${BUILD_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${TEST_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
export DEBIAN_FRONTEND=noninteractive
if [ "${#missing[@]}" -gt 0 ] || [ "$need_update" = 1 ]; then
  $SUDO apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Page tests drive Debian's Chromium with playwright-core.
if [ -f tests/page/package.json ] && [ ! -d tests/page/node_modules/playwright-core ]; then
  (cd tests/page && npm ci --no-audit --no-fund --silent 2>/dev/null || npm install --no-audit --no-fund --silent)
fi

# The Windows window's SDK (WebView2.h and the loader DLL) is the NuGet package Microsoft.Web.WebView2,
# pinned in cmake/webview2-sdk.csproj and restored into out/nuget, where the Windows build looks for
# it (-DQUARN_WEBVIEW2_SDK=... points it elsewhere). It is never committed.
if [ "${QUARN_WINDOWS:-1}" = 1 ]; then
  if ! command -v dotnet >/dev/null 2>&1; then
    echo "the .NET SDK (dotnet) is needed to restore the WebView2 SDK; QUARN_WINDOWS=0 leaves the Windows stage out" >&2
    exit 1
  fi
  DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 dotnet restore cmake/webview2-sdk.csproj -v quiet \
    --packages "$PWD/out/nuget" -p:BaseIntermediateOutputPath="$PWD/out/nuget-restore/" \
    -p:MSBuildProjectExtensionsPath="$PWD/out/nuget-restore/"
fi
