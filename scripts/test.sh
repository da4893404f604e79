#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUARN_BUILD_DIR:-build}"
# Which layer includes which; an include that points up fails here (and in the build).
python3 scripts/check-layers.py
# Every C++ source laid out as .clang-format says (scripts/check-format.sh --fix lays them out).
scripts/check-format.sh
cmake -S . -B "$build" -G Ninja -DQUARN_WERROR=ON -DQUARN_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
# The programs once more in the Release configuration, whose -O3 warns where -O2 does not; no
# tests run there.
release="${QUARN_RELEASE_BUILD_DIR:-build-release}"
cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARN_WERROR=ON -DQUARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$release"
# A failed test gets one more run, so that one slow moment does not hide what else fails. A test
# that passed only on its second run is a defect all the same: each is named at the very end.
mkdir -p "$build/Testing"
ctest_log="$build/Testing/ctest-output.log"
reruns=""
trap 'status=$?; if [ -n "$reruns" ]; then
  printf "\n== Passed only when run again (each is a defect to fix):\n%s\n" "$reruns"; fi; exit $status' EXIT
set +e
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --repeat until-pass:2 "$@") 2>&1 | tee "$ctest_log"
ctest_status=${PIPESTATUS[0]}
set -e
reruns="$(scripts/reruns.sh "$ctest_log")"
[ "$ctest_status" = 0 ] || exit "$ctest_status"

# The Debian package, installed, started and removed again (QUARN_PACKAGE=0 leaves it out).
if [ "${QUARN_PACKAGE:-1}" = 1 ]; then
  echo "== Debian package"
  QUARN_BUILD_DIR="$build" scripts/test-package.sh
fi

# The Windows stage: the same library and command line cross-built with MinGW-w64 and tested under
# Wine (scripts/test-windows.sh). QUARN_WINDOWS=0 leaves it out.
if [ "${QUARN_WINDOWS:-1}" = 1 ]; then
  echo "== Windows stage (MinGW-w64, Wine)"
  scripts/test-windows.sh
fi
