#!/usr/bin/env bash
# Builds everything with warnings as errors and runs the whole test suite through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUARN_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DQUARN_WERROR=ON -DQUARN_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
# Window tests need a display and a session bus; give every test its own under Xvfb.
cd "$build"
exec ctest --output-on-failure -j "$(nproc)" "$@"
