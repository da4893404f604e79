#!/usr/bin/env bash
# Runs the dashboard page tests in headless Chromium. Exits non-zero when any test fails.
#   run.sh [BRIDGE_OPERATIONS]
# BRIDGE_OPERATIONS is the table of the bridge's operations that the build writes (CTest passes
# it); without it, the one in the build folder "build".
set -euo pipefail
here="$(dirname "$0")"
QUARN_BRIDGE_OPERATIONS="$(realpath -m "${1:-$here/../../build/bridge-operations.json}")"
export QUARN_BRIDGE_OPERATIONS
cd "$here"
[ -f "$QUARN_BRIDGE_OPERATIONS" ] || { echo "no table of bridge operations at $QUARN_BRIDGE_OPERATIONS: build first" >&2; exit 1; }
if [ ! -d node_modules/playwright-core ]; then
  npm ci --no-audit --no-fund --silent
fi
node ../../scripts/page-csp.mjs --check
node --test ./*.test.mjs
