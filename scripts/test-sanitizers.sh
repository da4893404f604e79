#!/usr/bin/env bash
# Builds the Linux programs and tests with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# the suite there. Any report ends the program that made it, so a report is a failed test.
# Left out: the tests that run the desktop program with no tray host (DesktopProgram.*,
# DashboardKeyboard.*), where Ayatana AppIndicator's fallback tray icon reads memory it does not
# own inside its own timer.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${QUARN_SANITIZE_BUILD_DIR:-build-sanitize}"
# No -Werror: GCC 12 warns falsely inside libstdc++ when the sanitizers instrument it.
cmake -S . -B "$build" -G Ninja -DQUARN_SANITIZE=ON -DQUARN_WERROR=OFF -DQUARN_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd "$build"
ctest --output-on-failure -j "$(nproc)" -E '^(DesktopProgram|DashboardKeyboard)\.' "$@"
