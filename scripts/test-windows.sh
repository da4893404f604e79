#!/usr/bin/env bash
# The Windows stage: cross-builds the library, quarn.exe and quarn_tests.exe with MinGW-w64 and
# runs the tests under Wine, in a Wine prefix of its own inside the build folder.
# Not in the Windows test binary (by file name, see CMakeLists.txt): tests named *_linux*.cpp or
# *_posix*.cpp (fork, /proc, POSIX-only helpers) and every test that uses GTK, WebKit or Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUARN_WINDOWS_BUILD_DIR:-build-windows}"

# The Linux build's command line, when there is one, for the test that compares the two.
linux_cli="$PWD/${QUARN_BUILD_DIR:-build}/quarn"
[ -x "$linux_cli" ] || linux_cli=""

scripts/build-windows-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DQUARN_WERROR=ON -DQUARN_BUILD_TESTS=ON -DQUARN_LINUX_CLI="$linux_cli" >/dev/null
cmake --build "$build"

export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would only wait for the network.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "creating the Wine prefix $WINEPREFIX (once, about ten seconds)"
  # Its exit status is not telling: a 64-bit-only Wine complains about the missing 32-bit part.
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w  # the registry is on disk once the server has ended
  [ -f "$WINEPREFIX/system.reg" ] || { echo "cannot create the Wine prefix" >&2; exit 1; }
fi
# One wineserver for the whole run, so each program started in it starts fast. Wine's own services
# start with the first program and live as long as the server: start them here, away from the
# test's output, or CTest would wait for them to close it.
wineserver -p || true  # already running for this prefix is fine
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot >/dev/null 2>&1 || true
cd "$build"
ctest --output-on-failure "$@"
