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
cmake --build "$build" --target installer portable-zip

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
# A display of its own, where Wine's desktop shows the notification area (the tray tests click in it).
display_number=$(mktemp)
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$display_number" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$display_number" ] && break; sleep 0.05; done
[ -s "$display_number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$display_number")"
rm -f "$display_number"

# One wineserver for the whole run, so each program started in it starts fast. Wine's own services
# (the desktop among them) start with the first program and live as long as the server: start them
# here, away from the test's output, or CTest would wait for them to close it.
wineserver -k 2>/dev/null || true  # one started without this display would keep its desktop
wineserver -p || true
trap 'wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true' EXIT
wineboot >/dev/null 2>&1 || true
# A crash ends the program with a message instead of a dialog that nobody would close.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
# A failed test gets one more run, as in the Linux suite; one that passed only on its second run
# is a defect all the same, and each is named at the very end.
mkdir -p "$build/Testing"
ctest_log="$(cd "$build/Testing" && pwd)/ctest-output.log"
reruns=""
trap 'status=$?; wineserver -k 2>/dev/null || true; kill $xvfb_pid 2>/dev/null || true
  if [ -n "$reruns" ]; then printf "\n== Windows tests that passed only when run again (each is a defect to fix):\n%s\n" "$reruns"; fi
  exit $status' EXIT
set +e
(cd "$build" && ctest --output-on-failure --repeat until-pass:2 "$@") 2>&1 | tee "$ctest_log"
ctest_status=${PIPESTATUS[0]}
set -e
reruns="$(scripts/reruns.sh "$ctest_log")"
exit "$ctest_status"
